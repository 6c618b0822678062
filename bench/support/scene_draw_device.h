// What the scene draw benches draw with: the ring device with a bound 1280x720 colour target (so
// that a clear clears), its device record's table of vertex declarations, a renderer record, and
// the material passes' shader tables, without which no pass is set up and nothing is drawn; and
// what a pass gives a draw, written plainly, for the benches' direct forms.
#pragma once

#include <memory>

#include "game/render/batches/material_pass.h"
#include "game/scene/vertex_registers.h"
#include "orvix/console/graphics_probes.h"
#include "support/ring_device.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::bench {

struct SceneDrawDevice : RingDevice {
  static constexpr uint16_t kDeclarations = 4;

  uint32_t renderer = 0;
  std::unique_ptr<render::test::MaterialPassTables> pass_tables;

  // declarations: the entries of the record's table of declarations, of no elements.
  explicit SceneDrawDevice(const char* bench_name, uint16_t declarations = kDeclarations) : RingDevice(bench_name) {
    scene::test::SceneDrawBuilder::NewDeclarationTable(record, declarations);
    renderer = scene::test::SceneDrawBuilder::NewRenderer();
    pass_tables = std::make_unique<render::test::MaterialPassTables>();
    namespace console = orvix::console;
    const uint32_t parameters = core::NewLockedZeroed(sizeof(console::GpuSurfaceParameters));
    const uint32_t colour = parameters != 0 ? console::GpuCreateSurface(1280, 720, kColourFormat, 0, parameters) : 0;
    if (colour == 0 || console::GpuSetRenderTargetEntry(device, 0, colour) != console::kGpuOk) Fail("no colour target");
    for (uint32_t k = 0; k < 2; ++k) {
      constants_[k] = core::NewLockedZeroed(16 * render::kLightSumRegisters);
      if (constants_[k] == 0) Fail("no heap for the constants");
      for (uint32_t i = 0; i < 4 * render::kLightSumRegisters; ++i) {
        core::GuestRef<orvix::be<float>>(constants_[k] + 4 * i) = float(k + i);
      }
    }
  }

  // Runs draws (which set passes up) and keeps the shaders they bound last.
  template <typename Draws>
  void TakeShaders(Draws&& draws) {
    namespace console = orvix::console;
    console::GpuProbeHooks hooks;
    hooks.bind_vertex_shader = [](console::Register&, console::Register& shader) {
      if (shader.u32 != 0) vertex_shader_ = shader.u32;
    };
    hooks.bind_pixel_shader = [](console::Register&, console::Register& shader) {
      if (shader.u32 != 0) pixel_shader_ = shader.u32;
    };
    console::GpuSetProbeHooks(hooks);
    draws();
    console::GpuSetProbeHooks({});
    if (vertex_shader_ == 0 || pixel_shader_ == 0) Fail("the draws bound no shaders");
  }
  // What a material pass gives one draw, written plainly: the two shaders it bound and its world-view
  // and light-sum constants, which differ from the last draw's (as two objects' do).
  void PassWrites() {
    namespace console = orvix::console;
    BindShaders();
    const uint32_t constants = NextConstants();
    console::GpuSetVertexShaderConstants(device, scene::kVsRegWorldViewT, constants, scene::kMatrixRows4);
    console::GpuSetVertexShaderConstants(device, *render::g_vs_light_sum_register, constants, render::kLightSumRegisters);
  }
  // The two shaders the draws bound last.
  void BindShaders() {
    orvix::console::GpuBindShaderB(device, vertex_shader_);
    orvix::console::GpuBindShaderA(device, pixel_shader_);
  }
  // One of two blocks of constants that differ, the other one from the last call's.
  uint32_t NextConstants() {
    const uint32_t constants = constants_[next_constants_];
    next_constants_ ^= 1;
    return constants;
  }

 private:
  static constexpr uint32_t kColourFormat = 0x28280186;
  inline static uint32_t vertex_shader_ = 0, pixel_shader_ = 0;
  uint32_t constants_[2] = {};
  uint32_t next_constants_ = 0;
};

}  // namespace tarn::bench
