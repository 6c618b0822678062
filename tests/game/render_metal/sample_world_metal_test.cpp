// The sample title's start world, read from the sample archive through the game's start-up and run
// through the job system as the main loop runs it, with the Metal plug-in behind the console
// graphics library in place of the test's stand-in GPU: what the frames leave in the plug-in's
// register file and in the recording Metal stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target_stack.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"
#include "orvix/metal/command_record.h"
#include "orvix/runtime/function_dispatcher.h"
#include "orvix/system/gpu_plugin.h"
#include "tests/game/app/app_test_support.h"
#include "tests/game/render_metal/metal_plugin_fixture.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/sample_archive.h"

namespace tarn::app::test {
namespace {

namespace reg = orvix::graphics::reg;
namespace xenos = orvix::graphics::xenos;

class SampleWorldMetalTest : public SampleTitleMetalTest {
 protected:
  uint32_t Register(uint32_t index) { return graphics_->register_file()->Read(index); }

};

// A hundred frames, each paced to a 60th of a second as the presentation paces the main loop: every
// draw the library sends reaches the stand-in as a draw, the plug-in's surfaces are the device's
// back buffer, each frame ends with its copy out of the tile memory (a rectangle of three generated
// vertices), and the world's heap use settles. Without the disc's movie,
// whose pass copies into its texture with draws of the plug-in's own every frame.
TEST_F(SampleWorldMetalTest, TheStartWorldsFramesReachThePlugin) {
  const uint32_t world = Start(false);
  ASSERT_NE(world, 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  const uint32_t summary = Zeroed(sizeof(core::HeapSummaryRecord));
  const auto used = [&] {
    core::HeapSummary(summary);
    return uint32_t(At<core::HeapSummaryRecord>(summary).used_bytes);
  };

  constexpr uint32_t kWarmFrames = 10;  // the first frames build what later frames reuse
  constexpr uint32_t kFrames = 100;
  constexpr std::chrono::microseconds kFramePeriod{16'667};
  auto next_frame = std::chrono::steady_clock::now();
  const auto run = [&](uint32_t frames) {
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame);
      next_frame = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
  };
  run(kWarmFrames);
  ASSERT_TRUE(WaitForGpu());
  const uint32_t used_warm = used();
  std::vector<render::test::Drawn> draws;
  uint64_t sent = 0;
  {
    orvix::metal::CommandRecorder recorder;
    const uint64_t sent_before = orvix::console::GpuDrawsSent();
    run(kFrames);
    ASSERT_TRUE(WaitForGpu());
    sent = orvix::console::GpuDrawsSent() - sent_before;
    draws = render::test::DrawsOf(recorder.Take());
  }
  EXPECT_GE(sent, kFrames) << "each frame draws";
  // The panel's clears of the depth and colour tiles are the plug-in's own draws, two a frame, and
  // the corner view's clear of the depth a third; so are the shadow pass's clears and its cascades'
  // copies into the shadow texture (the corner's alternate draw runs no scene passes).
  const uint64_t clears = uint64_t(std::count(draws.begin(), draws.end(), render::test::Drawn{false, 0, 3}));
  const uint64_t copies = uint64_t(std::count(draws.begin(), draws.end(), kResolveCopyDraw));
  const CascadeRefreshRange cascades = CascadeRefreshes(kFrames);
  EXPECT_GE(clears, (3u + kShadowClearDraws) * kFrames + cascades.low);
  EXPECT_LE(clears, (3u + kShadowClearDraws) * kFrames + cascades.high);
  EXPECT_EQ(draws.size() - clears - copies, sent) << "every draw sent reached the stand-in";

  const render::DeviceRecord& d = At<render::DeviceRecord>(*render::g_device_record_pointer);
  const render::GpuResourceRecord& colour = At<render::GpuResourceRecord>(render::ScreenTarget(d).colour_surface);
  const reg::RB_COLOR_INFO colour_info{Register(reg::RB_COLOR_INFO::kRegisterIndex)};
  EXPECT_EQ(colour_info.color_base, uint32_t(colour.edram_base)) << "the frame is drawn into the back buffer";
  const reg::VGT_DRAW_INITIATOR last{Register(reg::VGT_DRAW_INITIATOR::kRegisterIndex)};
  EXPECT_EQ(last.prim_type, xenos::PrimitiveType::kRectangleList) << "the frame's copy out of the tile memory";
  EXPECT_EQ(last.source_select, xenos::SourceSelect::kAutoIndex);
  EXPECT_EQ(uint32_t(last.num_indices), 3u);
  // Paths and caches grow to the largest the world has needed so far, and a slow frame reaches a
  // longer route later, so a leak shows as growth that never stops.
  uint32_t before = used_warm;
  bool settled = false;
  for (uint32_t round = 0; round < 4 && !settled; ++round) {
    run(25);
    ASSERT_TRUE(WaitForGpu());
    const uint32_t now = used();
    settled = now == before;
    before = now;
  }
  EXPECT_TRUE(settled) << "a running world allocates nothing per frame: its heap use settles";
  EXPECT_LT(int64_t(before) - int64_t(used_warm), 16 * 1024) << "what the world grows to after its first frames is small";
}

// The quit request's shutdown right after the world's first frames, while the GPU still works
// through them (it builds their programs as it meets them): the world's meshes go while draws that
// read them wait, yet none of those draws reads freed memory, nothing is kept for want of a fence,
// and every GPU resource is gone in the end.
TEST_F(SampleWorldMetalTest, TheShutdownFreesNoBufferADrawSentStillReads) {
  const uint32_t live_before = orvix::console::GpuLiveResourceCount();
  ASSERT_NE(Start(false), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  orvix::test::LogCapture log;
  for (uint32_t frame = 0; frame < 3; ++frame) JobRunMain(jobs, 0);
  AppShutdown(*kAppObject);
  ASSERT_TRUE(WaitForGpu());

  EXPECT_EQ(log.Count("is not readable guest memory"), 0u);
  EXPECT_EQ(log.Count("Failed in backend"), 0u);
  EXPECT_EQ(log.Count("it is kept"), 0u);
  EXPECT_EQ(orvix::console::GpuLiveResourceCount(), live_before) << "every GPU resource went";
}

}  // namespace
}  // namespace tarn::app::test
