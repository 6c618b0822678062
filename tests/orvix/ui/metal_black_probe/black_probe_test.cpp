// The paint's black-output probe, with QDXN_METAL_BLACK_PROBE set for the whole program: its nine
// points, which texture it samples, and which paints it reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orvix/metal/command_record.h"
#include "tests/orvix/ui/metal/presenter_fixture.h"

namespace orvix::ui::metal::test {
namespace {

using orvix::metal::CommandBufferRecord;
using orvix::metal::CommandRecorder;
namespace call = orvix::metal::call;

// Before main: the probe reads the variable at the first paint.
[[maybe_unused]] const bool kProbeVariableSet = [] { return setenv("QDXN_METAL_BLACK_PROBE", "", 1) == 0; }();

// One parsed line of the probe's log output. draw and guest_black stay as the words "true" or
// "false" as logged, so a misspelt value fails a comparison instead of being read as false.
struct ProbeLine {
  uint64_t frame;
  uint32_t mailbox;
  std::string draw;
  std::string guest_black;
  uint32_t gpu_status;
};

class BlackProbeTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    presenter_ = NewPresenter();
    view_ = std::make_unique<TestViewSurface>(16, 8);
    presenter_->SetSurfaceFromUIThread(view_.get(), 16, 8);
    ASSERT_TRUE(presenter_->is_surface_connected());
  }
  // Members are destroyed in reverse order, view_ before presenter_, so the presenter is detached
  // while the view it was handed by raw pointer still exists.
  void TearDown() override {
    presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
    cvars::metal_presenter_use_metalfx.set(false);
    PresenterTest::TearDown();
  }

  // A texel holds red in its low byte: 0xFF000400 is red 0, green 4, blue 0, alpha 255. The ASSERT
  // returns from this helper alone, so a test goes on after a failed refresh, already marked as
  // failed.
  void Refresh(uint32_t texel, uint32_t width = 8, uint32_t height = 4) {
    front_ =
        TextureWith(MTL::PixelFormatRGBA8Unorm, width, height, std::vector<uint32_t>(size_t{width} * height, texel));
    ASSERT_TRUE(RefreshFrom(*presenter_, front_.get(), width, height));
  }
  // Paints and returns the paint's command buffer record, its handlers done.
  CommandBufferRecord Paint() {
    // The recorder has to exist before the paint for the paint's command buffer to be among those
    // it takes.
    CommandRecorder recorder;
    EXPECT_TRUE(presenter_->PaintFromUIThread());
    FinishQueue();
    for (CommandBufferRecord& record : recorder.Take()) {
      // Among the recorded command buffers the paint's own is recognised by its present step, not
      // by its position.
      for (const auto& s : record.steps) {
        if (std::holds_alternative<orvix::metal::step::PresentDrawable>(s)) return record;
      }
    }
    ADD_FAILURE() << "nothing was presented";
    return {};
  }
  std::vector<ProbeLine> ProbeLines() const {
    std::vector<ProbeLine> found;
    for (const std::string& line : log_.lines()) {
      const size_t at = line.find("MetalBlackProbe ");
      if (at == std::string::npos) continue;
      ProbeLine probe{};
      // Five characters hold the longer word, "false", and the sixth the terminator; %5s below
      // stops at that limit.
      char draw[6] = {}, black[6] = {};
      unsigned long long frame = 0;
      EXPECT_EQ(
          std::sscanf(line.c_str() + at, "MetalBlackProbe frame=%llu mailbox=%u draw=%5s guest_black=%5s gpu_status=%u",
                      &frame, &probe.mailbox, draw, black, &probe.gpu_status),
          5)
          << line;
      // %llu needs an unsigned long long, which need not be the same type as uint64_t, so the
      // number passes through a local.
      probe.frame = frame;
      probe.draw = draw;
      probe.guest_black = black;
      found.push_back(probe);
    }
    return found;
  }
  uint32_t Slot() const { return uint32_t(presenter_->last_refreshed_mailbox()); }

  std::unique_ptr<PresenterUnderTest> presenter_;
  std::unique_ptr<TestViewSurface> view_;
  Ref<MTL::Texture> front_;
};

TEST_F(BlackProbeTest, EveryPaintOfABlackGuestOutputIsReported) {
  Refresh(0xFF020102);  // each channel at most 2 of 255: still black
  for (int i = 0; i < 3; ++i) Paint();
  const std::vector<ProbeLine> lines = ProbeLines();
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].mailbox, Slot());
    EXPECT_EQ(lines[i].draw, "true");
    EXPECT_EQ(lines[i].guest_black, "true");
    EXPECT_EQ(lines[i].gpu_status, uint32_t(MTL::CommandBufferStatusCompleted));
    // Just the step between neighbours is checked, as the number of the first paint is left open.
    if (i) {
      EXPECT_EQ(lines[i].frame, lines[i - 1].frame + 1) << "paints are numbered";
    }
  }
}

TEST_F(BlackProbeTest, APictureIsReportedOnlyEvery120thPaint) {
  Refresh(0xFF000400);                    // green at 4 of 255 in ten bits stays above the black level
  for (int i = 0; i < 240; ++i) Paint();  // any 240 paints in a row hold two multiples of 120
  const std::vector<ProbeLine> lines = ProbeLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const ProbeLine& line : lines) {
    EXPECT_EQ(line.frame % 120, 0u);
    EXPECT_EQ(line.guest_black, "false");
    EXPECT_EQ(line.draw, "true");
  }
  // Whatever number the first paint has, the two reports are one period apart: paints 5 to 244
  // would report 120 and 240.
  EXPECT_EQ(lines[1].frame, lines[0].frame + 120);
}

TEST_F(BlackProbeTest, APaintThatDrewNoGuestOutputIsReported) {
  Paint();
  std::vector<ProbeLine> lines = ProbeLines();
  ASSERT_EQ(lines.size(), 1u);
  // All 32 bits set stands for no slot, as nothing has been refreshed yet.
  EXPECT_EQ(lines[0].mailbox, 4294967295u);
  EXPECT_EQ(lines[0].draw, "false");
  EXPECT_EQ(lines[0].guest_black, "false") << "nothing to judge";
  // This second paint logs a line too, which is why three lines are expected after the next one.
  EXPECT_EQ(Paint().Encoders().size(), 1u) << "no texture: no samples";

  // A slot without a paint step (no screen size) is sampled, though not drawn.
  ASSERT_TRUE(presenter_->RefreshGuestOutput(8, 4, 0, 0, [](Presenter::GuestOutputRefreshContext&) { return true; }));
  const CommandBufferRecord record = Paint();
  lines = ProbeLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].mailbox, Slot());
  EXPECT_EQ(lines[2].draw, "false");
  EXPECT_EQ(lines[2].guest_black, "true") << "a fresh texture is black";
  ASSERT_EQ(record.Encoders().size(), 2u);
  EXPECT_EQ(record.Encoders()[1]->kind, orvix::metal::EncoderKind::kBlit);
}

TEST_F(BlackProbeTest, NinePointsOfTheSlotsOwnTextureAfterTheRenderPass) {
  cvars::metal_presenter_use_metalfx.set(true);  // scaled twice: the paint draws the scaler's output
  Refresh(0xFF808080, 1280, 720);
  // The old view is detached before the assignment destroys it. The new one keeps the picture's
  // shape: 1280 / 720 equals 32 / 18.
  presenter_->SetSurfaceFromUIThread(nullptr, 0, 0);
  view_ = std::make_unique<TestViewSurface>(32, 18);
  presenter_->SetSurfaceFromUIThread(view_.get(), 32, 18);
  cvars::metal_presenter_metalfx_scale_x.set(2);
  cvars::metal_presenter_metalfx_scale_y.set(2);
  const CommandBufferRecord record = Paint();
  // TearDown restores only the MetalFX switch, so the scales are put back here, before an
  // assertion can leave the test.
  cvars::metal_presenter_metalfx_scale_x.set(0);
  cvars::metal_presenter_metalfx_scale_y.set(0);
  bool scaled = false;
  for (const auto& s : record.steps) scaled = scaled || std::holds_alternative<orvix::metal::step::SpatialScale>(s);
  EXPECT_TRUE(scaled);
  const std::vector<const orvix::metal::EncoderRecord*> encoders = record.Encoders();
  ASSERT_EQ(encoders.size(), 2u);
  EXPECT_EQ(encoders[0]->kind, orvix::metal::EncoderKind::kRender);
  ASSERT_EQ(encoders[1]->kind, orvix::metal::EncoderKind::kBlit);
  const auto copies = encoders[1]->CallsOf<call::CopyTextureToBuffer>();
  ASSERT_EQ(copies.size(), 9u);
  // The points lie one texel below each quarter of the size: 1280 / 4 = 320 gives 319, and 720 * 3
  // / 4 = 540 gives 539.
  const uint32_t xs[] = {319, 639, 959};
  const uint32_t ys[] = {179, 359, 539};
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(copies[k]->source.get(), presenter_->guest_output_texture(Slot())) << "not the scaled result";
    // Columns run fastest: k = 5 is the third column of the second row, (959, 359).
    EXPECT_EQ(copies[k]->source_origin.x, xs[k % 3]) << k;
    EXPECT_EQ(copies[k]->source_origin.y, ys[k / 3]) << k;
    // Each sample has a 256-byte slot of its own, so nine need 9 * 256 = 2304 bytes.
    EXPECT_EQ(copies[k]->destination_offset, 256 * k);
    EXPECT_EQ(copies[k]->destination->length(), 2304u);
  }
}

}  // namespace
}  // namespace orvix::ui::metal::test
