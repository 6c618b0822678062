/*
 * Sets up the device state that the grid passes need and records what they draw and bind. The
 * probe hooks are plain functions without a fixture pointer, so they append to file-level lists,
 * which SetUp empties and the fixture's accessors expose. A draw is copied when it happens,
 * because later passes overwrite the same constants. It also stores the length of the call log at
 * that moment, which lets a test ask for the calls made after a given draw. TearDown takes the
 * hooks and the log out before the base class tears the device down.
 */
#include "tests/game/render/grid_pass_fixture.h"

#include <cstring>

#include "game/render/device_record.h"
#include "game/render/edram.h"
#include "game/render/render_target.h"
#include "game/render/render_target_surfaces.h"
#include "orvix/memory/memory.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;
using console::Register;

std::vector<PassDraw> g_draws;
std::vector<TextureBind> g_binds;
// Points at the running test's calls_ and is null between tests, since that vector goes away with
// the fixture.
std::vector<core::StepOrderEntry>* g_calls = nullptr;
uint32_t g_device = 0;

PassDraw Snapshot(bool grid) {
  // Value-initialised, so the vertices of a grid draw stay zero; OnUserData fills them in for
  // quads.
  PassDraw d{};
  d.stage = *g_render_stage_id;
  d.grid = grid;
  const auto& device = *orvix::memory::Memory::active()->At<console::GpuDevice>(g_device);
  // Reads the device's shadow of the pixel constants, so registers that a pass did not send show
  // their earlier values.
  std::memcpy(d.pixel.data(), &device.constants[console::kGpuPixelConstantFirst], sizeof(d.pixel));
  d.calls_before = g_calls != nullptr ? g_calls->size() : 0;
  return d;
}

void OnUserData(Register&, Register&, Register&, Register&, Register& r6, Register&, Register&) {
  PassDraw d = Snapshot(false);
  // The vertices are copied out of guest memory here, so that the draw does not depend on what is
  // later written there.
  d.v = *orvix::memory::Memory::active()->At<std::array<PassQuadVertex, 4>>(r6.u32);
  g_draws.push_back(d);
}
void OnIndexed(Register&, Register&, Register&, Register&, Register&) { g_draws.push_back(Snapshot(true)); }
// An unbind arrives as a binding of texture 0 and is recorded like the others.
void OnSetTexture(Register&, Register& r4, Register& r5) { g_binds.push_back({r4.u32, r5.u32}); }

}  // namespace

std::vector<PassDraw>& GridPassTest::Draws() { return g_draws; }
std::vector<TextureBind>& GridPassTest::Binds() { return g_binds; }

void GridPassTest::SetUp() {
  RenderDeviceTest::SetUp();
  if (HasFatalFailure()) return;
  gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
  ConfigureRing();
  if (HasFatalFailure()) return;
  // These lists outlive a test, so whatever the last one recorded is dropped before the hooks go
  // in.
  g_draws.clear();
  g_binds.clear();
  g_device = device_;
  g_calls = &calls_;
  core::StepOrderLogInstall(&calls_);
  console::GpuProbeHooks hooks;
  hooks.draw_user_data = &OnUserData;
  hooks.draw_vertices_alt = &OnIndexed;
  hooks.draw_set_texture = &OnSetTexture;
  console::GpuSetProbeHooks(hooks);
  GridPassGlobalsInit();
  *g_alt_render_mode_flag = 0;
  *g_grid_scroll_hold = 0;
  Record().render_target_count = 1;  // an empty base entry below the passes' targets
  EdramListsReset(record_);
  ASSERT_EQ(RenderTexturesCreate(record_, 1280, 720), 1u);
  Record().ramp_texture = Texture(256, 16);
  // A render texture needs a surface before a pass can draw into it, so both lists get theirs once
  // RenderTexturesCreate has filled them.
  for (uint32_t t : Record().render_textures_a) GiveSurface(At<RenderTexture>(t).texture);
  for (uint32_t t : Record().render_textures_b) GiveSurface(At<RenderTexture>(t).texture);
  grid_view_ = View(1280, 720);
  // RenderTextureCreate writes the new address into a guest word, which is then read back as
  // big-endian.
  const uint32_t slot = Zeroed(4);
  ASSERT_EQ(RenderTextureCreate(record_, slot, 64, 64, 5, 278, 0), 1u);
  At<ViewRecord>(grid_view_).gpu_resource = At<orvix::be<uint32_t>>(slot);
  GiveSurface(At<RenderTexture>(At<orvix::be<uint32_t>>(slot)).texture);
  *g_current_grid_view = grid_view_;
}

void GridPassTest::TearDown() {
  console::GpuSetProbeHooks({});
  core::StepOrderLogInstall(nullptr);
  g_calls = nullptr;
  RenderDeviceTest::TearDown();
  gpu_.reset();
}

uint32_t GridPassTest::Texture(uint32_t width, uint32_t height) {
  const uint32_t texture = console::GpuCreateTexture(width, height, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  EXPECT_NE(texture, 0u);
  return texture;
}

void GridPassTest::GiveSurface(uint32_t texture_record) {
  const TextureRecord& t = At<TextureRecord>(texture_record);
  RenderTargetRecord& d = At<RenderTargetRecord>(t.render_target);
  d.width = uint16_t(t.width);
  d.height = uint16_t(t.height);
  // No size is passed to RenderTargetSurfacesCreate, so the description must carry the texture's
  // size before the call.
  d.viewport_width = t.width;
  d.viewport_height = t.height;
  EXPECT_EQ(RenderTargetSurfacesCreate(record_, t.render_target, kEngineArgb, 0, 0, 0, 1), 1u);
}

uint32_t GridPassTest::Layer(uint32_t width, uint32_t height, bool target) {
  if (target) {
    const uint32_t slot = Zeroed(4);
    EXPECT_EQ(RenderTextureCreate(record_, slot, width, height, kEngineArgb, 278, 0), 1u);
    // Returns the texture record inside the render texture, so both kinds of layer look alike to a
    // caller.
    const uint32_t layer = At<RenderTexture>(At<orvix::be<uint32_t>>(slot)).texture;
    GiveSurface(layer);
    return layer;
  }
  // A plain layer keeps 0 as its render target and can serve only as a source.
  const uint32_t layer = Zeroed(sizeof(TextureRecord));
  TextureRecord& t = At<TextureRecord>(layer);
  t.texture = Texture(width, height);
  t.width = uint16_t(width);
  t.height = uint16_t(height);
  return layer;
}

uint32_t GridPassTest::View(uint16_t width, uint16_t height) {
  const uint32_t view = Zeroed(sizeof(ViewRecord));
  ViewRecord& v = At<ViewRecord>(view);
  v.width = width;
  v.height = height;
  // Fractions of 1 cover the whole view. The remaining fields stay 0, fade and tint among them,
  // until a test sets them.
  v.width_fraction = 1.0f;
  v.height_fraction = 1.0f;
  return view;
}

uint32_t GridPassTest::Rect(float x0, float y0, float x1, float y1) {
  const uint32_t r = Zeroed(sizeof(FloatRect));
  At<FloatRect>(r) = {x0, y0, x1, y1};
  return r;
}

std::vector<uint32_t> GridPassTest::Stages() const {
  std::vector<uint32_t> stages;
  for (const PassDraw& d : g_draws) stages.push_back(d.stage);
  return stages;
}

std::vector<core::StepOrderEntry> GridPassTest::Calls(std::string_view routine, size_t from) const {
  std::vector<core::StepOrderEntry> out;
  // Given a draw's calls_before as from, this finds only calls made after that draw.
  for (size_t i = from; i < calls_.size(); ++i) {
    if (calls_[i].step == routine) out.push_back(calls_[i]);
  }
  return out;
}

}  // namespace tarn::render::test
