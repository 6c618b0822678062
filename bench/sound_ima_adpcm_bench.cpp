// The IMA ADPCM voice reading 1024 stereo frames a Read from a memory source over a 10 s stream
// written by the stream tool, against a plain host decode of the same stream (its lead-in frames,
// then its codes from the header's predictors and step indices) into host samples: the cost of
// the stage protocol, the source reads and the big-endian guest stores over the decode itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_ima_adpcm.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::sound {
namespace {

constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kRate = 22050;
constexpr uint32_t kStreamFrames = 10 * kRate;

struct PlainChannel {
  int32_t predictor = 0;
  int32_t index = 0;
  int16_t Decode(uint32_t code) {
    const int32_t step = kImaStepTable[index];
    index = std::clamp(index + kImaIndexTable[code], 0, 88);
    const int32_t diff = (int32_t(2 * (code & 7) + 1) * step) >> 3;
    predictor = std::clamp(predictor + ((code & 8) != 0 ? -diff : diff), -32768, 32767);
    return int16_t(predictor);
  }
};

struct Setup {
  test::GuestProgram program{"sound ima adpcm bench"};
  uint32_t voice = 0;
  uint32_t source = 0;
  uint32_t work = 0;
  uint32_t output = 0;
  // The stream's lead-in frames, its code bytes (one stereo frame each) and the channels' start
  // from its header; the plain decoder's place in them.
  int16_t lead_in[2 * kSoundImaLeadInFrames] = {};
  std::vector<uint8_t> plain_codes;
  PlainChannel plain_start[2];
  std::vector<int16_t> plain_output = std::vector<int16_t>(kBlockFrames * 2);
  PlainChannel plain[2];
  size_t plain_at = 0;
  uint32_t plain_lead_in = 0;

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundAdpcmVoiceTableStaticInit();
    SoundDataSourceTablesStaticInit();
    tools::ImaStreamSpec layout;
    layout.channels = 2;
    layout.samples = tools::TestSignal(kStreamFrames, 2, 1);
    const std::vector<uint8_t> bytes = tools::WriteImaAdpcmStream(layout).bytes;
    auto little = [&](size_t at) { return int16_t(bytes[at] | bytes[at + 1] << 8); };
    for (uint32_t c = 0; c < 2; ++c) {
      plain_start[c] = {little(16 + 4 * c), std::min<int32_t>(bytes[18 + 4 * c], kSoundImaMaxStepIndex)};
    }
    for (uint32_t i = 0; i < 2 * kSoundImaLeadInFrames; ++i) lead_in[i] = little(kSoundImaHeaderBytes + 2 * i);
    plain_codes.assign(bytes.begin() + kSoundImaHeaderBytes + 4 * kSoundImaLeadInFrames, bytes.end());
    PlainRestart();
    const uint32_t data = SoundHeapAlloc(uint32_t(bytes.size()));
    work = SoundHeapAlloc(128);
    output = SoundHeapAlloc(kBlockFrames * 4);
    if (data == 0 || work == 0 || output == 0) program.Fail("no heap");
    for (size_t i = 0; i < bytes.size(); ++i) core::GuestRef<uint8_t>(data + uint32_t(i)) = bytes[i];
    core::GuestRef<SoundSourceRequest>(work) = SoundSourceRequest{0, data, 0, 0, uint32_t(bytes.size()), 0};
    core::GuestRef<be<uint32_t>>(work + 24) = 0;
    if (SoundMemorySourceCreate(work + 28, work, work + 24) != 0) program.Fail("no source");
    source = core::GuestRef<be<uint32_t>>(work + 28);
    core::GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, 2, kRate};
    core::GuestRef<SoundOutFormat>(work + 32) = SoundOutFormat{kSoundFormatSoundData, 16, 2, kRate};
    if (SoundAdpcmVoiceCreate(work + 48, work + 32, work + 24) != 0) program.Fail("no voice");
    voice = core::GuestRef<be<uint32_t>>(work + 48);
    Restart();
  }
  // Back to the stream's start, a new header to read.
  void Restart() {
    SoundOutCallReset(voice);
    SoundOutCallSetPosition(source, 0);
    if (SoundOutCallAddSource(voice, source) != 0) program.Fail("the source was refused");
  }
  void PlainRestart() {
    plain_at = 0;
    plain_lead_in = 0;
    plain[0] = plain_start[0];
    plain[1] = plain_start[1];
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void VoiceBlock() {
  Setup& s = Shared();
  core::GuestRef<SoundOutPullRequest>(s.work + 56) = SoundOutPullRequest{kBlockFrames, s.output};
  if (SoundOutCallPull(s.voice, s.work + 56, s.work + 64, 0) == kSoundSourceEndOfData) s.Restart();
}

void PlainBlock() {
  Setup& s = Shared();
  for (uint32_t f = 0; f < kBlockFrames; ++f) {
    if (s.plain_at == s.plain_codes.size()) s.PlainRestart();
    if (s.plain_lead_in < kSoundImaLeadInFrames) {
      s.plain_output[2 * f] = s.lead_in[2 * s.plain_lead_in];
      s.plain_output[2 * f + 1] = s.lead_in[2 * s.plain_lead_in + 1];
      ++s.plain_lead_in;
      continue;
    }
    const uint8_t b = s.plain_codes[s.plain_at++];
    s.plain_output[2 * f] = s.plain[0].Decode(b >> 4);
    s.plain_output[2 * f + 1] = s.plain[1].Decode(b & 15);
  }
  benchmark::DoNotOptimize(s.plain_output.data());
}

// Samples that differ between the voice and the plain decode over the stream's whole blocks, both
// from the stream's start.
uint64_t DifferingSamples() {
  Setup& s = Shared();
  s.Restart();
  s.PlainRestart();
  uint64_t differing = 0;
  for (uint32_t block = 0; block < kStreamFrames / kBlockFrames; ++block) {
    VoiceBlock();
    PlainBlock();
    for (uint32_t i = 0; i < 2 * kBlockFrames; ++i) {
      differing += int16_t(core::GuestRef<be<int16_t>>(s.output + 2 * i)) != s.plain_output[i];
    }
  }
  return differing;
}

void BM_ImaVoiceRead(benchmark::State& state) {
  Shared();
  for (auto _ : state) VoiceBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_ImaVoiceRead);

void BM_PlainDecode(benchmark::State& state) {
  Shared();
  for (auto _ : state) PlainBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_PlainDecode);

// The same table steps and clamps either way: the voice adds its reads through the source, the
// lead-in and header handling and a big-endian guest store per sample.
constexpr double kRatioGoal = 4.0;

void ReportRatios() {
  orvix::bench::RequireSameResult("sound ima adpcm bench", "the voice's samples against the plain decode's",
                                  DifferingSamples());
  orvix::bench::ReportAlternatedRatio<VoiceBlock, PlainBlock>("IMA ADPCM voice, 1024 stereo frames a Read, against a plain host decode of the same codes", 50,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::ReportRatios); }
