// The shape manager's creation and release, its frame reset, the draw entries grouped by texture
// pair, and its collector walk.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_roots.h"
#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/render/device_lock.h"
#include "game/render/render_object.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_residency.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using orvix::be;

// Runs on the collector fixture because the last test moves the heap. The helpers hand out guest
// addresses as uint32_t, and At<T>() turns one into a reference. A reference goes stale once its
// block is reallocated or moved, so Mgr, Entry and Group work the address out afresh on each call.
class ShapeManagerTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    render::DeviceLockStaticInit();  // buffers are released under it
    // Live resources are compared as a difference from this starting count, so resources that
    // already exist do not matter. The memory counter is set to 0 instead, which lets a test
    // compare it with an absolute byte total.
    live_resources_ = orvix::console::GpuLiveResourceCount();
    *render::g_gpu_memory_count = 0;
  }

  // Clears the block so that a field the caller does not set reads as 0, for instance a slot's
  // fallback texture in NewItem.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  uint32_t NewManager() {
    const uint32_t manager = NewLocked(sizeof(ShapeManager));
    EXPECT_NE(manager, 0u);
    ShapeManagerInit(manager);
    return manager;
  }
  // Release gives back what the manager holds but not the manager's own block, so the block is
  // freed as a second step. The order matters, because the release still reads the manager's
  // fields.
  void DeleteManager(uint32_t manager) {
    ShapeManagerRelease(manager);
    HeapFreeLocked(manager);
  }
  // HeapSummary writes its record to a guest address, so the record has to live in a guest stack
  // frame and not in an ordinary C++ local.
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<HeapSummaryRecord>();
    HeapSummary(summary.address());
    return summary->used_bytes;
  }

  // count is the reference count the texture starts with, so a test checks for changes against
  // that number and not against 0.
  uint32_t NewTexture(uint16_t count, uint8_t flags = 0) {
    const uint32_t t = Zeroed(sizeof(render::TextureRecord));
    At<render::TextureRecord>(t).ref_count = count;
    At<render::TextureRecord>(t).flags = flags;
    return t;
  }
  uint16_t Count(uint32_t texture) { return At<render::TextureRecord>(texture).ref_count; }
  // An item whose slots were read with their own textures (resolved to them, unbound); b 0 makes it
  // single-layer.
  uint32_t NewItem(uint32_t a, uint32_t b, uint32_t blend_key = 0) {
    const uint32_t material = Zeroed(sizeof(ShapeMaterial));
    for (uint32_t i : {0u, 1u}) {
      render::TextureSlot& slot = At<ShapeMaterial>(material).slots[i];
      slot.own = slot.resolved = i == 0 ? a : b;
      slot.entry_index = render::kNoTextureSlotEntry;
    }
    const uint32_t item = Zeroed(sizeof(ShapeDrawItem));
    At<ShapeDrawItem>(item).blend_key = blend_key;
    At<ShapeDrawItem>(item).material = material;
    At<ShapeDrawItem>(item).layer_count = b != 0 ? 2 : 1;
    return item;
  }

  ShapeManager& Mgr(uint32_t manager) { return At<ShapeManager>(manager); }
  // Does not check i against entries.count. Adding an entry can grow the vector and move its data,
  // so do not keep the returned reference across an add.
  ShapeDrawEntry& Entry(uint32_t manager, uint32_t i) {
    return At<ShapeDrawEntry>(Mgr(manager).entries.data + i * sizeof(ShapeDrawEntry));
  }
  ShapeDrawGroup& Group(uint32_t manager, uint32_t i) {
    return At<ShapeDrawGroup>(Mgr(manager).groups.data + i * sizeof(ShapeDrawGroup));
  }
  // Copies the order array, whose elements are 4-byte big-endian entry indices, into a plain
  // vector that can be compared in one expectation.
  std::vector<uint32_t> Order(uint32_t manager) {
    std::vector<uint32_t> order;
    for (uint32_t k = 0; k < Mgr(manager).entry_order.count; ++k) {
      order.push_back(At<be<uint32_t>>(Mgr(manager).entry_order.data + 4 * k));
    }
    return order;
  }

  uint32_t live_resources_ = 0;
};

TEST_F(ShapeManagerTest, CreationPrelinksThePoolsAndMakesThreeBuffersAndReleaseLeavesNothing) {
  // One allocation is made and freed before the baseline is taken, so bytes the heap uses up on
  // its first allocation do not show as a leak at the end.
  HeapFreeLocked(NewLocked(16));  // the heap's own first bytes
  const uint32_t before = UsedBytes();
  const uint32_t manager = NewManager();
  ShapeManager& m = Mgr(manager);
  EXPECT_EQ(uint32_t(m.nodes.count), kShapePrelinkedNodes);
  EXPECT_EQ(uint32_t(m.blocks.count), kShapePrelinkedBlocks);
  // The free chains are linked by index and start at record 0, so 0 is a valid link here and
  // kShapeNone marks the end.
  EXPECT_EQ(int32_t(m.free_nodes), 0);
  EXPECT_EQ(int32_t(m.free_blocks), 0);
  EXPECT_EQ(uint32_t(m.serial), 1u);
  EXPECT_EQ(uint32_t(m.clip_requests.capacity), kShapeItemCapacity);
  EXPECT_EQ(uint32_t(m.clip_requests.count), 0u);
  EXPECT_EQ(uint32_t(m.entries.count), 0u);
  // Node 0 expects -1 before it and 1 after it. The last node expects kShapeNone after it, which
  // ends the free chain. The blocks field must be kShapeNone too, since 0 would name block 0.
  for (uint32_t i = 0; i < kShapePrelinkedNodes; ++i) {
    const ShapeNode& n = At<ShapeNode>(m.nodes.data + i * sizeof(ShapeNode));
    EXPECT_EQ(int32_t(n.previous), int32_t(i) - 1) << i;
    EXPECT_EQ(int32_t(n.next), i + 1 < kShapePrelinkedNodes ? int32_t(i + 1) : kShapeNone) << i;
    EXPECT_EQ(int32_t(n.blocks), kShapeNone) << i;
  }
  const ShapeBlock& last = At<ShapeBlock>(m.blocks.data + (kShapePrelinkedBlocks - 1) * sizeof(ShapeBlock));
  EXPECT_EQ(int32_t(last.previous), int32_t(kShapePrelinkedBlocks) - 2);
  EXPECT_EQ(int32_t(last.next), kShapeNone);
  for (const render::GpuBufferRecord& buffer : m.gpu_buffers) {
    EXPECT_NE(uint32_t(buffer.resource), 0u);
    EXPECT_EQ(uint32_t(buffer.size), kShapeGpuBufferSize);
  }
  // The counter is in bytes: each buffer adds its full size, so the total is the number of buffers
  // times the size of one.
  EXPECT_EQ(uint32_t(*render::g_gpu_memory_count), kShapeGpuBufferCount * kShapeGpuBufferSize);
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_resources_ + kShapeGpuBufferCount);

  // A frame's worth of entries and grown pools are given back too.
  const uint32_t texture = NewTexture(1);
  const uint32_t item = NewItem(texture, 0);
  // The third parameter differs on each pass, which makes 40 separate entries in one texture
  // group. With equal parameters the add would return the existing entry and the vectors would not
  // grow.
  for (int i = 0; i < 40; ++i) ShapeDrawEntryAdd(manager, item, 1, 2, float(i), 4);
  ShapeManagerRelease(manager);
  // Reading the manager after its release is valid because its own block is freed only further
  // down.
  const ShapeManager& released = Mgr(manager);
  for (const scene::RecordVector* v : {&released.entries, &released.nodes, &released.blocks}) {
    EXPECT_EQ(uint32_t(v->data), 0u);
    EXPECT_EQ(uint32_t(v->capacity), 0u);
  }
  for (const ShortArray* a : {&released.groups, &released.entry_order, &released.clip_requests}) EXPECT_EQ(uint32_t(a->data), 0u);
  for (const render::GpuBufferRecord& buffer : released.gpu_buffers) {
    EXPECT_EQ(uint32_t(buffer.resource), 0u);
    EXPECT_EQ(uint32_t(buffer.size), 0u);
  }
  EXPECT_EQ(uint32_t(*render::g_gpu_memory_count), 0u);
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_resources_);
  // The 40 entries share one group, so together they took a single reference. The release gave it
  // back and the count is 1 again.
  EXPECT_EQ(Count(texture), 1u);
  HeapFreeLocked(manager);
  // The material's address is stored in the item, so the material has to be freed before the item.
  HeapFreeLocked(At<ShapeDrawItem>(item).material);
  HeapFreeLocked(item);
  HeapFreeLocked(texture);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(ShapeManagerTest, EntriesAreGroupedByTexturePairAndHoldOneReferencePerHead) {
  const uint32_t manager = NewManager();
  // The three starting counts differ, so a reference taken on the wrong texture shows up in the
  // numbers.
  const uint32_t a = NewTexture(5), b = NewTexture(7), c = NewTexture(9);
  const uint32_t pair = NewItem(a, b);
  const uint32_t single = NewItem(c, 0);

  EXPECT_EQ(ShapeDrawEntryAdd(manager, pair, 1, 2, 3, 4), 0u);
  EXPECT_EQ(ShapeDrawEntryAdd(manager, pair, 1, 2, 3, 4), 0u);  // the same entry, no second reference
  EXPECT_EQ(Count(a), 6u);
  EXPECT_EQ(Count(b), 8u);
  EXPECT_EQ(ShapeDrawEntryAdd(manager, single, 1, 2, 3, 4), 1u);
  // A single-layer item leaves the second texture 0, so its group is keyed by the pair (c, 0).
  EXPECT_EQ(uint32_t(Entry(manager, 1).texture_b), 0u);
  EXPECT_EQ(Count(c), 10u);

  // Same pair, another p3: a second entry of the first group, right after its earlier entry.
  EXPECT_EQ(ShapeDrawEntryAdd(manager, pair, 1, 2, 5, 4), 2u);
  EXPECT_EQ(ShapeDrawEntryAdd(manager, pair, 1, 2, 5, 4), 2u);
  // Entry 2 was created last but is inserted behind entry 0, because groups stay contiguous in the
  // order array. Entry 1 moves from position 1 to position 2.
  EXPECT_EQ(Order(manager), (std::vector<uint32_t>{0, 2, 1}));
  ASSERT_EQ(uint32_t(Mgr(manager).groups.count), 2u);
  EXPECT_EQ(uint32_t(Group(manager, 0).head), 0u);
  EXPECT_EQ(uint32_t(Group(manager, 0).first), 0u);
  EXPECT_EQ(uint32_t(Group(manager, 0).count), 2u);
  EXPECT_EQ(uint32_t(Group(manager, 1).head), 1u);
  // first is a position in entry_order while head is an entry index. Group 1 shows the difference:
  // its head is entry 1, which now stands at position 2.
  EXPECT_EQ(uint32_t(Group(manager, 1).first), 2u);
  EXPECT_EQ(uint32_t(Group(manager, 1).count), 1u);
  const ShapeDrawEntry& member = Entry(manager, 2);
  EXPECT_EQ(uint32_t(member.head), 0u);
  // Only the head entry stores the textures. A member reads 0 here and has to be followed through
  // its head field, and for the same reason it takes no reference of its own.
  EXPECT_EQ(uint32_t(member.texture_a), 0u);
  EXPECT_EQ(float(member.p[2]), 5.0f);
  // The fade scale is the numerator divided by the fourth parameter, which is 4 here.
  EXPECT_FLOAT_EQ(float(member.fade_scale), kShapeEntryNumerator / 4.0f);
  EXPECT_EQ(member.blend_mode, kShapeDefaultBlendMode);
  EXPECT_EQ(Count(a), 6u);

  // The frame reset gives every reference back; the capacities stay for the next frame.
  const uint32_t capacity = Mgr(manager).entries.capacity;
  ShapeManagerResetFrame(manager);
  EXPECT_EQ(uint32_t(Mgr(manager).entries.count), 0u);
  EXPECT_EQ(uint32_t(Mgr(manager).groups.count), 0u);
  EXPECT_EQ(uint32_t(Mgr(manager).entry_order.count), 0u);
  EXPECT_EQ(uint32_t(Mgr(manager).entries.capacity), capacity);
  EXPECT_EQ(Count(a), 5u);
  EXPECT_EQ(Count(b), 7u);
  EXPECT_EQ(Count(c), 9u);
  // Indices start again at 0 after a reset. This add takes a reference on c once more, raising it
  // from 9 to 10, so the check after DeleteManager shows that the release drops it too.
  EXPECT_EQ(ShapeDrawEntryAdd(manager, single, 1, 2, 3, 4), 0u);
  DeleteManager(manager);
  EXPECT_EQ(Count(c), 9u);
}

TEST_F(ShapeManagerTest, TheBlendKeySetsTheHeadEntrysModeAndFlags) {
  struct Case {
    uint32_t key;
    uint8_t mode;
    uint8_t flags;
  } cases[] = {{0x3800B2F9, 3, 0}, {0x3800B2FB, 8, 0}, {0x3800B2FD, 0, kShapeEntryFlagBlendKey},
               {0x3800B2FE, 4, 0}, {0x3800B722, 1, 0}, {0x3800D8A3, 2, 0},
               {0x98004DDD, 1, 0}, {0x12345678, 3, 0}};
  const uint32_t manager = NewManager();
  for (const Case& c : cases) {
    // Each case has a texture of its own, so each add opens a new group and returns a head entry.
    // The four parameters are the same throughout and would not tell the cases apart.
    const uint32_t index = ShapeDrawEntryAdd(manager, NewItem(NewTexture(1), 0, c.key), 1, 1, 1, 1);
    // An assertion and not an expectation, because the index is used to address an entry on the
    // next lines.
    ASSERT_NE(index, kShapeEntryNotAdded);
    EXPECT_EQ(Entry(manager, index).blend_mode, c.mode) << std::hex << c.key;
    EXPECT_EQ(Entry(manager, index).flags, c.flags) << std::hex << c.key;
  }
  DeleteManager(manager);
}

TEST_F(ShapeManagerTest, SlotsWithoutAFallbackResolveThroughTheSlotTable) {
  const uint32_t manager = NewManager();
  const uint32_t streamed = NewTexture(1), kept = NewTexture(1);
  *render::g_texture_slot_table = Zeroed(sizeof(render::TextureSlotTable));
  const uint32_t residency = Zeroed(sizeof(render::TextureResidency));
  render::TextureResidencyInit(residency);
  *render::g_texture_residency = residency;
  At<render::TextureResidency>(residency).slot_switch = 1;
  const uint16_t entry = render::TextureSlotEntryAcquire(residency, 0x1234);
  // SlotEntry takes only the index and finds the record through the global slot table, so the
  // table has to be installed before this line.
  render::SlotEntry(entry).texture = streamed;
  const uint32_t item = NewItem(0, 0);
  ShapeMaterial& material = At<ShapeMaterial>(At<ShapeDrawItem>(item).material);
  material.slots[0].entry_index = entry;
  // Both slots name the same entry, so only the fallback tells them apart. If slot 1 were looked
  // up in the table as well, texture_b would come out as streamed and not as kept.
  material.slots[1].entry_index = entry;
  material.slots[1].fallback = kept;  // its resolved texture stands as stored
  material.slots[1].resolved = kept;
  At<ShapeDrawItem>(item).layer_count = 2;

  ASSERT_EQ(ShapeDrawEntryAdd(manager, item, 1, 1, 1, 1), 0u);
  EXPECT_EQ(uint32_t(Entry(manager, 0).texture_a), streamed);
  EXPECT_EQ(uint32_t(Entry(manager, 0).texture_b), kept);
  *render::g_texture_residency = 0;
  *render::g_texture_slot_table = 0;
  // Both globals are already 0 at this point, so the release has to work from the texture
  // addresses stored in the entry.
  DeleteManager(manager);
}

TEST_F(ShapeManagerTest, ReleasesFollowTheTexturesFlags) {
  const uint32_t render_texture = NewTexture(3, render::TextureFlags::kRenderTexture);
  const uint32_t tiled = NewTexture(2, render::TextureFlags::kTiled);
  const uint32_t plain = NewTexture(4);
  const uint32_t empty = NewTexture(0);
  // Each release takes one off the count whatever the flag: 3 to 2, 2 to 1 and 4 to 3. A count of
  // 0 stays 0, where a 16-bit subtraction would give 65535.
  for (uint32_t t : {render_texture, tiled, plain, empty}) render::TextureRecordRelease(t);
  EXPECT_EQ(Count(render_texture), 2u);
  EXPECT_EQ(Count(tiled), 1u);
  EXPECT_EQ(Count(plain), 3u);
  EXPECT_EQ(Count(empty), 0u);  // not wrapped round
}

TEST_F(ShapeManagerTest, CollectionRelocatesTheManagerAndMarksWhatItReaches) {
  // Allocated first and freed just before the collection, so there is a gap below everything else
  // for the live blocks to slide into. That is why the checks expect lower addresses afterwards.
  const uint32_t hole = NewLocked(0x2000);
  const uint32_t manager = NewManager();
  const uint32_t a = NewTexture(1), b = NewTexture(1);
  // A texture with its own memory holds its header in the heap: the header moves with the heap.
  const uint32_t owner = NewTexture(1);
  At<render::TextureRecord>(a).texture = owner;
  At<render::TextureRecord>(a).own_memory = 0xA1000000u;
  ShapeDrawEntryAdd(manager, NewItem(a, b), 1, 2, 3, 4);
  // The same texture pair with another third parameter gives a second entry in the same group.
  // Textures a and b therefore stand at 2 references each, not 3.
  ShapeDrawEntryAdd(manager, NewItem(a, b), 1, 2, 7, 4);
  const uint32_t object = Zeroed(sizeof(render::RenderObject) + 8);
  const uint32_t mesh_set = Zeroed(16);
  At<render::RenderObject>(object).mesh_set = mesh_set;
  // The chain word holds a node index, so a cleared field would read as a link to node 0. It must
  // be kShapeNone before the first node is created.
  At<render::RenderObject>(object).shape_chain = kShapeNone;
  ASSERT_EQ(ShapeNodeCreate(manager, object, 1, 1, 0), 0);
  const uint32_t item_target = Zeroed(16);
  // The array got its capacity when the manager was created, so raising the count is enough to
  // make item 0 live.
  Mgr(manager).clip_requests.count = 1;
  At<ShapeItem>(Mgr(manager).clip_requests.data).pointer = item_target;
  const uint32_t routine_target = Zeroed(16);
  Mgr(manager).write_address = routine_target;
  *g_shape_manager_instance = manager;
  // Freed only now: had it been freed earlier, one of the blocks above could have been placed in
  // the gap and would not need to move.
  HeapFreeLocked(hole);

  uint32_t marked = 0;
  SetRoots([&] {
    const uint32_t m = GcRelocateField(*g_shape_manager_instance);
    GcMarkChainManager(m);
    GcMarkChainManager(m);  // a second visit finds it marked and walks nothing
    const ShapeManager& r = At<ShapeManager>(m);
    const ShapeDrawEntry& head = At<ShapeDrawEntry>(r.entries.data);
    const ShapeNode& node = At<ShapeNode>(r.nodes.data);
    // Four payloads are looked up: the manager, the head entry's two textures and the node's
    // render object. The total must therefore be 4.
    for (uint32_t o : {m, uint32_t(head.texture_a), uint32_t(head.texture_b), uint32_t(node.object)}) {
      marked += Block(BlockOfPayload(o)).header.get().marked() ? 1 : 0;
    }
  });
  GcCollect();
  EXPECT_EQ(marked, 4u);
  // The global is the root the walk updated, so it holds the new address. The local manager still
  // holds the old one and serves only as a number to compare with.
  const uint32_t moved = *g_shape_manager_instance;
  ASSERT_LT(moved, manager);
  const ShapeManager& r = At<ShapeManager>(moved);
  const ShapeDrawEntry& head = At<ShapeDrawEntry>(r.entries.data);
  // Copied into a local because the release below gives up the entries, while the texture's count
  // is read after that.
  const uint32_t moved_a = head.texture_a;
  EXPECT_LT(moved_a, a);
  EXPECT_LT(uint32_t(head.texture_b), b);
  EXPECT_LT(uint32_t(At<render::TextureRecord>(moved_a).texture), owner);
  EXPECT_EQ(At<render::TextureRecord>(moved_a).ref_count, 2u);  // the block moved whole
  const ShapeNode& node = At<ShapeNode>(r.nodes.data);
  const uint32_t moved_object = node.object;
  EXPECT_LT(moved_object, object);
  EXPECT_LT(uint32_t(At<render::RenderObject>(moved_object).mesh_set), mesh_set);
  EXPECT_LT(uint32_t(At<ShapeItem>(r.clip_requests.data).pointer), item_target);
  EXPECT_LT(uint32_t(r.write_address), routine_target);
  // The moved manager still works: a frame reset and release drop what it holds.
  ShapeManagerRelease(moved);
  // The group's one reference is given back, taking the count from 2 to 1.
  EXPECT_EQ(At<render::TextureRecord>(moved_a).ref_count, 1u);
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_resources_);
  *g_shape_manager_instance = 0;
}

}  // namespace
}  // namespace tarn::core
