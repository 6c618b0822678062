// The mixer node pulling 1, 2 and 8 sources of 256 stereo frames through its class table, against
// a plain host loop that mixes the same big-endian samples as the mixer does: one source copied,
// two added with saturation, more summed in 32 bits and clamped once. The sources copy ready
// samples, so the mixer's side pays its pull calls, its fill routine and its guest-memory work
// buffers on top of the arithmetic the loop does. Both sides' samples are compared before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/sound_engine_globals.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

// A source node whose pull copies its ready samples: {node, samples address}.
struct BenchMixSource {
  SoundOutNode base;
  be<uint32_t> samples;
};

int32_t BenchMixSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const BenchMixSource& s = core::GuestRef<BenchMixSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const uint32_t frames = std::min<uint32_t>(r.frames, 256);
  std::memcpy(&core::GuestRef<uint8_t>(r.destination), &core::GuestRef<uint8_t>(s.samples), frames * 4);
  core::GuestRef<be<uint32_t>>(produced) = frames;
  return 0;
}
TARN_GUEST_FUNCTION(BenchMixSourcePull);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;

constexpr uint32_t kFrames = 256;
constexpr uint32_t kSamples = 2 * kFrames;
constexpr uint32_t kSourceCounts[] = {1, 2, 8};

struct Mix {
  uint32_t mixer = 0;
  uint32_t request = 0;
  uint32_t produced = 0;
  std::vector<std::vector<uint16_t>> host_sources;  // the same big-endian samples
  std::vector<uint16_t> host_out;
  std::vector<int32_t> host_sums;
};

struct Setup {
  tarn::test::GuestProgram program{"sound mixer bench"};
  Mix mixes[3];

  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    if (b == 0) program.Fail("no engine heap");
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    return b;
  }

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    const uint32_t table = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(BenchMixSourcePull);
    std::mt19937 rng(170);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    const uint32_t format = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
    for (int m = 0; m < 3; ++m) {
      Mix& x = mixes[m];
      const uint32_t slot = Block(4);
      if (SoundOut88Create(slot, format) != 0) program.Fail("no mixer");
      x.mixer = GuestRef<be<uint32_t>>(slot);
      x.request = Block(sizeof(SoundOutPullRequest));
      GuestRef<SoundOutPullRequest>(x.request) = {kFrames, Block(kSamples * 2)};
      x.produced = Block(4);
      x.host_out.resize(kSamples);
      x.host_sums.resize(kSamples);
      for (uint32_t k = 0; k < kSourceCounts[m]; ++k) {
        const uint32_t node = Block(sizeof(BenchMixSource));
        BenchMixSource& n = GuestRef<BenchMixSource>(node);
        n.base.vtable = table;
        n.base.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
        n.samples = Block(kSamples * 2);
        std::vector<uint16_t> host(kSamples);
        for (uint32_t i = 0; i < kSamples; ++i) {
          const int16_t v = int16_t(sample(rng));
          GuestRef<be<int16_t>>(n.samples + 2 * i) = v;
          host[i] = __builtin_bswap16(uint16_t(v));
        }
        x.host_sources.push_back(std::move(host));
        if (SoundOutCallAddSource(x.mixer, node) < 1) program.Fail("a source was refused");
      }
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void MixerPull(Mix& x) { benchmark::DoNotOptimize(SoundOutCallPull(x.mixer, x.request, x.produced, 0)); }

int32_t SampleOf(uint16_t big_endian) { return int16_t(__builtin_bswap16(big_endian)); }
uint16_t Clamped(int32_t v) { return __builtin_bswap16(uint16_t(int16_t(std::clamp(v, -32768, 32767)))); }

void HostMix(Mix& x) {
  uint16_t* out = x.host_out.data();
  const std::vector<std::vector<uint16_t>>& in = x.host_sources;
  if (in.size() == 1) {
    std::memcpy(out, in[0].data(), kSamples * 2);
  } else if (in.size() == 2) {
    const uint16_t* a = in[0].data();
    const uint16_t* b = in[1].data();
    for (uint32_t i = 0; i < kSamples; ++i) out[i] = Clamped(SampleOf(a[i]) + SampleOf(b[i]));
  } else {
    int32_t* sums = x.host_sums.data();
    for (uint32_t i = 0; i < kSamples; ++i) sums[i] = SampleOf(in[0][i]);
    for (size_t k = 1; k < in.size(); ++k) {
      for (uint32_t i = 0; i < kSamples; ++i) sums[i] += SampleOf(in[k][i]);
    }
    for (uint32_t i = 0; i < kSamples; ++i) out[i] = Clamped(sums[i]);
  }
  benchmark::DoNotOptimize(out);
}

// The mixer's stored samples against the host loop's, one call of each.
uint64_t DifferingSamples(Mix& x) {
  MixerPull(x);
  HostMix(x);
  const uint32_t out = GuestRef<SoundOutPullRequest>(x.request).destination;
  uint64_t differing = 0;
  for (uint32_t i = 0; i < kSamples; ++i) differing += GuestRef<uint16_t>(out + 2 * i) != x.host_out[i] ? 1 : 0;
  return differing;
}

template <void (*F)(Mix&)>
void BM_Mix(benchmark::State& state) {
  Mix& x = Shared().mixes[state.range(0)];
  for (auto _ : state) {
    F(x);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_Mix<MixerPull>)->Name("SoundOutMixerPull")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Mix<HostMix>)->Name("HostSaturatingAdd")->Arg(0)->Arg(1)->Arg(2);

void Report() {
  // Two sources and more: the mixer's pull calls through the class table, its fill routine and its
  // work buffers in guest memory, at most twice the plain mix. One source: the loop is a copy of
  // 1 KB, which the pull's fixed costs outweigh; a regression bound, about twice what was measured.
  constexpr double kGoal = 2.0;
  constexpr double kOneSourceBound = 9.0;
  Setup& s = Shared();
  for (int m = 0; m < 3; ++m) {
    Mix& x = s.mixes[m];
    orvix::bench::RequireSameResult("sound mixer bench", "the mixed samples", DifferingSamples(x));
  }
  for (int m = 0; m < 3; ++m) {
    Mix& x = s.mixes[m];
    // A pull takes 0.1 to 2 us and the loop less: rounds of about a millisecond and more.
    const orvix::bench::PerCallMedians t =
        orvix::bench::AlternatedSecondsPerCall([&] { MixerPull(x); }, 2000, [&] { HostMix(x); }, 4000);
    const double mixer = t.first, host = t.second;
    char work[96];
    std::snprintf(work, sizeof(work), "mixer pull, %u sources of %u stereo frames", kSourceCounts[m], kFrames);
    orvix::bench::PrintAgainstFloor(work, mixer, kFrames, "frame", "the same mix written plainly", host);
    std::snprintf(work, sizeof(work), "sound mixer pull, %u source%s of %u frames, time over the same mix written plainly",
                  kSourceCounts[m], kSourceCounts[m] == 1 ? "" : "s", kFrames);
    if (kSourceCounts[m] == 1) {
      orvix::bench::ReportBound(work, mixer / host, orvix::bench::Goal::kAtMost, kOneSourceBound);
    } else {
      orvix::bench::ReportGoal(work, mixer / host, orvix::bench::Goal::kAtMost, kGoal);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
