// The mixer node pulling 1, 2 and 8 sources of 256 stereo frames through its class table, against
// a plain host loop that adds the same big-endian samples with saturation. The sources copy ready
// samples, so the mixer's side pays its pull calls, its fill routine and (from three sources) the
// 32-bit accumulator pass on top of the arithmetic the loop does.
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
  std::vector<std::vector<uint8_t>> host_sources;  // the same big-endian samples
  std::vector<uint8_t> host_out;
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
      x.host_out.resize(kSamples * 2);
      for (uint32_t k = 0; k < kSourceCounts[m]; ++k) {
        const uint32_t node = Block(sizeof(BenchMixSource));
        BenchMixSource& n = GuestRef<BenchMixSource>(node);
        n.base.vtable = table;
        n.base.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
        n.samples = Block(kSamples * 2);
        std::vector<uint8_t> host(kSamples * 2);
        for (uint32_t i = 0; i < kSamples; ++i) {
          const int16_t v = int16_t(sample(rng));
          GuestRef<be<int16_t>>(n.samples + 2 * i) = v;
          host[2 * i] = uint8_t(uint16_t(v) >> 8);
          host[2 * i + 1] = uint8_t(v);
        }
        x.host_sources.push_back(std::move(host));
        if (SoundOutCallAddSource(x.mixer, node) < 1) program.Fail("a source was refused");
      }
    }
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void MixerPull(Mix& x) { benchmark::DoNotOptimize(SoundOutCallPull(x.mixer, x.request, x.produced, 0)); }

void HostMix(Mix& x) {
  uint8_t* out = x.host_out.data();
  std::memcpy(out, x.host_sources[0].data(), x.host_out.size());
  for (size_t k = 1; k < x.host_sources.size(); ++k) {
    const uint8_t* s = x.host_sources[k].data();
    for (uint32_t i = 0; i < kSamples; ++i) {
      const int32_t a = int16_t(uint16_t(out[2 * i] << 8 | out[2 * i + 1]));
      const int32_t b = int16_t(uint16_t(s[2 * i] << 8 | s[2 * i + 1]));
      const int32_t sum = std::clamp(a + b, -32768, 32767);
      out[2 * i] = uint8_t(uint32_t(sum) >> 8);
      out[2 * i + 1] = uint8_t(sum);
    }
  }
  benchmark::DoNotOptimize(out);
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
  constexpr double kGoals[3] = {7.6, 1.1, 1.05};
  Setup& s = Shared();
  for (int m = 0; m < 3; ++m) {
    Mix& x = s.mixes[m];
    const double mixer = orvix::bench::SecondsPerCall([&] { MixerPull(x); }, 20000, 5);
    const double host = orvix::bench::SecondsPerCall([&] { HostMix(x); }, 20000, 5);
    char work[96];
    std::snprintf(work, sizeof(work), "mixer pull, %u sources of %u stereo frames", kSourceCounts[m], kFrames);
    orvix::bench::PrintAgainstFloor(work, mixer, kFrames, "frame", "host saturating add", host);
    std::snprintf(work, sizeof(work), "sound mixer pull, %u source%s of %u frames, time over a host saturating add",
                  kSourceCounts[m], kSourceCounts[m] == 1 ? "" : "s", kFrames);
    // regression bound: no goal was set
    orvix::bench::ReportBound(work, mixer / host, orvix::bench::Goal::kAtMost, kGoals[m]);
  }
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
