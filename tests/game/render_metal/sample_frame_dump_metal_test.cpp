// The sample title's frames dumped through the frame dump setting while the main loop runs it on the
// Metal plug-in: the files are written by the presenter's own refresh at the swaps, not by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/core/game_clock.h"
#include "orvix/ui/metal/frame_dump.h"
#include "orvix/ui/metal/metal_presenter.h"
#include "orvix/ui/metal/metal_presenter_flags.h"
#include "tests/game/render_metal/reference_image.h"
#include "tests/game/render_metal/sample_title_metal_fixture.h"

namespace tarn::app::test {
namespace {

using render::test::CompareWithReference;
using render::test::ReadPng;
using render::test::RgbaImage;

class SampleFrameDumpMetalTest : public SampleTitleMetalTest {
 protected:
  void SetUp() override {
    ::tarn_fixed_frame_step.set(1.0 / 60.0);  // the same simulation steps whatever the machine's load
    SampleTitleMetalTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("sample_frame_dump_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override {
    orvix::ui::metal::cvars::dump_frames.set("");
    orvix::ui::metal::cvars::dump_frames_dir.set("frames");
    SampleTitleMetalTest::TearDown();
    ::tarn_fixed_frame_step.set(0.0);
    std::filesystem::remove_all(folder_);
  }
  // Frames one period apart, as the main loop paces them; the clock steps by the fixed step.
  void RunFrames(uint32_t jobs, uint32_t frames) {
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    for (uint32_t frame = 0; frame < frames; ++frame) {
      std::this_thread::sleep_until(next_frame_);
      next_frame_ = std::chrono::steady_clock::now() + kFramePeriod;
      JobRunMain(jobs, 0);
    }
  }

  std::filesystem::path folder_;
  std::chrono::steady_clock::time_point next_frame_ = std::chrono::steady_clock::now();
};

// Two frames chosen by number, into a folder that does not exist yet: each is a PNG of the front
// buffer's size, the frames between are not written, and the last one equals the presenter's last
// texture read back.
TEST_F(SampleFrameDumpMetalTest, ChosenFramesAreWrittenAsThePresentersTexture) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  constexpr uint32_t kWarmFrames = 10;
  constexpr uint32_t kFrames = 20;
  RunFrames(jobs, kWarmFrames);
  ASSERT_TRUE(WaitForGpu());

  const uint64_t base = presenter->guest_output_refresh_count();
  const uint64_t first = base + kFrames / 2, last = base + kFrames;
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(first) + "," + std::to_string(last));
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, kFrames);
  ASSERT_TRUE(WaitForGpu());
  ASSERT_EQ(presenter->guest_output_refresh_count(), last) << "one front buffer a frame";
  ASSERT_TRUE(presenter->FlushFrameDumps(std::chrono::seconds(30))) << "the chosen frames written";

  orvix::ui::RawImage captured;
  ASSERT_TRUE(presenter->CaptureGuestOutput(captured));
  ASSERT_GT(captured.width, 0u);
  size_t written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "frames")) written += entry.is_regular_file();
  EXPECT_EQ(written, 2u) << "only the chosen frames";
  for (const uint64_t frame : {first, last}) {
    const std::optional<RgbaImage> dump = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(frame));
    ASSERT_TRUE(dump) << "frame " << frame;
    EXPECT_EQ(dump->width, captured.width) << "frame " << frame;
    EXPECT_EQ(dump->height, captured.height) << "frame " << frame;
  }
  const std::optional<RgbaImage> dump = ReadPng(folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(last));
  ASSERT_TRUE(dump);
  const RgbaImage read_back{captured.width, captured.height, captured.data};
  const render::test::ImageComparison comparison =
      CompareWithReference(*dump, read_back, {0, 0}, folder_ / "difference.png");
  EXPECT_TRUE(comparison.matches) << comparison.summary;
}

// The sample title's frames against the references kept beside this file, made by the program's own
// path: the start-up, then the job system's frames one period apart with the clock's fixed step,
// dumped by the presenter's frame dump. Frame 60 is past the fade from black (a quarter second held,
// half a second faded); by frame 150 the scripted object has moved on.
//
// The references are renewed with TARN_RENEW_REFERENCES=1 in the environment: the test then writes
// the frames it dumped over the references and passes. That is right only after a change meant to
// alter the picture (the scene, the sample content, the shaders, the presenter), with the new
// frames checked by eye first; a frame that merely differs is a fault to find, not a reference to
// renew. The tolerance allows the software Vulkan device's rounding at edges, not a moved object.
TEST_F(SampleFrameDumpMetalTest, TheSampleTitlesFramesMatchTheirReferences) {
  ASSERT_NE(Start(), 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  auto* presenter = dynamic_cast<orvix::ui::metal::MetalPresenter*>(graphics_->presenter());
  ASSERT_NE(presenter, nullptr);
  constexpr uint64_t kFrames[] = {60, 150};
  const uint64_t base = presenter->guest_output_refresh_count();
  orvix::ui::metal::cvars::dump_frames.set(std::to_string(base + kFrames[0]) + "," + std::to_string(base + kFrames[1]));
  orvix::ui::metal::cvars::dump_frames_dir.set((folder_ / "frames").string());
  RunFrames(jobs, uint32_t(kFrames[1]));
  ASSERT_TRUE(WaitForGpu());
  ASSERT_TRUE(presenter->FlushFrameDumps(std::chrono::seconds(30)));

  const std::filesystem::path references = TARN_SAMPLE_REFERENCES_DIR;
  const char* renew = std::getenv("TARN_RENEW_REFERENCES");
  constexpr render::test::ImageTolerance kTolerance{8, 64};
  for (const uint64_t frame : kFrames) {
    SCOPED_TRACE(frame);
    const std::filesystem::path dumped = folder_ / "frames" / orvix::ui::metal::FrameDumpFileName(base + frame);
    const std::filesystem::path reference = references / ("sample_" + orvix::ui::metal::FrameDumpFileName(frame).string());
    const std::optional<RgbaImage> actual = ReadPng(dumped);
    ASSERT_TRUE(actual) << "the frame was dumped";
    if (renew != nullptr && std::string(renew) == "1") {
      std::filesystem::create_directories(references);
      std::filesystem::copy_file(dumped, reference, std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    const std::optional<RgbaImage> expected = ReadPng(reference);
    ASSERT_TRUE(expected) << reference << " is missing";
    const std::filesystem::path difference =
        std::filesystem::temp_directory_path() / ("sample_difference_" + std::to_string(frame) + ".png");
    const render::test::ImageComparison comparison = CompareWithReference(*actual, *expected, kTolerance, difference);
    EXPECT_TRUE(comparison.matches) << comparison.summary << "; the difference image is " << difference;
  }
}

}  // namespace
}  // namespace tarn::app::test
