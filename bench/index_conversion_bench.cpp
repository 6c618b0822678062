// Index conversion throughput, each routine against memcpy of the same bytes (the larger of what it
// reads and what it writes) in one run, over the largest index count a draw can have. The scans,
// the pass-through replacements and the endian swaps should run at least half as fast as memcpy, the
// triangle-fan and quad-list conversions at least 0.3 of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "orvix/graphics/index_conversion.h"
#include "support/ratio.h"

namespace {

using namespace orvix::graphics;

// Every routine gets this count and every buffer is sized from it, so changing it moves all the
// byte counts together; only the heading that ReportRatios prints spells 65535 out as text.
constexpr uint32_t kIndexCount = 65535;
constexpr uint16_t kReset16 = 0xFFFF;
constexpr uint32_t kReset32 = 0x00FFFFFF;

struct Buffers {
  Buffers() {
    // The fixed seed gives the same indices in every run.
    std::mt19937 rng(1);
    // Values end at 59999, so 0xFFFF never occurs and a scan for it has to read all the indices
    // before it can answer no.
    for (auto& v : source16) v = uint16_t(rng() % 60000);
    // The largest value is 0xFFFFEF, so no index equals kReset32 and the top byte is zero
    // throughout.
    for (auto& v : source32) v = rng() % 0xFFFFF0;
  }
  alignas(64) uint16_t source16[kIndexCount];
  alignas(64) uint32_t source32[kIndexCount];
  // Room for three 32-bit indices per source index. A fan of n vertices has n - 2 triangles, so
  // 65535 vertices give 196599 indices, or 786396 of the 786420 bytes here.
  alignas(64) uint8_t destination[kIndexCount * 3 * 4];
  alignas(64) uint8_t copy_source[kIndexCount * 3 * 4];
};
Buffers& buffers() {
  static Buffers* b = new Buffers();
  return *b;
}
uint16_t* dst16() { return reinterpret_cast<uint16_t*>(buffers().destination); }
uint32_t* dst32() { return reinterpret_cast<uint32_t*>(buffers().destination); }

struct Conversion {
  const char* name;
  size_t bytes;  // memcpy of this many bytes is the peer
  // The least ratio of memcpy's time to the conversion's: 0.5 allows twice memcpy's time, 0.3
  // about 3.3 times.
  double goal;   // of memcpy's speed
  std::function<void()> run;
};

// Built on the first call and not changed afterwards, so a position in it names the same
// conversion when main registers a benchmark and when BM_Conversion looks it up.
const std::vector<Conversion>& Conversions() {
  static const std::vector<Conversion> conversions = [] {
    Buffers& b = buffers();
    // A const integer set from a constant can be used in the lambdas without a capture; a plain
    // variable would have to be captured.
    const uint32_t n = kIndexCount;
    // Captured by value, since the lambda outlives these locals; its mutable copies carry over
    // from one run to the next.
    bool used = false;
    bool ffff = false;
    // The 32To24 masks are 0x00FFFFFF after the entry's own swap: 8in16 exchanges the bytes within
    // each half, giving 0xFF00FFFF, and 16in32 exchanges the halves, giving 0xFFFF00FF. A line
    // loop closes by repeating its first index, hence n + 1: 65536 indices, or 131072 bytes at 16
    // bits.
    return std::vector<Conversion>{
        {"IsResetUsed 16-bit", n * 2, 0.5, [&b] { benchmark::DoNotOptimize(IsResetUsed(b.source16, n, kReset16)); }},
        {"IsResetUsed 32-bit", n * 4, 0.5,
         [&b] { benchmark::DoNotOptimize(IsResetUsed(b.source32, n, kReset32, 0x00FFFFFF)); }},
        {"Get16BitResetIndexUsage", n * 2, 0.5,
         [&b, used, ffff]() mutable {
           Get16BitResetIndexUsage(b.source16, n, 0x1234, used, ffff);
           benchmark::DoNotOptimize(used);
         }},
        {"ReplaceResetIndex16To16", n * 2, 0.5, [&b] { ReplaceResetIndex16To16(dst16(), b.source16, n, 0x1234); }},
        {"ReplaceResetIndex16To24", n * 4, 0.5, [&b] { ReplaceResetIndex16To24(dst32(), b.source16, n, 0x1234); }},
        {"ReplaceResetIndex32To24 none", n * 4, 0.5,
         [&b] { ReplaceResetIndex32To24<xenos::Endian::kNone>(dst32(), b.source32, n, kReset32, 0x00FFFFFF); }},
        {"ReplaceResetIndex32To24 8in16", n * 4, 0.5,
         [&b] { ReplaceResetIndex32To24<xenos::Endian::k8in16>(dst32(), b.source32, n, kReset32, 0xFF00FFFF); }},
        {"ReplaceResetIndex32To24 8in32", n * 4, 0.5,
         [&b] { ReplaceResetIndex32To24<xenos::Endian::k8in32>(dst32(), b.source32, n, kReset32, 0xFFFFFF00); }},
        {"ReplaceResetIndex32To24 16in32", n * 4, 0.5,
         [&b] { ReplaceResetIndex32To24<xenos::Endian::k16in32>(dst32(), b.source32, n, kReset32, 0xFFFF00FF); }},
        {"LineLoopToStrip 16-bit", (n + 1) * 2, 0.5,
         [&b] { LineLoopToStrip(dst16(), b.source16, n, PassthroughIndexTransform()); }},
        {"LineLoopToStrip 32-bit", (n + 1) * 4, 0.5,
         [&b] { LineLoopToStrip(dst32(), b.source32, n, PassthroughIndexTransform()); }},
        {"LineLoopToStrip To24 8in32", (n + 1) * 4, 0.5,
         [&b] { LineLoopToStrip(dst32(), b.source32, n, To24Swapping8In32IndexTransform()); }},
        {"LineLoopToStrip To24 8in16", (n + 1) * 4, 0.5,
         [&b] { LineLoopToStrip(dst32(), b.source32, n, To24Swapping8In16IndexTransform()); }},
        {"TriangleFanToList 16-bit", GetTriangleFanListIndexCount(n) * 2, 0.3,
         [&b] { TriangleFanToList(dst16(), b.source16, n, PassthroughIndexTransform()); }},
        {"TriangleFanToList To24 8in32", GetTriangleFanListIndexCount(n) * 4, 0.3,
         [&b] { TriangleFanToList(dst32(), b.source32, n, To24Swapping8In32IndexTransform()); }},
        {"QuadListToTriangleList 16-bit", GetQuadListTriangleListIndexCount(n) * 2, 0.3,
         [&b] { QuadListToTriangleList(dst16(), b.source16, n, PassthroughIndexTransform()); }},
        {"QuadListToTriangleList To24 8in32", GetQuadListTriangleListIndexCount(n) * 4, 0.3,
         [&b] { QuadListToTriangleList(dst32(), b.source32, n, To24Swapping8In32IndexTransform()); }},
    };
  }();
  return conversions;
}

void Memcpy(size_t bytes) {
  std::memcpy(buffers().destination, buffers().copy_source, bytes);
  // Nothing reads the destination, so without this the compiler could drop the copy.
  benchmark::ClobberMemory();
}

void BM_Conversion(benchmark::State& state, size_t index) {
  // Looked up ahead of the loop, so that the table is not part of the timing.
  const Conversion& conversion = Conversions()[index];
  for (auto _ : state) {
    conversion.run();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(conversion.bytes));
}

void BM_Memcpy(benchmark::State& state, size_t bytes) {
  for (auto _ : state) Memcpy(bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void ReportRatios() {
  std::printf("\n%-36s %12s %12s %8s\n", "conversion (65535 indices)", "GB/s", "memcpy GB/s", "ratio");
  for (const Conversion& conversion : Conversions()) {
    // A kernel over a whole buffer: its physical anchor is a memcpy of its output's bytes. About
    // 1.5 us a call on either side: each side gets its own count of calls for rounds of milliseconds.
    const orvix::bench::PerCallMedians t = orvix::bench::AlternatedLongRounds(
        [&] {
          conversion.run();
          benchmark::ClobberMemory();
        },
        [&] { Memcpy(conversion.bytes); }, 31, orvix::bench::Caches::kWarmed);
    const double converting = t.first, copying = t.second;
    // Both times are seconds per call. 131070 bytes converted in 4 us and copied in 3 us print
    // 32.77 and 43.69 GB/s and a ratio of 0.75.
    std::printf("%-36s %12.2f %12.2f %8.2f\n", conversion.name, double(conversion.bytes) / converting / 1e9,
                double(conversion.bytes) / copying / 1e9, copying / converting);
    const std::string path = std::string(conversion.name) + ", of memcpy";
    orvix::bench::ReportGoal(path.c_str(), copying / converting, orvix::bench::Goal::kAtLeast, conversion.goal);
    orvix::bench::PrintSpreads("conversion and memcpy", t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < Conversions().size(); ++i) {
    const Conversion& conversion = Conversions()[i];
    benchmark::RegisterBenchmark(conversion.name, &BM_Conversion, i);
    benchmark::RegisterBenchmark((std::string("memcpy for ") + conversion.name).c_str(), &BM_Memcpy,
                                 conversion.bytes);
  }
  // The ratios come from ReportRatios' own alternated rounds, not from the registered benchmarks'
  // results.
  return orvix::bench::RunThenReport(argc, argv, &ReportRatios);
}
