// The scene draw builders on the render device fixture: a renderer record, a table of
// vertex declarations in the device record, the material pass's shader tables, and the least forms' call log installed; on request,
// a command ring read at once by a stand-in GPU, so that the library's draws go through.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "game/core/step_order_log.h"
#include "orvix/console/graphics.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/instant_gpu.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::scene::test {

inline constexpr uint16_t kFixtureDeclarations = 24;

class SceneDrawTest : public render::test::RenderDeviceTest, public SceneDrawBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    NewDeclarationTable(record_, kFixtureDeclarations);
    renderer_ = NewRenderer();
    previous_steps_ = core::StepOrderLogInstall(&draw_steps_);
    pass_tables_ = std::make_unique<render::test::MaterialPassTables>();
  }
  void TearDown() override {
    pass_tables_.reset();
    gpu_.reset();
    core::StepOrderLogInstall(previous_steps_);
    RenderDeviceTest::TearDown();
  }

  // Gives the device its command ring, read by the stand-in GPU as soon as it is written.
  void StartInstantGpu() {
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
    ConfigureRing();
  }

  render::SceneRenderer& Renderer() { return At<render::SceneRenderer>(renderer_); }
  // Register reg of the device's constant shadow, as floats.
  std::array<float, 4> Shadow(uint32_t reg) {
    std::array<float, 4> out;
    for (uint32_t i = 0; i < 4; ++i) out[i] = std::bit_cast<float>(uint32_t(Device().constants[reg][i]));
    return out;
  }
  bool ShadowPending(uint32_t reg) {
    const uint64_t mask = Device().constant_dirty[reg / 256];
    return ((mask >> (63 - (reg % 256) / 4)) & 1) != 0;
  }
  // The values state s was set to, in order.
  std::vector<uint32_t> StateSets(uint32_t s) {
    std::vector<uint32_t> out;
    for (const auto& c : StateCalls()) {
      if (c.state == s && c.sampler == render::test::kNoSampler) out.push_back(c.value);
    }
    return out;
  }

  uint32_t renderer_ = 0;
  std::unique_ptr<render::test::MaterialPassTables> pass_tables_;
  std::unique_ptr<orvix::test::InstantGpu> gpu_;
  std::vector<core::StepOrderEntry> draw_steps_;  // the frame's draw steps, in order
  std::vector<core::StepOrderEntry>* previous_steps_ = nullptr;
};

}  // namespace tarn::scene::test
