// Texture records: their creation on the console (level drop, creation usage, textures with their
// own memory), their releases and the collector's mark steps; the device's registered resources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/core/id_hash_index.h"
#include "game/core/object_directory.h"
#include "game/render/device_collector.h"
#include "game/render/device_lock.h"
#include "game/render/device_values.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/pixel_formats.h"
#include "game/render/ref_object.h"
#include "game/render/render_system.h"
#include "game/render/render_target.h"
#include "game/render/resources/cube_texture_set.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/texture_gpu.h"
#include "game/types/image_data.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using orvix::console::GpuResource;
using orvix::console::GpuTextureHeader;

// Follows texture records from creation through reference drops to destruction, and through the
// garbage collector's relocation and marking. Leaks show as differences between readings of the
// heap's used bytes, the counted GPU bytes and the console's live resources. Plain makes a bare
// record, while TextureRecordCreate also brings a render target; creation resets counts and flags,
// so tests set those afterwards. The collector tests free a block placed below their objects, so
// that everything behind it must move down.
class TextureRecordsTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    DeviceLockStaticInit();
    tarnbrumo_RegisterFunctions(&function_table());
    types::DefinitionImageDataInit();  // the class tables the device's graphs are made from
    core::HeapFreeLocked(core::NewLocked(16));  // the heap's first growth is not the tests' to count
    // Tests compare with this reading, taken after set-up, so console resources made earlier do
    // not count as leaks.
    live_resources_ = orvix::console::GpuLiveResourceCount();
  }
  void TearDown() override {
    *g_texture_creation_mode = 0;
    CollectorTest::TearDown();
  }
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<core::HeapSummaryRecord>();
    core::HeapSummary(summary.address());
    return summary->used_bytes;
  }
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  TextureRecord& T(uint32_t t) { return At<TextureRecord>(t); }
  // A zeroed record with no texture and no render target. TextureCreateGpu may be called on it
  // later, but that clears the count and flags given here.
  uint32_t Plain(uint16_t count, uint8_t flags = 0) {
    const uint32_t t = Zeroed(kPlainTextureRecordSize);
    T(t).ref_count = count;
    T(t).flags = flags;
    return t;
  }
  // Builds only the heap record; no console surface is created behind it. Such surfaces change
  // UsedBytes but not the console's live count.
  uint32_t Surface(uint16_t count) {
    const uint32_t s = Zeroed(sizeof(GpuResourceRecord));
    At<GpuResourceRecord>(s).ref_count = count;
    At<GpuResourceRecord>(s).edram_base = kNoEdramTile;
    return s;
  }
  uint32_t live_resources_ = 0;
};

// Each record is created, compared and released again within its case, so the byte counter must
// return to its start every time.
TEST_F(TextureRecordsTest, CreationFillsTheRecordAndCountsItsBytes) {
  struct Case {
    const char* name;
    bool drop;
    uint32_t width, height, levels, format, usage;
    uint32_t made_width, made_height, made_levels, image_flags;
    // The counted size follows the requested texture, not the one made. In the first case 256 x
    // 128 with eight levels is charged, while the record says 128 x 64 with seven.
    uint32_t code, creation_usage, counted;
  } cases[] = {
      {"a dropped top level is still counted", true, 256, 128, 8, 5, 0, 128, 64, 7, 2, 0x18280186, 0,
       TextureByteSize(256, 128, 8, 5)},
      {"a single level is never dropped", true, 64, 64, 1, 5, 0, 64, 64, 1, 0, 0x18280186, 0,
       TextureByteSize(64, 64, 1, 5)},
      {"no drop", false, 256, 128, 8, 2, 0, 256, 128, 8, 0, 0x28280144, 0, TextureByteSize(256, 128, 8, 2)},
      {"a render target of format 33 samples as 0x1A2001B6", false, 64, 32, 1, 33, 2, 64, 32, 1, 0, 0x1A2001B6, 1,
       TextureByteSize(64, 32, 1, 33)},
      {"and of format 32", false, 64, 32, 1, 32, 3, 64, 32, 1, 0, 0x1A2001B6, 1, TextureByteSize(64, 32, 1, 32)},
      {"a depth target", false, 64, 32, 1, 20, 8, 64, 32, 1, 0, 0x1A220197, 2, TextureByteSize(64, 32, 1, 20)},
      {"bit 1 wins over bit 3", false, 64, 32, 1, 5, 10, 64, 32, 1, 0, 0x18280186, 1, TextureByteSize(64, 32, 1, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *g_texture_creation_mode = c.drop ? 1 : 0;
    // The count of 7 and the flags 0xFF are there to be overwritten; the zeros expected below
    // prove that creation resets both.
    const uint32_t record = Plain(7, 0xFF);
    const uint32_t before = *g_gpu_memory_count;
    TextureCreateGpu(record, c.width, c.height, c.levels, c.format, c.usage, 159, 257, 0);
    const TextureRecord& t = T(record);
    ASSERT_NE(t.texture, 0u);
    EXPECT_EQ(t.ref_count, 0u);
    EXPECT_EQ(t.flags, 0u);
    EXPECT_EQ(t.usage, c.usage);
    EXPECT_EQ(t.width, c.made_width);
    EXPECT_EQ(t.height, c.made_height);
    EXPECT_EQ(t.level_count, c.made_levels);
    EXPECT_EQ(t.image_flags, c.image_flags);
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.size, c.counted);
    EXPECT_EQ(*g_gpu_memory_count, before + c.counted);
    const GpuResource& texture = At<GpuResource>(t.texture);
    // As render targets, formats 32 and 33 both get the code 0x1A2001B6, while the record keeps
    // the engine id it was asked for. The code therefore cannot be worked out from the record's
    // format alone.
    EXPECT_EQ(texture.format, c.code);
    // Usage bit 1 becomes creation usage 1 and bit 3 becomes 2. Usage 10 has both bits and gives
    // 1; usage 3 also has bit 1 and gives 1.
    EXPECT_EQ(texture.usage, c.creation_usage);
    EXPECT_EQ(At<orvix::console::GpuTexture>(t.texture).width, c.made_width);
    // Creation leaves the count at 0, and a release at 0 would not free anything, so the test
    // takes the one reference that it then drops.
    T(record).ref_count = 1;
    DeviceTextureRelease(record);
    EXPECT_EQ(*g_gpu_memory_count, before);
  }
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_resources_);
}

// The preset texture and size are cleared without being released or taken off the byte counter:
// 0x1234 is no texture, and the counter does not fall by 99. The width, height and level count
// keep their old values, so they say nothing about whether a texture exists.
TEST_F(TextureRecordsTest, FormatZeroMakesNothingAndKeepsTheSizes) {
  const uint32_t record = Plain(3);
  T(record).width = 11;
  T(record).height = 12;
  T(record).level_count = 4;
  T(record).texture = 0x1234u;
  T(record).size = 99u;
  const uint32_t before = *g_gpu_memory_count;
  TextureCreateGpu(record, 64, 64, 1, 0, 0, 0, 0, 1);
  EXPECT_EQ(T(record).texture, 0u);
  EXPECT_EQ(T(record).size, 0u);
  EXPECT_EQ(T(record).width, 11u);
  EXPECT_EQ(T(record).height, 12u);
  EXPECT_EQ(T(record).level_count, 4u);
  EXPECT_EQ(T(record).own_memory, 0u);
  EXPECT_EQ(*g_gpu_memory_count, before);
}

// The last argument asks for separate memory. The texture is then a header in the guest heap whose
// base address is the physical block, and destruction must give back both.
TEST_F(TextureRecordsTest, ATextureWithItsOwnMemoryIsAHeaderOverPhysicalMemory) {
  const uint32_t record = Plain(0);
  const uint32_t used = UsedBytes();
  const uint32_t before = *g_gpu_memory_count;
  TextureCreateGpu(record, 128, 64, 1, 5, 0, 0, 0, 1);
  const TextureRecord& t = T(record);
  ASSERT_NE(t.texture, 0u);
  ASSERT_NE(t.own_memory, 0u);
  const GpuTextureHeader& header = At<GpuTextureHeader>(t.texture);
  EXPECT_EQ(header.magic, orvix::console::kGpuTextureHeaderMagic);
  EXPECT_EQ(header.format, 0x18280186u);
  EXPECT_EQ(header.width, 128u);
  EXPECT_EQ(header.height, 64u);
  EXPECT_EQ(header.base_address, t.own_memory);
  EXPECT_EQ(t.own_memory_size, header.size);
  // The allocation may be larger than the 32768 bytes of texels. The global counter still uses
  // TextureByteSize, not this size.
  EXPECT_GE(header.size, 128u * 64u * 4u);
  EXPECT_EQ(*g_gpu_memory_count, before + TextureByteSize(128, 64, 1, 5));
  DeviceTextureDestroy(record);
  EXPECT_EQ(T(record).texture, 0u);
  EXPECT_EQ(T(record).own_memory, 0u);
  EXPECT_EQ(T(record).own_memory_size, 0u);
  EXPECT_EQ(*g_gpu_memory_count, before);
  core::HeapFreeLocked(record);
  // The first reading already included the record, so freeing it leaves the heap lower by one
  // whole block. HeapBlockSizeFor gives the block's size, which can exceed the size requested.
  EXPECT_EQ(UsedBytes(), used - core::HeapBlockSizeFor(kPlainTextureRecordSize));
}

// The texture asks for 8192 x 8192 texels of 16 bytes, which is 1 GiB. The header must be freed
// when its memory cannot be had, or the record would hold a texture without texels.
TEST_F(TextureRecordsTest, AFailedPhysicalAllocationKeepsNoHeaderAndCountsNothing) {
  const uint32_t record = Plain(0);
  const uint32_t used = UsedBytes();
  const uint32_t before = *g_gpu_memory_count;
  // Too large for physical memory: the header would be kept without memory.
  TextureCreateGpu(record, 8192, 8192, 1, 36, 0, 0, 0, 1);
  EXPECT_EQ(T(record).texture, 0u);
  EXPECT_EQ(T(record).own_memory, 0u);
  EXPECT_EQ(T(record).size, 0u);
  EXPECT_EQ(*g_gpu_memory_count, before);
  EXPECT_EQ(UsedBytes(), used);
}

// The render target is compared byte by byte, because later code takes a zero field to mean that
// no surface is attached.
TEST_F(TextureRecordsTest, ACreatedRecordIsEmptyWithAZeroedRenderTarget) {
  const uint32_t record = TextureRecordCreate(154, 0x5678);
  ASSERT_NE(record, 0u);
  const TextureRecord& t = T(record);
  EXPECT_EQ(t.ref_count, 0u);
  EXPECT_EQ(t.flags, 0u);
  EXPECT_EQ(t.texture, 0u);
  EXPECT_EQ(t.level_count, 0u);
  EXPECT_EQ(t.depth_texture, 0u);
  EXPECT_EQ(t.extra_texture, 0u);
  ASSERT_NE(t.render_target, 0u);
  const uint8_t* target = &At<uint8_t>(t.render_target);
  EXPECT_TRUE(std::all_of(target, target + sizeof(RenderTargetRecord), [](uint8_t b) { return b == 0; }));
}

// Three references are dropped one by one. Only the last may touch what the record owns, and each
// owned object then loses exactly one reference.
TEST_F(TextureRecordsTest, TheLastReleaseOfARenderTextureReleasesWhatItOwnsAndFreesIt) {
  const uint32_t used = UsedBytes();
  const uint32_t live_surfaces = orvix::console::GpuLiveResourceCount();
  const uint32_t record = TextureRecordCreate(0, 0);
  TextureCreateGpu(record, 64, 64, 1, 5, 2, 0, 0, 0);
  // The flags are set after TextureCreateGpu, which clears them. kRenderTexture is what sends the
  // last release down the path that also frees the render target.
  T(record).flags = TextureFlags::kRenderTexture | TextureFlags::kResourcesHeld;
  T(record).ref_count = 3;
  // The counts of 1 must end with the record, while the depth surface's 2 lets it outlive it. The
  // sub-textures below are split in the same way.
  const uint32_t colour = Surface(1), depth = Surface(2), saved = Surface(1);
  At<RenderTargetRecord>(T(record).render_target).colour_surface = colour;
  At<RenderTargetRecord>(T(record).render_target).depth_surface = depth;
  T(record).saved_depth_surface = saved;
  const uint32_t depth_texture = Plain(1, TextureFlags::kSubTexture);
  const uint32_t extra = Plain(2, TextureFlags::kSubTexture);
  T(record).depth_texture = depth_texture;
  T(record).extra_texture = extra;
  const uint32_t counted = *g_gpu_memory_count;

  TextureRecordRelease(record);  // the common release hands it on
  TextureReleaseOrForward(record);
  EXPECT_EQ(T(record).ref_count, 1u);
  EXPECT_NE(T(record).texture, 0u);
  TextureReleaseOrForward(record);
  // Held elsewhere: the depth surface and the extra texture lose one reference and stay.
  EXPECT_EQ(At<GpuResourceRecord>(depth).ref_count, 1u);
  EXPECT_EQ(T(extra).ref_count, 1u);
  // The texture's bytes leave the counter at the last release. The sub-textures have no console
  // texture, so they do not change it.
  EXPECT_EQ(*g_gpu_memory_count, counted - TextureByteSize(64, 64, 1, 5));
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_surfaces);
  core::HeapFreeLocked(depth);
  core::HeapFreeLocked(extra);
  // The two survivors were freed by hand just above, so equality means that the record, its render
  // target and the other owned records are all gone.
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(TextureRecordsTest, ReleasesAtCountZeroAreRefusedAndPlainRecordsTakeThePlainPath) {
  const uint32_t used = UsedBytes();
  const uint32_t empty = TextureRecordCreate(0, 0);
  T(empty).flags = TextureFlags::kRenderTexture;
  // A release at count 0 must do nothing. If the 16-bit count were lowered, it would become 65535
  // and the record could never be freed in the usual way.
  TextureReleaseOrForward(empty);
  EXPECT_EQ(T(empty).ref_count, 0u);  // not wrapped
  // A 52-byte record never set up takes the plain path: its render target is not freed with it.
  const uint32_t target = T(empty).render_target;
  T(empty).flags = 0;
  T(empty).ref_count = 1;
  TextureRecordRelease(empty);
  core::HeapFreeLocked(target);
  EXPECT_EQ(UsedBytes(), used);
}

// An object directory whose one entry, of the given kind, holds object under its address.
uint32_t OneEntryDirectory(uint32_t object, uint16_t kind) {
  constexpr uint32_t kEntrySize = sizeof(core::IdRegistryEntry);
  const uint32_t dir = core::NewLockedZeroed(sizeof(core::IdRegistry));
  const uint32_t entries = core::NewLockedZeroed(kEntrySize);
  if (dir == 0 || entries == 0) return 0;
  core::GuestRef<core::IdRegistry>(dir).entries = entries;
  core::GuestRef<core::IdRegistry>(dir).entry_count = 1;
  // The index finds entries by the object address stored at kEntryObjectOffset. It must exist
  // before RegistryEntrySetObject, which enters the object under its address.
  if (!core::IdHashInit(dir + uint32_t(offsetof(core::IdRegistry, address_index)), entries, 1, kEntrySize,
                        core::kEntryObjectOffset)) {
    return 0;
  }
  core::GuestRef<core::IdRegistryEntry>(entries).type = kind;
  core::RegistryEntrySetObject(dir, 0, object);
  return dir;
}

// Frees the index, the entries and the directory, but not the registered object, which stays with
// its test. The directory goes last because d refers to its memory.
void OneEntryDirectoryFree(uint32_t dir) {
  const core::IdRegistry& d = core::GuestRef<core::IdRegistry>(dir);
  core::HeapFreeLocked(d.address_index.buckets);
  core::HeapFreeLocked(d.entries);
  core::HeapFreeLocked(dir);
}

// TextureDropRef is the common entry for both kinds. A plain record is destroyed by it directly,
// while a render texture also has owned records that must be freed.
TEST_F(TextureRecordsTest, TheLastDropRefGivesBackTheDeviceResourcesAndHandsRenderTexturesOn) {
  const uint32_t used = UsedBytes();
  const uint32_t counted = *g_gpu_memory_count;
  {
    SCOPED_TRACE("a plain texture");
    // The record starts at count 0 and gets its two references after creation. The first drop must
    // leave the texture in place, and the second must bring all three readings back.
    const uint32_t record = Plain(0);
    TextureCreateGpu(record, 64, 64, 1, 5, 2, 0, 0, 0);
    ASSERT_NE(T(record).texture, 0u);
    T(record).ref_count = 2;
    TextureDropRef(record);
    EXPECT_EQ(T(record).ref_count, 1u);
    EXPECT_NE(T(record).texture, 0u) << "held elsewhere: its texture stays";
    TextureDropRef(record);
    EXPECT_EQ(*g_gpu_memory_count, counted);
    EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_resources_);
    EXPECT_EQ(UsedBytes(), used);
  }
  {
    SCOPED_TRACE("a render texture goes through its owner's release");
    const uint32_t record = TextureRecordCreate(0, 0);
    TextureCreateGpu(record, 64, 64, 1, 5, 2, 0, 0, 0);
    T(record).flags = TextureFlags::kRenderTexture | TextureFlags::kResourcesHeld;
    T(record).ref_count = 1;
    At<RenderTargetRecord>(T(record).render_target).colour_surface = Surface(1);
    T(record).extra_texture = Plain(1, TextureFlags::kSubTexture);
    TextureDropRef(record);
    EXPECT_EQ(*g_gpu_memory_count, counted);
    EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_resources_);
    EXPECT_EQ(UsedBytes(), used) << "the render target, its surface and the sub-texture went with it";
  }
}

TEST_F(TextureRecordsTest, DropRefRefusesWhatIsNotATexture) {
  // A registered record of another kind keeps its count and memory.
  const uint32_t other = Zeroed(kPlainTextureRecordSize);
  // The count is the first 16-bit field of the record, so it can be set and read without knowing
  // the record's type.
  At<orvix::be<uint16_t>>(other) = 1;
  const uint32_t dir = OneEntryDirectory(other, kCubeTextureSetType);
  ASSERT_NE(dir, 0u);
  *core::g_object_directory = dir;
  // The address is looked up in the global directory, and the entry's type there refuses the drop.
  // Had the count been lowered to 0, the memory would have been freed as a texture.
  TextureDropRef(other);
  EXPECT_EQ(At<orvix::be<uint16_t>>(other), 1u);
  // A texture registered as one is dropped and leaves the directory.
  const uint32_t texture = Plain(1);
  // The single entry is used again: its type is changed first, and then the texture takes the
  // place of the other record.
  core::DirectoryEntry(dir, 0)->type = kTextureResourceType;
  core::RegistryEntrySetObject(dir, 0, texture);
  TextureDropRef(texture);
  // The address must leave the index when the texture is freed. Otherwise a later allocation at
  // the same address would be taken for this entry's object.
  EXPECT_EQ(core::DirectoryFindObject(dir, texture), core::kIdHashNotFound);
  TextureDropRef(0);  // logged, nothing read
  *core::g_object_directory = 0;
  OneEntryDirectoryFree(dir);
  core::HeapFreeLocked(other);
}

TEST_F(TextureRecordsTest, TheCollectorMarksATextureAndWhatItOwns) {
  // Allocated before everything else and freed just before the collection, so the live blocks
  // behind it have somewhere lower to move.
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t record = TextureRecordCreate(0, 0);
  // Both records below store this same block as their texture, but only one has own_memory. That
  // field alone decides whether the collector treats the texture as a heap block.
  const uint32_t header = Zeroed(40);
  const uint32_t saved = Surface(1);
  const uint32_t colour = Surface(1);
  const uint32_t depth_texture = Plain(1);
  const uint32_t plain_with_texture = Plain(1);
  T(plain_with_texture).texture = header;  // no own memory: a library texture, never relocated
  T(record).texture = header;
  T(record).own_memory = 0xA1000000u;
  T(record).saved_depth_surface = saved;
  T(record).depth_texture = depth_texture;
  T(record).extra_texture = 8191u;  // a plain number
  At<RenderTargetRecord>(T(record).render_target).colour_surface = colour;
  const size_t root = AddRoot(record, test::FieldKind::kWord);
  const size_t plain_root = AddRoot(plain_with_texture, test::FieldKind::kWord);
  core::HeapFreeLocked(hole);

  std::vector<uint32_t> marked;
  SetRoots([&] {
    MarkRootArray();
    // Marking the root array updates the root slots, so the record has to be read again through
    // Root. The address saved before the collection is out of date here.
    const uint32_t moved = Root(root);
    GcMarkTexture(moved);
    GcMarkTexture(moved);  // once only
    GcMarkBlock(Root(plain_root));
    const TextureRecord& t = T(moved);
    for (uint32_t o : {moved, uint32_t(t.texture), uint32_t(t.saved_depth_surface), uint32_t(t.render_target),
                       uint32_t(At<RenderTargetRecord>(t.render_target).colour_surface), uint32_t(t.depth_texture),
                       Root(plain_root)}) {
      // The mark bits are read inside the callback, while the collection is still in its marking
      // step.
      marked.push_back(core::Block(core::BlockOfPayload(o)).header.get().marked() ? 1 : 0);
    }
  });
  core::GcCollect();
  // The header is relocated with the record, not marked: it holds no pointers.
  EXPECT_EQ(marked, (std::vector<uint32_t>{1, 0, 1, 1, 1, 1, 1}));
  const uint32_t moved = Root(root);
  // The record moved, so the comparisons below test real relocation. Each owned address must be
  // lower than it was, while the number 8191 must be unchanged.
  ASSERT_LT(moved, record);
  EXPECT_LT(uint32_t(T(moved).texture), header);
  EXPECT_LT(uint32_t(T(moved).saved_depth_surface), saved);
  EXPECT_LT(uint32_t(T(moved).depth_texture), depth_texture);
  EXPECT_EQ(T(moved).extra_texture, 8191u);
  EXPECT_LT(uint32_t(At<RenderTargetRecord>(T(moved).render_target).colour_surface), colour);
  // The field keeps the address from before the collection even though the block itself has moved,
  // which shows that it was not relocated.
  EXPECT_EQ(T(Root(plain_root)).texture, header);
}

// Slots are numbered from 1 but stored from index 0, so slot 2 is slots[1].
TEST_F(TextureRecordsTest, RegisteredResourcesAreMadeOnceWithTheirGraphs) {
  DeviceRegisteredResourcesCreate();
  const uint32_t slot2 = g_registered_resource_slots->slots[1];
  std::vector<uint32_t> made;
  for (uint32_t slot : {1u, 2u, 3u, 4u, 5u}) {
    const uint32_t resource = g_registered_resource_slots->slots[slot - 1];
    ASSERT_NE(resource, 0u);
    EXPECT_EQ(At<RegisteredResource>(resource).ref_count, 1u);
    made.push_back(resource);
  }
  EXPECT_EQ(At<MaterialGraph>(MaterialGraphAddress(slot2, 0)).node_count, 4u);
  const uint32_t used = UsedBytes();
  DeviceRegisteredResourcesCreate();  // every slot is held: nothing more
  EXPECT_EQ(UsedBytes(), used);
  for (uint32_t slot : {1u, 2u, 3u, 4u, 5u}) {
    // Both the addresses and the counts must be the same after the second call. A repeated
    // creation must neither replace a resource nor add a reference to it.
    EXPECT_EQ(g_registered_resource_slots->slots[slot - 1], made[slot - 1]);
    EXPECT_EQ(At<RegisteredResource>(made[slot - 1]).ref_count, 1u);
  }
}

// A new resource starts with a count of 0, so the test gives it two references. The first release
// must keep it, and the second must free its graphs' variant tables along with it.
TEST_F(TextureRecordsTest, ARegisteredResourceGoesWithItsLastReference) {
  const uint32_t used = UsedBytes();
  const uint32_t resource = RegisteredResourceCreate(180, 0);
  ASSERT_NE(resource, 0u);
  const RegisteredResource& r = At<RegisteredResource>(resource);
  EXPECT_EQ(r.ref_count, 0u);
  for (const MaterialGraph& layer : r.graphs) {
    // Each layer points back to its resource, so code that holds only a graph can reach its owner.
    EXPECT_EQ(layer.owner, resource);
    EXPECT_NE(layer.variants.entries, 0u);
  }
  At<RegisteredResource>(resource).ref_count = 2;
  RegisteredResourceRelease(resource);
  // The reference r is last read here; the next release frees the memory behind it.
  EXPECT_EQ(r.ref_count, 1u);
  RegisteredResourceRelease(resource);
  EXPECT_EQ(UsedBytes(), used);
}

TEST_F(TextureRecordsTest, ALevelLocksOnlyWhenTheRecordHoldsATexture) {
  // Two outputs share this block: the texel address in the first four bytes and the 16-bit pitch
  // at offset 4.
  const uint32_t out = Zeroed(8);
  const uint32_t empty = Plain(0);
  EXPECT_EQ(TextureLockLevel(empty, out, out + 4, 0), 0u);
  const uint32_t record = Plain(0);
  TextureCreateGpu(record, 64, 16, 2, 5, 0, 0, 0, 0);
  // Level 1 of 64 x 16 is 32 x 8, so its pitch is 32 texels of four bytes, 128 bytes.
  EXPECT_EQ(TextureLockLevel(record, out, out + 4, 1), 1u);
  EXPECT_NE(At<orvix::be<uint32_t>>(out), 0u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(out + 4), 32u * 4u);  // tiled rows are whole tiles of 32 texels
  EXPECT_EQ(TextureLockLevel(record, out, out + 4, 1), 0u);  // locked already
  // The refused second lock did not release the first, so one unlock is still due before the
  // texture is released.
  EXPECT_EQ(orvix::console::GpuTextureUnlockRect(T(record).texture, 1), orvix::console::kGpuOk);
  EXPECT_EQ(TextureLockLevel(record, out, out + 4, 2), 0u);  // no third level
  T(record).ref_count = 1;
  DeviceTextureRelease(record);
}

TEST_F(TextureRecordsTest, AHeaderIsAttachedOnceOverTheOwnersBuffer) {
  // The call is made for its result, the byte count of a 64 x 32 texture, which sizes the physical
  // block.
  const uint32_t bytes = orvix::console::GpuInitTextureHeader(64, 32, 1, 0, 0x18280186, 0, 0, 0, 0xFFFFFFFF, 0);
  const uint32_t memory = orvix::console::GuestPhysicalAlloc(bytes, 0xFFFFFFFF, 0, 0x404);
  const uint32_t buffer = Zeroed(sizeof(TextureHeaderBuffer));
  At<TextureHeaderBuffer>(buffer).memory = memory;
  const uint32_t owner = Zeroed(sizeof(TextureHeaderOwner));
  // The header field starts at 0, which tells TextureHeaderAttach that none has been made yet.
  // Afterwards it holds the new header, and the next call returns that one.
  At<TextureHeaderOwner>(owner) = {64u, 32u, buffer, 0u};
  const uint32_t header = TextureHeaderAttach(owner);
  ASSERT_NE(header, 0u);
  EXPECT_EQ(At<TextureHeaderOwner>(owner).header, header);
  EXPECT_EQ(At<orvix::console::GpuTextureHeader>(header).base_address, memory);
  EXPECT_EQ(orvix::console::GpuTextureGetLevelCount(header), 1u);
  EXPECT_EQ(TextureHeaderAttach(owner), header);  // made once
  orvix::console::GuestPhysicalFree(memory);
}

// These steps take the address of a field, not of a record, so that they can write the moved
// address back into it.
TEST_F(TextureRecordsTest, FieldStepsRelocateAndMarkTheirRecordsOnceAndLeaveNumbersAlone) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t resource = RegisteredResourceCreate(180, 0);
  const uint32_t texture = TextureRecordCreate(0, 0);
  const uint32_t fields = Zeroed(16);  // resource, texture, and two plain numbers
  At<orvix::be<uint32_t>>(fields) = resource;
  At<orvix::be<uint32_t>>(fields + 4) = texture;
  At<orvix::be<uint32_t>>(fields + 8) = 8191u;
  At<orvix::be<uint32_t>>(fields + 12) = 17u;
  const size_t root = AddRoot(fields, test::FieldKind::kWord);
  core::HeapFreeLocked(hole);
  std::vector<uint32_t> marked;
  SetRoots([&] {
    MarkRootArray();
    const uint32_t f = Root(root);
    // The block of fields is visited as an object in its own right; the steps below deal only with
    // what its fields point to.
    core::GcVisitObject(f);
    // In the second pass the fields already hold the new addresses, which must not be shifted
    // again.
    for (int pass = 0; pass < 2; ++pass) {  // the second finds everything marked
      GcRelocateMarkRefB(f);
      GcRelocateMarkTextureField(f + 4);
      GcRelocateMarkRefB(f + 8);
      GcRelocateMarkTextureField(f + 12);
    }
    const uint32_t r = At<orvix::be<uint32_t>>(f);
    // Layer 3's variant table and the texture's render target are looked at as well, because
    // marking a field must also reach what its record owns.
    for (uint32_t o : {r, uint32_t(At<MaterialGraph>(MaterialGraphAddress(r, 3)).variants.entries),
                       uint32_t(At<orvix::be<uint32_t>>(f + 4)),
                       uint32_t(T(At<orvix::be<uint32_t>>(f + 4)).render_target)}) {
      marked.push_back(core::Block(core::BlockOfPayload(o)).header.get().marked() ? 1 : 0);
    }
  });
  core::GcCollect();
  EXPECT_EQ(marked, (std::vector<uint32_t>{1, 1, 1, 1}));
  const uint32_t f = Root(root);
  const uint32_t moved_resource = At<orvix::be<uint32_t>>(f);
  EXPECT_LT(moved_resource, resource);
  // The graphs' back pointers have to follow the move, or they would still name the place where
  // the resource used to be.
  EXPECT_EQ(At<MaterialGraph>(MaterialGraphAddress(moved_resource, 0)).owner, moved_resource);
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(f + 4)), texture);
  EXPECT_EQ(At<orvix::be<uint32_t>>(f + 8), 8191u);
  EXPECT_EQ(At<orvix::be<uint32_t>>(f + 12), 17u);
}

}  // namespace
}  // namespace tarn::render
