// The grid pass family on the fixture's live device, its command ring read at once by a stand-in
// GPU: the device record's render textures made for
// a 1280 x 720 layer, a grid view with its 64 x 64 GPU resource in CurrentGridView, source layers
// with real textures, and a record of every quad and grid draw (the shader pair bound, the vertices,
// the first 32 pixel constants, the least-form calls made before it) and of every texture binding.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "game/core/step_order_log.h"
#include "game/render/gpu_resource.h"
#include "game/render/grid_pass_records.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/screen_passes.h"
#include "game/render/view_record.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/instant_gpu.h"

namespace tarn::render::test {

struct PassQuadVertex {
  orvix::be<float> x, y, z, w, s0, t0, s1, t1;
};
struct PassDraw {
  uint32_t stage;
  bool grid;  // the screen grid (an indexed draw), not a quad
  std::array<PassQuadVertex, 4> v;
  std::array<ShaderConstant, 32> pixel;
  size_t calls_before;  // draw order entries made before the draw
};
struct TextureBind {
  uint32_t sampler, texture;
  bool operator==(const TextureBind&) const = default;
};

class GridPassTest : public RenderDeviceTest {
 protected:
  static constexpr uint32_t kLinearArgb = 0x18280086;
  static constexpr uint32_t kEngineArgb = 5;

  void SetUp() override;
  void TearDown() override;

  uint32_t Texture(uint32_t width, uint32_t height);
  // Gives a texture record's description a colour surface of its size in EDRAM.
  void GiveSurface(uint32_t texture_record);
  // A texture record holding a width x height texture; with a target, one that can be rendered into.
  uint32_t Layer(uint32_t width, uint32_t height, bool target = false);
  uint32_t View(uint16_t width, uint16_t height);
  uint32_t Rect(float x0, float y0, float x1, float y1);
  std::vector<uint32_t> Stages() const;
  // The least-form calls of routine, each its three words.
  std::vector<core::StepOrderEntry> Calls(std::string_view routine, size_t from = 0) const;

  static std::vector<PassDraw>& Draws();
  static std::vector<TextureBind>& Binds();

  std::unique_ptr<orvix::test::InstantGpu> gpu_;
  std::vector<core::StepOrderEntry> calls_;
  uint32_t grid_view_ = 0;
};

}  // namespace tarn::render::test
