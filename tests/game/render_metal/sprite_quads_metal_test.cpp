// Sprite quads drawn through the console graphics library on the Metal plug-in: quads that the
// builder writes in place of an inline draw of 56-byte vertices reach Metal as one draw, and the
// stream the GPU fetches them from holds those vertices at a 56-byte stride.
#include <gtest/gtest.h>

#include <cstring>
#include <variant>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/batch_instance.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/effects/batch_source.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_target_stack.h"
#include "game/scene/particles/batch_slot.h"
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

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace xenos = orvix::graphics::xenos;
using core::GuestRef;

constexpr uint32_t kQuads = 3;
constexpr uint32_t kVertices = kQuads * scene::kSpriteQuadVertices;
constexpr uint32_t kStride = sizeof(scene::SpriteVertex);

class SpriteQuadsMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);  // the sprite builder's globals
  }
  void TearDown() override {
    MetalPluginTest::TearDown();
  }
  static uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }

  // Live sprites of size 1 in the xy plane, one a unit apart, of an instance with a centred pivot.
  void MakeSprites() {
    source_ = Zeroed(sizeof(BatchSource));
    GuestRef<BatchSource>(source_).pivot[0] = 0.5f;
    GuestRef<BatchSource>(source_).pivot[1] = 0.5f;
    instance_ = Zeroed(sizeof(BatchInstance));
    GuestRef<BatchInstance>(instance_).source = source_;
    for (uint32_t q = 0; q < kQuads; ++q) {
      const uint32_t slot = Zeroed(sizeof(scene::BatchSlot));
      scene::BatchSlot& s = GuestRef<scene::BatchSlot>(slot);
      s.flags = scene::kSlotLive | scene::kSlotSpawned;
      s.time = 0.25f;
      s.duration = 1.0f;
      s.size[0] = 1.0f;
      s.size[1] = 1.0f;
      s.position = {float(q), 2.0f, 3.0f, 1.0f};
      s.prev_position = s.position;
      s.colour = {0.25f, 0.5f, 0.75f, 1.0f};
      s.orient_mode = scene::kOrientPlaneXY;
      slots_.push_back(slot);
    }
  }
  // The quads one after another from out, as many as fit in room vertices.
  void Build(uint32_t out, int32_t room) {
    for (const uint32_t slot : slots_) {
      const int32_t written = scene::SpriteQuadBuild(slot, out, room, instance_);
      ASSERT_EQ(written, int32_t(scene::kSpriteQuadVertices));
      out += uint32_t(written) * kStride;
      room -= written;
    }
  }

  test::ShadersCompiledAtOnce compiled_at_once_;
  uint32_t source_ = 0, instance_ = 0;
  std::vector<uint32_t> slots_;
};

TEST_F(SpriteQuadsMetalTest, BuiltQuadsAreOneDrawFetchedAtTheirStride) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());
  MakeSprites();
  const uint32_t reference = Zeroed(kVertices * kStride);
  Build(reference, int32_t(kVertices));
  if (HasFatalFailure()) return;

  const test::ExportingShaders shaders = MakeExportingShaders();
  ASSERT_TRUE(shaders.Made());
  orvix::metal::CommandRecorder recorder;
  DeviceLockEnter();
  BindExportingShaders(device, shaders);
  const uint32_t buffer = console::GpuDrawIndexed(device, uint32_t(xenos::PrimitiveType::kQuadList), kVertices, kStride);
  ASSERT_NE(buffer, 0u);
  Build(buffer, int32_t(kVertices));
  console::GpuCommandPointerRestore(device);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());
  ASSERT_TRUE(WaitForGpuIdle());

  const std::vector<test::PrimitiveDraw> draws = test::PrimitiveDrawsOf(recorder.Take());
  EXPECT_EQ(draws.size(), 1u);
  for (const test::PrimitiveDraw& d : draws) {
    EXPECT_EQ(d.type, MTL::PrimitiveTypeTriangle);
    EXPECT_EQ(d.count, 6u * kQuads) << "two triangles a quad";
  }

  // The fetch constant the draw reads its vertices through: the quads, 56 bytes a vertex.
  const test::StreamFetch fetch = StreamZeroFetch();
  EXPECT_EQ(fetch.size, kVertices * kStride);
  EXPECT_EQ(std::memcmp(fetch.bytes, &GuestRef<uint8_t>(reference), kVertices * kStride), 0)
      << "the builder's vertices, where the GPU reads them";

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
