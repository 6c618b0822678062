/*
 * Drives the frame limiter, summary, recorder, present override, ring wait and animation gate with
 * a fake clock and plain register values, so nearly all expected times are exact. Most tests build
 * their own object, step the clock by hand and read back deadlines, sleeps, file text or log
 * lines. Settings live in one process-wide registry, and the tests that change a numeric or
 * boolean setting set it back at the end. The tests of the Tarn hooks also go through process-wide
 * objects, so there the order of setting a flag and calling the hook matters.
 */
#include "frame_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "tests/port/probe_test_support.h"

namespace tarn {
namespace {

using test::FakeClock;
using test::LogCapture;
using test::ReadFile;
using test::TempDir;

// --- Settings ---

TEST(TarnSettings, RegisteredInCategoryTarnAsLiveSettings) {
  struct Case {
    const char* name;
    orvix::cvar::FlagType type;
    const char* default_text;
  };
  using orvix::cvar::FlagType;
  // The table lists registered default texts and not current values, because other tests change
  // some of these settings in the same process.
  const Case cases[] = {
      {"tarn_frame_log", FlagType::kString, ""},
      {"tarn_max_fps", FlagType::kInt32, "60"},
      {"tarn_timer_resolution_us", FlagType::kInt32, "500"},
      {"tarn_ring_wait_sleep_us", FlagType::kInt32, "200"},
      {"tarn_present_interval", FlagType::kInt32, "-1"},
      {"tarn_anim_tick_60", FlagType::kBool, "true"},
      {"tarn_debug_bink", FlagType::kBool, "false"},
      {"tarn_debug_rtt", FlagType::kBool, "false"},
      {"tarn_debug_blend", FlagType::kBool, "false"},
      {"tarn_debug_skip_draws", FlagType::kString, ""},
      {"tarn_debug_resolve", FlagType::kBool, "false"},
      {"tarn_dump_physical", FlagType::kString, ""},
      {"tarn_dump_after", FlagType::kInt32, "60"},
      {"tarn_debug_zero_physical", FlagType::kString, ""},
      {"tarn_debug_map", FlagType::kBool, "false"},
      {"tarn_debug_shader_compile", FlagType::kBool, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo(c.name);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->category, "TARN");
    EXPECT_EQ(info->type, c.type);
    EXPECT_EQ(info->default_text, c.default_text);
    EXPECT_EQ(info->lifecycle, 0u);
    EXPECT_FALSE(info->help.empty());
  }
}

TEST(TarnSettings, IntegersTakeTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    bool accepted;
    int32_t value;
  };
  // An optional minus and then digits are read, and the rest is ignored. A plus sign, a leading
  // space or a missing digit rejects the text. The range check is on the value and not on the
  // digit count: 21 digits that come to 30 pass, while 2147483648, one above the largest int32,
  // fails.
  const Case cases[] = {
      {"60", true, 60},
      {"-1", true, -1},
      {"144fps", true, 144},
      {"0x3C", true, 0},  // decimal only: the digits stop at the x
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {"000000000000000000030", true, 30},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"fps", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A rejected text must leave the output alone. No accepted case yields 12345, so a stray write
    // would show.
    int32_t value = 12345;
    EXPECT_EQ(ParseLeadingInt32(c.text, &value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : 12345);
  }
}

TEST(TarnSettings, RejectedIntegerKeepsTheValue) {
  // The setting keeps the parsed number and not the text it was given, so "150us" reads back as
  // "150".
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_ring_wait_sleep_us", "150us"));
  EXPECT_EQ(orvix::cvar::GetFlagByName("tarn_ring_wait_sleep_us"), "150");
  EXPECT_FALSE(orvix::cvar::SetFlagByName("tarn_ring_wait_sleep_us", "soon"));
  EXPECT_EQ(orvix::cvar::GetFlagByName("tarn_ring_wait_sleep_us"), "150");
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_ring_wait_sleep_us", "200"));
}

// --- Frame-rate cap ---

TEST(FrameLimiter, NoCapBelowOne) {
  FakeClock clock;
  FrameLimiter limiter(clock);
  // A cap below one returns before the clock is read and sets no deadline, so uncapped frames cost
  // no clock call.
  for (int32_t fps : {0, -5}) limiter.Pace(fps);
  EXPECT_EQ(clock.reads, 0u);
  EXPECT_EQ(limiter.deadline_ns(), 0u);
}

TEST(FrameLimiter, SixtyFramesWithOneMillisecondOfWork) {
  FakeClock clock;
  clock.yield_step = 7'000;  // each yield lets 7 us pass
  FrameLimiter limiter(clock);
  constexpr uint64_t kPeriod = 16'666'666;  // 1e9 / 60 by integer division
  // With no deadline yet, the first call only anchors the cadence: it sets the deadline one period
  // after the present time and does not wait.
  limiter.Pace(60);
  uint64_t deadline = limiter.deadline_ns();
  EXPECT_EQ(deadline, 1'000'000'000 + kPeriod);
  for (int frame = 0; frame < 5; ++frame) {
    clock.now += 1'000'000;  // the frame's work
    // In the first round 15,666,666 ns remain. Division gives 15,666 whole microseconds, less 500,
    // so the sleep is 15,166 us and the yields cover the last half millisecond.
    const uint64_t remaining = deadline - clock.now;
    clock.sleeps.clear();
    limiter.Pace(60);
    // Sleeps until 0.5 ms before the deadline, then yields until a reading reaches it.
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], remaining / 1000 - 500);
    EXPECT_GE(clock.now, deadline);
    EXPECT_LT(clock.now - deadline, clock.yield_step);
    // The next deadline is counted from the old one and not from the time of waking, so the
    // overshoot of the yields doesn't add up from frame to frame.
    EXPECT_EQ(limiter.deadline_ns(), deadline + kPeriod);
    deadline = limiter.deadline_ns();
  }
  // All but about 1 ms of each frame was spent waiting.
  const uint64_t waited = limiter.TakeWaitNs();
  // An overshoot shortens the following frame's wait by the same amount, so in the sum of five
  // waits only the last overshoot remains. That is why the total lies just above five times the
  // period less the work.
  EXPECT_GT(waited, 5 * (kPeriod - 1'000'000));
  EXPECT_LT(waited, 5 * (kPeriod - 1'000'000 + clock.yield_step));
  // Taking the total also resets it, so each wait is reported once.
  EXPECT_EQ(limiter.TakeWaitNs(), 0u);
}

TEST(FrameLimiter, SleepsOnlyWhenMoreThanHalfAMillisecondRemains) {
  struct Case {
    uint64_t before_deadline_ns;
    std::vector<uint64_t> sleeps;
  };
  // The remaining time is cut to whole microseconds before 500 is taken off: 501,000 ns leaves a
  // sleep of 1 us, while 500,999 ns is cut to 500 and leaves none. Without a sleep the wait is
  // made of yields alone.
  const Case cases[] = {
      {400'000, {}},
      {501'000, {1}},
      {500'999, {}},
      {600'000, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before_deadline_ns);
    FakeClock clock;
    clock.yield_step = 1'000;
    FrameLimiter limiter(clock);
    limiter.Pace(100);
    const uint64_t deadline = limiter.deadline_ns();
    clock.now = deadline - c.before_deadline_ns;
    limiter.Pace(100);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_GT(clock.yields, 0u);
    EXPECT_GE(clock.now, deadline);
  }
}

TEST(FrameLimiter, LateFrameKeepsTheCadenceWithinOnePeriod) {
  FakeClock clock;
  FrameLimiter limiter(clock);
  constexpr uint64_t kPeriod = 10'000'000;
  limiter.Pace(100);
  const uint64_t deadline = limiter.deadline_ns();
  // The next deadline is then only 1 ns ahead, so the following frame can catch up and the average
  // rate holds.
  clock.now = deadline + kPeriod - 1;  // late, but by less than a period
  limiter.Pace(100);
  EXPECT_EQ(limiter.deadline_ns(), deadline + kPeriod);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(clock.yields, 0u);

  // One period added to the old deadline would now give the present time, which is no longer
  // ahead. Counting from the present drops the lost time instead of letting a burst of unpaced
  // frames make up for it.
  clock.now = limiter.deadline_ns() + kPeriod;  // a whole period late: re-anchored
  limiter.Pace(100);
  EXPECT_EQ(limiter.deadline_ns(), clock.now + kPeriod);
  EXPECT_EQ(limiter.TakeWaitNs(), 0u);
}

TEST(FrameLimiter, UncappedFramesKeepTheOldDeadlineUntilTheCapReturns) {
  FakeClock clock;
  FrameLimiter limiter(clock);
  limiter.Pace(50);
  const uint64_t deadline = limiter.deadline_ns();
  // Five seconds is far more than the 20 ms period of 50 fps, so the deadline that Pace(0) left
  // standing falls under the rule for frames at least a period late.
  clock.now += 5'000'000'000;
  limiter.Pace(0);
  EXPECT_EQ(limiter.deadline_ns(), deadline);
  limiter.Pace(50);  // the old deadline lies far in the past: re-anchored at once, no wait
  EXPECT_EQ(limiter.deadline_ns(), clock.now + 20'000'000);
  EXPECT_TRUE(clock.sleeps.empty());
}

// --- Frame summary ---

TEST(FrameSummary, OneFrameTimeDerivesEverything) {
  // With a single entry, the median and the 99th percentile both pick index 0. A 20 ms frame lies
  // in neither vblank band, hence the two 0% shares in the text.
  std::vector<uint32_t> times = {20'000};
  const FrameSummary s = SummariseFrameTimes(times);
  EXPECT_EQ(s.frames, 1u);
  EXPECT_DOUBLE_EQ(s.average_fps, 50.0);
  EXPECT_DOUBLE_EQ(s.median_ms, 20.0);
  EXPECT_DOUBLE_EQ(s.median_fps, 50.0);
  EXPECT_DOUBLE_EQ(s.low_1_percent_fps, 50.0);
  EXPECT_EQ(FormatFrameSummary(s),
            "TARN frames: 50.0 fps average over 1 frames, median 20.00 ms (50.0 fps), 1% low 50.0 fps; at 60 Hz "
            "vblank 0%, at 30 Hz 0%");
}

TEST(FrameSummary, VblankSharesIncludeTheirLowerBoundOnly) {
  // The bands are 15,500 up to but not including 17,500 us for 60 Hz, and 31,500 up to but not
  // including 35,500 us for 30 Hz. Each takes two of these eight times, which is 25%.
  std::vector<uint32_t> times = {15'499, 15'500, 17'499, 17'500, 31'499, 31'500, 35'499, 35'500};
  const FrameSummary s = SummariseFrameTimes(times);
  EXPECT_DOUBLE_EQ(s.share_60hz, 25.0);
  EXPECT_DOUBLE_EQ(s.share_30hz, 25.0);
}

TEST(FrameSummary, MedianIsTheUpperMiddleAndLowIsThe99thPercentile) {
  std::vector<uint32_t> times;
  for (uint32_t i = 1; i <= 200; ++i) times.push_back(i * 1000);  // given out of order below
  // Descending input shows that the summary does its own ordering before it picks by index.
  std::reverse(times.begin(), times.end());
  const FrameSummary s = SummariseFrameTimes(times);
  EXPECT_DOUBLE_EQ(s.median_ms, 101.0);  // s[100]
  EXPECT_DOUBLE_EQ(s.low_1_percent_fps, 1000.0 / 199.0);  // s[198]
  // The average is frames over total time, not a mean of the single rates: 1 to 200 ms add up to
  // 20.1 s, so it is about 9.95 fps.
  EXPECT_DOUBLE_EQ(s.average_fps, 200.0 / (20'100'000 / 1e6));
}

// --- Frame record ---

TEST(FrameRecorder, HeaderAtTheFirstMarkThenOneRowPerMark) {
  TempDir dir;
  const auto path = dir.path() / "frames.csv";
  FakeClock clock;
  {
    // The inner scope ends the recorder's life before the file is read again, so rows that no
    // Flush has written yet must reach the file through its destructor.
    FrameRecorder recorder(clock, [&] { return path.string(); });
    // The first mark has no earlier one to measure from, so it yields the header and no row.
    recorder.Mark();
    recorder.Flush();
    EXPECT_EQ(ReadFile(path), "frame_time_us\n");
    clock.now += 16'667'999;
    recorder.Mark();
    clock.now += 30'000'000'000;  // a 30 s gap is capped
    recorder.Mark();
    clock.now += 999;
    recorder.Mark();
  }
  // Times are cut to whole microseconds and not rounded: 16,667,999 ns gives 16667 and 999 ns
  // gives 0. The 30 s gap is held at 10,000,000 us.
  EXPECT_EQ(ReadFile(path), "frame_time_us\n16667\n10000000\n0\n");
}

TEST(FrameRecorder, FlushesEvery120Rows) {
  TempDir dir;
  const auto path = dir.path() / "frames.csv";
  FakeClock clock;
  FrameRecorder recorder(clock, [&] { return path.string(); });
  std::string expected = "frame_time_us\n";
  recorder.Mark();
  for (int row = 1; row <= 121; ++row) {
    clock.now += 8'333'000;
    recorder.Mark();
    // Row 121 is left out of the expected text because the automatic flush comes at row 120. The
    // later row waits in the buffer for the explicit Flush.
    if (row <= 120) expected += "8333\n";
    if (row == 119) {
      // Even the header is still in the buffer at this point, since nothing has been flushed.
      EXPECT_EQ(ReadFile(path), "") << "flushed early";
    }
  }
  EXPECT_EQ(ReadFile(path), expected);
  recorder.Flush();
  EXPECT_EQ(ReadFile(path), expected + "8333\n");
}

TEST(FrameRecorder, NoLogWithoutAPathEvenIfOneComesLater) {
  TempDir dir;
  const auto path = dir.path() / "late.csv";
  std::string setting;
  int asked = 0;
  FakeClock clock;
  // The path is asked for once, at the first mark, and an empty answer holds for the recorder's
  // whole life. The count of calls guards this.
  FrameRecorder recorder(clock, [&] {
    ++asked;
    return setting;
  });
  recorder.Mark();
  setting = path.string();
  clock.now += 1'000'000;
  recorder.Mark();
  recorder.Flush();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FrameRecorder, UnopenablePathMeansNoLog) {
  FakeClock clock;
  // The recorder doesn't create a missing folder. Marks and flushes after the failed opening must
  // pass without effect.
  FrameRecorder recorder(clock, [] { return std::string("/nonexistent-folder/frames.csv"); });
  recorder.Mark();
  clock.now += 1'000'000;
  recorder.Mark();
  recorder.Flush();
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/frames.csv"));
}

TEST(FrameRecorder, SummarisesEachTenSecondWindow) {
  LogCapture log;
  FakeClock clock;
  // An empty path turns off the file only; the window summaries still go to the log.
  FrameRecorder recorder(clock, [] { return std::string(); });
  recorder.Mark();
  // 10 s of frames: 300 at 16.5 ms, then 100 at 50 ms.
  for (int i = 0; i < 300; ++i) {
    clock.now += 16'500'000;
    recorder.Mark();
  }
  for (int i = 0; i < 101; ++i) {
    clock.now += 50'000'000;
    recorder.Mark();
  }
  const std::vector<std::string> lines = log.Lines("TARN frames:");
  ASSERT_EQ(lines.size(), 1u);
  // The window closes at the mark that reaches 10 s: 300 frames of 4.95 s and 101 of 5.05 s.
  EXPECT_EQ(lines[0],
            "TARN frames: 40.1 fps average over 401 frames, median 16.50 ms (60.6 fps), 1% low 20.0 fps; at 60 Hz "
            "vblank 75%, at 30 Hz 0%; a frame's CPU time: median 0.00 ms, 99% 0.00 ms");
}

TEST(FrameRecorder, ShowsTheFramesCpuTimeAndTheSubsystemsCountsBesideTheFrameRate) {
  LogCapture log;
  FakeClock clock;
  FrameRecorder recorder(clock, [] { return std::string(); });
  // A total counts by its growth within the window: it goes from 1000 to 1600 over 200 frames,
  // which is 3.0 per frame. Dividing the raw total would give 8.0.
  uint64_t draws = 1000;  // a running total from before the window
  uint64_t objects = 0;
  int level_reads = 0;  // a level is read only when its window closes (its subsystem may not be up before)
  recorder.SetCounters({{"objects in the world", [&] { return ++level_reads, objects; }, tarn::FrameCounter::Kind::kLevel},
                        {"draws", [&] { return draws; }, tarn::FrameCounter::Kind::kTotal}});
  recorder.Mark();
  // 200 frames of 50 ms: CPU times of 1 ms to 200 ms, 3 draws each; 9 objects at the end.
  for (uint64_t i = 1; i <= 200; ++i) {
    clock.now += 50'000'000;
    clock.cpu += i * 1'000'000;
    draws += 3;
    if (i == 200) objects = 9;
    recorder.Mark();
  }
  EXPECT_EQ(level_reads, 1);
  const std::vector<std::string> lines = log.Lines("TARN frames:");
  ASSERT_EQ(lines.size(), 1u);
  // CPU times use the same picks as frame times: of 200 sorted values, index 100 is 101 ms and
  // index 198 is 199 ms. The level is shown as it stands at the close, not per frame.
  EXPECT_NE(lines[0].find("; a frame's CPU time: median 101.00 ms, 99% 199.00 ms; 9 objects in the world; "
                          "per frame: 3.0 draws"),
            std::string::npos)
      << lines[0];
  // The next window counts from where this one ended.
  for (int i = 0; i < 200; ++i) {
    // The draws now stay at 1600. A baseline still at 1000 would show 3.0 again instead of 0.0.
    clock.now += 50'000'000;
    recorder.Mark();
  }
  const std::vector<std::string> next = log.Lines("TARN frames:");
  ASSERT_EQ(next.size(), 2u);
  EXPECT_NE(next[1].find("per frame: 0.0 draws"), std::string::npos) << next[1];
}

TEST(FrameRecorder, HardExitFlushReachesTheProcessFrameLog) {
  TempDir dir;
  const auto path = dir.path() / "process.csv";
  // The path must be set before the process's first mark, because a recorder asks for it only
  // once.
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_frame_log", path.string()));
  // With the cap off, the marks below don't wait for real time to pass.
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_max_fps", "0"));
  TarnFrameMark();
  TarnFrameMark();
  TarnFrameMark();
  orvix::FlushLogging();  // what the hard-exit path calls before _exit
  const std::string text = ReadFile(path);
  EXPECT_TRUE(text.starts_with("frame_time_us\n")) << text;
  // Three marks make the header and two rows. The rows hold real times, so only the number of
  // lines can be checked.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_max_fps", "60"));
}

// --- Present interval ---

TEST(PresentInterval, OverrideTable) {
  struct Case {
    uint32_t word;
    int32_t max_interval;
    uint32_t expected;
  };
  // The high half of the word is the interval and the low half is kept when a positive cap
  // applies. The interval is compared as unsigned, so 0xFFFF is 65535 and is cut to 3, not taken
  // for -1.
  const Case cases[] = {
      {0x00020005, 1, 0x00010005},   // capped, low half kept
      {0x00020005, 0, 0x00000064},   // immediate: the low half becomes 100
      {0x00020005, -1, 0x00020005},  // the game's own
      {0x00000005, 1, 0x00000005},   // at or below the cap: untouched
      {0x00010005, 1, 0x00010005},
      {0x00040000, 2, 0x00020000},
      {0xFFFF1234, 3, 0x00031234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " cap " << std::dec << c.max_interval);
    EXPECT_EQ(OverridePresentWord(c.word, c.max_interval), c.expected);
  }
}

TEST(PresentInterval, RewritesTheWholeSlotOnlyWhenCapped) {
  PresentIntervalOverride present;
  orvix::ppc::Register r31;
  // The word is the low half of the 64-bit register. A changed word is written back with the upper
  // half cleared, while an unchanged one leaves the register as it was, upper half included.
  r31.u64 = 0xABCD000000020005ull;
  present.Apply(r31, 1);
  EXPECT_EQ(r31.u64, 0x0000000000010005ull);
  r31.u64 = 0xABCD000000010005ull;
  present.Apply(r31, 1);
  EXPECT_EQ(r31.u64, 0xABCD000000010005ull);
}

TEST(PresentInterval, LogsEachNewRequestOnce) {
  LogCapture log;
  PresentIntervalOverride present;
  orvix::ppc::Register r31;
  // Only the interval in the high half counts as the request, so 00010007 after 00010000 logs
  // nothing. Each request is compared with the last one and not with all seen so far, so the
  // return to 1 is logged again. The cap of -1 shows that logging doesn't depend on an override.
  for (uint32_t word : {0x00010000u, 0x00010007u, 0x00020000u, 0x00020000u, 0x00010000u}) {
    r31.u64 = word;
    present.Apply(r31, -1);
  }
  const std::vector<std::string> expected = {
      "TARN present interval: the game asks for 1 (word 00010000)",
      "TARN present interval: the game asks for 2 (word 00020000)",
      "TARN present interval: the game asks for 1 (word 00010000)",
  };
  EXPECT_EQ(log.Lines("TARN present interval"), expected);
}

// --- Ring wait ---

TEST(RingWait, SleepsTheSettingAndCountsTheTime) {
  FakeClock clock;
  RingWaitSleeper sleeper(clock);
  sleeper.Yield(200);
  // Zero and negative settings neither sleep nor add to the count, so the total stays at 200 us,
  // or 200,000 ns.
  sleeper.Yield(0);
  sleeper.Yield(-3);
  EXPECT_EQ(clock.sleeps, std::vector<uint64_t>{200});
  EXPECT_EQ(sleeper.TakeWaitNs(), 200'000u);
  EXPECT_EQ(sleeper.TakeWaitNs(), 0u);
}

// --- Animation gate ---

struct Tick {
  // True when Skip let the tick run.
  bool due;
  double step;  // f1 after the step hook
};

// Plays frames of `dt` seconds through the gate in the order the hooks use: Step banks the time
// and may replace the step in f1, then Skip tells whether this tick is left out. The bank stays in
// `gate` between calls, so a test can prepare it with one run and look at the effect in the next.
std::vector<Tick> RunGate(AnimationGate& gate, double dt, int ticks, bool enabled = true) {
  constexpr double kGameStep = 0.5;  // what the game would use; never a plausible gate value
  std::vector<Tick> result;
  for (int i = 0; i < ticks; ++i) {
    orvix::ppc::FPRegister f0{dt};
    orvix::ppc::FPRegister f1{kGameStep};
    gate.Step(f0, f1, enabled);
    // The bytes are compared because a NaN, which one test passes in, is unequal to itself.
    EXPECT_EQ(std::memcmp(&f0.f64, &dt, sizeof dt), 0);  // f0 is never written
    orvix::ppc::Register r3;
    // A nonzero start makes it visible that Skip clears r3 when it skips and leaves it alone
    // otherwise.
    r3.u64 = 0x1234;
    const bool skipped = gate.Skip(r3);
    EXPECT_EQ(r3.u64, skipped ? 0u : 0x1234u);
    result.push_back({!skipped, f1.f64});
  }
  return result;
}

TEST(AnimationGate, SixtyFramesRunEveryTickWithTheGameStep) {
  AnimationGate gate;
  for (const Tick& tick : RunGate(gate, 1.0 / 60, 120)) {
    EXPECT_TRUE(tick.due);
    EXPECT_EQ(tick.step, 0.5);
  }
  // A full 1/60 s frame is due by itself, so nothing is carried over and f1 keeps the game's own
  // step.
  EXPECT_EQ(gate.banked(), 0.0);
}

TEST(AnimationGate, HundredTwentyFramesRunEverySecondTickAtOneSixtieth) {
  AnimationGate gate;
  const std::vector<Tick> ticks = RunGate(gate, 1.0 / 120, 240);
  for (size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    // The first frame banks 1/120 s and is skipped; the second brings the bank to 1/60 s and is
    // due. The step hands out the banked time, which leaves the bank near zero.
    EXPECT_EQ(ticks[i].due, i % 2 == 1);
    if (ticks[i].due) {
      EXPECT_DOUBLE_EQ(ticks[i].step, 1.0 / 60);
    }
  }
  EXPECT_NEAR(gate.banked(), 0.0, 1e-12);
}

TEST(AnimationGate, NinetyFramesRunEverySecondTickAtOneFortyFifth) {
  AnimationGate gate;
  const std::vector<Tick> ticks = RunGate(gate, 1.0 / 90, 180);
  for (size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ticks[i].due, i % 2 == 1);
    if (ticks[i].due) {
      // One frame of 1/90 s is short of 1/60 s, but two make 1/45 s. The due tick gets all of it
      // and not a fixed 1/60, so animation time keeps up with real time.
      EXPECT_DOUBLE_EQ(ticks[i].step, 1.0 / 45);
    }
  }
  EXPECT_NEAR(gate.banked(), 0.0, 1e-12);
}

TEST(AnimationGate, ABankJustShortOfOneSixtiethBorrowsTheRest) {
  AnimationGate gate;
  RunGate(gate, 0.008, 1);
  const std::vector<Tick> ticks = RunGate(gate, 0.008, 1);  // 0.016: due, stepped at 1/60
  ASSERT_TRUE(ticks[0].due);
  EXPECT_DOUBLE_EQ(ticks[0].step, 1.0 / 60);
  // The bank goes about 0.67 ms below zero, and later frames pay this back, so the borrowed time
  // isn't counted twice.
  EXPECT_NEAR(gate.banked(), 0.016 - 1.0 / 60, 1e-15);
  EXPECT_LT(gate.banked(), 0.0);
}

TEST(AnimationGate, ZeroOrNegativeTimeIsDueWithTheGameStepAndEmptiesTheBank) {
  for (double dt : {0.0, -0.004}) {
    SCOPED_TRACE(dt);
    AnimationGate gate;
    // Without banked time beforehand, the check for an empty bank would pass even if the gate left
    // the bank untouched.
    RunGate(gate, 1.0 / 120, 1);  // something in the bank, tick skipped
    ASSERT_GT(gate.banked(), 0.0);
    const std::vector<Tick> ticks = RunGate(gate, dt, 1);
    EXPECT_TRUE(ticks[0].due);
    EXPECT_EQ(ticks[0].step, 0.5);
    EXPECT_EQ(gate.banked(), 0.0);
  }
}

TEST(AnimationGate, NonFiniteTimeIsNotDueAndLeavesTheBankAlone) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Added to the bank, a NaN or an infinity would stay there through every later sum and the gate
  // would not recover, so such a frame must be skipped without being banked.
  for (double dt : {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf}) {
    SCOPED_TRACE(dt);
    AnimationGate gate;
    RunGate(gate, 1.0 / 120, 1);
    const double banked = gate.banked();
    const std::vector<Tick> ticks = RunGate(gate, dt, 1);
    EXPECT_FALSE(ticks[0].due);
    EXPECT_EQ(ticks[0].step, 0.5);
    EXPECT_EQ(gate.banked(), banked);
    // The next ordinary frames still complete the bank and go on ticking.
    const std::vector<Tick> after = RunGate(gate, 1.0 / 120, 3);
    // The bank still holds the 1/120 s from before the bad frame, so the first ordinary frame
    // completes 1/60 s and the old rhythm goes on.
    EXPECT_TRUE(after[0].due);
    EXPECT_FALSE(after[1].due);
    EXPECT_TRUE(after[2].due);
  }
}

TEST(AnimationGate, DisabledGateNeverSkipsAndReleasesAPendingTick) {
  AnimationGate gate;
  RunGate(gate, 1.0 / 120, 1);  // a skipped tick is pending
  const double banked = gate.banked();
  // While disabled, the gate banks nothing: ten frames of 1/240 s would otherwise add 1/24 s. The
  // earlier bank is kept for when the gate is enabled again.
  for (const Tick& tick : RunGate(gate, 1.0 / 240, 10, false)) {
    EXPECT_TRUE(tick.due);
    EXPECT_EQ(tick.step, 0.5);
  }
  EXPECT_EQ(gate.banked(), banked);
}

TEST(AnimationGate, HooksFollowTheSetting) {
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_anim_tick_60", "false"));
  orvix::ppc::FPRegister f0{1.0 / 240};
  orvix::ppc::FPRegister f1{0.25};
  orvix::ppc::Register r3;
  r3.u64 = 7;
  // An enabled gate would skip the first of these 1/240 s frames, so four unskipped ones show that
  // the hooks read the setting.
  for (int i = 0; i < 4; ++i) {
    TarnAnimStep(f0, f1);
    EXPECT_FALSE(TarnAnimSkip(r3));
  }
  EXPECT_EQ(f1.f64, 0.25);
  EXPECT_EQ(r3.u64, 7u);
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_anim_tick_60", "true"));
  // This single frame is far short of 1/60 s and must be skipped. Had the disabled calls above
  // banked their time, five frames would make 1/48 s and the tick would be due.
  TarnAnimStep(f0, f1);
  EXPECT_TRUE(TarnAnimSkip(r3));
  EXPECT_EQ(r3.u64, 0u);
}

}  // namespace
}  // namespace tarn
