// One batch made ready on the Metal plug-in: the constants and booleans that DrawObjectBatches and
// the light upload set reach the plug-in's register file with the next draw.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/material_set.h"
#include "game/render/object_batches.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/render_object.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "game/ui/device_record_create.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X
constexpr uint32_t kBoolConstantRegister = 0x4900;  // SHADER_CONSTANT_BOOL_000_031
constexpr uint32_t kPixelBoolWord = 4;

class ObjectBatchesMetalTest : public test::MetalPluginTest {
 protected:
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    ObjectLightsStaticInit();
  }
  void TearDown() override {
    *g_renderer = 0;
    *g_scene_pointer = 0;
    MetalPluginTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  std::array<float, 4> Alu(uint32_t alu_register) {
    std::array<float, 4> v{};
    for (uint32_t c = 0; c < 4; ++c) {
      v[c] = std::bit_cast<float>(graphics_->register_file()->Read(kAluConstantRegister + alu_register * 4 + c));
    }
    return v;
  }
  uint32_t Bools(uint32_t word) { return graphics_->register_file()->Read(kBoolConstantRegister + word); }
};

TEST_F(ObjectBatchesMetalTest, TheBatchConstantsReachTheRegisterFile) {
  ASSERT_EQ(ui::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  *g_renderer = Zeroed(sizeof(SceneRenderer));
  const uint32_t table = Zeroed(2 * sizeof(math::Matrix44));
  GuestRef<math::Matrix44>(table + sizeof(math::Matrix44)).m[3][0] = 3.0f;
  *g_world_matrix_table = table;
  // One point light per vertex and one per pixel.
  const uint32_t lights = Zeroed(2 * 4);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t light = Zeroed(sizeof(LightRecord));
    LightRecord& l = GuestRef<LightRecord>(light);
    l.kind = 1;
    l.group = 1;
    l.matrix_index = 1;
    l.light_flags = i == 1 ? LightLightingBits::kPerPixel : 0;
    l.outer_radius = 2.0f;
    l.intensity = 1.0f;
    for (auto& c : l.colour) c = 0.5f;
    GuestRef<orvix::be<uint32_t>>(lights + 4 * i) = light;
  }
  const uint32_t pass = Zeroed(sizeof(PassLightSet));
  PassLightSet& p = GuestRef<PassLightSet>(pass);
  p.lights = lights;
  p.light_count = 2;
  p.reference = Zeroed(sizeof(PassReferenceRecord));
  GuestRef<PassReferenceRecord>(p.reference).mode = kPassReferenceHasColour;
  *g_scene_pointer = Zeroed(sizeof(SceneRenderer));
  p.second_word = PassSecondBits::kVertexBool0;
  math::Matrix44& reference = GuestRef<PassReferenceRecord>(p.reference).matrix;
  for (int i = 0; i < 4; ++i) {
    reference.m[0][i] = float(i + 1);
    reference.m[1][i] = float(i + 5);
  }
  const uint32_t object = Zeroed(sizeof(RenderObject));
  RenderObject& o = GuestRef<RenderObject>(object);
  o.bounds = Zeroed(24);
  o.light_mask = 0xFF;
  o.flags = kLightListLive;
  const uint32_t set = MaterialSetCreate(1);
  const uint32_t resource = RegisteredResourceCreate(0, 0);
  ASSERT_TRUE(set != 0 && resource != 0);
  GuestRef<MaterialSet>(set).resource = resource;
  MaterialGraph& level = GuestRef<MaterialGraph>(MaterialGraphAddress(resource, 0));
  level.variants.count = 1;
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < 4; ++i) level.colours[c][i] = float(10 * (c + 1) + i);
  }

  DeviceLockEnter();
  ASSERT_EQ(DrawObjectBatches(set, 0, object, pass, Zeroed(sizeof(math::Matrix44)), 0, 0.25f, 0), 1u);
  ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
            console::kGpuOk);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  constexpr uint32_t kPixel = console::kGpuPixelConstantFirst;
  using F4 = std::array<float, 4>;
  EXPECT_EQ(Alu(kPixel + 8), (F4{0.25f, 0.0f, 0.0f, kBatchConstantG1})) << "pixel c8";
  EXPECT_EQ(Alu(117), (F4{0.25f, 0.0f, 0.0f, kBatchConstantG1})) << "vertex c117";
  EXPECT_EQ(Alu(8), (F4{1.0f, 1.0f, 1.0f, 1.0f})) << "vertex c8";
  EXPECT_EQ(Alu(kPixel + 2), (F4{10, 11, 12, 13})) << "pixel c2";
  EXPECT_EQ(Alu(kPixel + 0), (F4{20, 21, 22, 23})) << "pixel c0";
  EXPECT_EQ(Alu(kPixel + 1), (F4{30, 31, 32, 33})) << "pixel c1";
  EXPECT_EQ(Alu(kPixel + 3), (F4{1, 2, 3, 4})) << "pixel c3";
  EXPECT_EQ(Alu(kPixel + 9), (F4{5, 6, 7, 0})) << "pixel c9";
  EXPECT_EQ(Alu(10)[0], 3.0f) << "the vertex light's position";
  EXPECT_EQ(Alu(kPixel + 36)[0], 3.0f) << "the pixel light's position";
  EXPECT_EQ(Bools(0) & 1u, 1u) << "vertex group 1 in use";
  EXPECT_EQ(Bools(kPixelBoolWord) & 1u, 1u) << "pixel group 2 in use";
  EXPECT_EQ(Bools(kPixelBoolWord) & (1u << 8), 0u) << "no pixel spot light";
  EXPECT_EQ(Bools(kPixelBoolWord) & (1u << 3), 0u) << "no nearest light";

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
