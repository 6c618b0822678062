// What the scene draw benches draw with: the ring device, its device record's table of vertex
// declarations, and a renderer record.
#pragma once

#include "support/ring_device.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::bench {

struct SceneDrawDevice : RingDevice {
  static constexpr uint16_t kDeclarations = 4;

  uint32_t renderer = 0;

  explicit SceneDrawDevice(const char* bench_name) : RingDevice(bench_name) {
    scene::test::SceneDrawBuilder::NewDeclarationTable(record, kDeclarations);
    renderer = scene::test::SceneDrawBuilder::NewRenderer();
  }
};

}  // namespace tarn::bench
