// The scene renderer's life on the device fixture: what the creation builds (declarations, shared
// camera, targets, queries, states), the teardown back to the heap it found, and the rebuild of the
// render targets by size level.
#include "game/scene/scene_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/render/device_state.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_target.h"
#include "game/render/renderer.h"
#include "game/render/scene_record.h"
#include "game/render/resources/texture.h"
#include "game/render/view_frustum.h"
#include "game/render/view_record.h"
#include "game/scene/map_quad_buffers.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_targets.h"
#include "game/scene/shadows/scene_light_constants.h"
#include "game/render/query_boxes.h"
#include "game/render/frame_draw.h"
#include "game/render/grid_mesh.h"
#include "game/render/saved_render_states.h"
#include "game/render/vertex_elements.h"
#include "game/ui/interface_draw_state.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::scene {
namespace {

using render::SceneRenderer;
using render::TextureRecord;
namespace sampler_state = orvix::console::sampler_state;

// The fixture records the sampler states it has setters for; these three are the creation's too.
struct FixtureCalls : render::test::RenderDeviceTest {
  using RenderDeviceTest::StateCalls;
};
// This setter and the two after it store the call in the same form as the fixture's own setters,
// with the state's id filled in, so that one ordered list holds every sampler call.
void SceneRendererTestSamplerSet396(uint32_t device, uint32_t sampler, uint32_t value) {
  FixtureCalls::StateCalls().push_back({device, sampler_state::kAddressW, sampler, value});
}
TARN_GUEST_FUNCTION(SceneRendererTestSamplerSet396);
void SceneRendererTestSamplerSet416(uint32_t device, uint32_t sampler, uint32_t value) {
  FixtureCalls::StateCalls().push_back({device, sampler_state::kAnisotropy, sampler, value});
}
TARN_GUEST_FUNCTION(SceneRendererTestSamplerSet416);
void SceneRendererTestSamplerSet420(uint32_t device, uint32_t sampler, uint32_t value) {
  FixtureCalls::StateCalls().push_back({device, sampler_state::kLodBias, sampler, value});
}
TARN_GUEST_FUNCTION(SceneRendererTestSamplerSet420);

// Every test here starts without a renderer. Those that need one call Create, after any change to
// the device record that the creation is meant to see.
class SceneRendererTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base SetUp returns from that function only. Without this check the
    // lines below would write to a device that may not exist.
    if (HasFatalFailure()) return;
    // The table is indexed by the state's id divided by 4. The three entries must be in place
    // before the renderer is created, because the creation sets these states.
    Device().set_state[sampler_state::kAddressW / 4] = TARN_GUEST_ADDRESS(SceneRendererTestSamplerSet396);
    Device().set_state[sampler_state::kAnisotropy / 4] = TARN_GUEST_ADDRESS(SceneRendererTestSamplerSet416);
    Device().set_state[sampler_state::kLodBias / 4] = TARN_GUEST_ADDRESS(SceneRendererTestSamplerSet420);
    const uint32_t size = Zeroed(8);
    // Read as a whole the word would be 0x10500 = 66816; its low half is 0x0500 = 1280, the width
    // the creation test expects in the pixel rectangle.
    At<orvix::be<uint32_t>>(size) = 0x00010500;  // only the low 16 bits are the width: 1280
    At<orvix::be<uint32_t>>(size + 4) = 720;
    Record().present_parameters = size;
  }
  // Destruction clears the global, so a test that already destroyed its renderer is not destroyed
  // a second time here. It has to come before the base TearDown, while heap and device are still
  // there.
  void TearDown() override {
    if (*render::g_renderer != 0) SceneRendererDestroy(0);
    RenderDeviceTest::TearDown();
  }
  // The reference is looked up through the global at each call, and one that was kept is valid
  // only until the renderer is destroyed.
  SceneRenderer& R() { return At<SceneRenderer>(*render::g_renderer); }
  // The creation returns the new renderer's address and the helper stores it in the global, which
  // R and TearDown rely on.
  uint32_t Create() {
    *render::g_renderer = SceneRendererCreate();
    EXPECT_NE(*render::g_renderer, 0u);
    return *render::g_renderer;
  }
  // The summary is written into a heap block, so that block is counted in its own figures. As it
  // is present in each summary and freed after the copy, two summaries can still be compared
  // exactly.
  core::HeapSummaryRecord Summary() {
    const uint32_t record = Zeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const core::HeapSummaryRecord s = At<core::HeapSummaryRecord>(record);
    core::HeapFreeLocked(record);
    return s;
  }
  const render::QueryBoxSet& QuerySet() { return At<render::QueryBoxSet>(*g_query_set); }
};

TEST_F(SceneRendererTest, CreationBuildsTheDeclarationsCameraTargetsAndQueries) {
  // A nonzero word is planted so that the check for zeros further down proves the creation clears
  // them, and does not merely find them clear.
  g_channel_frame_words->words[3] = 7u;  // left by an earlier renderer
  Create();
  SceneRenderer& r = R();
  // This check is fatal because the loop below reads that many words from the table.
  ASSERT_EQ(Record().vertex_declaration_count, kSceneDeclarationCount);
  for (uint32_t i = 0; i < kSceneDeclarationCount; ++i) {
    EXPECT_NE(At<orvix::be<uint32_t>>(Record().vertex_declarations + 4 * i), 0u) << "declaration " << i;
  }
  const auto& box = At<orvix::console::GpuVertexDeclaration>(
      At<orvix::be<uint32_t>>(Record().vertex_declarations + 4 * kBoxDeclaration));
  EXPECT_EQ(box.element_count, 1u) << "the occlusion box's vertices are positions only";

  // The shared camera: one reference for the global, one for the renderer.
  ASSERT_NE(*g_shared_camera, 0u);
  EXPECT_EQ(r.camera, *g_shared_camera);
  const auto& camera = At<render::ViewRenderRecord>(r.camera);
  EXPECT_EQ(camera.ref_count, 2);
  // The camera points at the global matrix and not at a heap block, as the view frustum does
  // below, so both work from the same matrix.
  EXPECT_EQ(camera.inverse_target, g_shared_camera_matrix.address());
  EXPECT_EQ(float(g_shared_camera_matrix->m[3][1]), kSharedCameraHeight);
  EXPECT_EQ(r.projection_mode, 0u) << "the field-of-view projection";
  EXPECT_EQ(r.pixel_rect.width, 1280);
  EXPECT_EQ(r.pixel_rect.height, 720);
  EXPECT_EQ(r.pixel_rect.x, 0);
  ASSERT_NE(r.view_math, 0u);
  EXPECT_NE(r.view_math_aux, 0u);
  EXPECT_NE(r.view_math_aux, r.view_math) << "the shadow passes' view is a frustum of its own";
  // The scene's layer mask: every layer, so that each object's own mask chooses whether it casts.
  ASSERT_NE(r.layer_mask_record, 0u);
  EXPECT_EQ(At<render::SceneLayerMaskRecord>(r.layer_mask_record).layer_mask, 0xFFFF);
  EXPECT_EQ(float(At<render::SceneLayerMaskRecord>(r.layer_mask_record).default_range), kSceneDefaultRange);
  EXPECT_EQ(At<render::ViewFrustum>(r.view_math).centre_matrix, g_shared_camera_matrix.address());
  EXPECT_EQ(r.ambient, g_ambient_record.address());
  EXPECT_EQ(float(g_ambient_record->slots[5].green), kAmbientGrey);
  EXPECT_EQ(float(g_ambient_record->fade_full), kUnit);

  // The targets at level 0, with the renderer's reference each.
  EXPECT_EQ(r.target_mode, 1);
  EXPECT_EQ(r.large_target_level, 0);
  EXPECT_EQ(r.built_small_level, 0);
  ASSERT_NE(r.large_target, 0u);
  EXPECT_EQ(At<TextureRecord>(r.large_target).width, 2048);
  EXPECT_EQ(At<TextureRecord>(r.large_target).ref_count, 1);
  EXPECT_NE(At<TextureRecord>(r.large_target).depth_texture, 0u) << "made with its depth companion";
  // Resolved in quarters, one a cascade: its surfaces are a quarter of it, drawn over whole (the
  // whole texture's would not fit the tile memory).
  const auto& target = At<render::RenderTargetRecord>(At<TextureRecord>(r.large_target).render_target);
  // Half of 2048 on each edge is 1024, so the surface covers a quarter of the area and four of
  // them fill the texture.
  EXPECT_EQ(uint32_t(target.width), 1024u);
  EXPECT_EQ(uint32_t(target.height), 1024u);
  EXPECT_EQ(uint32_t(target.viewport_width), 1024u);
  EXPECT_EQ(uint32_t(target.viewport_height), 1024u);
  for (uint32_t i = 0; i < render::kSmallTargetCount; ++i) {
    ASSERT_NE(r.small_targets[i], 0u);
    EXPECT_EQ(At<TextureRecord>(r.small_targets[i]).width, 512);
    EXPECT_EQ(r.small_target_tags[i], kSmallTargetUntagged);
  }
  EXPECT_EQ(float(r.large_target_params.large_size), 2048.0f);
  // The texel size is the reciprocal of the edge: 1 / 512 for the small targets at level 0.
  EXPECT_EQ(float(r.small_target_params.small_texel), 1.0f / 512.0f);

  // 100 queries in the first pool while the mode word is 0.
  ASSERT_EQ(r.query_set, *g_query_set);
  EXPECT_EQ(QuerySet().queries[0].count, int32_t(kSceneQueryCount));
  EXPECT_EQ(QuerySet().queries[1].count, 0);
  // With the mode word at 0 a query still covers one tile. The test with mode word 3 finds 3 here.
  EXPECT_EQ(At<orvix::console::GpuQuery>(At<orvix::be<uint32_t>>(QuerySet().queries[0].data)).count, 1u);

  // Four 224-byte quad vertex buffers and the index buffer, each with the renderer's reference.
  EXPECT_EQ(r.quad_buffer_count, kQuadVerticesPerBuffer);
  for (const uint32_t record : r.quad_buffers) {
    ASSERT_NE(record, 0u);
    EXPECT_EQ(At<render::GpuBufferRecord>(record).size, kQuadVerticesPerBuffer * kMapQuadVertexSize);
    EXPECT_EQ(At<render::GpuBufferRecord>(record).ref_count, 1);
    EXPECT_NE(At<render::GpuBufferRecord>(record).resource, 0u);
  }
  ASSERT_NE(r.quad_index_buffer, 0u);
  EXPECT_NE(At<render::GpuBufferRecord>(r.quad_index_buffer).resource, 0u);
  for (const auto& word : g_channel_frame_words->words) EXPECT_EQ(word, 0u);
  EXPECT_NE(r.own_render_object, 0u);
  // The per-frame lists start without storage, so code that fills them must be able to begin from
  // a null data pointer.
  for (const core::ShortArray* a : render::RendererFrameLists(r)) EXPECT_EQ(a->data, 0u);
  EXPECT_EQ(float(g_scene_pass_matrix->m[2][2]), kScenePassDepthScale);
}

// The draws that write their own vertices read them through the declaration they name: every
// element on stream 0 (the only stream those draws bind) where their vertex record puts it.
TEST_F(SceneRendererTest, DeclarationsNamedByTheirDrawsDescribeTheirVertices) {
  // Only what differs between elements is listed. Stream and usage index are expected to be 0 for
  // all of them and are checked directly in the loop.
  struct Element {
    uint16_t offset;
    uint32_t type;
    uint8_t usage;
  };
  struct Case {
    const char* draw;
    uint32_t declaration;
    std::vector<Element> elements;
  };
  using namespace render;
  // Each offset is the sum of the sizes before it. In the screen quad a position of four floats
  // takes 16 bytes and the colour 4, so the texture coordinate begins at 20; in the interface
  // quads four shorts take 8, which puts the colour at 8 and the texture coordinate at 12.
  const Case cases[] = {
      {"textured screen quad", kScreenQuadStateObject,
       {{0, kElementFloat4, kUsagePosition}, {16, kElementColour, kUsageColour}, {20, kElementFloat2, kUsageTexCoord}}},
      {"grid mesh", kGridStateObject, {{0, kElementShort2, kUsagePosition}, {4, kElementShort2, kUsageTexCoord}}},
      {"interface quads", ui::kInterfaceVertexDeclaration,
       {{0, kElementShort4, kUsagePosition}, {8, kElementColour, kUsageColour}, {12, kElementShort2, kUsageTexCoord}}},
      {"frame-timing overlay", kOverlayStateObject,
       {{0, kElementFloat4, kUsagePosition}, {16, kElementColour, kUsageColour}}},
      {"map overlay", kMapOverlayDeclarations[0],
       {{0, kElementFloat4, kUsagePosition}, {16, kElementColour, kUsageColour}, {20, kElementFloat2, kUsageTexCoord}}},
  };
  Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    const auto& d = At<orvix::console::GpuVertexDeclaration>(
        At<orvix::be<uint32_t>>(Record().vertex_declarations + 4 * c.declaration));
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(d.element_count, c.elements.size());
    for (size_t i = 0; i < c.elements.size(); ++i) {
      // The index runs from the address of the first element, so it does not depend on the length
      // with which the elements array is declared.
      const orvix::console::GpuVertexElement& e = (&d.elements[0])[i];
      EXPECT_EQ(e.stream, 0) << "element " << i;
      EXPECT_EQ(e.offset, c.elements[i].offset) << "element " << i;
      EXPECT_EQ(e.type, c.elements[i].type) << "element " << i;
      EXPECT_EQ(e.usage, c.elements[i].usage) << "element " << i;
      EXPECT_EQ(e.usage_index, 0) << "element " << i;
    }
  }
}

TEST_F(SceneRendererTest, TheModeWordSendsTheQueriesToTheSecondPool) {
  // The word has to be set before Create, because the pool is chosen and the queries are made
  // during the creation.
  Record().mode_word = 3;
  Create();
  EXPECT_EQ(QuerySet().queries[0].count, 0);
  ASSERT_EQ(QuerySet().queries[1].count, int32_t(kSceneQueryCount));
  // With 100 queries the last address is at byte 4 * 99 = 396. Looking at the last one shows that
  // the pool was filled to its end.
  const uint32_t last = At<orvix::be<uint32_t>>(QuerySet().queries[1].data + 4 * (kSceneQueryCount - 1));
  EXPECT_EQ(At<orvix::console::GpuQuery>(last).count, 3u) << "made over the mode word's tiles";
}

TEST_F(SceneRendererTest, WithoutADeviceRecordNothingIsBuilt) {
  const core::HeapSummaryRecord before = Summary();
  *render::g_device_record_pointer = 0u;
  // The result is not stored in the global, so TearDown finds no renderer to destroy.
  EXPECT_EQ(SceneRendererCreate(), 0u);
  *render::g_device_record_pointer = record_;
  // The device record pointer is put back first, since the fixture's teardown still follows. Equal
  // use before and after means the refused creation left no block behind.
  EXPECT_EQ(Summary().used_bytes, before.used_bytes);
  EXPECT_EQ(*g_shared_camera, 0u);
}

TEST_F(SceneRendererTest, CreationSetsTheSamplerAndDepthStates) {
  Create();
  using render::test::StateCall;
  // Calls without a sampler are render states and are left out. The order of the remaining calls
  // is kept.
  std::vector<StateCall> samplers;
  for (const StateCall& c : StateCalls())
    if (c.sampler != render::test::kNoSampler) samplers.push_back(c);
  // The comparison of the two vectors is by order as well as content: first the three projector
  // filters, then eight states for each scene sampler. Moving a call within the creation breaks
  // this test even if the final states are the same.
  std::vector<StateCall> expected = {{device_, sampler_state::kMipFilter, kSamplerRegProjector, 2},
                                     {device_, sampler_state::kMinFilter, kSamplerRegProjector, 0},
                                     {device_, sampler_state::kMagFilter, kSamplerRegProjector, 0}};
  for (const uint32_t s : kSceneSamplers) {
    for (const auto& [state, value] : std::vector<std::pair<uint32_t, uint32_t>>{
             {sampler_state::kAddressU, 2}, {sampler_state::kAddressV, 2}, {sampler_state::kAddressW, 2},
             {sampler_state::kMinFilter, 1}, {sampler_state::kMagFilter, 1}, {sampler_state::kMipFilter, 1},
             {sampler_state::kAnisotropy, 0}, {sampler_state::kLodBias, 0}}) {
      expected.push_back({device_, state, s, value});
    }
  }
  EXPECT_EQ(samplers, expected);
  // The depth state is read back from the device and not from the recorded calls, so only its
  // final value counts.
  EXPECT_EQ(render::DeviceStateGet(device_, orvix::console::render_state::kZFunc), 6u);
}

TEST_F(SceneRendererTest, DestructionGivesTheHeapBackAndClearsTheGlobals) {
  // The figures are taken before Create, so everything the creation allocates has to be returned,
  // not only the arrays added below.
  const core::HeapSummaryRecord before = Summary();
  Create();
  SceneRenderer& r = R();
  // Arrays the passes filled, among them the two collected-object arrays.
  for (core::ShortArray* a : {&r.collected_objects_a, &r.collected_objects_b, &r.render_object_lists[3],
                              &r.channel_lists[7].queries, &r.effect_lists[8], &r.render_objects, &r.ready_groups}) {
    // The block of 64 bytes holds 16 words of 4 bytes, which is the capacity set next. These
    // arrays have no storage after the creation, so without this step their release would not be
    // exercised.
    a->data = core::NewLocked(64);
    a->capacity = 16;
    a->count = 2;
  }
  // The address is copied out now because r refers to freed memory once the renderer is destroyed.
  const uint32_t camera = r.camera;
  SceneRendererDestroy(0);
  // The test never clears this word itself, so the destruction must do it.
  EXPECT_EQ(*render::g_renderer, 0u);
  EXPECT_EQ(*g_shared_camera, 0u);
  EXPECT_EQ(*g_query_set, 0u);
  EXPECT_EQ(Record().vertex_declaration_count, 0);
  EXPECT_EQ(Record().vertex_declarations, 0u);
  const core::HeapSummaryRecord after = Summary();
  EXPECT_EQ(after.used_bytes, before.used_bytes) << "the camera " << camera << " and every array are freed";
  // Free bytes are compared as well as used bytes, so space lost to neither figure would also show
  // up.
  EXPECT_EQ(after.free_bytes, before.free_bytes);
}

TEST_F(SceneRendererTest, TheTargetsFollowTheirLevels) {
  Create();
  SceneRenderer& r = R();
  const uint32_t renderer = *render::g_renderer;
  const uint32_t large = r.large_target;
  // Wanted and built levels are equal, so the update returns 0 and the old texture stays in place.
  EXPECT_EQ(SceneTargetTexturesUpdate(renderer, 0), 0u) << "nothing changed";
  EXPECT_EQ(r.large_target, large);

  // The dirty mark alone does not make the large target due. It survives the update that rebuilds
  // the small ones and is cleared only when the large target itself is rebuilt.
  r.large_target_dirty = 1;
  r.small_target_level = 3;
  EXPECT_EQ(SceneTargetTexturesUpdate(renderer, 0), 1u);
  EXPECT_EQ(r.large_target, large) << "only the small targets were due";
  EXPECT_EQ(r.large_target_dirty, 1);
  // Level 3 halves the edge three times: 512, 256, 128, 64.
  EXPECT_EQ(At<TextureRecord>(r.small_targets[2]).width, 64);
  EXPECT_EQ(r.built_small_level, 3);

  r.large_target_level = 3;
  EXPECT_EQ(SceneTargetTexturesUpdate(renderer, 0), 1u);
  // 2048 halved three times is 256, and the texel size checked below follows it to 1 / 256.
  EXPECT_EQ(At<TextureRecord>(r.large_target).width, 256);
  EXPECT_EQ(r.large_target_dirty, 0);
  EXPECT_EQ(float(r.large_target_params.large_texel), 1.0f / 256.0f);
  EXPECT_EQ(float(r.target_matrices[7].m[3][3]), kUnit);
}

// The edge calculation needs neither heap nor device, so this test runs without the fixture.
TEST(SceneTargetEdgeTest, LevelsHalveTheEdgesDownToTheirMinimum) {
  struct Case {
    uint8_t level;
    uint32_t large, small;
  };
  // At level 5 the large edge is 2048 / 32 = 64, exactly its minimum, while the small one would be
  // 512 / 32 = 16 and is held at 32. Levels 32 and 255 are included because C++ leaves a shift of
  // a 32-bit value by 32 or more undefined, so the function has to give the minimum there without
  // relying on the shift.
  for (const Case& c : {Case{0, 2048, 512}, Case{3, 256, 64}, Case{5, 64, 32}, Case{6, 64, 32}, Case{31, 64, 32},
                        Case{32, 64, 32}, Case{255, 64, 32}}) {
    SCOPED_TRACE(int(c.level));
    EXPECT_EQ(TargetEdge(kLargeTargetEdge, kLargeTargetMinimum, c.level), c.large);
    EXPECT_EQ(TargetEdge(kSmallTargetEdge, kSmallTargetMinimum, c.level), c.small);
  }
}

TEST_F(SceneRendererTest, WithoutTheDepthModeTheTargetsTakeThePlainFormat) {
  // The record is only zeroed and never goes through the creation, so its target mode is 0 where
  // the creation sets 1. It is not stored in the global either.
  const uint32_t renderer = Zeroed(sizeof(SceneRenderer));
  // Both levels are equal in a zeroed record, the case in which the update returned 0 above when
  // its second argument was 0. Here the argument is 1 and both kinds of target are built.
  EXPECT_EQ(SceneTargetTexturesUpdate(renderer, 1), 1u);
  SceneRenderer& r = At<SceneRenderer>(renderer);
  EXPECT_EQ(At<TextureRecord>(r.large_target).format, kTargetFormatPlain);
  for (const auto& t : r.small_targets) EXPECT_EQ(At<TextureRecord>(t).format, kTargetFormatPlain);
  EXPECT_EQ(At<TextureRecord>(r.large_target).depth_texture, 0u) << "no depth companion";
  EXPECT_EQ(At<TextureRecord>(r.small_targets[0]).depth_texture, 0u);
  // TearDown destroys only the renderer in the global, so the targets of this one must be released
  // by hand.
  render::TextureRecordRelease(r.large_target);
  for (const auto& t : r.small_targets) render::TextureReleaseOrForward(t);
}

}  // namespace
}  // namespace tarn::scene
