// The frame-metrics log: two-second windows of guest frames, new presents and host presents, driven
// here by a simulated clock; only its line reaches the log, and only while the setting is on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

// Defined elsewhere in the program; a text setting here, so that texts other than "true" can be given.
cvar::Flag<std::string> qdxn_frame_metrics("qdxn_frame_metrics", "false", "Test", "Frame-metrics log",
                                           cvar::kLifecycleLive);

constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t kHostFrame = (kSecond + 59) / 60;  // the window presents at 60 per second

struct PerfLine {
  double guest_fps, new_presents_fps, host_fps, guest_peak_ms;
  uint32_t width, height;
  char metalfx[6], fxaa[6];
};

class FrameMetricsTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
    qdxn_frame_metrics.set("true");
  }
  void TearDown() override {
    qdxn_frame_metrics.set("false");
    PresenterTest::TearDown();
  }

  // A new guest frame; the picture does not matter here.
  void GuestFrame() {
    ASSERT_TRUE(presenter_->RefreshGuestOutput(8, 4, 8, 4, [](Presenter::GuestOutputRefreshContext&) { return true; }));
  }
  uint64_t NewestFrame() const {
    return presenter_->guest_output_frame_id(uint32_t(presenter_->last_refreshed_mailbox()));
  }
  // One host present at `now` of the newest guest frame.
  void Present(uint64_t now, bool drew = true) {
    presenter_->UpdateFrameMetrics(now, drew, NewestFrame(), 1280, 720, {});
  }

  std::vector<PerfLine> PerfLines() const {
    std::vector<PerfLine> found;
    for (const std::string& line : log_.lines()) {
      const size_t at = line.find("[QDXN PERF] ");
      if (at == std::string::npos) continue;
      PerfLine perf{};
      EXPECT_EQ(std::sscanf(line.c_str() + at,
                            "[QDXN PERF] guest_fps=%lf new_presents_fps=%lf host_fps=%lf guest_peak_ms=%lf "
                            "output=%ux%u metalfx=%5s fxaa=%5s",
                            &perf.guest_fps, &perf.new_presents_fps, &perf.host_fps, &perf.guest_peak_ms, &perf.width,
                            &perf.height, perf.metalfx, perf.fxaa),
                8)
          << line;
      found.push_back(perf);
    }
    return found;
  }

  std::unique_ptr<PresenterUnderTest> presenter_;
};

TEST_F(FrameMetricsTest, AGuestAtThirtyInAWindowAtSixtyIsReportedEveryTwoSeconds) {
  constexpr uint64_t kStart = 1000 * kSecond;
  GuestFrame();
  for (uint64_t k = 0; k <= 240; ++k) {
    if (k % 2 == 0 && k > 0) GuestFrame();
    Present(kStart + k * kHostFrame);
    // The first line comes with the first present two seconds into the window.
    EXPECT_EQ(PerfLines().size(), k < 120 ? 0u : k < 240 ? 1u : 2u) << k;
  }
  const std::vector<PerfLine> lines = PerfLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const PerfLine& line : lines) {
    EXPECT_NEAR(line.guest_fps, 30, 0.6);
    EXPECT_NEAR(line.new_presents_fps, 30, 0.6);
    EXPECT_NEAR(line.host_fps, 60, 0.6);
    EXPECT_GE(line.guest_peak_ms, 0);
    EXPECT_EQ(line.width, 1280u);
    EXPECT_EQ(line.height, 720u);
    EXPECT_STREQ(line.metalfx, "false");
    EXPECT_STREQ(line.fxaa, "false");
  }
  // The second window starts where the first line was written: 120 presents and 60 frames in 2 s.
  EXPECT_DOUBLE_EQ(lines[1].host_fps, 60.0);
  EXPECT_DOUBLE_EQ(lines[1].guest_fps, 30.0);
}

TEST_F(FrameMetricsTest, RepaintsAndPaintsWithoutAGuestOutputAreNoNewPresents) {
  constexpr uint64_t kStart = 50 * kSecond;
  GuestFrame();
  for (uint64_t k = 0; k <= 120; ++k) Present(kStart + k * kHostFrame, /*drew=*/k % 3 != 0);
  const std::vector<PerfLine> lines = PerfLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0].guest_fps, 0.0);
  EXPECT_NEAR(lines[0].new_presents_fps, 0.5, 1e-6) << "the one frame, counted once";
  EXPECT_NEAR(lines[0].host_fps, 60.5, 1e-6);
}

TEST_F(FrameMetricsTest, TurningTheMetricsOffAndOnStartsAFreshWindow) {
  constexpr uint64_t kStart = 100 * kSecond;
  GuestFrame();
  for (uint64_t k = 0; k < 90; ++k) Present(kStart + k * kHostFrame);
  qdxn_frame_metrics.set("1");  // only the text true is on
  Present(kStart + 90 * kHostFrame);
  qdxn_frame_metrics.set("true");
  for (uint64_t k = 91; k < 91 + 120; ++k) Present(kStart + k * kHostFrame);
  EXPECT_TRUE(PerfLines().empty()) << "the window began again at the present after the pause";
  Present(kStart + (91 + 120) * kHostFrame);
  EXPECT_EQ(PerfLines().size(), 1u);
}

TEST_F(FrameMetricsTest, AWindowEndsAlsoWhenItsLineIsNotWritten) {
  constexpr uint64_t kStart = 200 * kSecond;
  GuestFrame();
  spdlog::logger* logger = GetLoggerRaw(log::core());
  ASSERT_NE(logger, nullptr);
  logger->set_level(spdlog::level::warn);
  for (uint64_t k = 0; k <= 120; ++k) Present(kStart + k * kHostFrame);
  logger->set_level(spdlog::level::debug);
  Present(kStart + 121 * kHostFrame);
  EXPECT_TRUE(PerfLines().empty()) << "a new window began with the unwritten line";
  for (uint64_t k = 122; k <= 240; ++k) Present(kStart + k * kHostFrame);
  EXPECT_EQ(PerfLines().size(), 1u);
}

TEST_F(FrameMetricsTest, EveryPaintCountsAsAHostPresent) {
  Ref<MTL::Texture> front = TextureWith(MTL::PixelFormatRGBA8Unorm, 8, 4, std::vector<uint32_t>(32, 0xFF404040));
  ASSERT_TRUE(RefreshFrom(*presenter_, front.get(), 8, 4));
  TestViewSurface view(8, 4);
  presenter_->SetSurfaceFromUIThread(&view, 8, 4);
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  ASSERT_TRUE(presenter_->PaintFromUIThread());
  FinishQueue();
  presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  Present(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + 6 * kSecond);
  const std::vector<PerfLine> lines = PerfLines();
  ASSERT_EQ(lines.size(), 1u);
  // Rates are written to one decimal.
  EXPECT_NEAR(lines[0].host_fps, 3.0 / 6.0, 0.06) << "two paints and this present in about six seconds";
  EXPECT_NEAR(lines[0].new_presents_fps, 1.0 / 6.0, 0.06) << "the one guest frame";
}

}  // namespace
}  // namespace orvix::ui::metal::test
