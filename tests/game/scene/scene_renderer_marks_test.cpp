// The scene renderer's collector step in a real collection: every block the renderer holds moves
// down into a freed hole and its pointer follows, light-list words inside a record follow by their
// offset, loaded-record words inside a record and words below 0x2000 stay, and each block is
// marked once even when the step runs twice.
#include "game/scene/scene_renderer_marks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/renderer.h"
#include "game/render/resources/texture.h"
#include "game/render/view_frustum.h"
#include "game/render/view_record.h"
#include "game/scene/scene_renderer.h"
#include "game/render/query_boxes.h"
#include "tests/support/heap_fixture.h"

namespace tarn::scene {
namespace {

using orvix::be;
using render::SceneRenderer;

constexpr uint32_t kNumber = 0x1FFF;  // below 0x2000: never looked up
constexpr uint32_t kInside = 8;       // an offset into a record

// The test builds every block by hand in a heap it can compact, runs one collection, and then
// compares each stored word with the address its block should have moved to.
class SceneRendererMarksTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    if (HasFatalFailure()) return;
  }
  // The three globals hold addresses of blocks in this test's heap, so they are cleared before the
  // base class ends it. A test that ran later would otherwise begin with addresses of blocks that
  // are gone.
  void TearDown() override {
    *render::g_renderer = 0u;
    *g_shared_camera = 0u;
    *g_query_set = 0u;
    CollectorTest::TearDown();
  }
  // Clearing the block matters here: a field the test leaves alone then reads 0, which is below
  // 0x2000 and so is never looked up, while leftover bytes could pass for a pointer.
  uint32_t Block(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    std::memset(&At<uint8_t>(block), 0, size);
    return block;
  }
  // A ShortArray of the given words in a block of its own.
  void Fill(core::ShortArray& array, const std::vector<uint32_t>& words, uint32_t element_size = 4) {
    // The size is counted in elements, so one word with an element size of 24 takes 24 bytes.
    const uint32_t data = Block(uint32_t(words.size()) * element_size);
    // Only the first word of an element is written. The rest of a 24-byte element keeps the zeros
    // from Block, so its pointer must be the first word.
    for (size_t i = 0; i < words.size(); ++i) At<be<uint32_t>>(data + uint32_t(i) * element_size) = words[i];
    array = {data, uint16_t(words.size()), uint16_t(words.size())};
  }
  uint32_t Word(uint32_t address) { return At<be<uint32_t>>(address); }

};

TEST_F(SceneRendererMarksTest, EveryBlockMovesAndIsMarkedOnce) {
  // This block is taken before all the others and freed last, just before the collection. It
  // leaves a gap below the renderer into which the whole run of later blocks can slide.
  const uint32_t hole = core::NewLocked(0x10000);
  const uint32_t renderer = Block(sizeof(SceneRenderer));
  *render::g_renderer = renderer;
  SceneRenderer& r0 = At<SceneRenderer>(renderer);
  const uint32_t camera = Block(sizeof(render::ViewRenderRecord));
  const uint32_t camera_matrix = Block(64);
  // This pointer aims 8 bytes into its block, so the collector has to find the block around it and
  // keep the distance from the start.
  At<render::ViewRenderRecord>(camera).inverse_target = camera_matrix + kInside;
  // The camera is held twice, by the renderer and by the shared global. Both words must end at the
  // same new address although the block itself moves once.
  r0.camera = camera;
  *g_shared_camera = camera;
  const uint32_t aux = Block(16);
  r0.camera_aux = aux;
  const uint32_t collected = Block(sizeof(render::RenderObject));
  // The list mixes a real block with a plain number, which shows that the range check is made for
  // each element and not once for the list.
  Fill(r0.collected_objects_a, {collected, kNumber});
  const uint32_t entry_target = Block(16);
  Fill(r0.entries24, {entry_target}, 24);
  r0.view_math = Block(sizeof(render::ViewFrustum));
  const uint32_t view_matrix = Block(64);
  At<render::ViewFrustum>(r0.view_math).centre_matrix = view_matrix;
  r0.ambient = kNumber;
  const uint32_t set = Block(sizeof(render::QueryBoxSet));
  *g_query_set = set;
  r0.query_set = set;
  const uint32_t listed = Block(sizeof(render::RenderObject));
  Fill(r0.render_object_lists[4], {listed});
  const uint32_t owner = Block(16);
  Fill(r0.channel_lists[3].owners, {owner});
  Fill(r0.channel_lists[3].queries, {0x40000000});  // a GPU query: only the storage moves
  const uint32_t draw_target = Block(16);
  Fill(r0.draw_lists[5], {draw_target}, 24);
  // A parts object of one part, the part also listed in a group: both owner transforms move.
  const uint32_t effect = Block(render::kPartsObjectHeaderSize + sizeof(render::PartRecord));
  // The part lies inside the effect's own allocation, behind the header, so its address is not the
  // start of a block. It can only follow by the distance the effect moves.
  const uint32_t part = render::PartsObjectPart(effect, 0);
  const uint32_t effect_owner = Block(64), part_owner = Block(64);
  At<render::PartsObject>(effect).part_count = 1;
  At<render::PartsObject>(effect).owner_transform = effect_owner;
  At<render::PartRecord>(part).owner_transform = part_owner;
  Fill(r0.effect_objects, {effect});
  Fill(r0.effect_lists[8], {part});
  const uint32_t item = Block(16);
  Fill(r0.pointer_list_b, {item, kNumber});
  const uint32_t quad = Block(16), quad_indices = Block(16);
  r0.quad_buffers[0] = quad;
  r0.quad_index_buffer = quad_indices;
  const uint32_t rect_object = Block(sizeof(render::MaterialSet));
  // Six words of 4 bytes make one record of 24 bytes whose pointer is the last word, at offset 20.
  // Fill counts six elements, so count and capacity are set back to 1 afterwards.
  Fill(r0.map_rect_list, {0, 0, 0, 0, 0, rect_object}, 4);
  r0.map_rect_list.count = 1;
  r0.map_rect_list.capacity = 1;
  const uint32_t loaded = Block(32), light = Block(32);
  // Two entries name the same block, one 8 bytes inside it and one at its start. Only the second
  // is expected to change, so after the collection they no longer agree.
  r0.loaded_records[0] = loaded + kInside;
  r0.loaded_records[1] = loaded;
  // This is the same kind of inside address as in the loaded records, but in this list it does
  // follow its block. The two lists differ in the rule they apply, not in the data.
  r0.light_list[0] = light + kInside;
  r0.light_list[1] = kNumber;
  r0.own_render_object = Block(sizeof(render::RenderObject));
  r0.large_target = Block(sizeof(render::TextureRecord));
  const uint32_t pass = Block(16);
  Fill(r0.projector_list, {pass});
  r0.main_light = light;
  // A reference to a pair of references, held in a block of its own.
  const uint32_t holder = Block(8), pair = Block(8), first = Block(16), second = Block(16);
  At<be<uint32_t>>(holder) = pair;
  At<be<uint32_t>>(pair) = first;
  At<be<uint32_t>>(pair + 4) = second;
  // Nothing may be allocated between this call and the collection, since a new block could land in
  // the hole and the distances checked below would change.
  core::HeapFreeLocked(hole);

  uint32_t holder_after = 0;
  SetRoots([&] {
    // The global is updated in place and the new address comes back. The marking step is given
    // that address, not the old one.
    const uint32_t moved = core::GcRelocateField(*render::g_renderer);
    SceneRendererMark(moved);
    SceneRendererMark(moved);  // marked already: nothing is walked again
    // The holder is known only to a local variable, so its new address has to be taken from the
    // return value. The collector has no stored field to update for it.
    holder_after = core::GcRelocatePointer(holder, 0);
    GcRelocateMarkPairRef(holder_after);
    GcRelocateMarkPairRef(holder_after);
  });
  core::GcCollect();

  // The check is fatal because the shift below is an unsigned difference: had the renderer not
  // moved down, the shift would be 0 or wrap round and every later comparison would mislead.
  ASSERT_LT(uint32_t(*render::g_renderer), renderer) << "the renderer moved";
  // The blocks were allocated after the renderer with none freed between them, so they slide as
  // one run and a single distance serves for all.
  const uint32_t shift = renderer - *render::g_renderer;
  const auto moved = [&](uint32_t old_address) { return old_address - shift; };
  // A new reference is needed, as r0 still refers to the place the renderer has left.
  SceneRenderer& r = At<SceneRenderer>(*render::g_renderer);
  EXPECT_EQ(r.camera, moved(camera));
  EXPECT_EQ(*g_shared_camera, moved(camera));
  EXPECT_EQ(At<render::ViewRenderRecord>(r.camera).inverse_target, moved(camera_matrix) + kInside);
  EXPECT_EQ(r.camera_aux, moved(aux));
  EXPECT_EQ(Word(r.collected_objects_a.data), moved(collected));
  EXPECT_EQ(Word(r.collected_objects_a.data + 4), kNumber);
  EXPECT_EQ(Word(r.entries24.data), moved(entry_target));
  EXPECT_EQ(At<render::ViewFrustum>(r.view_math).centre_matrix, moved(view_matrix));
  EXPECT_EQ(r.ambient, kNumber);
  EXPECT_EQ(*g_query_set, moved(set));
  EXPECT_EQ(r.query_set, moved(set));
  EXPECT_EQ(Word(r.render_object_lists[4].data), moved(listed));
  EXPECT_EQ(Word(r.channel_lists[3].owners.data), moved(owner));
  // The query word is far above 0x2000, so the number check alone would not spare it. It stays
  // because this array's elements are not treated as pointers.
  EXPECT_EQ(Word(r.channel_lists[3].queries.data), 0x40000000u);
  EXPECT_EQ(Word(r.draw_lists[5].data), moved(draw_target));
  EXPECT_EQ(Word(r.effect_objects.data), moved(effect));
  EXPECT_EQ(Word(r.effect_lists[8].data), moved(part));
  EXPECT_EQ(Word(r.pointer_list_b.data), moved(item));
  EXPECT_EQ(Word(r.pointer_list_b.data + 4), kNumber);
  EXPECT_EQ(r.quad_buffers[0], moved(quad));
  EXPECT_EQ(r.quad_index_buffer, moved(quad_indices));
  // The pointer is the sixth word of the record, 5 * 4 = 20 bytes in.
  EXPECT_EQ(Word(r.map_rect_list.data + 20), moved(rect_object));
  EXPECT_EQ(r.loaded_records[0], loaded + kInside) << "block starts only";
  EXPECT_EQ(r.loaded_records[1], moved(loaded));
  EXPECT_EQ(r.light_list[0], moved(light) + kInside) << "moved by the same offset";
  EXPECT_EQ(r.light_list[1], kNumber);
  EXPECT_EQ(r.main_light, moved(light));
  EXPECT_EQ(Word(r.projector_list.data), moved(pass));
  ASSERT_EQ(holder_after, moved(holder));
  // The holder, the pair and both targets are checked in turn, so a break at any level of the
  // chain shows at that level.
  EXPECT_EQ(Word(holder_after), moved(pair));
  EXPECT_EQ(Word(moved(pair)), moved(first));
  EXPECT_EQ(Word(moved(pair) + 4), moved(second));
  // Each relocated once: the listed part is the object's own, visited through the object only.
  EXPECT_EQ(uint32_t(At<render::PartsObject>(moved(effect)).owner_transform), moved(effect_owner));
  EXPECT_EQ(uint32_t(At<render::PartRecord>(moved(part)).owner_transform), moved(part_owner));
}

}  // namespace
}  // namespace tarn::scene
