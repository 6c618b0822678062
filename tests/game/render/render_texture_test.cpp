// The device's render textures, the resolve flags and forms of a render target's resolve, the
// display hand-over, and the collector's steps over render textures and render targets.
#include "game/render/render_texture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_collector.h"
#include "game/render/device_collector.h"
#include "game/render/device_record.h"
#include "game/render/device_values.h"
#include "game/render/grid_mesh.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/render_target_resolve.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/resources/texture.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Checks the render functions through the guest records they leave behind, with guest addresses
// held as plain 32-bit numbers that At turns into typed references. The first fixture calls the
// device functions directly. RenderCollectorTest builds small object graphs and runs a collection,
// with the marking step under test called from the SetRoots callback. Where a test needs objects
// to move, it allocates a hole first, places the objects after it and frees the hole before
// collecting, so that compaction has room to slide them down.
class RenderTextureTest : public test::RenderDeviceTest {
 protected:
  RenderTexture& Rt(uint32_t t) { return At<RenderTexture>(t); }
};

TEST_F(RenderTextureTest, RoundedTexturesTakeWholeStepsOf32By40) {
  // The width goes up to a multiple of 32 and the height to a multiple of 40: 721 becomes 19 * 40
  // = 760, 107 becomes 4 * 32 = 128, and 1280 is a multiple already. With rounded at 0 the height
  // of 32 stays, although it is no multiple of 40.
  struct Case {
    uint32_t width, height;
    uint8_t rounded;
    uint32_t texture_width, texture_height;
  } cases[] = {{1280, 721, 1, 1280, 760}, {107, 50, 1, 128, 80}, {1, 1, 1, 32, 40}, {256, 32, 0, 256, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const uint32_t slot = Zeroed(4);
    // The result 1 reports success only; the address of the new render texture arrives in the
    // guest word at slot, so the slot has to be guest memory too.
    ASSERT_EQ(RenderTextureCreate(record_, slot, c.width, c.height, 5, 278, c.rounded), 1u);
    const uint32_t t = At<orvix::be<uint32_t>>(slot);
    ASSERT_NE(t, 0u);
    // The requested size is kept beside the rounded one, so a caller can still tell how much of
    // the texture it asked for.
    EXPECT_EQ(Rt(t).requested_width, c.width);
    EXPECT_EQ(Rt(t).requested_height, c.height);
    EXPECT_EQ(Rt(t).texture_width, c.texture_width);
    EXPECT_EQ(Rt(t).texture_height, c.texture_height);
    // Creation leaves the depth header at 0. The first RenderTextureDepthHeader call builds it,
    // and later calls have to return the same address.
    EXPECT_EQ(Rt(t).depth_header, 0u);
    const uint32_t header = RenderTextureDepthHeader(t);
    ASSERT_NE(header, 0u);
    EXPECT_EQ(RenderTextureDepthHeader(t), header);  // made once
    const auto& h = At<orvix::console::GpuTextureHeader>(header);
    EXPECT_EQ(h.format, kDepthHeaderFormat);
    // The header takes the rounded size, not the requested one: a request of 107 x 50 gives a
    // header of 128 x 80.
    EXPECT_EQ(h.width, c.texture_width);
    EXPECT_EQ(h.height, c.texture_height);
    ASSERT_NE(Rt(t).texture, 0u);
    const TextureRecord& record = At<TextureRecord>(Rt(t).texture);
    EXPECT_EQ(record.ref_count, 1);
    EXPECT_NE(record.flags & TextureFlags::kFromDescription, 0);
    EXPECT_EQ(record.width, c.texture_width);
    EXPECT_EQ(record.height, c.texture_height);
    RenderTextureDestroy(t);
  }
}

TEST_F(RenderTextureTest, TheDeviceGetsItsNineRenderTexturesForTheLayer) {
  ASSERT_EQ(RenderTexturesCreate(record_, 1280, 720), 1u);
  const DeviceRecord& d = Record();
  // These are the requested sizes. 1280 / 7 is 182 in whole numbers, plus 32 is 214, and the next
  // multiple of 16 is 224; 720 / 5 + 32 is 176, which is a multiple of 16 already.
  struct Slot {
    uint32_t texture;
    uint32_t width, height;
  } slots[] = {
      {d.render_textures_b[0], 224, 176},  // 1280 / 7 + 32 and 720 / 5 + 32, each rounded up by 16
      {d.render_textures_a[0], 107, 721},  {d.render_textures_a[1], 107, 61},  {d.render_textures_a[3], 1280, 720},
      {d.render_textures_a[4], 256, 32},   {d.render_textures_a[2], 256, 128}, {d.render_textures_b[1], 224, 176},
      {d.render_textures_b[2], 224, 176},  {d.render_textures_b[3], 224, 176},
  };
  for (const Slot& s : slots) {
    ASSERT_NE(s.texture, 0u);
    EXPECT_EQ(Rt(s.texture).requested_width, s.width);
    EXPECT_EQ(Rt(s.texture).requested_height, s.height);
  }
  EXPECT_EQ(Rt(d.render_textures_a[4]).texture_width, 256u);  // the one unrounded
  // The height is the telling value: rounding would have made 32 into 40, while a width of 256 is
  // 8 * 32 and comes out the same either way.
  EXPECT_EQ(Rt(d.render_textures_a[4]).texture_height, 32u);
  for (const Slot& s : slots) RenderTextureDestroy(s.texture);
}

TEST_F(RenderTextureTest, ResolveFlagsFollowTheCallersFlagsAndTheDestination) {
  // For 0x18280186, bit 0 of the caller's flags gives 0x100, bit 1 gives 0x200, and 8 gives
  // nothing. In the rows whose result contains 0x4, that bit appears even for flags 0, and bit 1
  // adds no 0x200: flags 3 into 0x2D200196 give 0x104. The last row keeps both flag bits and adds
  // 0xEC000000 on top.
  struct Case {
    uint32_t flags, format, resolve;
  } cases[] = {
      {0, 0x18280186, 0},          {1, 0x18280186, 0x100},      {2, 0x18280186, 0x200},
      {3, 0x18280186, 0x300},      {8, 0x18280186, 0},          {2, 0x1A220197, 0x4},
      {3, 0x2D200196, 0x104},      {0, 0x2DA00196, 0x4},        {1, 0x1A2201A1, 0x104},
      {3, 0x1A20015A, 0xEC000300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " into " << std::hex << c.format);
    EXPECT_EQ(RttResolveFlags(c.flags, c.format), c.resolve);
  }
}

TEST_F(RenderTextureTest, OnlyModeOneResolvesARectangle) {
  const uint32_t texture = Zeroed(sizeof(TextureRecord));
  const uint32_t target = Zeroed(sizeof(RenderTargetRecord));
  const uint32_t rect = Zeroed(sizeof(orvix::console::GpuRect));
  // The mode alone decides the form, not the presence of a rectangle: mode 2 with a rectangle
  // still resolves the whole target, and mode 1 without one still counts as a rectangle resolve.
  struct Case {
    uint8_t mode;
    uint32_t source_rect;
    uint32_t whole, rect;
  } cases[] = {{2, rect, 1, 0}, {0, 0, 1, 0}, {1, rect, 0, 1}, {1, 0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    At<RenderTargetRecord>(target).mode = c.mode;
    // The counts are running totals over all resolves, so each case takes a snapshot first and
    // compares the differences.
    const RttResolveCounts before = RttResolveCountsGet();
    RttResolve(record_, texture, target, 0, 0, 0, 0, c.source_rect);
    EXPECT_EQ(RttResolveCountsGet().whole - before.whole, c.whole);
    EXPECT_EQ(RttResolveCountsGet().rect - before.rect, c.rect);
  }
}

TEST_F(RenderTextureTest, TheHandOverKeepsTheFrontBufferShownLast) {
  uint32_t textures[2];
  for (uint32_t i = 0; i < 2; ++i) {
    textures[i] = orvix::console::GpuCreateTexture(64, 64, 1, 1, 0, 0x18280186, 0, orvix::console::kGpuTexture2D);
    ASSERT_NE(textures[i], 0u);
    Record().front_textures[i] = Zeroed(sizeof(TextureRecord));
    // The front texture record only stores the library texture's address. That adds no reference,
    // so both textures enter the hand-over with the count of 1 from their creation.
    At<TextureRecord>(Record().front_textures[i]).texture = textures[i];
  }
  // Index 1 rather than 0, so that a hand-over that ignored front_index and took the first texture
  // would fail both checks below.
  Record().front_index = 1;
  DevicePersistDisplay();
  // The library holds the texture it keeps on screen.
  EXPECT_EQ(At<orvix::console::GpuResource>(textures[1]).ref_count, 2u);
  EXPECT_EQ(At<orvix::console::GpuResource>(textures[0]).ref_count, 1u);
}

class RenderCollectorTest : public tarn::test::CollectorTest {
 protected:
  orvix::be<uint32_t>& Word(uint32_t address) { return At<orvix::be<uint32_t>>(address); }
  // Steps back from the payload to its block header, where the mark bit is kept. The address must
  // therefore be the object's current one, not the one it had before a move.
  bool Marked(uint32_t object) { return core::Block(core::BlockOfPayload(object)).header.get().marked(); }
  DeviceRecord& Device(uint32_t record) { return At<DeviceRecord>(record); }
  // A render texture with a texture record of its own.
  uint32_t NewRenderTexture() {
    const uint32_t texture = core::NewLockedZeroed(sizeof(RenderTexture));
    // Both blocks are zeroed, so the other fields a marking step might follow read as 0 until a
    // test sets them.
    At<RenderTexture>(texture).texture = core::NewLockedZeroed(sizeof(TextureRecord));
    return texture;
  }
};

TEST_F(RenderCollectorTest, RenderTargetSurfacesFollowTheCompaction) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t depth = NewObject(7, 32);
  const uint32_t target = NewObject(1, sizeof(RenderTargetRecord));
  // Cleared by hand, because NewObject, unlike NewLockedZeroed, is not asked for zeroed memory.
  // The 0 also stands for a target without a colour surface, which marking has to pass over.
  At<RenderTargetRecord>(target).colour_surface = 0;
  At<RenderTargetRecord>(target).depth_surface = depth;
  // Freed only after the objects are in place; an earlier release could let them settle in the
  // gap, and then nothing would have to move.
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(target, tarn::test::FieldKind::kWord);
  // Starts as true so that the check at the end also fails if the callback never runs.
  bool depth_marked_again = true;
  SetRoots([&] {
    MarkRootArray();
    // GcVisitObject marks the target itself and returns true on the first visit only;
    // GcMarkRenderTarget then follows the surfaces. Keeping the two apart stops a target reached
    // twice from having its surfaces relocated twice.
    if (core::GcVisitObject(Root(root))) GcMarkRenderTarget(Root(root));
    // Visiting the depth surface again has to return false, which shows that GcMarkRenderTarget
    // marked it and did not merely relocate the word. The surface is read through the root,
    // because the target itself has a new address by now.
    depth_marked_again = core::GcVisitObject(At<RenderTargetRecord>(Root(root)).depth_surface);
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  const RenderTargetRecord& moved = At<RenderTargetRecord>(Root(root));
  EXPECT_NE(Root(root), target);
  EXPECT_EQ(moved.colour_surface, 0u);
  EXPECT_NE(moved.depth_surface, depth);
  // The address has changed, so the id given to NewObject is what proves that the word still leads
  // to the same object.
  EXPECT_EQ(Id(moved.depth_surface), 7u);
  EXPECT_TRUE(PatternIntact(moved.depth_surface));
  EXPECT_FALSE(depth_marked_again);
}

TEST_F(RenderCollectorTest, SmallValuesAreNoPointersAndRenderTexturesAreMarkedOnce) {
  const uint32_t field = NewObject(2, 16);
  // Words below 8192 count as plain numbers to the collector. A 5 taken for a pointer would be
  // rewritten by the relocation.
  At<orvix::be<uint32_t>>(field) = 5;
  const uint32_t texture = NewObject(3, sizeof(RenderTexture));
  At<RenderTexture>(texture).texture = 0;
  const size_t root = AddRoot(field, tarn::test::FieldKind::kWord);
  const size_t texture_root = AddRoot(texture, tarn::test::FieldKind::kWord);
  bool marked_again = true;
  SetRoots([&] {
    MarkRootArray();
    // Takes the address of the field, not its value: the root leads to the object whose first word
    // is the field holding 5.
    GcRelocateMarkField(Root(root));
    GcMarkRenderTexture(Root(texture_root));
    // The second call meets a render texture that is already marked and must leave it alone.
    GcMarkRenderTexture(Root(texture_root));
    marked_again = core::GcVisitObject(Root(texture_root));
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  EXPECT_EQ(At<orvix::be<uint32_t>>(Root(root)), 5u);
  EXPECT_FALSE(marked_again);
}

TEST_F(RenderCollectorTest, TheDeviceRecordRelocatesAndMarksWhatItHolds) {
  const uint32_t hole = core::NewLocked(0x8000);
  const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
  // Gives the guest address of a field in the record as it lies before the collection; moved_field
  // below converts it for use afterwards.
  auto at = [record](size_t offset) { return record + uint32_t(offset); };
  const uint32_t target0 = at(offsetof(DeviceRecord, render_targets));
  // The saved render targets lie one after another in steps of kRenderTargetRecordSize, so this is
  // the second entry of the stack.
  const uint32_t target1 = target0 + kRenderTargetRecordSize;
  struct Field {
    const char* name;
    uint32_t address;
    bool marked;  // else relocated only
  };
  // The position in this table ties everything together: entry i points to objects[i], whose id is
  // i + 1, and its mark result lands in marked[i]. The two grid buffers are globals outside the
  // record; the other entries are fields inside it.
  const Field fields[] = {
      {"grid vertex buffer", g_grid_vertex_buffer.address(), true},
      {"grid index buffer", g_grid_index_buffer.address(), true},
      {"start-up object 0", at(offsetof(DeviceRecord, startup_objects)), true},
      {"start-up object 1", at(offsetof(DeviceRecord, startup_objects) + 4), true},
      {"first second-kind shader", at(offsetof(DeviceRecord, shader_b)), true},
      {"last second-kind shader", at(offsetof(DeviceRecord, shader_b) + 4 * 30), true},
      {"a first-kind shader", at(offsetof(DeviceRecord, shader_a) + 4 * 5), true},
      {"saved colour surface", target0 + uint32_t(offsetof(RenderTargetRecord, colour_surface)), true},
      {"saved depth surface", target0 + uint32_t(offsetof(RenderTargetRecord, depth_surface)), true},
      {"second saved depth surface", target1 + uint32_t(offsetof(RenderTargetRecord, depth_surface)), true},
      {"vertex declaration table", at(offsetof(DeviceRecord, vertex_declarations)), false},
      {"EDRAM free list", at(offsetof(DeviceRecord, edram_free)), false},
      {"EDRAM shared list", at(offsetof(DeviceRecord, edram_shared)), false},
      {"built-in second-kind shader", at(offsetof(DeviceRecord, builtin_shader_b)), true},
      {"built-in first-kind shader", at(offsetof(DeviceRecord, builtin_shader_a)), true},
      {"quad declaration", at(offsetof(DeviceRecord, quad_declaration)), false},
      {"capability record", at(offsetof(DeviceRecord, capability_record)), false},
      {"present parameters", at(offsetof(DeviceRecord, present_parameters)), false},
      {"base colour surface", at(offsetof(DeviceRecord, screen_target)), true},
      {"base depth surface", at(offsetof(DeviceRecord, screen_target) + 4), true},
      {"extra second-kind shader", at(offsetof(DeviceRecord, fade_shader_b)), true},
      {"extra first-kind shader", at(offsetof(DeviceRecord, fade_shader_a)), true},
  };
  std::vector<uint32_t> objects;
  for (const Field& f : fields) {
    // Each field gets an object of its own, so a field that ends up with its neighbour's pointer
    // is caught by the id.
    objects.push_back(NewObject(uint32_t(objects.size() + 1), 24));
    Word(f.address) = objects.back();
  }
  // Two saved targets are in use, which brings the second depth surface in the table within the
  // stack's count.
  Device(record).render_target_count = 2u;
  // 8191 is the largest value still taken for a number, just under the bound of 8192.
  Word(at(offsetof(DeviceRecord, shader_b) + 4)) = 8191u;  // a plain number
  // Render textures in the fields and in the array, and a front-buffer texture.
  const uint32_t filter_target = NewRenderTexture();
  const uint32_t further_target = NewRenderTexture();
  Device(record).render_textures_b[0] = filter_target;
  // The same render texture also goes into the deferred release array below, so it is reached by
  // two paths in one collection.
  Device(record).render_textures_a[2] = further_target;
  const uint32_t pooled = NewRenderTexture();
  const uint32_t pool = core::NewLockedZeroed(8);
  Word(pool) = pooled;
  Word(pool + 4) = further_target;  // the same render texture twice is marked once
  Device(record).deferred_release = {pool, 2, 2};
  const uint32_t front = core::NewLockedZeroed(sizeof(TextureRecord));
  const uint32_t library_texture = NewObject(90, 24);
  At<TextureRecord>(front).texture = library_texture;  // no own memory: not the game's to move
  Device(record).front_textures[1] = front;
  const uint32_t resource = core::NewLockedZeroed(sizeof(RegisteredResource));
  // The third slot, at index 2, which is where the checks below read it.
  g_registered_resource_slots->slots[3 - 1] = resource;
  const size_t root = AddRoot(record, tarn::test::FieldKind::kWord);
  // Saved now, because after the collection the old address of pooled no longer leads to the
  // render texture.
  const uint32_t old_pooled_texture = At<RenderTexture>(pooled).texture;
  core::HeapFreeLocked(hole);

  // A field's address once the record has moved to moved.
  auto moved_field = [record](const Field& f, uint32_t moved) {
    const bool in_record = f.address >= record && f.address < record + uint32_t(sizeof(DeviceRecord));
    return in_record ? f.address - record + moved : f.address;
  };
  std::vector<bool> marked;
  std::vector<bool> textures_marked;
  SetRoots([&] {
    MarkRootArray();
    // MarkRootArray has to come first: it brings the root up to date, and Root(root) then gives
    // the record's new address to mark from.
    GcMarkDeviceRecord(Root(root));
    const uint32_t moved = Root(root);
    // Sampled during marking. The words have been relocated by this point, so they are read from
    // the moved record and lead to the objects' new addresses.
    for (const Field& f : fields) marked.push_back(Marked(Word(moved_field(f, moved))));
    const DeviceRecord& d = Device(moved);
    for (uint32_t t : {uint32_t(d.render_textures_b[0]), uint32_t(d.render_textures_a[2]),
                       uint32_t(Word(d.deferred_release.data)), uint32_t(d.front_textures[1]),
                       uint32_t(g_registered_resource_slots->slots[2])}) {
      textures_marked.push_back(Marked(t));
    }
    // The sixth value checks one level deeper: the texture record that the pooled render texture
    // owns has to be marked along with it.
    textures_marked.push_back(Marked(At<RenderTexture>(Word(d.deferred_release.data)).texture));
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  const uint32_t moved = Root(root);
  for (size_t i = 0; i < std::size(fields); ++i) {
    const Field& f = fields[i];
    SCOPED_TRACE(f.name);
    const uint32_t value = Word(moved_field(f, moved));
    // Compaction slides blocks towards the freed hole, so a relocated pointer must be lower than
    // before, not merely different.
    EXPECT_LT(value, objects[i]);
    EXPECT_EQ(Id(value), i + 1);
    EXPECT_TRUE(PatternIntact(value));
    // Separates the two treatments: the entries with false must have been relocated, as checked
    // above, and yet carry no mark.
    EXPECT_EQ(marked[i], f.marked);
  }
  const DeviceRecord& d = Device(moved);
  EXPECT_EQ(d.shader_b[1], 8191u);
  EXPECT_EQ(textures_marked, (std::vector<bool>{true, true, true, true, true, true}));
  EXPECT_LT(uint32_t(d.render_textures_b[0]), filter_target);
  EXPECT_LT(uint32_t(d.deferred_release.data), pool);
  EXPECT_LT(uint32_t(Word(d.deferred_release.data)), pooled);
  // Both references to the shared render texture must receive the same new address, even though it
  // is marked only once.
  EXPECT_EQ(Word(d.deferred_release.data + 4), d.render_textures_a[2]);
  EXPECT_LT(uint32_t(At<RenderTexture>(Word(d.deferred_release.data)).texture), old_pooled_texture);
  EXPECT_LT(uint32_t(d.front_textures[1]), front);
  // The library texture was allocated after the hole, so relocating this word would have changed
  // it. Equality shows that the step left the pointer as it was.
  EXPECT_EQ(At<TextureRecord>(d.front_textures[1]).texture, library_texture);
  EXPECT_LT(uint32_t(g_registered_resource_slots->slots[2]), resource);
  // The slot and the two grid buffers are globals that outlast the test; left set, they would hand
  // addresses from this heap to whatever runs next.
  g_registered_resource_slots->slots[2] = 0u;
  *g_grid_vertex_buffer = 0u;
  *g_grid_index_buffer = 0u;
}

TEST_F(RenderCollectorTest, AMarkedDeviceRecordIsLeftAsItIs) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
  const uint32_t shader = NewObject(1, 24);
  Device(record).shader_a[0] = shader;
  const size_t root = AddRoot(record, tarn::test::FieldKind::kWord);
  core::HeapFreeLocked(hole);
  bool shader_marked = true;
  SetRoots([&] {
    MarkRootArray();
    // Marks the record before its own step runs, so GcMarkDeviceRecord finds it marked and returns
    // without following any field.
    core::GcVisitObject(Root(root));
    GcMarkDeviceRecord(Root(root));
    // Uses the address from before the collection, since the record's word was not updated and
    // offers no newer one.
    shader_marked = Marked(shader);
  });
  core::GcCollect();
  EXPECT_FALSE(shader_marked);
  EXPECT_EQ(Device(Root(root)).shader_a[0], shader);  // not followed: a stale word, as the record left it
}

TEST_F(RenderCollectorTest, DeviceRecordCountsPastTheirStorageAreBounded) {
  const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
  // A count past the stack's 16 entries would take the words behind it for a 17th entry.
  Device(record).render_target_count = kSavedRenderTargetCount + 1;
  const uint32_t behind_stack = NewObject(1, 24);
  // This field is relocated but not marked in its own right, so a mark on its object could only
  // come from reading the word as a surface of a 17th entry.
  Device(record).vertex_declarations = behind_stack;
  // An array count past its capacity would take the word behind its data for a render texture.
  const uint32_t pool = core::NewLockedZeroed(8);
  const uint32_t pooled = NewRenderTexture();
  const uint32_t behind_data = NewObject(2, 24);
  Word(pool) = pooled;
  Word(pool + 4) = behind_data;
  // Capacity 1 with count 2. The block does hold two words, so reading too far would not fault but
  // would treat behind_data as a render texture and mark it.
  Device(record).deferred_release = {pool, 1, 2};
  const size_t root = AddRoot(record, tarn::test::FieldKind::kWord);
  std::vector<bool> marked;
  SetRoots([&] {
    MarkRootArray();
    GcMarkDeviceRecord(Root(root));
    // No hole is freed in this test, so the addresses from the allocations still serve here.
    for (uint32_t o : {behind_stack, pooled, behind_data}) marked.push_back(Marked(o));
  });
  core::GcCollect();
  EXPECT_EQ(marked, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace tarn::render
