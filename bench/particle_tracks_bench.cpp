// Sampling a four-component key track (eight keys, the segment found by the linear scan) against
// copying the two keys that the sample reads: the floor of any sampler that reads its keys from
// guest memory. Both sides of the ratio are timed in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/scene/particles/key_track.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::scene;
using tarn::core::GuestRef;

constexpr uint32_t kKeys = 8;

struct Setup {
  tarn::test::GuestProgram program{"particle tracks bench"};
  uint32_t track = 0, keys = 0, out = 0;

  Setup() {
    track = tarn::core::NewLockedZeroed(sizeof(KeyTrack));
    const uint32_t block = tarn::core::NewLockedZeroed(kKeys * sizeof(Vec4Key) + 16);
    const uint32_t out_block = tarn::core::NewLockedZeroed(32);
    if (track == 0 || block == 0 || out_block == 0) program.Fail("no heap for the track");
    keys = (block + 15) & ~15u;
    out = (out_block + 15) & ~15u;
    for (uint32_t i = 0; i < kKeys; ++i) {
      GuestRef<Vec4Key>(keys + i * uint32_t(sizeof(Vec4Key))) = Vec4Key{float(i), 1, 0.5f, 0.25f, float(i) / kKeys, {}};
    }
    GuestRef<KeyTrack>(track) = KeyTrack{kKeys, keys};
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

float NextTime(float t) { return t < 0.95f ? t + 0.013f : 0.0f; }

void SampleOnce(float t) {
  TrackSampleVec4(Shared().out, Shared().track, t);
  benchmark::ClobberMemory();
}

void CopyOnce(float t) {
  // The two keys of the sample's segment, as the sampler reads them.
  const uint32_t i = t * kKeys < 1 ? 1 : uint32_t(t * kKeys) < kKeys ? uint32_t(t * kKeys) : kKeys - 1;
  uint8_t local[2 * sizeof(Vec4Key)];
  std::memcpy(local, &GuestRef<uint8_t>(Shared().keys + (i - 1) * uint32_t(sizeof(Vec4Key))), sizeof(local));
  benchmark::DoNotOptimize(local);
}

void BM_TrackSampleVec4(benchmark::State& state) {
  float t = 0;
  for (auto _ : state) {
    SampleOnce(t);
    t = NextTime(t);
  }
}
BENCHMARK(BM_TrackSampleVec4);

void ReportRatio() {
  float t = 0;
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { SampleOnce(t = NextTime(t)); }, 100000, [&] { CopyOnce(t = NextTime(t)); }, 330000);
  const double sample = timed.first, copy = timed.second;
  std::printf("four-component track of %u keys: %.1f ns per sample, memcpy of its two keys %.1f ns, ratio %.1f\n",
              kKeys, sample * 1e9, copy * 1e9, sample / copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("four-component key track sample, time over a memcpy of its two keys", sample / copy,
                            orvix::bench::Goal::kAtMost, 5.2);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
