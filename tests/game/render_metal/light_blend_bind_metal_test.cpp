// The projector light bound with its blend factor on the Metal plug-in: the blend block and the
// light's slot position reach the plug-in's pixel constants with the next draw, and the root render
// set's first texture is the fetch constant of the light's sampler.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/materials/light_blend_bind.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/xenos.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
namespace xenos = orvix::graphics::xenos;
using core::GuestRef;
using F4 = std::array<float, 4>;

constexpr uint32_t kAluConstantRegister = 0x4000;    // SHADER_CONSTANT_000_X
constexpr uint32_t kFetchConstantRegister = 0x4800;  // SHADER_CONSTANT_FETCH_00_0
// Fetch constants lie six words apart, so constant n starts at kFetchConstantRegister + 6n.
constexpr uint32_t kTextureFetchWords = 6;
constexpr uint32_t kLinearArgb = 0x18280086;

class LightBlendBindMetalTest : public test::MetalPluginTest {
 protected:
  // The renderer pointer and the slot tables are globals that outlive a test body, so they are
  // dropped here, before the base fixture comes down, even when an ASSERT has ended the test
  // early.
  void TearDown() override {
    *g_renderer = 0;
    SlotTablesFree();
    MetalPluginTest::TearDown();
  }
  uint32_t Read(uint32_t index) { return graphics_->register_file()->Read(index); }
  // Reinterprets the raw register words as floats without converting them. Four words make one
  // constant, so Alu(2) reads 0x4008 to 0x400B.
  F4 Alu(uint32_t reg) {
    F4 v;
    for (uint32_t c = 0; c < 4; ++c) v[c] = std::bit_cast<float>(Read(kAluConstantRegister + reg * 4 + c));
    return v;
  }
};

TEST_F(LightBlendBindMetalTest, BlendBlockPositionAndTextureReachThePlugIn) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t device = CurrentGpuDevice();
  ASSERT_TRUE(WaitForRing());
  SlotTablesInit();
  const uint32_t renderer = core::NewLockedZeroed(sizeof(SceneRenderer));
  ASSERT_NE(renderer, 0u);
  *g_renderer = renderer;
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // A base other than zero makes the sampler check below tell an applied base from an ignored one.
  r.sampler_base = 2;
  r.blend_block[2] = 7.0f;  // the two values of other code go along
  r.blend_block[3] = 8.0f;
  // Starts at 1 because the record is zeroed: the closing check for 0 then shows that the bind
  // cleared it.
  r.blend_bind_byte = 1;

  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  // The slot must be acquired first, since the next line finds the matrix through the record's
  // slot.
  LoadedRecordAcquireSlot(light);
  math::Matrix44& m = GuestRef<math::Matrix44>(RecordSlotMatrix(GuestRef<LoadedRecord>(light).slot));
  // The last row holds the position. Its components differ, so a swapped or dropped one fails the
  // comparison.
  m.m[3][0] = 10.0f;
  m.m[3][1] = 20.0f;
  m.m[3][2] = 30.0f;
  m.m[3][3] = 1.0f;
  const uint32_t set = RenderSetCreate();
  const uint32_t reference = core::NewLockedZeroed(sizeof(GpuResourceRecord));
  ASSERT_TRUE(set != 0 && reference != 0);
  GuestRef<GpuResourceRecord>(reference).surface =
      console::GpuCreateTexture(32, 32, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(uint32_t(GuestRef<GpuResourceRecord>(reference).surface), 0u);
  GuestRef<RenderSet>(set).textures[0] = reference;
  GuestRef<LoadedRecord>(light).render_set = set;

  DeviceLockEnter();
  LightBlendBind(0, light, 0.25f);
  ASSERT_EQ(console::GpuDrawVertices(device, uint32_t(xenos::PrimitiveType::kTriangleList), 0, 3), console::kGpuOk);
  // The registers are read only after the kick-off and the wait for the ring, once the queued
  // commands have been consumed.
  console::GpuKickOff(device);
  DeviceLockLeave();
  ASSERT_TRUE(WaitForRing());

  // Factor 0.25 gives the pair 0.25 and 1 - 0.25 = 0.75. These values are exact in binary, so
  // plain equality holds.
  EXPECT_EQ(Alu(kBlendBlockRegister), (F4{0.25f, 0.75f, 7.0f, 8.0f}));
  EXPECT_EQ(Alu(kProjectorPositionRegister + 2), (F4{10.0f, 20.0f, 30.0f, 1.0f}));
  xenos::vn_gpu_texture_fetch_t fetch{};
  // Sampler 8 + 2 = 10 puts the word at 0x4800 + 6 x 10 = 0x483C. Only this first word is filled
  // in, so no other field of the fetch may be checked.
  fetch.dword_0.value = Read(kFetchConstantRegister + kTextureFetchWords * (kProjectorSamplerFirst + 2));
  EXPECT_EQ(uint32_t(fetch.dword_0.type), uint32_t(xenos::kFetchConstantTypeTexture)) << "sampler 10 holds the texture";
  EXPECT_EQ(uint32_t(r.active_light), light);
  EXPECT_EQ(r.blend_bind_byte, 0);

  RenderTargetStackRelease();
  *g_device_record_pointer = 0;
}

}  // namespace
}  // namespace tarn::render
