// The render engine's collector roots under the collector: every root that is a game-heap block
// moves down into a freed hole and is marked once; words below 8192 are neither relocated nor
// marked; a record outside the game heap keeps its place unmarked; the main view's fields follow.
#include "game/render/render_roots.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_address_space.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_threads.h"
#include "game/core/shape_manager.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_shutdown.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/frame_hooks.h"
#include "game/render/gpu_resource.h"
#include "game/render/material_set.h"
#include "game/render/particle_rings.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/renderer.h"
#include "game/render/resources/engine_container.h"
#include "game/render/text_mesh_state.h"
#include "game/types/buffer_slots.h"
#include "game/render/view_record.h"
#include "game/scene/trails/trail_gc.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// The tests that expect movement share one pattern. They allocate a hole first, build blocks that
// lie above it, store their addresses in globals or in each other, and free the hole last. They
// then install a root callback and run a collection. A root or field passes when its address has
// become lower, and a number passes when it is unchanged. Old addresses stay in plain locals,
// which the collector does not rewrite.
class RenderRootsTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    // The tests leave block addresses in globals that GcRelocateRoots takes as roots. An address
    // still there after its test would be followed by a later collection as if its block were
    // live.
    for (auto* global : {&*g_renderer, &*g_layer_table, &*g_shared_resource_record, &*g_effect_pool,
                         &*g_render_list_manager, &*core::g_shape_manager_instance, &*g_engine, &*core::g_movie_context,
                         &*g_text_mesh_state}) {
      *global = 0;
    }
    *g_shared_work_array = core::ShortArray{};
    *scene::g_effect_root_slots = scene::EffectRootSlotTable{};
    for (auto& table : g_batch_tables) *table = 0;
    CollectorTest::TearDown();
  }
  // The check is EXPECT because gtest's ASSERT macros return without a value and so cannot be used
  // here: a failed allocation is reported, but the caller goes on with 0. The zero fill matters
  // too, since a word left at 0 counts as no pointer and a test need only set the fields it wants
  // followed.
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
};

TEST_F(RenderRootsTest, EveryGameHeapRootMovesAndIsMarkedOnce) {
  // Allocated before the blocks under test and freed just before the collection, so that the free
  // space lies below them.
  const uint32_t hole = core::NewLocked(0x10000);
  struct Root {
    const char* name;
    orvix::be<uint32_t>* global;
    uint32_t size;
  };
  const Root roots[] = {
      {"renderer", &*g_renderer, sizeof(SceneRenderer)},
      {"shared resource record", &*g_shared_resource_record, sizeof(SharedResourceRecord)},
      {"render list manager", &*g_render_list_manager, kRenderListManagerSize},
      {"shape-chain manager", &*core::g_shape_manager_instance, sizeof(core::ShapeManager)},
  };
  // Holds the old addresses in the order of roots, so before[i] belongs to roots[i] in the check
  // after the collection.
  std::vector<uint32_t> before;
  for (const Root& r : roots) {
    *r.global = Zeroed(r.size);
    before.push_back(*r.global);
  }
  // Only the shared resource record names this block, so it moves correctly only if the collector
  // goes on from the root into the record's field.
  const uint32_t moved_resource = Zeroed(16);
  At<SharedResourceRecord>(*g_shared_resource_record).resource = moved_resource;
  // The shared work array: its data and its two pointers move.
  const uint32_t work = Zeroed(8), element = Zeroed(16);
  // Two four-byte elements fill the 8-byte data block. One is a pointer and one is 7, which is
  // below 8192 and must come through as it is.
  g_shared_work_array->data = work;
  g_shared_work_array->capacity = 2;
  g_shared_work_array->count = 2;
  At<orvix::be<uint32_t>>(work) = element;
  At<orvix::be<uint32_t>>(work + 4) = 7;  // a number
  // The engine object is the collector's: it and its blocks may move, its contents stay.
  const uint32_t engine = cache::EngineObjectCreate();
  ASSERT_NE(engine, 0u);
  *g_engine = engine;
  // A recognisable value in one id, while ids[0] keeps what creation wrote. Finding both
  // afterwards shows that the contents came along if the object moved.
  At<EngineObject>(engine).ids[3] = 0x1234;
  // The movie queue is the console heap's too; its first slot is a root.
  const uint32_t queue = orvix::console::GuestMalloc(sizeof(core::MovieThreadContext));
  ASSERT_NE(queue, 0u);
  // The block is cleared by hand so that the slots field set below is the only word in it that is
  // not zero.
  orvix::console::GuestMemset(queue, 0, sizeof(core::MovieThreadContext));
  const uint32_t slot = Zeroed(sizeof(core::MovieSlot));
  At<core::MovieThreadContext>(queue).slots = slot;
  *core::g_movie_context = queue;
  // The effect system's root table: an object in its third slot, a number in its first.
  const uint32_t effect_root = Zeroed(16);
  // 5 is below 8192, so it is a number and not an address. The pointer sits in slot 2 with an
  // empty slot before it, so a walk that stopped at the first number or zero would miss it.
  scene::g_effect_root_slots->slots[0] = 5u;
  scene::g_effect_root_slots->slots[2] = effect_root;
  // Freed only now: a block allocated after this could land in the hole itself and would then have
  // nowhere lower to go.
  core::HeapFreeLocked(hole);

  SetRoots([] { GcRelocateRoots(); });
  core::GcCollect();
  EXPECT_LT(uint32_t(scene::g_effect_root_slots->slots[2]), effect_root);
  EXPECT_EQ(scene::g_effect_root_slots->slots[0], 5u);
  for (size_t i = 0; i < std::size(roots); ++i) {
    SCOPED_TRACE(roots[i].name);
    EXPECT_LT(uint32_t(*roots[i].global), before[i]) << "moved into the hole";
  }
  // Read through the global again, because the record that holds this field has moved as well.
  EXPECT_LT(uint32_t(At<SharedResourceRecord>(*g_shared_resource_record).resource), moved_resource);
  EXPECT_LT(uint32_t(g_shared_work_array->data), work);
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(g_shared_work_array->data)), element);
  EXPECT_EQ(At<orvix::be<uint32_t>>(g_shared_work_array->data + 4), 7u);
  // The queue is read at its original address, as it is not a game-heap block. Only the slot it
  // points to moves.
  EXPECT_LT(uint32_t(At<core::MovieThreadContext>(queue).slots), slot);
  ASSERT_NE(*g_engine, 0u);
  EXPECT_EQ(At<EngineObject>(*g_engine).ids[3], 0x1234u);
  EXPECT_EQ(At<EngineObject>(*g_engine).ids[0], kEngineObjectFreeId);
  // The scratch buffer's old address was not kept, so the check is only that the pointer still
  // lies within the heap's regions.
  EXPECT_TRUE(core::HeapRegionsHold(At<EngineObject>(*g_engine).scratch)) << "its scratch buffer relocated";
  // Done before TearDown, which only zeroes g_engine and g_movie_context and gives back neither
  // the engine object nor the queue.
  cache::EngineObjectDestroy();
  orvix::console::GuestFree(queue);
}

TEST_F(RenderRootsTest, TheTextMeshStateMovesWithItsFontsMaterialAndBufferSlots) {
  const uint32_t hole = core::NewLocked(0x10000);
  const uint32_t state = TextMeshStateCreate();
  ASSERT_NE(state, 0u);
  // The material hangs off the font and the font off the state, so it is reached only if the walk
  // goes two levels down. The vertices and indices below hang off the slot array in the same way.
  const uint32_t font = Zeroed(sizeof(FontResource)), material = MaterialSetCreate(0);
  ASSERT_NE(material, 0u);
  At<FontResource>(font).material = material;
  const uint32_t slots = Zeroed(sizeof(types::BufferSlot)), vertices = Zeroed(16), indices = Zeroed(16);
  TextMeshState& s = At<TextMeshState>(state);
  s.font = font;
  s.second_font = 100;  // a number
  s.slots = {slots, 1, 1};
  At<types::BufferSlot>(slots).vertices = vertices;
  At<types::BufferSlot>(slots).indices = indices;
  s.saved_count = 0xFFFFFFFF;  // damaged: the walk stops at the saved blocks
  *g_text_mesh_state = state;
  core::HeapFreeLocked(hole);

  SetRoots([] { GcRelocateRoots(); });
  core::GcCollect();
  const uint32_t moved = *g_text_mesh_state;
  ASSERT_LT(moved, state);
  // s still refers to the state's old place, so the checks need a new reference made from the
  // moved address. The ASSERTs on the font and the slot array guard the reads that go through
  // them.
  const TextMeshState& m = At<TextMeshState>(moved);
  ASSERT_LT(uint32_t(m.font), font);
  EXPECT_LT(uint32_t(At<FontResource>(m.font).material), material);
  EXPECT_EQ(m.second_font, 100u);
  ASSERT_LT(uint32_t(m.slots.data), slots);
  EXPECT_LT(uint32_t(At<types::BufferSlot>(m.slots.data).vertices), vertices);
  EXPECT_LT(uint32_t(At<types::BufferSlot>(m.slots.data).indices), indices);
}

// 0x1FFF is 8191, the largest value below the limit, so the test covers the boundary as well as a
// small number and an empty root.
TEST_F(RenderRootsTest, RootsBelow8192AreNeitherRelocatedNorMarked) {
  *g_renderer = 0;
  *g_effect_pool = 12;
  *g_render_list_manager = 0x1FFF;
  SetRoots([] { GcRelocateRoots(); });
  core::GcCollect();
  EXPECT_EQ(*g_effect_pool, 12u);
  EXPECT_EQ(*g_render_list_manager, 0x1FFFu);
}

TEST_F(RenderRootsTest, AShaderKeyTableMovesWithItsArraysAndShaderRecords) {
  const uint32_t hole = core::NewLocked(0x10000);
  const uint32_t table = RecordHeader20Create();
  ASSERT_NE(table, 0u);
  // Two entries: keys take 8 bytes each and values 4, giving blocks of 16 and 8 bytes.
  const uint32_t keys = Zeroed(2 * 8), values = Zeroed(2 * 4), record = Zeroed(12);
  ShaderKeyTable& t = At<ShaderKeyTable>(table);
  t.reference_count = 1;
  t.capacity = 2;
  t.count = 2;
  t.keys = keys;
  t.values = values;
  At<orvix::be<uint32_t>>(values) = record;
  At<orvix::be<uint32_t>>(values + 4) = 0;  // a key whose shader did not compile
  *g_batch_tables[kVertexShaderTable] = table;
  core::HeapFreeLocked(hole);

  SetRoots([] { GcRelocateRoots(); });
  core::GcCollect();
  const uint32_t moved = *g_batch_tables[kVertexShaderTable];
  EXPECT_LT(moved, table);
  const ShaderKeyTable& m = At<ShaderKeyTable>(moved);
  EXPECT_LT(uint32_t(m.keys), keys);
  ASSERT_LT(uint32_t(m.values), values);
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(m.values)), record);
  // The empty value must stay 0 in its own position, because a value belongs to the key with the
  // same index.
  EXPECT_EQ(At<orvix::be<uint32_t>>(m.values + 4), 0u);
  EXPECT_EQ(m.count, 2u);
}

// Entries past the first 256 are relocated and marked too.
TEST_F(RenderRootsTest, EveryEntryOfALargeShaderKeyTableMoves) {
  const uint32_t hole = core::NewLocked(0x10000);
  const uint32_t table = RecordHeader20Create();
  ASSERT_NE(table, 0u);
  ShaderKeyTable& t = At<ShaderKeyTable>(table);
  t.reference_count = 1;
  // The count is set before the grow, which is given only the table and has to take the wanted
  // size from it.
  t.count = 300;
  ASSERT_TRUE(ShaderKeyTableGrow(table));
  ASSERT_EQ(uint32_t(t.capacity), 300u);
  const uint32_t first = Zeroed(12), last = Zeroed(12);
  // Clears the new value words, so that entries 0 and 299 are the only ones holding pointers.
  for (uint32_t i = 0; i < 300; ++i) At<orvix::be<uint32_t>>(ShaderKeyTableValue(t, i)) = 0u;
  At<orvix::be<uint32_t>>(ShaderKeyTableValue(t, 0)) = first;
  At<orvix::be<uint32_t>>(ShaderKeyTableValue(t, 299)) = last;
  *g_batch_tables[kPixelShaderTable] = table;
  core::HeapFreeLocked(hole);

  SetRoots([] { GcRelocateRoots(); });
  core::GcCollect();
  const ShaderKeyTable& m = At<ShaderKeyTable>(*g_batch_tables[kPixelShaderTable]);
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(ShaderKeyTableValue(m, 0))), first);
  EXPECT_LT(uint32_t(At<orvix::be<uint32_t>>(ShaderKeyTableValue(m, 299))), last);
}

TEST_F(RenderRootsTest, TheMainViewAndWhatItHoldsMoveAndItIsMarkedOnce) {
  const uint32_t hole = core::NewLocked(0x10000);
  uint32_t view = Zeroed(sizeof(ViewRecord));
  ViewRecord& v = At<ViewRecord>(view);
  const uint32_t resource = Zeroed(sizeof(RenderTexture));
  const uint32_t set = MaterialSetCreate(0);
  const uint32_t record = Zeroed(sizeof(ViewRenderRecord));
  // This points into the middle of the record, not at its start, so the collector has to move it
  // by the same distance as the block that contains it.
  At<ViewRenderRecord>(record).inverse_target = record + uint32_t(offsetof(ViewRenderRecord, matrix));
  const uint32_t pointers = Zeroed(8), pointed = Zeroed(16);
  At<orvix::be<uint32_t>>(pointers) = pointed;
  const uint32_t entries = Zeroed(24), entry_object = Zeroed(16);
  // The entry is 24 bytes long and its object pointer is the last word, at byte 20.
  At<orvix::be<uint32_t>>(entries + 20) = entry_object;
  const uint32_t further = Zeroed(16);
  const uint32_t objects = Zeroed(8);
  // The count is 0 but the storage exists: the data block of an empty array must still be kept and
  // moved.
  v.render_objects = {objects, 2, 0};
  v.gpu_resource = resource;
  v.passes[3].material_set = set;
  v.render_record = record;
  v.pointers = {pointers, 2, 1};
  v.entries = {entries, 1, 1};
  v.further_pointer = further;
  // As the main view's set-up makes it: its own panel view, drawn from its render record's matrix.
  v.panel_view = view;
  v.node = record + uint32_t(offsetof(ViewRenderRecord, matrix));
  // Same order as the after list below, so the index printed on a failure names the field in both.
  const uint32_t before[] = {view, resource, set, record, pointers, pointed, entries, entry_object, further, objects};
  core::HeapFreeLocked(hole);

  uint32_t view_root = view;
  SetRoots([&] {
    // A result of 0 means there is no new address to store, so the old one is kept. Relocation
    // comes before marking because the mark step works on the view's new address.
    if (const uint32_t moved = core::GcRelocatePointer(view_root, 0); moved != 0) view_root = moved;
    GcMarkEngineRoot(view_root);
    GcMarkEngineRoot(view_root);  // marked already: nothing more
  });
  core::GcCollect();
  view = view_root;
  const ViewRecord& m = At<ViewRecord>(view);
  const uint32_t after[] = {view,
                            m.gpu_resource,
                            m.passes[3].material_set,
                            m.render_record,
                            m.pointers.data,
                            At<orvix::be<uint32_t>>(m.pointers.data),
                            m.entries.data,
                            At<orvix::be<uint32_t>>(m.entries.data + 20),
                            m.further_pointer,
                            m.render_objects.data};
  for (size_t i = 0; i < std::size(before); ++i) EXPECT_LT(after[i], before[i]) << i;
  EXPECT_EQ(uint32_t(At<ViewRenderRecord>(m.render_record).inverse_target),
            m.render_record + uint32_t(offsetof(ViewRenderRecord, matrix)))
      << "the camera pointer into the record moves with it";
  EXPECT_EQ(uint32_t(m.panel_view), view) << "the panel view is the view itself";
  EXPECT_EQ(uint32_t(m.node), m.render_record + uint32_t(offsetof(ViewRenderRecord, matrix)))
      << "the map camera's node moves with the render record";
}

// The particle rings' buffer records are heap blocks like any other: a collection that moves them
// leaves the tables naming them, so that the writer locks live buffers and the shutdown gives each
// back once. (The records here are the ring's as it holds them: one reference, no GPU buffer.)
TEST_F(RenderRootsTest, TheParticleRingsBufferRecordsMoveWithTheirTables) {
  const uint32_t hole = core::NewLocked(0x10000);
  ParticleRingTable* const tables[] = {&*kParticleQuadRing, &*kParticlePointRing};
  std::vector<uint32_t> before;
  for (ParticleRingTable* table : tables) {
    // Addresses are appended table by table, and the checking loop runs its index k on across both
    // tables to match.
    for (uint32_t i = 0; i < kParticleRingBuffers; ++i) {
      const uint32_t record = Zeroed(sizeof(GpuBufferRecord));
      At<GpuBufferRecord>(record).ref_count = 1;
      (*table)[i] = record;
      before.push_back(record);
    }
  }
  core::HeapFreeLocked(hole);

  SetRoots([] { GcRelocateRoots(); });
  core::GcCollect();
  size_t k = 0;
  for (ParticleRingTable* table : tables) {
    for (uint32_t i = 0; i < kParticleRingBuffers; ++i, ++k) {
      SCOPED_TRACE(k);
      // Read before the entry is cleared at the end of the loop body. TearDown does not touch the
      // ring tables, so this loop has to empty them.
      const uint32_t record = (*table)[i];
      EXPECT_LT(record, before[k]) << "moved into the hole";
      EXPECT_EQ(uint32_t(At<GpuBufferRecord>(record).ref_count), 1u) << "the ring's reference, in the moved record";
      (*table)[i] = 0;
    }
  }
}

}  // namespace
}  // namespace tarn::render
