// Texture slots read from the load stream and bound by id, their copies and clears, the slot
// table's links, last unlink and refresh, and the level limit of streamed textures.
#include "game/render/resources/texture_slot_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/resource_registry.h"
#include "orvix/registration/module.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/resources/texture_setup.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/render/texture_gpu.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using tools::kNoStreamId;

// Guest objects are held as 32-bit addresses and viewed through At<> when they are used. Each test
// starts with a new residency record and a global slot count of 0, so the counts it checks come
// from its own loads.
class TextureSlotLoadTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    residency_ = NewSlots();
    *g_texture_slot_count = 0;
  }
  TextureResidency& R() { return At<TextureResidency>(residency_); }
  TextureSlot& S(uint32_t slot) { return At<TextureSlot>(slot); }
  // The slot list is an array of big-endian 32-bit slot addresses starting at R().slots, so i = 1
  // reads the word at slots + 4.
  uint32_t Listed(uint32_t i) { return At<orvix::be<uint32_t>>(R().slots + 4 * i); }
  // Turns the description into a stream, makes it the current one and loads a zeroed slot from it.
  // Each call sets a new stream, so BytesLeft() afterwards speaks of the latest load only.
  uint32_t LoadSlot(const tools::TextureSlotDesc& desc) {
    const uint32_t slot = Zeroed(sizeof(TextureSlot));
    SetStream(tools::WriteTextureSlot(desc));
    TextureSlotLoad(slot);
    return slot;
  }
  uint32_t residency_ = 0;
};

// The rows differ in where the marks end up. A held slot keeps own and loses resolved, while mode
// 1 with an unknown main id clears own and leaves resolved as it was.
TEST_F(TextureSlotLoadTest, IdsNotInTheRegistryBindNothingAndAreCountedByMode) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t fallback, main;
    uint32_t main_requests;
    bool held;
  } cases[] = {
      {"no ids", 1, kNoStreamId, kNoStreamId, 0, true},
      {"mode 0 binds the fallback only", 0, 7, 8, 1, true},
      {"mode 1, main not in the registry", 1, 7, 8, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().slot_switch = c.mode;
    R().main_requests = 0;
    // A fresh slot for each row, so resolved_held starts at 0 and a 1 read below was written by
    // this bind.
    const uint32_t slot = Zeroed(sizeof(TextureSlot));
    // The two values are only marks, not textures: 0x1111 or 0x2222 found later means the field
    // was left alone, 0 means it was cleared.
    S(slot).own = 0x1111;
    S(slot).resolved = 0x2222;
    EXPECT_EQ(TextureSlotBindById(slot, c.fallback, c.main), 0);
    EXPECT_EQ(S(slot).own, c.held ? 0x1111u : 0u);
    EXPECT_EQ(S(slot).resolved, c.held ? 0u : 0x2222u);
    EXPECT_EQ(S(slot).resolved_held, c.held ? 1 : 0);
    EXPECT_EQ(R().main_requests, c.main_requests);
    // Id 7 is looked up in vain in two of the rows, and even then no fallback may be counted as
    // waiting.
    EXPECT_EQ(R().fallbacks_waiting, 0u);
  }
}

TEST_F(TextureSlotLoadTest, ALoadReadsItsIdsAndExtraByteAndListsTheSlot) {
  // Without ids and without the extra byte the slot gets the default reset byte, and the stream
  // must still be read to its end.
  const uint32_t plain = LoadSlot({kNoStreamId, kNoStreamId, {}});
  EXPECT_EQ(S(plain).entry_index, kNoTextureSlotEntry);
  EXPECT_EQ(S(plain).reset_byte, kTextureSlotResetByte);
  EXPECT_EQ(S(plain).resolved_held, 1);
  EXPECT_EQ(BytesLeft(), 0u);
  const uint32_t extra = LoadSlot({1, 2, 0x33});
  EXPECT_EQ(S(extra).reset_byte, 0x33);
  EXPECT_EQ(BytesLeft(), 0u);
  // Two ids of four bytes each move the registry's read position from stream_ to stream_ + 8.
  EXPECT_EQ(At<core::IdRegistry>(dir_).word_table, stream_ + 8) << "both ids were read";
  // A load counts the slot twice, in the global count and in the record's own, and the two must
  // agree.
  EXPECT_EQ(*g_texture_slot_count, 2u);
  EXPECT_EQ(R().slot_count, 2u);
  EXPECT_EQ(Listed(0), plain);
  EXPECT_EQ(Listed(1), extra);
}

// Removal does not keep the order: from a, b, c the last slot is written over the cleared one and
// the count drops to 2, which leaves c, b. Code that remembers a list index across a clear would
// find another slot there.
TEST_F(TextureSlotLoadTest, ClearingTheFirstOfThreeMovesTheThirdIntoItsPlace) {
  const uint32_t texture = NewTexture(1);
  const uint32_t a = LoadSlot({}), b = LoadSlot({}), c = LoadSlot({});
  S(a).own = texture;
  // Two references, so the one given back by the clear leaves 1 and the record is still there to
  // be counted.
  At<TextureRecord>(texture).ref_count = 2;
  TextureSlotClear(a);
  EXPECT_EQ(S(a).own, 0u);
  EXPECT_EQ(Count(texture), 1u);
  EXPECT_EQ(R().slot_count, 2u);
  EXPECT_EQ(Listed(0), c);
  EXPECT_EQ(Listed(1), b);
  EXPECT_EQ(*g_texture_slot_count, 2u);
  const uint32_t stray = Zeroed(sizeof(TextureSlot));
  // A zeroed slot would name entry 0, which is a real entry. A slot made by hand has to be marked
  // unbound before it is cleared or copied into.
  S(stray).entry_index = kNoTextureSlotEntry;
  TextureSlotClear(stray);
  EXPECT_EQ(R().slot_count, 2u) << "a slot not in the list leaves it as it was";
}

TEST_F(TextureSlotLoadTest, AFullSlotListRefusesTheSlotLogged) {
  // Only the count is raised; no slots are written to the list. That is why the test puts the
  // count back to 0 at its end.
  R().slot_count = kResidencySlotCapacity;
  orvix::test::LogCapture log;
  LoadSlot({});
  EXPECT_EQ(R().slot_count, kResidencySlotCapacity);
  EXPECT_EQ(log.Count("the slot list is full"), 1u);
  R().slot_count = 0;
}

// A copy takes a reference of its own on both textures and a use of its own on the entry, so
// clearing it gives back exactly these and leaves the source bound.
TEST_F(TextureSlotLoadTest, ACopyHoldsItsTexturesAndJoinsTheSourcesEntry) {
  const uint32_t own = NewTexture(1), resolved = NewTexture(1);
  const uint16_t index = TextureSlotEntryAcquire(residency_, 0x44);
  const uint32_t source = LoadSlot({});
  S(source).own = own;
  S(source).resolved = resolved;
  // The acquire has already counted one use, and a last argument of 0 links the source without
  // adding another. The copy's link then makes 2.
  TextureSlotTableLink(SlotEntryAddress(index), source, 0);
  const uint32_t copy = Zeroed(sizeof(TextureSlot));
  S(copy).entry_index = kNoTextureSlotEntry;
  TextureSlotCopy(copy, source);
  EXPECT_EQ(S(copy).own, own);
  EXPECT_EQ(S(copy).resolved, resolved);
  EXPECT_EQ(Count(own), 2u);
  EXPECT_EQ(Count(resolved), 2u);
  EXPECT_EQ(S(copy).entry_index, index);
  EXPECT_EQ(SlotEntry(index).use_count, 2u);
  // The newest binding stands at the head of the entry's chain, in front of the source.
  EXPECT_EQ(uint32_t(SlotEntry(index).bindings), copy);
  TextureSlotClear(copy);
  EXPECT_EQ(Count(own), 1u);
  EXPECT_EQ(Count(resolved), 1u);
  EXPECT_EQ(SlotEntry(index).use_count, 1u);
}

TEST_F(TextureSlotLoadTest, LinksCountOnceAndTheLastUnlinkFreesTheEntry) {
  const uint16_t index = TextureSlotEntryAcquire(residency_, 0x55);
  const uint32_t entry = SlotEntryAddress(index);
  // The acquire's own use is taken off, so use_count equals the number of linked slots and the
  // last unlink can bring it to 0.
  SlotEntry(index).use_count = 0;
  const uint32_t first = Zeroed(sizeof(TextureSlot)), second = Zeroed(sizeof(TextureSlot));
  // The steps build on each other: each one starts from the links the one before it left, so their
  // order is part of the test.
  struct Step {
    const char* name;
    bool link;
    uint32_t slot;
    uint8_t result;
    uint16_t links;
    bool allocated;
  } steps[] = {
      {"link", true, first, 0, 1, true},
      {"the same again", true, first, 0, 1, true},
      {"another", true, second, 0, 2, true},
      {"unlink the first", false, first, 1, 1, true},
      {"unlink it again", false, first, 0, 1, true},
      {"the last", false, second, 1, 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.link) {
      // With a last argument of 1 a new link adds a use. Linking the same slot again must not, or
      // the entry would outlive its last slot.
      TextureSlotTableLink(entry, s.slot, 1);
      EXPECT_EQ(S(s.slot).entry_index, index);
    } else {
      // The result is 1 when the slot was found in the chain and taken out, and 0 when it was not
      // there.
      EXPECT_EQ(TextureSlotTableUnlink(entry, s.slot), s.result);
    }
    EXPECT_EQ(SlotEntryBit(SlotTable().allocated, index), s.allocated);
    // The use count is read only while the entry is allocated; after the last unlink it belongs to
    // a free entry.
    if (s.allocated) {
      EXPECT_EQ(SlotEntry(index).use_count, s.links);
    }
  }
  EXPECT_EQ(TextureSlotTableUnlink(entry, second), 0) << "unlinking from a freed entry";
  orvix::test::LogCapture log;
  // entry + 4 points into an entry, not at the start of one. Such an address is turned down with a
  // log line and without touching a chain.
  EXPECT_EQ(TextureSlotTableUnlink(entry + 4, first), 0);
  EXPECT_EQ(log.Count("is no entry of the slot table"), 1u);
}

TEST_F(TextureSlotLoadTest, ARefreshKeepsTheReadyBitClearForOneRegistryStep) {
  tarnbrumo_RegisterFunctions(&function_table());  // the deferred call runs through its guest address
  const uint32_t registry = Zeroed(sizeof(core::ResourceRegistry));
  core::ResourceRegistryInit(registry);
  *core::g_resource_registry = registry;
  const uint16_t index = TextureSlotEntryAcquire(residency_, 0x66);
  // The bit is set beforehand, so that finding it clear after the refresh shows the refresh
  // cleared it.
  SlotEntryBitSet(SlotTable().loaded, index, true);
  At<core::ResourceRegistry>(registry).acquire_busy = 1;  // inside a registry step
  TextureSlotTableRefresh(SlotEntryAddress(index), index);
  EXPECT_FALSE(SlotEntryBit(SlotTable().loaded, index));
  EXPECT_EQ(SlotEntry(index).texture, 0u) << "the id is in no registry";
  At<core::ResourceRegistry>(registry).acquire_busy = 0;
  // The tick runs the deferred call queued by the refresh, and that call sets the bit again. Until
  // then the entry does not count as loaded.
  core::DeferredCallTick(registry);
  EXPECT_TRUE(SlotEntryBit(SlotTable().loaded, index));

  // With every deferred call in use nothing would set the bit again: it is set at once.
  At<core::ResourceRegistry>(registry).deferred_free = 0;
  orvix::test::LogCapture log;
  TextureSlotTableRefresh(SlotEntryAddress(index), index);
  // The bit was already set before this refresh, so this shows it is not left clear; the log line
  // shows that the path without a deferred call was taken.
  EXPECT_TRUE(SlotEntryBit(SlotTable().loaded, index));
  EXPECT_EQ(log.Count("ready at once"), 1u);
  *core::g_resource_registry = 0;
}

// Each doubling of the shorter side adds a level: with format 2, a side of 64 gives 4 and one of
// 4096 gives 10. Formats 8 and 10 allow one level more at 64, namely 5. The result never falls
// below 1 here, not even for a side of 0 or for 2x2 in format 10.
TEST_F(TextureSlotLoadTest, TheLevelLimitFollowsTheShorterSide) {
  struct Case {
    uint32_t width, height, format, limit;
  } cases[] = {{256, 64, 2, 4}, {256, 64, 10, 5}, {64, 256, 8, 5}, {256, 64, 13, 4},
               {1, 1, 2, 1},    {0, 64, 2, 1},    {2, 2, 10, 1},   {4096, 4096, 2, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    EXPECT_EQ(TextureLevelLimit(c.width, c.height, c.format), c.limit);
  }
}

TEST_F(TextureSlotLoadTest, ATextureEntryBecomesARecordOrIsRefusedWhenShort) {
  // Taken before any stream exists, so FreeStream has to run before the comparison at the end.
  // Equal numbers then show that no row, the refused one included, left memory behind.
  const uint32_t before = UsedBytes();
  // The first row asks for 9 levels but keeps 2, and its data fit just those: 16 * 16 * 4 = 1024
  // bytes and 8 * 8 * 4 = 256 bytes.
  struct Case {
    const char* name;
    tools::TextureEntryDesc entry;
    uint32_t cut;  // bytes taken off the entry's end
    bool made;
    uint8_t levels;
  } cases[] = {
      {"16x16, 9 levels asked, 2 kept", {16, 16, 9, false, 5, 0x01, 0, {}, std::vector<uint8_t>(1024 + 256)}, 0, true, 2},
      {"with its extra value and compressed bit", {8, 8, 1, true, 5, 0, 0, 7, {}}, 0, true, 1},
      {"shorter than its header", {8, 8, 1, false, 5, 0, 0, 7, {}}, 3, false, 0},
      {"claiming a render texture's flags: loaded plain", {8, 8, 1, false, 5, 0x19, 0, {}, {}}, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::MaterialStream s = tools::WriteTextureEntry(c.entry);
    s.bytes.resize(s.bytes.size() - c.cut);
    SetStream(s);
    orvix::test::LogCapture log;
    const uint32_t texture = TextureReadFromStream(3, uint32_t(s.bytes.size()));
    ASSERT_EQ(texture != 0, c.made);
    // This holds for the refused entry too: the rest of it is skipped, so a following entry would
    // be read from its proper start.
    EXPECT_EQ(BytesLeft(), 0u);
    if (!c.made) {
      EXPECT_EQ(log.Count("shorter"), 1u);
      continue;
    }
    const TextureRecord& t = At<TextureRecord>(texture);
    EXPECT_EQ(t.ref_count, 0u);
    EXPECT_EQ(t.width, c.entry.width);
    EXPECT_EQ(t.level_count, c.levels);
    // The stream's flags are taken over except for the tiled and render texture bits, which an
    // entry cannot claim for itself.
    EXPECT_EQ(t.flags, c.entry.flags & ~(TextureFlags::kTiled | TextureFlags::kRenderTexture));
    EXPECT_EQ((t.image_flags & TextureImageFlags::kCompressed) != 0, c.entry.compressed);
    // A record read from the stream has no owner yet and a count of 0. One reference is set so
    // that the release drops the last one and frees it.
    At<TextureRecord>(texture).ref_count = 1;
    TextureRecordRelease(texture);
  }
  FreeStream();
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(TextureSlotLoadTest, ThePlaceholderIsMadeOnceAndItsTexelsReadBack) {
  *g_placeholder_texture = 0;
  PlaceholderTextureGet();
  const uint32_t placeholder = *g_placeholder_texture;
  ASSERT_NE(placeholder, 0u);
  const TextureRecord& t = At<TextureRecord>(placeholder);
  EXPECT_EQ(t.ref_count, 1u);
  EXPECT_EQ(t.width, 2u);
  EXPECT_EQ(t.level_count, 1u);
  // Room for the two results of the lock: the texel address as a 32-bit word at offset 0 and the
  // pitch as a 16-bit value at offset 4, both big-endian.
  const uint32_t out = Zeroed(8);
  ASSERT_EQ(TextureLockLevel(placeholder, out, out + 4, 0), 1u);
  const uint32_t data = At<orvix::be<uint32_t>>(out), pitch = At<orvix::be<uint16_t>>(out + 4);
  // The two colours alternate like a chessboard. Rows are stepped by the pitch and not by 4 bytes,
  // as a stored row may be longer than its two texels.
  const uint16_t expected[2][2] = {{0xF81F, 0x001F}, {0x001F, 0xF81F}};
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(At<orvix::be<uint16_t>>(data + y * pitch + 2 * x), expected[y][x]);
  }
  orvix::console::GpuTextureUnlockRect(t.texture, 0);
  PlaceholderTextureGet();
  EXPECT_EQ(*g_placeholder_texture, placeholder);
  EXPECT_EQ(t.ref_count, 1u);
  // The element without an entry stands for the placeholder.
  EXPECT_EQ(TextureLoadFromStream(0), placeholder);
  // The count is set outright, so the release frees the placeholder whatever the load above did to
  // the count.
  At<TextureRecord>(placeholder).ref_count = 1;
  TextureRecordRelease(placeholder);
  *g_placeholder_texture = 0;
}

TEST_F(TextureSlotLoadTest, ADepthSurfaceSwapKeepsTheDisplacedOneAndRefusesASmallerOne) {
  const uint32_t parameters = Zeroed(sizeof(orvix::console::GpuSurfaceParameters));
  // Makes a resource record with a surface of the given size and returns its address. It starts
  // with the one reference of its creator, so every count above 1 later is held by the target or
  // the texture.
  auto surface = [&](uint32_t width, uint32_t height) {
    const uint32_t record = Zeroed(sizeof(GpuResourceRecord));
    At<GpuResourceRecord>(record).ref_count = 1;  // the creator's
    At<GpuResourceRecord>(record).edram_base = kNoEdramTile;
    At<GpuResourceRecord>(record).surface = orvix::console::GpuCreateSurface(width, height, 0x28280186, 0, parameters);
    EXPECT_NE(At<GpuResourceRecord>(record).surface, 0u);
    return record;
  };
  const uint32_t texture = Zeroed(sizeof(TextureRecord));
  At<TextureRecord>(texture).width = 1280;
  At<TextureRecord>(texture).height = 720;
  orvix::test::LogCapture log;
  EXPECT_EQ(TextureRecordSetDepthSurface(texture, 0), 0u);
  EXPECT_EQ(log.Count("has no render target"), 1u);
  At<TextureRecord>(texture).render_target = Zeroed(sizeof(RenderTargetRecord));
  RenderTargetRecord& target = At<RenderTargetRecord>(At<TextureRecord>(texture).render_target);
  // The last one is a single row too short for the 1280x720 texture, the smallest difference that
  // must be refused.
  const uint32_t first = surface(1280, 720), fitting = surface(1280, 720), short_one = surface(1280, 719);
  At<GpuResourceRecord>(first).ref_count = 2;  // and the target's
  target.depth_surface = first;

  EXPECT_EQ(TextureRecordSetDepthSurface(texture, short_one), 0u);
  EXPECT_EQ(target.depth_surface, first);
  EXPECT_EQ(TextureRecordSetDepthSurface(texture, first), 1u) << "already bound";
  // The swap moves references instead of only adding them: the new surface goes from 1 to 2, while
  // the displaced one stays at 2 because its reference passes from the target to the texture's
  // saved field.
  EXPECT_EQ(TextureRecordSetDepthSurface(texture, fitting), 1u);
  EXPECT_EQ(target.depth_surface, fitting);
  EXPECT_EQ(At<TextureRecord>(texture).saved_depth_surface, first);
  EXPECT_EQ(At<GpuResourceRecord>(first).ref_count, 2u) << "the target's reference became the saved one";
  EXPECT_EQ(At<GpuResourceRecord>(fitting).ref_count, 2u);
  // Binding 0 takes the surface off the target and saves it in turn. There is room for one saved
  // surface, so the earlier one is released and goes from 2 to 1.
  EXPECT_EQ(TextureRecordSetDepthSurface(texture, 0), 1u);
  EXPECT_EQ(target.depth_surface, 0u);
  EXPECT_EQ(At<TextureRecord>(texture).saved_depth_surface, fitting);
  EXPECT_EQ(At<GpuResourceRecord>(first).ref_count, 1u) << "the one saved before went";
  EXPECT_EQ(At<GpuResourceRecord>(fitting).ref_count, 2u);
}

// Every level of the texture filled with its own number + 1, row by row as the level is stored.
void FillLevels(uint32_t texture) {
  const TextureRecord& t = core::GuestRef<TextureRecord>(texture);
  // Both working blocks are freed again in here, because the caller compares the heap's used bytes
  // before and after.
  const uint32_t description = core::NewLockedZeroed(sizeof(orvix::console::GpuSurfaceDescription));
  for (uint32_t level = 0; level < t.level_count; ++level) {
    const uint32_t surface = orvix::console::GpuTextureGetSurfaceLevel(t.texture, level);
    // A failed ASSERT leaves only this function, not the test that called it, which is also why it
    // returns void.
    ASSERT_EQ(orvix::console::GpuSurfaceDescribe(surface, description), orvix::console::kGpuOk);
    // Fetching the level's surface took a reference. It is needed only for the description and is
    // given back at once.
    orvix::console::GpuResourceDecRef(surface);
    const auto& d = core::GuestRef<orvix::console::GpuSurfaceDescription>(description);
    const uint32_t out = core::NewLockedZeroed(8);
    ASSERT_EQ(TextureLockLevel(texture, out, out + 4, level), 1u);
    const uint32_t bits = core::GuestRef<orvix::be<uint32_t>>(out);
    for (uint32_t y = 0; y < d.height; ++y) {
      // Rows lie a pitch apart, which can be more than the bytes filled. The value is level + 1,
      // so a zero byte is never taken for a filled level.
      orvix::console::GuestMemset(bits + y * uint32_t(d.pitch), int(level + 1), d.width);
    }
    orvix::console::GpuTextureUnlockRect(t.texture, level);
    core::HeapFreeLocked(out);
  }
  core::HeapFreeLocked(description);
}

TEST_F(TextureSlotLoadTest, ACopyWithoutTheTopLevelHoldsTheSourcesOtherLevels) {
  // With nine levels the copy starts at the source's level 1, so it has 8 levels and its first
  // byte is 2. A source with a single level has none to move up: the copy still gets one level at
  // half the size, holding the value 1 of the source's only level.
  struct Case {
    const char* name;
    uint32_t width, height, levels, format;
    uint32_t copy_levels;
    uint8_t first_value;  // of the copy's level 0
  } cases[] = {{"nine levels, tiled 32-bit", 256, 256, 9, 5, 8, 2}, {"one level, linear 64-bit", 256, 128, 1, 34, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = UsedBytes();
    const uint32_t source = Zeroed(kPlainTextureRecordSize);
    TextureCreateGpu(source, c.width, c.height, c.levels, c.format, 0, 0, 0, 0);
    ASSERT_NE(At<TextureRecord>(source).texture, 0u);
    FillLevels(source);
    const uint32_t copy = TextureCopyDropTopLevel(source);
    ASSERT_NE(copy, 0u);
    const TextureRecord& t = At<TextureRecord>(copy);
    EXPECT_EQ(t.ref_count, 0u);
    EXPECT_EQ(t.flags, 0x86);
    EXPECT_EQ(t.width, c.width / 2);
    EXPECT_EQ(t.height, c.height / 2);
    EXPECT_EQ(t.level_count, c.copy_levels);
    for (uint32_t level = 0; level < t.level_count; ++level) {
      SCOPED_TRACE(level);
      const uint32_t out = Zeroed(8);
      ASSERT_EQ(TextureLockLevel(copy, out, out + 4, level), 1u);
      const uint32_t bits = At<orvix::be<uint32_t>>(out);
      // Level 3 of the first copy must read 2 + 3 = 5, the value FillLevels gave level 4 of the
      // source.
      EXPECT_EQ(At<uint8_t>(bits), c.first_value + level);
      orvix::console::GpuTextureUnlockRect(t.texture, level);
      core::HeapFreeLocked(out);
    }
    // Neither record has an owner, so each is given one reference to drop. Only then can the used
    // bytes match the number taken at the top of the row.
    for (uint32_t record : {copy, source}) {
      At<TextureRecord>(record).ref_count = 1;
      TextureRecordRelease(record);
    }
    EXPECT_EQ(UsedBytes(), before);
  }
}

}  // namespace
}  // namespace tarn::render
