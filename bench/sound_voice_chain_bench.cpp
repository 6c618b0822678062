// A voice output chain (bus, mixer, converter, pan and output stage) made by its creator and
// pulled for 256 stereo frames at a pitch of 1.5 and channel levels of one half, against a plain
// host loop that interpolates the same big-endian samples at the same step and applies the same
// gain. The source copies ready samples, so the chain's side pays its five nodes' pull calls, the
// bus's send and mixing nodes and the converter's history on top of the loop's arithmetic. The
// loop's samples are checked against the chain's first pull, to the bit, before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_voice_least.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::sound {

inline constexpr uint32_t kBenchChainSourceFrames = 2048;

// A source node whose pull copies its ready samples: {node, samples address}.
struct BenchChainSource {
  SoundOutNode base;
  be<uint32_t> samples;
};

int32_t BenchChainSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const BenchChainSource& s = core::GuestRef<BenchChainSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const uint32_t frames = std::min<uint32_t>(r.frames, kBenchChainSourceFrames);
  std::memcpy(&core::GuestRef<uint8_t>(r.destination), &core::GuestRef<uint8_t>(s.samples), frames * 4);
  core::GuestRef<be<uint32_t>>(produced) = frames;
  return 0;
}
uint32_t BenchChainSourceFinished(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(BenchChainSourcePull);
TARN_GUEST_FUNCTION(BenchChainSourceFinished);

}  // namespace tarn::sound

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;

constexpr uint32_t kFrames = 256;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kPitch = 0x18000;      // 1.5 in 16.16
constexpr uint32_t kStep = 0x1800;        // 1.5 in 20.12
constexpr int32_t kHalfLevel = 0x8000;    // 0.5 in 16.16

struct Setup {
  tarn::test::GuestProgram program{"sound voice chain bench"};
  uint32_t chain = 0;
  uint32_t output = 0;
  uint32_t request = 0;
  uint32_t produced = 0;
  std::vector<int16_t> host_source;  // big-endian words, as in guest memory
  std::vector<int16_t> host_out;
  std::vector<int16_t> first_pull;  // the chain's first output, as stored

  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    if (b == 0) program.Fail("no engine heap");
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    return b;
  }

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundSendNodeTablesStaticInit();
    SoundOutBusTableStaticInit();
    SoundOutVoiceChainTableStaticInit();
    const uint32_t format = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
    const uint32_t descriptor = Block(sizeof(SoundOutVoiceChainDescriptor));
    GuestRef<SoundOutVoiceChainDescriptor>(descriptor).bits = 16;
    GuestRef<SoundOutVoiceChainDescriptor>(descriptor).channels = 2;
    GuestRef<SoundOutVoiceChainDescriptor>(descriptor).rate = kRate;
    const uint32_t holder = Block(4);
    GuestRef<be<uint32_t>>(holder) = descriptor;
    const uint32_t settings = Block(sizeof(SoundPlayParams));
    GuestRef<SoundPlayParams>(settings).pitch = kPitch;
    const uint32_t slot = Block(4);
    if (SoundOutVoiceChainCreate(slot, format, holder, settings) != 0) program.Fail("no voice chain");
    chain = GuestRef<be<uint32_t>>(slot);
    const SoundOutVoiceChain& c = GuestRef<SoundOutVoiceChain>(chain);
    output = c.output;
    const uint32_t pan = c.pan;
    tarn::bridge::GuestInvoke<void>(SoundOutSlotTarget(pan, kSoundOutSlotSetLevels), pan, kHalfLevel, kHalfLevel);

    const uint32_t table = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(BenchChainSourcePull);
    GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(BenchChainSourceFinished);
    const uint32_t node = Block(sizeof(BenchChainSource));
    BenchChainSource& n = GuestRef<BenchChainSource>(node);
    n.base.vtable = table;
    n.base.format = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
    n.samples = Block(kBenchChainSourceFrames * 4);
    std::mt19937 rng(173);
    std::uniform_int_distribution<int> sample(-12000, 12000);
    host_source.resize(kBenchChainSourceFrames * 2);
    for (uint32_t i = 0; i < kBenchChainSourceFrames * 2; ++i) {
      const int16_t value = int16_t(sample(rng));
      host_source[i] = int16_t(__builtin_bswap16(uint16_t(value)));
      GuestRef<be<int16_t>>(n.samples + 2 * i) = value;
    }
    if (SoundOutBusAttach(c.bus, node, 1) < 1) program.Fail("the bus refused the source");
    request = Block(sizeof(SoundOutPullRequest));
    GuestRef<SoundOutPullRequest>(request) = {kFrames, Block(kFrames * 4)};
    produced = Block(4);
    host_out.resize(kFrames * 2);
    if (SoundOutCallPull(output, request, produced, 0) != kSoundOutPullData || GuestRef<be<uint32_t>>(produced) != kFrames) {
      program.Fail("the chain delivered no frames");
    }
    const uint32_t out = GuestRef<SoundOutPullRequest>(request).destination;
    for (uint32_t i = 0; i < kFrames * 2; ++i) first_pull.push_back(GuestRef<int16_t>(out + 2 * i));
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void ChainPull(Setup& s) { benchmark::DoNotOptimize(SoundOutCallPull(s.output, s.request, s.produced, 0)); }

// 20.12 linear interpolation at the step, then the 2.14 gain with saturation, big-endian both ways
// as the guest samples are.
void HostLoop(Setup& s) {
  const int32_t gain = kHalfLevel >> 2;
  uint32_t position = 0;
  for (uint32_t f = 0; f < kFrames; ++f, position += kStep) {
    const uint32_t i = position >> 12, frac = position & 0xFFF;
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const int32_t a = int16_t(__builtin_bswap16(uint16_t(s.host_source[2 * i + ch])));
      const int32_t b = int16_t(__builtin_bswap16(uint16_t(s.host_source[2 * (i + 1) + ch])));
      const int32_t v = a + (((b - a) * int32_t(frac)) >> 12);
      const int32_t g = std::clamp((v * gain) >> 14, -32768, 32767);
      s.host_out[2 * f + ch] = int16_t(__builtin_bswap16(uint16_t(g)));
    }
  }
  benchmark::DoNotOptimize(s.host_out.data());
}

template <void (*F)(Setup&)>
void BM_Chain(benchmark::State& state) { orvix::bench::SharedSetupBenchmark<Setup, F, kFrames>(state); }
BENCHMARK(BM_Chain<ChainPull>)->Name("SoundOutVoiceChainPull");
BENCHMARK(BM_Chain<HostLoop>)->Name("HostGainAndInterpolation");

void Report() {
  Setup& s = Shared();
  // The host loop starts where the chain's first pull started: both store the same samples.
  HostLoop(s);
  uint64_t differing = 0;
  for (uint32_t i = 0; i < kFrames * 2; ++i) differing += s.host_out[i] != s.first_pull[i] ? 1 : 0;
  orvix::bench::RequireSameResult("sound voice chain bench", "the first pull's samples", differing);
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { ChainPull(s); }, 500, [&] { HostLoop(s); }, 1250);
  const double chain = timed.first, host = timed.second;
  char work[96];
  std::snprintf(work, sizeof(work), "voice chain pull, %u stereo frames at pitch 1.5", kFrames);
  orvix::bench::PrintAgainstFloor(work, chain, kFrames, "frame", "host gain and interpolation", host);
  // regression bound: no goal was set
  orvix::bench::ReportBound("sound voice chain, 256 frames at pitch 1.5, time over a host gain and interpolation loop",
                            chain / host, orvix::bench::Goal::kAtMost, 4.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
