// What the scene draw benches draw with: the ring device with a bound 1280x720 colour target (so
// that a clear clears), its device record's table of vertex declarations, a renderer record, and
// the material passes' shader tables, without which no pass is set up and nothing is drawn.
#pragma once

#include <memory>

#include "support/ring_device.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::bench {

struct SceneDrawDevice : RingDevice {
  static constexpr uint16_t kDeclarations = 4;

  uint32_t renderer = 0;
  std::unique_ptr<render::test::MaterialPassTables> pass_tables;

  explicit SceneDrawDevice(const char* bench_name) : RingDevice(bench_name) {
    scene::test::SceneDrawBuilder::NewDeclarationTable(record, kDeclarations);
    renderer = scene::test::SceneDrawBuilder::NewRenderer();
    pass_tables = std::make_unique<render::test::MaterialPassTables>();
    namespace console = orvix::console;
    const uint32_t parameters = core::NewLockedZeroed(sizeof(console::GpuSurfaceParameters));
    const uint32_t colour = parameters != 0 ? console::GpuCreateSurface(1280, 720, kColourFormat, 0, parameters) : 0;
    if (colour == 0 || console::GpuSetRenderTargetEntry(device, 0, colour) != console::kGpuOk) Fail("no colour target");
  }

 private:
  static constexpr uint32_t kColourFormat = 0x28280186;
};

}  // namespace tarn::bench
