// An effect instance tree drawn on the Metal plug-in: a burst and one frame of the tree update give
// the instance live slots, the draw queue holds its binding, and the vertices the instance writes
// for its live slots into the space of an inline draw (as the map view's overlay quads take them)
// reach Metal as one draw whose stream holds exactly those 56-byte vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "game/core/core_math.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/gpu_buffer.h"
#include "game/render/material_set.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/particle_globals.h"
#include "game/scene/particles/sprite_quad.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "orvix/ppc/conventions.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/support/played_effect_tree.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace xenos = orvix::graphics::xenos;
using core::GuestRef;

constexpr int32_t kBurst = 3;
constexpr uint32_t kVertices = kBurst * scene::kSpriteQuadVertices;
constexpr uint32_t kStride = sizeof(scene::SpriteVertex);

class EffectTreeMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // the effect globals
    tarn::test::EffectTreeGlobalsInit();
  }
  void TearDown() override {
    *g_renderer = 0;
    MetalPluginTest::TearDown();
  }
  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
  // The root binding of the sprite tree, drawn with a render object that has a resource.
  uint32_t PlayedTree() {
    const uint32_t object = Zeroed(sizeof(MaterialSet));
    GuestRef<MaterialSet>(object).resource = 1;
    return tarn::test::SpriteTreeBinding(object);
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
};

TEST_F(EffectTreeMetalTest, TheQueuedInstancesLiveSlotsAreDrawnFromWhereTheGpuFetches) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());

  const uint32_t renderer = Zeroed(sizeof(SceneRenderer));
  *g_renderer = renderer;
  const uint32_t binding = PlayedTree();
  const uint32_t instance = GuestRef<scene::BatchBinding>(binding).instance;
  const uint32_t matrix = Zeroed(sizeof(math::Matrix44));
  math::Store(GuestRef<math::Matrix44>(matrix), math::kIdentity);
  tarn::test::PlayBurst(instance, matrix, kBurst);
  const BatchInstance& in = GuestRef<BatchInstance>(instance);
  ASSERT_EQ(int32_t(in.live_count), kBurst);
  ASSERT_EQ(in.visible, 1);

  BatchInstanceQueueDraw(instance);
  const core::ShortArray& list = GuestRef<SceneRenderer>(renderer).pointer_list_a;
  ASSERT_EQ(uint32_t(list.count), 1u);
  const uint32_t queued = GuestRef<orvix::be<uint32_t>>(list.data);
  ASSERT_EQ(queued, binding);
  const uint32_t drawn = GuestRef<scene::BatchBinding>(queued).instance;  // the list item's second word

  const uint32_t reference = Zeroed(kVertices * kStride);
  ASSERT_EQ(BatchInstanceBuildVertices(drawn, reference, kVertices), kVertices);

  const test::ExportingShaders shaders = MakeExportingShaders();
  ASSERT_TRUE(shaders.Made());
  orvix::metal::CommandRecorder recorder;
  DeviceLockEnter();
  BindExportingShaders(device, shaders);
  const uint32_t buffer = console::GpuDrawIndexed(device, uint32_t(xenos::PrimitiveType::kQuadList), kVertices, kStride);
  ASSERT_NE(buffer, 0u);
  const uint32_t written = BatchInstanceBuildVertices(drawn, buffer, kVertices);
  console::GpuCommandPointerRestore(device);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_EQ(written, kVertices);
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  EXPECT_EQ(test::DrawCountsOf(recorder.Take()), std::vector<uint32_t>{6u * kBurst})
      << "one draw, two triangles a live slot";

  const test::StreamFetch fetch = StreamZeroFetch();
  EXPECT_EQ(fetch.size, kVertices * kStride);
  EXPECT_EQ(std::memcmp(fetch.bytes, &GuestRef<uint8_t>(reference), kVertices * kStride), 0)
      << "the live slots' vertices, where the GPU reads them";
  // The sprites are real quads: unit size around each slot.
  const scene::SpriteVertex& v0 = GuestRef<scene::SpriteVertex>(reference);
  const scene::SpriteVertex& v3 = GuestRef<scene::SpriteVertex>(reference + 3 * kStride);
  EXPECT_NE(float(v0.position[0]), float(v3.position[0]));

  core::HeapFreeLocked(list.data);
  scene::BatchBindingDelete(binding);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
