// The scene draw builders on the Metal plug-in: the device record made by the game's own routine,
// a renderer record, two exporting shader records, a draw key and the material pass's shader tables; shaders compiled at once and
// off the disk cache, so that every draw reaches the recording stand-in within the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <memory>

#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_target_stack.h"
#include "game/render/renderer.h"
#include "game/scene/draw_key.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/flags.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render/material_pass_tables.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/support/scene_draw_fixture.h"

namespace tarn::render::test {

class SceneDrawMetalTest : public MetalPluginTest, public scene::test::SceneDrawBuilder {
 protected:
  using SceneDrawBuilder::At;
  using SceneDrawBuilder::Zeroed;
  void SetUp() override {
    MetalPluginTest::SetUp();
    if (HasFatalFailure()) return;
    saved_async_ = orvix::graphics::cvars::async_shader_compilation.get();
    saved_disk_cache_ = orvix::graphics::cvars::metal_shader_disk_cache.get();
    orvix::graphics::cvars::async_shader_compilation.set(false);
    orvix::graphics::cvars::metal_shader_disk_cache.set(false);
    ASSERT_EQ(render::DeviceRecordCreate(), 1u);
    device_ = CurrentGpuDevice();
    ASSERT_TRUE(WaitForRing());
    renderer_ = NewRenderer();
    vertex_ = ShaderRecord(orvix::console::kGpuShaderTypeVertex);
    pixel_ = ShaderRecord(orvix::console::kGpuShaderTypePixel);
    ASSERT_TRUE(vertex_ != 0 && pixel_ != 0);
    key_ = Zeroed(sizeof(scene::DrawKey));
    pass_tables_ = std::make_unique<MaterialPassTables>();
  }
  void TearDown() override {
    pass_tables_.reset();
    orvix::graphics::cvars::async_shader_compilation.set(saved_async_);
    orvix::graphics::cvars::metal_shader_disk_cache.set(saved_disk_cache_);
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
    MetalPluginTest::TearDown();
  }

  SceneRenderer& Renderer() { return At<SceneRenderer>(renderer_); }
  void BindShaders() {
    orvix::console::GpuBindShaderB(device_, At<GpuBufferRecord>(vertex_).resource);
    orvix::console::GpuBindShaderA(device_, At<GpuBufferRecord>(pixel_).resource);
  }
  // A render object of passes records whose programs (two exporting shaders of its own) are ready
  // for every key.
  static uint32_t ReadyExportingObject(uint8_t passes) {
    const uint32_t vertex = ShaderRecord(orvix::console::kGpuShaderTypeVertex);
    const uint32_t pixel = ShaderRecord(orvix::console::kGpuShaderTypePixel);
    return ReadyObject(passes, vertex, pixel);
  }

  struct PartEntry {
    uint32_t part, entry;
  };
  // One part of a mesh of the elements (64 vertices) with the materials, in a set of its own, and
  // an entry of the set. skinned: the set has a bone table, so the part draws element by element.
  static PartEntry NewPartEntry(const std::vector<scene::test::ElementDesc>& elements,
                                const std::vector<uint32_t>& materials, bool skinned) {
    const uint32_t mesh = NewMesh(elements, 0, 0, scene::kFloatVertexStride, 64);
    const uint32_t set = NewMeshSet(1);
    if (skinned) At<scene::MeshSet>(set).node_table = Zeroed(16);  // only its presence is read
    const uint32_t part = SetPart(set, 0, mesh, materials);
    return {part, NewEntry(set)};
  }

  // Runs draw under the device lock, kicks the ring off and waits until the GPU is done.
  template <typename F>
  void Submit(F&& draw) {
    DeviceLockEnter();
    draw();
    orvix::console::GpuKickOff(device_);
    DeviceLockLeave();
    EXPECT_TRUE(WaitForRing());
    EXPECT_TRUE(WaitForGpuIdle());
  }
  // The same under a command recorder; the command buffers recorded.
  template <typename F>
  std::vector<orvix::metal::CommandBufferRecord> Recorded(F&& draw) {
    orvix::metal::CommandRecorder recorder;
    Submit(draw);
    return recorder.Take();
  }
  template <typename F>
  std::vector<Drawn> Draws(F&& draw) {
    return DrawsOf(Recorded(draw));
  }
  // The vertices stream 0 fetches after the last draw: count of stride bytes.
  std::vector<float> Fetched(uint32_t count, uint32_t stride) {
    const render::test::StreamFetch fetch = StreamZeroFetch();
    std::vector<float> out;
    if (fetch.size < count * stride) return out;
    const uint8_t* at = fetch.bytes;
    for (uint32_t i = 0; i < count * stride / 4; ++i) {
      const uint32_t w = uint32_t(at[4 * i]) << 24 | uint32_t(at[4 * i + 1]) << 16 | uint32_t(at[4 * i + 2]) << 8 | at[4 * i + 3];
      float f;
      std::memcpy(&f, &w, 4);
      out.push_back(f);
    }
    return out;
  }

  bool saved_async_ = false, saved_disk_cache_ = false;
  std::unique_ptr<MaterialPassTables> pass_tables_;
  uint32_t device_ = 0, renderer_ = 0, vertex_ = 0, pixel_ = 0, key_ = 0;
};

}  // namespace tarn::render::test
