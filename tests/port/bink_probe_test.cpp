/*
 * Runs BinkProbe on hand-made movie objects in guest memory and compares its log lines word for
 * word. Update and Draw write a snapshot when an object's state is new, while WaitResult, Ready
 * and Realtime only feed counters. Those counters come out in a summary, written by the first
 * Update or Draw that finds the interval over. The clock belongs to the test, so an interval
 * passes only when a test advances it.
 */
#include "bink_probe.h"

#include <gtest/gtest.h>

#include "orvix/cvar.h"
#include "probe_records.h"
#include "tests/port/probe_test_support.h"

namespace tarn {
namespace {

class BinkProbeTest : public test::ProbeTest {
 protected:
  // The expected lines contain these addresses as text, 40000100 for the movie and 40000200 for
  // its handle, so moving one means changing the strings too.
  static constexpr uint32_t kMovie = kArena + 0x100;
  static constexpr uint32_t kHandle = kArena + 0x200;
  static constexpr uint32_t kStack = kArena + 0x1000;

  void SetUp() override {
    ProbeTest::SetUp();
    BinkMovieObject& movie = At<BinkMovieObject>(kMovie);
    // The values differ from field to field, so two fields swapped in the probe would show in the
    // line. The top bit of n60 is set to prove that it prints unsigned, as 2147483657 and not as a
    // negative number.
    movie.bink = kHandle;
    movie.ready = 1;
    movie.state36 = 5;
    movie.state40 = 6;
    movie.b44 = 1;
    movie.b46 = 2;
    movie.b48 = 3;
    movie.n56 = 8;
    movie.n60 = 0x80000009;
    probe::BinkHandle& bink = At<probe::BinkHandle>(kHandle);
    bink.width = 320;
    bink.height = 240;
    bink.frame_count = 100;
    bink.frame = 7;
  }

  // The opening bracket keeps the summaries out, which continue with "last" after the address.
  std::vector<std::string> Snapshots() { return log.Lines("TARN bink 40000100 ("); }
};

TEST_F(BinkProbeTest, LogsEachDistinctStateOnce) {
  BinkProbe probe(clock);
  probe.Update(kMovie);
  ASSERT_EQ(Snapshots(), std::vector<std::string>{
                             "TARN bink 40000100 (update): bink 40000200 320x240 frame 7/100 ready 1 state36 5 state40 "
                             "6 b44 1 b46 2 b48 3 n56 8 n60 2147483657"});
  probe.Update(kMovie);
  At<probe::BinkHandle>(kHandle).frame = 8;  // the frame number alone is no new state
  // Neither the frame number nor the kind of call makes a state new, so this draw adds no line.
  // Once ready changes, the new line shows the frame of that moment, 8.
  probe.Draw(kMovie);
  EXPECT_EQ(Snapshots().size(), 1u);
  At<BinkMovieObject>(kMovie).ready = 0;
  probe.Draw(kMovie);
  ASSERT_EQ(Snapshots().size(), 2u);
  EXPECT_EQ(Snapshots()[1],
            "TARN bink 40000100 (draw): bink 40000200 320x240 frame 8/100 ready 0 state36 5 state40 6 b44 1 b46 2 b48 "
            "3 n56 8 n60 2147483657");
}

// Only the handle's own fields fall back to zero; those of the movie object are still read. The
// second line appears because the handle's address is part of the state.
TEST_F(BinkProbeTest, MissingOrUnreadableHandleReadsAsZeros) {
  BinkProbe probe(clock);
  At<BinkMovieObject>(kMovie).bink = 0;
  probe.Update(kMovie);
  At<BinkMovieObject>(kMovie).bink = kUnmapped;
  probe.Update(kMovie);
  const std::vector<std::string> expected = {
      "TARN bink 40000100 (update): bink 00000000 0x0 frame 0/0 ready 1 state36 5 state40 6 b44 1 b46 2 b48 3 n56 8 "
      "n60 2147483657",
      "TARN bink 40000100 (update): bink 40010000 0x0 frame 0/0 ready 1 state36 5 state40 6 b44 1 b46 2 b48 3 n56 8 "
      "n60 2147483657",
  };
  EXPECT_EQ(Snapshots(), expected);
}

TEST_F(BinkProbeTest, ObjectsOutsideTheProbedRangeOrUnreadableAreAllZeros) {
  CommitOrFail(0xC0000000, 0x1000);
  At<BinkMovieObject>(0xC0000100) = At<BinkMovieObject>(kMovie);  // readable, but in an upper view
  // 40010000 - 40 is 4000FFD8. The values stored at 12, 24 and 36 lie in the readable part, so a
  // probe that took what it could read would print them instead of zeros.
  const uint32_t straddling = kUnmapped - 40;  // the 72 bytes run into the next page
  Store32(straddling + 12, kHandle);
  At<uint8_t>(straddling + 24) = 1;
  Store32(straddling + 36, 5);
  BinkProbe probe(clock);
  probe.Update(0xC0000100);
  probe.Draw(straddling);
  const std::vector<std::string> expected = {
      "TARN bink C0000100 (update): bink 00000000 0x0 frame 0/0 ready 0 state36 0 state40 0 b44 0 b46 0 b48 0 n56 0 "
      "n60 0",
      "TARN bink 4000FFD8 (draw): bink 00000000 0x0 frame 0/0 ready 0 state36 0 state40 0 b44 0 b46 0 b48 0 n56 0 "
      "n60 0",
  };
  EXPECT_EQ(log.Lines("TARN bink"), expected);
}

TEST_F(BinkProbeTest, SummarisesTwoSecondsOfCounts) {
  BinkProbe probe(clock);
  BinkRealtime& realtime = At<BinkRealtime>(kStack + kBinkRealtimeStackOffset);
  realtime.read_buffer_44 = 44;
  realtime.read_buffer_48 = 48;

  probe.Update(kMovie);
  // A wait result carries no object and is counted for the movie updated last, which is why Update
  // comes first. Three of the five are 0 and two are above it, giving "0:3 1+:2".
  for (uint32_t result : {0u, 0u, 1u, 0u, 2u}) probe.WaitResult(result);
  probe.Ready(kMovie);
  probe.Ready(kMovie);
  probe.Realtime(kStack, kMovie);
  probe.Draw(kMovie);
  At<BinkMovieObject>(kMovie).ready = 0;
  probe.Draw(kMovie);
  // One nanosecond short of the interval, so this update is counted but writes no summary. The
  // next one completes the interval and is itself included, which makes three updates.
  clock.now += kBinkSummaryIntervalNs - 1;
  probe.Update(kMovie);
  EXPECT_TRUE(log.Lines("TARN bink 40000100 last").empty());
  clock.now += 1;
  probe.Update(kMovie);
  const std::vector<std::string> expected = {
      "TARN bink 40000100 last 2 s: 3 updates, 2 draws (1 with a frame), BinkWait 0:3 1+:2, ready set 2, frame 7, "
      "read buffer 48/44"};
  EXPECT_EQ(log.Lines("TARN bink 40000100 last"), expected);

  // The counters restart; the frame number and the read-buffer pair stay.
  At<probe::BinkHandle>(kHandle).frame = 9;
  clock.now += kBinkSummaryIntervalNs;
  probe.Draw(kMovie);
  EXPECT_EQ(log.Lines("TARN bink 40000100 last").back(),
            "TARN bink 40000100 last 2 s: 0 updates, 1 draws (0 with a frame), BinkWait 0:0 1+:0, ready set 0, frame "
            "7, read buffer 48/44");
}

TEST_F(BinkProbeTest, ObjectsWithoutUpdatesOrDrawsAreLeftOutOfTheSummary) {
  BinkProbe probe(clock);
  probe.WaitResult(0);  // no update yet: counted for no object
  probe.Ready(kMovie);
  probe.Realtime(kStack, kMovie);
  clock.now += kBinkSummaryIntervalNs;
  // The drawn object differs from the one that got the other calls. The draw logs its snapshot and
  // then sets off the summary, so exactly two lines are expected.
  probe.Draw(kArena + 0x800);
  const std::vector<std::string> summaries = log.Lines("TARN bink");
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_TRUE(summaries[0].starts_with("TARN bink 40000800 (draw)"));
  EXPECT_TRUE(summaries[1].starts_with("TARN bink 40000800 last 2 s: 0 updates, 1 draws"));
}

// The hooks check the setting on each call, so turning it on takes effect at the next draw. It is
// a process-wide setting and has to be off again for the tests that follow.
TEST_F(BinkProbeTest, HooksAreSilentWhileTheSettingIsOff) {
  orvix::ppc::Register object{};
  object.u32 = kMovie;
  TarnBinkUpdate(object);
  TarnBinkDraw(object);
  EXPECT_TRUE(log.Lines("TARN bink").empty());
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_bink", "yes"));
  TarnBinkDraw(object);
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_bink", "false"));
  EXPECT_EQ(log.Lines("TARN bink 40000100 (draw)").size(), 1u);
}

}  // namespace
}  // namespace tarn
