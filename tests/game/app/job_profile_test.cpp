// The frame profile over hand-made timelines: periods, the critical thread, the display scale,
// the bars and the flagged-time histories.
#include "game/app/job_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_memory_fixture.h"

namespace tarn::app {
namespace {

// Drives the frame profile with timelines written by hand into one guest JobFrame, so results
// depend on chosen ticks and not on a real clock. A test calls SetFrame first, which empties the
// timelines, then AddEntry, then JobFrameProfile for the whole frame or TimingBlockSummarize for a
// single timeline. The profile state is initialised once per test, so its histories build up over
// successive frames, with the newest at index 0.
class JobProfileTest : public orvix::test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kFrame = 0x40000000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kFrame, 0x10000);
    JobProfileStateInit(F().profile);
  }
  JobFrame& F() { return *memory().At<JobFrame>(kFrame); }
  JobProfileState& P() { return F().profile; }
  // TimingBlockSummarize takes a guest address, not a reference, so the timeline's place is worked
  // out from the frame's base.
  uint32_t Timeline(uint32_t t) {
    return kFrame + uint32_t(offsetof(JobFrame, timelines) + t * sizeof(JobThreadTimeline));
  }
  // Every timeline begins at begin and ends at end, with no entries.
  void SetFrame(int32_t begin, int32_t end) {
    for (JobThreadTimeline& tl : F().timelines) {
      tl.begin_time = begin;
      tl.end_time = end;
      // Old entries stay in memory but no longer count; without this, runs from the previous frame
      // would be profiled again.
      tl.entry_count = 0;
    }
  }
  void AddEntry(uint32_t t, int32_t queued, int32_t start, int32_t end, bool profiled, uint32_t colour = 0xFF00FF00) {
    JobThreadTimeline& tl = F().timelines[t];
    JobTimelineEntry& e = tl.entries[tl.entry_count];
    // Clears the fields not set below, since the slot may hold an entry from an earlier frame.
    e = {};
    e.queued = queued;
    e.start = start;
    e.end = end;
    e.colour = colour;
    e.profiled = profiled ? 1 : 0;
    tl.entry_count = tl.entry_count + 1;
  }
};

TEST_F(JobProfileTest, TheLatestEndIsRoundedUpToWholePeriods) {
  struct Case {
    int32_t end;
    uint32_t periods;
  };
  // A period is 16667 ticks: 40000 / 16667 is about 2.4 and gives 3, while 16668 is one tick over
  // and gives 2. Zero and negative ends still give 1. The largest end leaves no room to add 16666
  // before dividing in 32 signed bits, so it also checks that the rounding does not overflow.
  const Case cases[] = {{40000, 3}, {16667, 1}, {16668, 2}, {1, 1}, {0, 1}, {-5, 1},
                        {std::numeric_limits<int32_t>::min(), 1}, {std::numeric_limits<int32_t>::max(), 128847}};
  for (const Case& c : cases) {
    SetFrame(0, c.end);
    JobFrameProfile(kFrame);
    EXPECT_EQ(P().period_history[0], c.periods) << c.end;
  }
}

TEST_F(JobProfileTest, AFrameThatEndsAtTickZeroStillHasAFiniteScale) {
  SetFrame(0, 0);
  AddEntry(2, 0, 0, 0, false);
  JobFrameProfile(kFrame);
  EXPECT_EQ(P().max_periods, 1u);
  EXPECT_EQ(F().timelines[2].bar_count, 1u);
  // With zero periods the scale would be a division by zero, and this entry's zero offset times
  // infinity would be NaN.
  EXPECT_TRUE(std::isfinite(float(F().timelines[2].bars[0].end)));
}

TEST_F(JobProfileTest, TheLatestThreadIsCriticalAndTheFirstWinsATie) {
  SetFrame(0, 100);
  F().timelines[3].end_time = 20000;
  // Threads 3 and 5 tie at 20000, two periods, and the lower index is expected.
  F().timelines[5].end_time = 20000;
  JobFrameProfile(kFrame);
  EXPECT_EQ(P().critical_thread_history[0], 3u);
  EXPECT_EQ(P().period_history[0], 2u);
  SetFrame(0, 100);
  JobFrameProfile(kFrame);
  EXPECT_EQ(P().critical_thread_history[0], 0u);
  EXPECT_EQ(P().critical_thread_history[1], 3u) << "the history moved down";
  EXPECT_EQ(P().max_periods, 2u) << "the older frame still holds the maximum";
  EXPECT_EQ(P().max_periods_thread, 3u);
}

// After frames of one period each, a three-period frame scales the display to 50,001 ticks.
TEST_F(JobProfileTest, AThreePeriodFrameScalesTheDisplayToItsLength) {
  for (int i = 0; i < 59; ++i) {
    SetFrame(0, 1000);
    JobFrameProfile(kFrame);
  }
  // 40000 ticks round up to 3 periods, or 3 * 16667 = 50001 ticks. The begin of 10 becomes the
  // base that bar offsets are taken from.
  SetFrame(10, 40000);
  // The start lies exactly 50001 ticks after the base, so its bar must land on the full display
  // width.
  AddEntry(1, 10, 10 + 50001, 10 + 50001, false);
  JobFrameProfile(kFrame);
  EXPECT_EQ(P().max_periods, 3u);
  EXPECT_EQ(P().max_periods_thread, 0u);
  EXPECT_FLOAT_EQ(F().timelines[1].bars[0].start, kJobProfileScaleNumerator);
  EXPECT_EQ(F().timelines[1].bars[0].queued, 0.0f) << "queued at the frame's begin";

  // The three-period frame ages out of the 60 entries.
  for (int i = 0; i < 59; ++i) {
    SetFrame(0, 1000);
    JobFrameProfile(kFrame);
  }
  EXPECT_EQ(P().max_periods, 3u);
  SetFrame(0, 1000);
  JobFrameProfile(kFrame);
  EXPECT_EQ(P().max_periods, 1u);
}

TEST_F(JobProfileTest, BarsAreOffsetsFromTheEarliestBeginOfAnyThread) {
  SetFrame(500, 16000);
  // Thread 4 begins first, so 200 is the base for thread 0's bars too, although thread 0 begins at
  // 500. The entry's 300, 400 and 900 become offsets 100, 200 and 700.
  F().timelines[4].begin_time = 200;
  AddEntry(0, 300, 400, 900, false, 0x11223344);
  JobFrameProfile(kFrame);
  const float scale = kJobProfileScaleNumerator / float(kJobTicksPerPeriod);
  const JobDisplayBar& bar = F().timelines[0].bars[0];
  EXPECT_FLOAT_EQ(bar.start, 200 * scale);
  EXPECT_FLOAT_EQ(bar.queued, 100 * scale);
  EXPECT_FLOAT_EQ(bar.end, 700 * scale);
  EXPECT_EQ(bar.colour, 0x11223344u);
}

TEST_F(JobProfileTest, OnlyProfiledEntriesCountAsFlaggedTime) {
  AddEntry(0, 0, 100, 1100, true);
  AddEntry(0, 0, 2000, 9000, false);
  AddEntry(0, 0, 10000, 10500, true);
  // The profiled runs last 1000 and 500 ticks. The 7000 ticks of the other run are left out of the
  // total, yet it still gets a bar.
  EXPECT_FLOAT_EQ(TimingBlockSummarize(Timeline(0), 0, 1.0f), 1500 * kJobFlaggedTimeFactor);
  EXPECT_EQ(F().timelines[0].bar_count, 3u);
}

TEST_F(JobProfileTest, AnEmptyTimelineGivesNoBarsAndTheBaseTotal) {
  // A stale count shows that the summary resets it even when there is nothing to draw.
  F().timelines[0].bar_count = 7;
  EXPECT_EQ(TimingBlockSummarize(Timeline(0), 0, 1.0f), 0.0f);
  EXPECT_EQ(F().timelines[0].bar_count, 0u);
}

TEST_F(JobProfileTest, ATimeBeforeTheBaseGivesANegativeOffset) {
  AddEntry(0, 90, 95, 120, false);
  // With base 100 and scale 2, queued is (90 - 100) * 2 = -20; an unsigned difference would wrap
  // to a huge value instead.
  TimingBlockSummarize(Timeline(0), 100, 2.0f);
  const JobDisplayBar& bar = F().timelines[0].bars[0];
  EXPECT_EQ(bar.queued, -20.0f);
  EXPECT_EQ(bar.start, -10.0f);
  EXPECT_EQ(bar.end, 40.0f);
}

TEST_F(JobProfileTest, TheFlaggedMeanSkipsEmptyFrames) {
  SetFrame(0, 1000);
  AddEntry(0, 0, 0, 2000, true);
  JobFrameProfile(kFrame);
  const float first = 2000 * kJobFlaggedTimeFactor;
  EXPECT_FLOAT_EQ(P().flagged_time_history[0], first);
  EXPECT_FLOAT_EQ(P().flagged_total, first);
  EXPECT_FLOAT_EQ(P().flagged_mean, first) << "one non-empty entry: the mean is that entry";
  EXPECT_FLOAT_EQ(P().flagged_mean_history[0], first);

  SetFrame(0, 1000);  // a frame without profiled runs is empty
  JobFrameProfile(kFrame);
  EXPECT_EQ(P().flagged_time_history[0], kJobProfileBase);
  EXPECT_FLOAT_EQ(P().flagged_mean, first);

  SetFrame(0, 1000);
  AddEntry(3, 0, 0, 4000, true);
  JobFrameProfile(kFrame);
  // The two non-empty frames hold 2000 and 4000 ticks, so the mean is 3000 times the factor;
  // counting the empty frame would give 2000. The second run is on another thread, so flagged time
  // is gathered across threads.
  const float mean = (first + 4000 * kJobFlaggedTimeFactor) / 2;
  EXPECT_FLOAT_EQ(P().flagged_mean, mean);
  // The means so far stand for 2000, 2000 and 3000 ticks, so the extremes are those of the mean's
  // history, not of single frames.
  EXPECT_FLOAT_EQ(P().mean_minimum, first);
  EXPECT_FLOAT_EQ(P().mean_maximum, mean);
  // The display range has to enclose the means; how much margin it adds is left open here.
  EXPECT_LE(P().display_minimum, P().mean_minimum);
  EXPECT_GE(P().display_maximum, P().mean_maximum);
}

}  // namespace
}  // namespace tarn::app
