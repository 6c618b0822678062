// A quad drawn through the console graphics library, on the Metal plug-in: the target state and the
// shaders are played first on the plug-in's ring; then the library takes the GPU over with its own
// ring, binds a texture it made and draws six vertices the caller writes in place.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <variant>

#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/orvix/graphics/metal/console_library_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

namespace call = orvix::metal::call;

constexpr uint32_t kLinearArgb = 0x18280086;
constexpr uint32_t kVertexStride = 16;  // four floats
constexpr uint32_t kColorWriteEnable = 212;

TEST(ConsoleLibraryQuadTest, AQuadDrawnThroughTheLibraryIsInTheMetalCommandRecord) {
  // Both flags belong to the whole process, so their values are kept here and put back after the
  // plug-in has stopped. With asynchronous compilation on, a draw whose shader is still compiling
  // is skipped, and the count at the end could be 0.
  const bool saved_async = graphics::cvars::async_shader_compilation.get();
  const bool saved_disk_cache = graphics::cvars::metal_shader_disk_cache.get();
  graphics::cvars::async_shader_compilation.set(false);
  graphics::cvars::metal_shader_disk_cache.set(false);
  LibraryOnMetal metal;
  ASSERT_TRUE(metal.StartPlugin());
  frame::PluginGpu& gpu = metal.gpu;
  frame::WriteFrameData(gpu.memory());
  pm4::Pm4Writer setup;
  frame::TargetState(setup);
  // Colour-and-depth mode is what makes the draw bind its pixel shader; depth mode would drop it.
  reg::RB_MODECONTROL draw_mode{};
  draw_mode.edram_mode = uint32_t(xenos::ModeControl::kColorDepth);
  setup.SetRegister(reg::RB_MODECONTROL::kRegisterIndex, draw_mode.value);
  frame::LoadShader(setup, xenos::ShaderType::kVertex, frame::VertexShader());
  frame::LoadShader(setup, xenos::ShaderType::kPixel, frame::PixelShader());
  ASSERT_TRUE(gpu.Play(setup));
  // TakeOver needs the exact number of words played so far. After n words its no-op has one header
  // word and kRingWords - n - 1 payload words, which together end at the ring's end.
  const uint32_t device = metal.TakeOver(setup.size_dwords());
  ASSERT_NE(device, 0u);
  memory::Memory& memory = gpu.memory();
  const uint32_t scratch = metal.scratch;
  ASSERT_EQ(console::GpuSetRenderState(device, kColorWriteEnable, 0xF), console::kGpuOk);

  // A red texture in the draw's texture slot, filled through its lock.
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  // The lock's result is written into guest memory, at 0x200 of the scratch block, clear of the
  // ring parameters at 0x100.
  ASSERT_EQ(console::GpuTextureLockRect(texture, 0, scratch + 0x200, 0, 0), console::kGpuOk);
  const auto& locked = *memory.At<console::GpuLockedRect>(scratch + 0x200);
  // Rows are a pitch apart, which need not be 64 * 4 bytes: texel (3, 2) is at bits + 2 * pitch +
  // 12.
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x)
      store_be<uint32_t>(memory.TranslateVirtual(locked.bits + y * locked.pitch + x * 4), frame::kTexel0);
  }
  ASSERT_EQ(console::GpuTextureUnlockRect(texture, 0), console::kGpuOk);
  ASSERT_EQ(console::GpuSetTexture(device, frame::kDrawTextureSlot, texture), console::kGpuOk);

  orvix::metal::CommandRecorder recorder;
  // The call returns the guest address where the caller puts six vertices of 16 bytes, 96 bytes in
  // all; 0 means failure.
  const uint32_t vertices = console::GpuDrawIndexed(device, uint32_t(xenos::PrimitiveType::kTriangleList),
                                                    frame::kQuadVertices, kVertexStride);
  ASSERT_NE(vertices, 0u);
  std::memcpy(memory.TranslateVirtual(vertices), memory.TranslatePhysical(frame::kQuad0),
              frame::kQuadVertices * kVertexStride);
  console::GpuCommandPointerRestore(device);
  // Without this wait the record could be taken before the command thread has submitted the draw.
  ASSERT_TRUE(metal.WaitForRing());

  uint32_t quads = 0;
  for (const orvix::metal::CommandBufferRecord& record : recorder.Take()) {
    for (const orvix::metal::EncoderRecord* encoder : record.Encoders()) {
      if (encoder->kind != orvix::metal::EncoderKind::kRender) continue;
      for (const orvix::metal::EncoderCall& c : encoder->calls) {
        const auto* draw = std::get_if<call::DrawPrimitives>(&c);
        // Type and vertex count together pick out the quad from other draws; 0 means it was
        // dropped, 2 that it was encoded twice.
        if (draw && draw->type == MTL::PrimitiveTypeTriangle && draw->vertex_count == frame::kQuadVertices) ++quads;
      }
    }
  }
  EXPECT_EQ(quads, 1u);

  console::GpuResourceDecRef(texture);
  metal.Stop();
  graphics::cvars::async_shader_compilation.set(saved_async);
  graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
