// A Metal render-target cache on the stand-in's device, with the registers of a draw into chosen
// colour and depth targets, settings restored after each test and the log lines captured.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {

using RenderTargetKey = RenderTargetCache::RenderTargetKey;

// The format is a plain number because the same key field serves colour and depth targets, with
// is_depth telling them apart.
inline RenderTargetKey MakeKey(uint32_t base, uint32_t pitch_tiles, xenos::MsaaSamples msaa, bool is_depth,
                               uint32_t format) {
  RenderTargetKey key;
  key.base_tiles = base;
  key.pitch_tiles = pitch_tiles;
  key.msaa_samples = msaa;
  key.is_depth = is_depth;
  key.resource_format = format;
  return key;
}

// Changes no behaviour: the using declarations make base members callable from tests.
class TestMetalRenderTargetCache : public MetalRenderTargetCache {
 public:
  using MetalRenderTargetCache::MetalRenderTargetCache;
  using MetalRenderTargetCache::CreateRenderTarget;
  using MetalRenderTargetCache::GetOrCreateRenderTarget;
  using MetalRenderTargetCache::IsGammaFormatHostStorageSeparate;
  using MetalRenderTargetCache::IsHostDepthEncodingDifferent;
  using MetalRenderTargetCache::GetMaxRenderTargetWidth;
  using MetalRenderTargetCache::GetMaxRenderTargetHeight;
};

// A test calls Make or Initialized, sets surface, colour and depth registers, then calls Draw,
// which has the cache work out its targets from them. The registers live outside the cache, so
// they can be set before it exists and keep their values when it is replaced.
class MetalRenderTargetCacheTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    ASSERT_TRUE(device_);
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    processor_.SetDevice(device_.get(), queue_.get());
    registers_ = std::make_unique<RegisterFile>();
    // Update takes a vertex shader by reference, so a minimal one is built from three zero words.
    const uint32_t words[3] = {};
    vertex_shader_ = std::make_unique<Shader>(xenos::ShaderType::kVertex, 1, words, 3, std::endian::native);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) {
      saved_level_ = logger->level();
      logger->set_level(spdlog::level::debug);
    }
    // The values are read before the first change below, so TearDown restores what was set before
    // the test. The result of the lookup is dereferenced, so the names must belong to registered
    // flags.
    for (const char* name : kSettings) saved_settings_.push_back(*cvar::GetFlagByName(name));
    // Without heaps unless a test asks: the pool's placement is not what most tests look at.
    graphics::cvars::metal_use_heaps.set(false);
    // Every test starts from a 1280 x 720 draw and needs to add only its targets.
    SetSurface(1280);
    SetDrawHeight(720);
  }
  void TearDown() override {
    // The submission is ended while the cache still exists, and the cache is destroyed before the
    // filters and traits are reset.
    processor_.EndOwnSubmission();
    cache_.reset();
    orvix::metal::SetAllocationFilter(nullptr);
    orvix::metal::SetCommandBufferFaultFilter(nullptr);
    orvix::metal::SetDeviceTraits(device_.get(), orvix::metal::DeviceTraits{});
    // Bounded by the saved values, not the names: if SetUp stopped at its ASSERT before saving,
    // nothing is written back.
    for (size_t i = 0; i < saved_settings_.size(); ++i) cvar::SetFlagByName(kSettings[i], saved_settings_[i]);
    if (spdlog::logger* logger = GetLoggerRaw(log::core())) logger->set_level(saved_level_);
    pool_->release();
  }

  TestMetalRenderTargetCache& Make(uint32_t scale_x = 1, uint32_t scale_y = 1) {
    // Destroys the old cache before the new one is built. Assignment alone would construct the new
    // one first and leave two caches on the same processor and memory for a moment. References
    // returned by an earlier call dangle from here on.
    cache_.reset();
    cache_ = std::make_unique<TestMetalRenderTargetCache>(*registers_, memory(), scale_x, scale_y, processor_);
    return *cache_;
  }
  TestMetalRenderTargetCache& Initialized(uint32_t scale_x = 1, uint32_t scale_y = 1) {
    Make(scale_x, scale_y);
    // A failure is recorded but does not stop the test, as a fatal assertion cannot be used in a
    // function that returns a reference.
    EXPECT_TRUE(cache_->Initialize());
    return *cache_;
  }

  void SetSurface(uint32_t pitch, xenos::MsaaSamples msaa = xenos::MsaaSamples::k1X) {
    reg::RB_SURFACE_INFO info;
    info.value = 0;
    info.surface_pitch = pitch;
    info.msaa_samples = msaa;
    registers_->Write(reg::RB_SURFACE_INFO::kRegisterIndex, info.value);
  }
  // A clipped draw whose viewport reaches down to height, with the scissor out of the way.
  void SetDrawHeight(uint32_t height) {
    // The viewport maps -1 to 1 onto offset - scale to offset + scale, so half the height in both
    // registers covers 0 to height: for 720, 360 - 360 = 0 and 360 + 360 = 720.
    const float half = float(height) / 2;
    registers_->Write(reg::PA_CL_VPORT_YSCALE, std::bit_cast<uint32_t>(half));
    registers_->Write(reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(half));
    reg::PA_CL_VTE_CNTL vte;
    vte.value = 0;
    // The scale and offset written above take effect only with these bits set.
    vte.vport_y_scale_ena = true;
    vte.vport_y_offset_ena = true;
    registers_->Write(reg::PA_CL_VTE_CNTL::kRegisterIndex, vte.value);
    reg::PA_SU_VTX_CNTL vtx;
    vtx.value = 0;
    vtx.pix_center = true;
    registers_->Write(reg::PA_SU_VTX_CNTL::kRegisterIndex, vtx.value);
    reg::PA_SC_SCREEN_SCISSOR_BR screen;
    screen.value = 0;
    // Both scissors end at 8192, so the viewport is what limits the draw for heights up to that.
    screen.br_x = 8192;
    screen.br_y = 8192;
    registers_->Write(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value);
    reg::PA_SC_WINDOW_SCISSOR_BR window;
    window.value = 0;
    window.br_x = 8192;
    window.br_y = 8192;
    registers_->Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window.value);
  }
  void SetColor(uint32_t index, uint32_t base,
                xenos::ColorRenderTargetFormat format = xenos::ColorRenderTargetFormat::k_8_8_8_8) {
    reg::RB_COLOR_INFO info;
    info.value = 0;
    // Sets where the target lies and its format; whether a draw writes it depends on the mask
    // given to Draw.
    info.color_base = base;
    info.color_format = format;
    registers_->Write(reg::RB_COLOR_INFO::kRegisterIndices[index], info.value);
  }
  void SetDepth(uint32_t base, xenos::DepthRenderTargetFormat format = xenos::DepthRenderTargetFormat::kD24S8) {
    reg::RB_DEPTH_INFO info;
    info.value = 0;
    info.depth_base = base;
    info.depth_format = format;
    registers_->Write(reg::RB_DEPTH_INFO::kRegisterIndex, info.value);
  }
  // color_mask: four bits per target.
  bool Draw(uint32_t color_mask, bool depth = false) {
    // The depth control is passed straight to Update and not written to its register. A mask of
    // 0xF writes target 0, 0xF0 target 1 and 0xFF both. The cache must have been made first.
    reg::RB_DEPTHCONTROL depth_control;
    depth_control.value = 0;
    depth_control.z_enable = depth;
    return cache_->Update(true, depth_control, color_mask, *vertex_shader_);
  }

  size_t CountLogged(std::string_view text) const {
    return log_.Count(text);
  }
  bool Logged(std::string_view text) const { return CountLogged(text) != 0; }

  // A setting that a test changes has to be listed here, or its value leaks into later tests. The
  // order matters within a run, as saved_settings_ is matched to it by index.
  static constexpr const char* kSettings[] = {
      "metal_use_heaps", "metal_heap_min_bytes", "gamma_render_target_as_unorm16", "metal_allow_gamma_unorm16",
      "metal_memory_log_rate", "metal_transfer_fast_divmod", "metal_transfer_tile_instancing",
      "metal_transfer_msaa_sample_id"};

  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  // Declared before the cache, which is built on a reference to it, so it is destroyed later.
  TestCommandProcessor processor_;
  std::unique_ptr<RegisterFile> registers_;
  std::unique_ptr<Shader> vertex_shader_;
  std::unique_ptr<TestMetalRenderTargetCache> cache_;
  orvix::test::LogCapture log_;
  spdlog::level::level_enum saved_level_ = spdlog::level::info;
  std::vector<std::string> saved_settings_;
};

}  // namespace orvix::graphics::metal::test
