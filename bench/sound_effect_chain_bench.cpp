// A voice's effect chain of two effect stages (two gain effects of a type registered in the
// engine's registry) pulled over the console library's 256-frame stereo float buffer, as every
// processing pass does, against the same work written plainly: the buffer copied and both gains
// applied to its big-endian samples in host memory. The chain adds its slot calls, the processing
// records, the effects' guest calls and the buffer source's hand-over. The ratio to a memcpy of the
// buffer is printed beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_effect_chain_build.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_source.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_effect_stage.h"
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

struct BenchGainEffect {
  be<uint32_t> class_table;
  be<float> gain;
};
uint32_t g_bench_gain_class = 0;

uint32_t BenchGainCreate(uint32_t, uint32_t out) {
  const uint32_t e = SoundHeapAlloc(sizeof(BenchGainEffect));
  if (e != 0) core::GuestRef<BenchGainEffect>(e) = BenchGainEffect{g_bench_gain_class, 0.999f};
  core::GuestRef<be<uint32_t>>(out) = e;
  return 0;
}
uint32_t BenchGainRelease(uint32_t, uint32_t effect) {
  SoundHeapFree(effect);
  return 0;
}
uint32_t BenchGainPrepare(uint32_t, uint32_t) { return 0; }
uint32_t BenchGainSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
void BenchGain(be<float>* s, uint32_t n, float g) {
  for (uint32_t i = 0; i < n; ++i) s[i] = float(s[i]) * g;
}
int32_t BenchGainProcess(uint32_t effect, uint32_t descriptor) {
  const SoundEffectBuffer& b = core::GuestRef<SoundEffectBuffer>(descriptor);
  BenchGain(&core::GuestRef<be<float>>(b.samples), b.channels * uint32_t(b.frames),
            core::GuestRef<BenchGainEffect>(effect).gain);
  return 0;
}
TARN_GUEST_FUNCTION(BenchGainCreate);
TARN_GUEST_FUNCTION(BenchGainRelease);
TARN_GUEST_FUNCTION(BenchGainPrepare);
TARN_GUEST_FUNCTION(BenchGainSet);
TARN_GUEST_FUNCTION(BenchGainProcess);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;

constexpr uint32_t kFrames = 256;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBytes = kFrames * kChannels * 4;

struct Setup {
  tarn::test::GuestProgram program{"sound effect chain bench"};
  uint32_t chain = 0, end = 0, request = 0, produced = 0, samples = 0;
  std::vector<uint8_t> host_from, host_to;

  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    if (b == 0) program.Fail("no engine heap");
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    return b;
  }

  Setup() {
    SoundLocksCreate();
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundBufferSourceTableStaticInit();
    SoundEffectStageTableStaticInit();
    SoundEffectChainTableStaticInit();
    g_bench_gain_class = Block(12);
    GuestRef<be<uint32_t>>(g_bench_gain_class) = TARN_GUEST_ADDRESS(BenchGainPrepare);
    GuestRef<be<uint32_t>>(g_bench_gain_class + 4) = TARN_GUEST_ADDRESS(BenchGainSet);
    GuestRef<be<uint32_t>>(g_bench_gain_class + 8) = TARN_GUEST_ADDRESS(BenchGainProcess);
    const uint32_t type = Block(sizeof(SoundEffectTypeDesc));
    GuestRef<SoundEffectTypeDesc>(type) =
        SoundEffectTypeDesc{TARN_GUEST_ADDRESS(BenchGainCreate), TARN_GUEST_ADDRESS(BenchGainRelease)};
    const uint32_t handle = Block(4);
    if (SoundEffectTypeRegister(type, handle) != 0) program.Fail("the effect type was refused");

    samples = Block(kBytes);
    for (uint32_t i = 0; i < kFrames * kChannels; ++i) GuestRef<be<float>>(samples + 4 * i) = 0.001f * float(i);
    const uint32_t source = Block(sizeof(SoundBufferSource));
    SoundBufferSourceCtor(source);
    const uint32_t info = Block(sizeof(SoundConsoleBufferInfo));
    GuestRef<SoundConsoleBufferInfo>(info) = SoundConsoleBufferInfo{0, kChannels, 0, 48000, samples};
    SoundBufferSourceSetBuffer(source, info);

    const uint32_t items = Block(8);
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t item = Block(sizeof(SoundEffectItem));
      GuestRef<SoundEffectItem>(item) = SoundEffectItem{GuestRef<be<uint32_t>>(handle), 0};
      GuestRef<be<uint32_t>>(items + 4 * i) = item;
    }
    const uint32_t desc = Block(sizeof(SoundEffectChainRecord));
    GuestRef<SoundEffectChainRecord>(desc).count = 2;
    GuestRef<SoundEffectChainRecord>(desc).items = items;
    chain = Block(sizeof(SoundEffectChain));
    SoundEffectChainCtor(chain, 0);
    const uint32_t slot = Block(4);
    GuestRef<be<uint32_t>>(slot) = source;
    if (SoundEffectChainConfigure(chain, desc, slot) != 0) program.Fail("the chain was not built");
    end = SoundEffectChainOutputEnd(chain);
    request = Block(sizeof(SoundOutPullRequest));
    produced = Block(4);
    host_from.resize(kBytes);
    host_to.resize(kBytes);
    std::memcpy(host_from.data(), &GuestRef<uint8_t>(samples), kBytes);
    Pull();
    if (GuestRef<be<uint32_t>>(produced) != kFrames) program.Fail("the chain delivered no frames");
  }
  void Pull() {
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{kFrames, 0};
    benchmark::DoNotOptimize(SoundOutCallPull(end, request, produced, 0));
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

// The source's buffer refilled before each pull, as the host side copies its samples: the gains
// work in place, so without it the samples fall by 0.998 a pull into denormals and then zeros.
void ChainPull(Setup& s) {
  std::memcpy(&GuestRef<uint8_t>(s.samples), s.host_from.data(), kBytes);
  s.Pull();
}
void HostCopy(Setup& s) {
  std::memcpy(s.host_to.data(), s.host_from.data(), kBytes);
  benchmark::DoNotOptimize(s.host_to.data());
}
// The buffer handed over and both effects' gains, in host memory.
void HostChain(Setup& s) {
  std::memcpy(s.host_to.data(), s.host_from.data(), kBytes);
  be<float>* samples = reinterpret_cast<be<float>*>(s.host_to.data());
  for (int stage = 0; stage < 2; ++stage) BenchGain(samples, kFrames * kChannels, 0.999f);
  benchmark::DoNotOptimize(s.host_to.data());
}

template <void (*F)(Setup&)>
void BM_Chain(benchmark::State& state) { orvix::bench::SharedSetupBenchmark<Setup, F, kFrames>(state); }
BENCHMARK(BM_Chain<ChainPull>)->Name("SoundEffectChainTwoStages");
BENCHMARK(BM_Chain<HostCopy>)->Name("HostBufferMemcpy");
BENCHMARK(BM_Chain<HostChain>)->Name("HostTwoGainsOverTheBuffer");

// The samples that differ after one pull of the chain (its gains in place on the source's buffer)
// and one host pass, both from the same samples.
uint64_t DifferingSamples(Setup& s) {
  const uint8_t* guest = &GuestRef<uint8_t>(s.samples);
  ChainPull(s);
  HostChain(s);
  uint64_t differing = 0;
  for (uint32_t i = 0; i < kBytes; i += 4) differing += std::memcmp(guest + i, s.host_to.data() + i, 4) != 0;
  return differing;
}

// The chain's calls, records and hand-over cost at most this share of its effects' own passes.
constexpr double kChainGoal = 1.5;

void Report() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("sound effect chain bench", "samples of the chain and the host gains",
                                  DifferingSamples(s));
  const double chain = orvix::bench::SecondsPerCall([&] { ChainPull(s); }, 2000, 5);
  const double copy = orvix::bench::SecondsPerCall([&] { HostCopy(s); }, 20000, 5);
  char work[96];
  std::snprintf(work, sizeof(work), "effect chain of two stages, %u stereo float frames", kFrames);
  orvix::bench::PrintAgainstFloor(work, chain, kFrames, "frame", "memcpy of the buffer", copy);
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
      [&] {
        for (int i = 0; i < 200; ++i) ChainPull(s);
      },
      [&] {
        for (int i = 0; i < 200; ++i) HostChain(s);
      },
      15);
  orvix::bench::ReportGoal("sound effect chain of two stages, 256 frames, time over the same gains on a host copy",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kChainGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
