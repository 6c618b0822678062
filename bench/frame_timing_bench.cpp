// The per-frame cost of the frame mark that runs before every swap, against the steady-clock read
// that it cannot do without.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "frame_timing.h"
#include "orvix/cvar.h"
#include "support/ratio.h"

namespace {

void BM_SteadyClockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClockRead);

// No cap, no frame log: the frame record and the summary window.
void BM_TarnFrameMark(benchmark::State& state) {
  orvix::cvar::SetFlagByName("tarn_max_fps", "0");
  for (auto _ : state) TarnFrameMark();
}
BENCHMARK(BM_TarnFrameMark);

// A cap that never has to wait (a period of 1 ns): the cap's own arithmetic and clock read.
void BM_TarnFrameMarkCapped(benchmark::State& state) {
  orvix::cvar::SetFlagByName("tarn_max_fps", "1000000000");
  for (auto _ : state) TarnFrameMark();
  orvix::cvar::SetFlagByName("tarn_max_fps", "0");
}
BENCHMARK(BM_TarnFrameMarkCapped);

// The frame record writing a CSV row per frame, flushed every 120 rows.
void BM_FrameRecorderWithLog(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "tarn-frame-bench.csv").string();
  {
    tarn::FrameRecorder recorder(tarn::SteadyTimingClock(), [&] { return path; });
    for (auto _ : state) recorder.Mark();
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_FrameRecorderWithLog);

void Report() {
  orvix::cvar::SetFlagByName("tarn_max_fps", "0");
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [] { TarnFrameMark(); }, 2200, [] { benchmark::DoNotOptimize(std::chrono::steady_clock::now()); }, 50000);
  const double mark = timed.first, clock = timed.second;
  // regression bound: no goal was set
  orvix::bench::ReportBound("frame mark, no cap / one steady-clock read", mark / clock, orvix::bench::Goal::kAtMost,
                            55.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
