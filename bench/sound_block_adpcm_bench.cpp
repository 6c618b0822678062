// The block-ADPCM stage reading 1024 stereo frames a Read from a memory source over a 10 s stream
// written by the stream tool (decoder A, 6-bit codes, a snapshot every 8 blocks), against memcpy of
// the same number of output bytes: the cost of unpacking and decoding through the stage protocol,
// per byte it delivers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_block_adpcm.h"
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
  std::vector<uint8_t> plain_input = std::vector<uint8_t>(kBlockFrames * 4, 0x5A);
  std::vector<uint8_t> plain_output = std::vector<uint8_t>(kBlockFrames * 4);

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
    const std::vector<uint8_t> bytes = tools::WriteBlockAdpcmStream(layout).bytes;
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

void PlainBlock() {
  Setup& s = Shared();
  std::memcpy(s.plain_output.data(), s.plain_input.data(), s.plain_output.size());
  benchmark::DoNotOptimize(s.plain_output.data());
}

void BM_BlockAdpcmStageRead(benchmark::State& state) {
  Shared();
  for (auto _ : state) StageBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_BlockAdpcmStageRead);

void BM_MemcpyOutput(benchmark::State& state) {
  Shared();
  for (auto _ : state) PlainBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_MemcpyOutput);

// Each sample is an unpack, a six-term prediction with its adaptation over the big-endian state
// record and stores of codes, values and samples, against a cache-resident copy of the same bytes
// (about 50 here on a loaded machine).
constexpr double kRatioGoal = 100.0;

void ReportRatios() {
  Shared();
  orvix::bench::ReportAlternatedRatio<StageBlock, PlainBlock>("block-ADPCM stage, 1024 stereo frames a Read, against memcpy of its output", 50,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::ReportRatios); }
