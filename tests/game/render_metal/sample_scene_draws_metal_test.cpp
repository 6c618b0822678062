// The sample title's world on screen: its start world run through the job system as the main loop
// runs it, with the Metal plug-in taking the ring. The world's objects reach the plug-in as the
// scene's draws beside the frame end's: what the recording Metal stand-in was given and what the
// plug-in's register file holds after the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/graphics/registers.h"
#include "orvix/metal/command_record.h"
#include "tests/game/render_metal/recorded_draws.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"
#include "tools/data_archive/sample_archive.h"

namespace tarn::app::test {
namespace {

namespace reg = orvix::graphics::reg;

// The sample world's objects with a mesh: the eight scenery objects and the animated one. Each
// mesh (the crate's, the stone's) is one sub-mesh of twelve triangles.
constexpr uint32_t kMeshObjects = 9;
constexpr uint32_t kMeshIndices = 36;
// The frame end's two rectangles, each two triangles as the plug-in draws them.
constexpr uint32_t kFrameEndDraws = 2;
constexpr uint32_t kFrameEndIndices = 6;
// The HUD page the title's script shows: its caption, one draw of a quad (six indices) a glyph of its
// text.
constexpr uint32_t kHudCaptionIndices = 6 * uint32_t(sizeof(tools::kSampleHudText) - 1);

class SampleSceneDrawsMetalTest : public SampleTitleMetalTest {
 protected:
  void RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
  }
  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::now();
};

// Every frame draws each object with a mesh once, as an indexed draw of its mesh's indices, beside
// the frame end's two rectangles and the HUD's caption; the last index fetch the plug-in's register file holds is a mesh's
// (the frame end's rectangles fetch none).
// Over seconds of frames the objects stay drawn: the main view that draws them also keeps them in
// the world's shown list.
TEST_F(SampleSceneDrawsMetalTest, TheWorldsObjectsAreDrawnEveryFrameBesideTheFrameEnd) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  constexpr uint32_t kWarmFrames = 10;
  constexpr uint32_t kSettleFrames = 150;  // past the view bands' first sweeps of the shown list
  constexpr uint32_t kFrames = 30;
  RunFrames(jobs, kWarmFrames + kSettleFrames);
  ASSERT_TRUE(WaitForGpu());

  std::vector<render::test::Drawn> draws;
  uint64_t sent = 0;
  {
    orvix::metal::CommandRecorder recorder;
    const uint64_t sent_before = orvix::console::GpuDrawsSent();
    RunFrames(jobs, kFrames);
    ASSERT_TRUE(WaitForGpu());
    sent = orvix::console::GpuDrawsSent() - sent_before;
    draws = render::test::DrawsOf(recorder.Take());
  }
  EXPECT_EQ(draws.size(), sent) << "every draw sent reached the stand-in";
  const auto count = [&](uint32_t indices) {
    return uint64_t(std::count(draws.begin(), draws.end(), render::test::Drawn{true, 0, indices}));
  };
  EXPECT_EQ(count(kMeshIndices), uint64_t(kMeshObjects) * kFrames) << "each object with a mesh, every frame";
  EXPECT_EQ(count(kFrameEndIndices), uint64_t(kFrameEndDraws) * kFrames) << "beside the frame end's draws";
  EXPECT_EQ(std::count(draws.begin(), draws.end(), render::test::Drawn{true, 0, kHudCaptionIndices}), kFrames)
      << "the HUD's caption, every frame";
  EXPECT_EQ(draws.size(), size_t(kMeshObjects + kFrameEndDraws + 1) * kFrames) << "and nothing else";

  const reg::VGT_DMA_SIZE dma{graphics_->register_file()->Read(reg::VGT_DMA_SIZE::kRegisterIndex)};
  EXPECT_EQ(uint32_t(dma.num_words), kMeshIndices) << "the plug-in's last indexed draw read a mesh's indices";
}

}  // namespace
}  // namespace tarn::app::test
