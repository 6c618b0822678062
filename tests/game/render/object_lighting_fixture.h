// A live device (RenderDeviceTest) with a renderer object, a world matrix table (the lights' slot
// matrices) whose entry i places a light at (i, 2i, 3i) with axis (0, 0, 1), a render object whose box centres on the
// origin, an identity centre matrix and a pass light set filled by the test; the calls of the
// least forms recorded. Readers of the device's constant shadow by stage and register.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "game/core/step_order_log.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/scene_pass_globals.h"
#include "game/render/scene_record.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {

using Float4 = std::array<float, 4>;

class ObjectLightingTest : public RenderDeviceTest {
 protected:
  static constexpr uint32_t kMatrixCount = 64;

  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    core::StepOrderLogInstall(&calls_);
    ObjectLightsStaticInit();
    *g_lighting_off = 0;
    renderer_ = Zeroed(sizeof(SceneRenderer));
    *g_renderer = renderer_;
    const uint32_t table = Zeroed(kMatrixCount * sizeof(math::Matrix44));
    for (uint32_t i = 0; i < kMatrixCount; ++i) {
      math::Matrix44& m = At<math::Matrix44>(table + i * sizeof(math::Matrix44));
      for (int r = 0; r < 4; ++r) m.m[r][r] = 1.0f;
      m.m[1][1] = 0.0f;
      m.m[1][2] = 1.0f;  // the axis
      m.m[3][0] = float(i);
      m.m[3][1] = float(2 * i);
      m.m[3][2] = float(3 * i);
    }
    saved_matrices_ = *g_record_matrix_table;
    table_ = table;
    *g_record_matrix_table = {table, kMatrixCount, kMatrixCount};
    object_ = Zeroed(sizeof(RenderObject));
    bounds_ = Zeroed(6 * sizeof(float));
    SetBox({-1, -1, -1}, {1, 1, 1});
    Object().bounds = bounds_;
    Object().light_mask = 0x00FF;
    centre_ = Zeroed(sizeof(math::Matrix44));
    for (int r = 0; r < 4; ++r) At<math::Matrix44>(centre_).m[r][r] = 1.0f;
    reference_ = Zeroed(sizeof(PassReferenceRecord));
    At<PassReferenceRecord>(reference_).mode = kPassReferenceHasColour;  // the pass sets its constants
    set_ = Zeroed(sizeof(PassLightSet));
    Set().reference = reference_;
    Set().lights = Zeroed(64 * 4);
    key_ = Zeroed(8);
  }
  void TearDown() override {
    core::StepOrderLogInstall(nullptr);
    *g_record_matrix_table = saved_matrices_;
    *g_renderer = 0;
    RenderDeviceTest::TearDown();
  }

  RenderObject& Object() { return At<RenderObject>(object_); }
  PassLightSet& Set() { return At<PassLightSet>(set_); }
  SceneRenderer& Renderer() { return At<SceneRenderer>(renderer_); }
  LoadedRecord& Light(uint32_t light) { return At<LoadedRecord>(light); }
  const LightStaging& Staging() { return *g_light_staging; }
  uint32_t Key() { return At<orvix::be<uint32_t>>(key_); }
  void SetKey(uint32_t key) { At<orvix::be<uint32_t>>(key_) = key; }

  void SetBox(math::Vec3f min, math::Vec3f max) {
    const float b[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
    for (int i = 0; i < 6; ++i) At<orvix::be<float>>(bounds_ + 4 * i) = b[i];
  }

  // A light of kind in slot matrix_index, its own matrix the slot's, colour (1, 0.5, 0.25, 0.75),
  // intensity factor 2, ranges 2 to 4 (the radii), reach 10, cone pair (0.1, 0.2) and squared
  // fall-off (-0.5, 0.4), which the lighting reads as the cone (0.1, 0.2, 0.5, 0.4).
  uint32_t NewLight(uint8_t kind, uint16_t matrix_index, uint16_t flags = 0, float share = 0.0f) {
    const uint32_t light = Zeroed(sizeof(LoadedRecord));
    LoadedRecord& l = Light(light);
    l.type = kind;
    l.state = 1;
    l.flags = flags;
    l.slot = matrix_index;
    l.matrix = table_ + matrix_index * uint32_t(sizeof(math::Matrix44));
    l.cone_falloff = {0.1f, 0.2f};
    l.quadratic_falloff = {-0.5f, 0.4f};
    l.colour = {1.0f, 0.5f, 0.25f, 0.75f};
    l.far_range = 4.0f;
    l.near_range = 2.0f;
    l.outer_radius = 10.0f;
    l.intensity_factor = 2.0f;
    l.first_pair_factor = share;
    return light;
  }
  void SetPassLights(const std::vector<uint32_t>& lights) {
    for (uint32_t i = 0; i < lights.size(); ++i) At<orvix::be<uint32_t>>(Set().lights + 4 * i) = lights[i];
    Set().light_count = uint8_t(lights.size());
  }
  void SetRendererLights(const std::vector<uint32_t>& lights) {
    for (uint32_t i = 0; i < lights.size(); ++i) Renderer().light_list[i] = lights[i];
    Renderer().light_count = uint8_t(lights.size());
  }
  void Gather(uint32_t object) { ObjectLightsGather(0, object, set_, centre_, key_, 0, 0); }
  void Gather() { Gather(object_); }

  static Float4 Get(const ShaderConstant& c) { return {c.v[0], c.v[1], c.v[2], c.v[3]}; }
  Float4 Vertex(uint32_t r) { return Shadow(r); }
  Float4 Pixel(uint32_t r) { return Shadow(orvix::console::kGpuPixelConstantFirst + r); }
  Float4 Shadow(uint32_t r) {
    Float4 v{};
    for (int i = 0; i < 4; ++i) v[i] = std::bit_cast<float>(uint32_t(Device().constants[r][i]));
    return v;
  }
  std::vector<core::StepOrderEntry> Calls(std::string_view routine) {
    std::vector<core::StepOrderEntry> found;
    for (const auto& c : calls_) {
      if (c.step == routine) found.push_back(c);
    }
    return found;
  }

  std::vector<core::StepOrderEntry> calls_;
  core::ShortArray saved_matrices_{};
  uint32_t table_ = 0;
  uint32_t renderer_ = 0, object_ = 0, bounds_ = 0, centre_ = 0, reference_ = 0, set_ = 0, key_ = 0;
};

}  // namespace tarn::render::test
