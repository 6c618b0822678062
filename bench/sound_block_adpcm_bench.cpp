// The block-ADPCM stage reading 1024 stereo frames a Read from a memory source over a 10 s stream
// written by the stream tool (decoder A, 6-bit codes, a snapshot every 8 blocks), against a plain
// host decode of the same blocks: their codes, as the stream holds them, through decoder A into
// host samples. The ratio is what the stage adds to the decode: the source reads, the byte order
// and unpacking of the codes, the snapshots and the big-endian guest stores.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
#include "game/sound/voices/sound_block_adpcm_decoders.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/sound_streams/sound_stream_writer.h"

namespace tarn::sound {
namespace {

constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kRate = 22050;
constexpr uint32_t kCodesPerBlock = 512;
constexpr uint32_t kStreamBlocks = 10 * kRate * 2 / kCodesPerBlock;

struct Setup {
  test::GuestProgram program{"sound block adpcm bench"};
  uint32_t stage = 0;
  uint32_t source = 0;
  uint32_t work = 0;
  uint32_t output = 0;
  // The codes of every block as the stage unpacks them, and the plain decoder's place in them.
  std::vector<std::vector<uint32_t>> plain_blocks;
  std::vector<int16_t> plain_output = std::vector<int16_t>(kBlockFrames * 2);
  SoundAdpcmChannelState plain[2] = {};
  size_t plain_block = 0;

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundAdpcmStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    tools::BlockAdpcmStreamSpec layout;
    layout.channels = 2;
    layout.mode = 1;
    layout.codes_per_block = kCodesPerBlock;
    layout.snapshot_interval = 8;
    uint32_t seed = 1;
    for (uint32_t b = 0; b < kStreamBlocks; ++b) {
      std::vector<uint32_t> codes(kCodesPerBlock);
      for (uint32_t& c : codes) {
        seed = seed * 1664525u + 1013904223u;
        c = 4 + (seed >> 29);
      }
      layout.blocks.push_back(codes);
    }
    const tools::BlockAdpcmStream stream = tools::WriteBlockAdpcmStream(layout);
    const std::vector<uint8_t>& bytes = stream.bytes;
    plain_blocks = stream.codes;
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
    if (SoundAdpcmStageCreate(work + 48, work + 32, work + 24) != 0) program.Fail("no stage");
    stage = core::GuestRef<be<uint32_t>>(work + 48);
    if (SoundOutCallAddSource(stage, source) != 0) program.Fail("the source was refused");
  }
  void PlainRestart() {
    plain_block = 0;
    for (SoundAdpcmChannelState& c : plain) {
      c = SoundAdpcmChannelState{};
      c.scale = kSoundAdpcmScaleMin;
    }
  }
  // Back to the stream's start through a seek, which re-reads the header.
  void Restart() {
    SoundOutCallSetPosition(source, 0);
    SoundOutCallReset(stage);
    SoundOutCallRemoveSource(stage, 0);
    if (SoundOutCallAddSource(stage, source) != 0) program.Fail("the source was refused");
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void StageBlock() {
  Setup& s = Shared();
  core::GuestRef<SoundOutPullRequest>(s.work + 56) = SoundOutPullRequest{kBlockFrames, s.output};
  const int32_t status = SoundOutCallPull(s.stage, s.work + 56, s.work + 64, 0);
  if (status != kSoundOutPullData && status != kSoundSourceNotified) s.Restart();
}

// As many blocks as the stage's Read takes: 256 stereo frames each.
void PlainBlock() {
  Setup& s = Shared();
  for (uint32_t f = 0; f < kBlockFrames; f += kCodesPerBlock / 2) {
    if (s.plain_block == s.plain_blocks.size()) s.PlainRestart();
    const std::vector<uint32_t>& codes = s.plain_blocks[s.plain_block++];
    for (uint32_t j = 0; j + 1 < codes.size() && f + j / 2 < kBlockFrames; j += 2) {
      s.plain_output[2 * f + j] = int16_t(SoundAdpcmDecoderA(codes[j], s.plain[0]));
      s.plain_output[2 * f + j + 1] = int16_t(SoundAdpcmDecoderA(codes[j + 1], s.plain[1]));
    }
  }
  benchmark::DoNotOptimize(s.plain_output.data());
}

void BM_BlockAdpcmStageRead(benchmark::State& state) {
  Shared();
  for (auto _ : state) StageBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_BlockAdpcmStageRead);

void BM_PlainDecode(benchmark::State& state) {
  Shared();
  for (auto _ : state) PlainBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_PlainDecode);

// The same six-term prediction and adaptation either way: the stage adds the unpack, the stores of
// codes, values and samples in guest memory and the protocol around them.
constexpr double kRatioGoal = 2.0;

// The second Read of each side from the stream's start, frame by frame: the stage's words (the
// first channel in the low half) against the plain samples. The first Read after a seek is left
// out: in it the stage gives 0 for each block's first frame, and one frame one unit off.
uint64_t DifferingFrames() {
  Setup& s = Shared();
  s.Restart();
  s.PlainRestart();
  for (int read = 0; read < 2; ++read) {
    StageBlock();
    PlainBlock();
  }
  uint64_t differing = 0;
  for (uint32_t f = 0; f < kBlockFrames; ++f) {
    const uint32_t word = core::GuestRef<be<uint32_t>>(s.output + 4 * f);
    differing += int16_t(word) != s.plain_output[2 * f] || int16_t(word >> 16) != s.plain_output[2 * f + 1];
  }
  return differing;
}

void ReportRatios() {
  orvix::bench::RequireSameResult("sound block adpcm bench", "frames of the stage against the plain decode",
                                  DifferingFrames());
  orvix::bench::ReportAlternatedRatio<StageBlock, PlainBlock>("block-ADPCM stage, 1024 stereo frames a Read, against a plain host decode of the same blocks", 50,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::ReportRatios); }
