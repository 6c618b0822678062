// A mesh's dequantisation constant on the Metal plug-in: written into the device's constant shadow,
// it reaches the plug-in's register file with the next draw.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/render_target_stack.h"
#include "game/scene/mesh_vertices.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

// Sends one mesh's bounds through the dequantisation setter and a three-vertex draw, then reads
// the resulting constant back. The setter, the draw and the kick-off run under the device lock,
// and the register is read only once the ring has been waited for.
constexpr uint32_t kAluConstantRegister = 0x4000;  // SHADER_CONSTANT_000_X
constexpr uint32_t kDequantRegister = 37;

class MeshDequantMetalTest : public test::MetalPluginTest {
 protected:
  // Register 37 is read from 0x4000 + 37 * 4 = 0x4094 onwards, one float a register.
  std::array<float, 4> Alu(uint32_t alu_register) {
    std::array<float, 4> v{};
    for (uint32_t c = 0; c < 4; ++c) {
      v[c] = std::bit_cast<float>(graphics_->register_file()->Read(kAluConstantRegister + alu_register * 4 + c));
    }
    return v;
  }
};

TEST_F(MeshDequantMetalTest, TheConstantReachesTheVertexRegisters) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  const uint32_t mesh = scene::AllocZeroedBlock(1);
  ASSERT_NE(mesh, 0u);
  scene::MeshResource& m = GuestRef<scene::MeshResource>(mesh);
  // The bounds differ on each axis, so swapped components would show: the middles are 2, 1 and 2,
  // the extents 8, 2 and 2.
  m.low_x = -2.0f;
  m.low_y = 0.0f;
  m.low_z = 1.0f;
  m.high_x = 6.0f;
  m.high_y = 2.0f;
  m.high_z = 3.0f;
  m.vertex_stride = scene::kQuantisedVertexStride;
  *scene::g_dequant_constant_index = kDequantRegister;

  DeviceLockEnter();
  scene::MeshDequantConstantSet(mesh);
  ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(orvix::graphics::xenos::PrimitiveType::kTriangleList), 0, 3),
            console::kGpuOk);
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  using F4 = std::array<float, 4>;
  // The first three components are the middles of the bounds, as (-2 + 6) / 2 = 2 for x. The
  // fourth is the extent of 8, the largest of the three, times the scale.
  EXPECT_EQ(Alu(kDequantRegister), (F4{2.0f, 1.0f, 2.0f, 8.0f * scene::kDequantConstantScale}));
  core::HeapFreeLocked(mesh);
  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
