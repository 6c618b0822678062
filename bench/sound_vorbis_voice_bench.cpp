// The Ogg Vorbis voice reading 1024 stereo frames a Read from a memory source over a 10 s stream
// written by the stream tool, against a loop calling libvorbis directly on the same bytes (all
// in the sync layer at once, the same conversion into a host buffer): what the stage protocol,
// the 512-byte pieces and the big-endian guest stores add to the decoding itself.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_vorbis_voice.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/sound_streams/vorbis_stream.h"

namespace tarn::sound {
namespace {

constexpr uint32_t kBlockFrames = 1024;
constexpr uint32_t kRate = 22050;
constexpr uint32_t kStreamFrames = 10 * kRate;

// libvorbis on its own: the classic page, packet, block, pcmout loop over bytes held in memory.
class DirectDecoder {
 public:
  explicit DirectDecoder(const std::vector<uint8_t>& bytes) : bytes_(bytes) { Open(); }
  ~DirectDecoder() { Close(); }
  void Restart() {
    Close();
    Open();
  }

  // kBlockFrames frames into out, starting over at the end of the stream.
  void Block(int16_t* out) {
    uint32_t written = 0;
    while (written < kBlockFrames) {
      float** pcm;
      const int n = vorbis_synthesis_pcmout(&dsp_, &pcm);
      if (n > 0) {
        const uint32_t k = std::min(uint32_t(n), kBlockFrames - written);
        for (uint32_t c = 0; c < 2; ++c)
          for (uint32_t j = 0; j < k; ++j) {
            const float v = pcm[c][j] * kSoundVorbisPcmScale;
            out[(written + j) * 2 + c] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
          }
        vorbis_synthesis_read(&dsp_, int(k));
        written += k;
        continue;
      }
      if (!NextPacket()) {
        Close();
        Open();
      }
    }
  }

 private:
  bool NextPacket() {
    while (ogg_stream_packetout(&stream_, &packet_) != 1) {
      if (ogg_sync_pageout(&sync_, &page_) != 1) return false;
      ogg_stream_pagein(&stream_, &page_);
    }
    if (vorbis_synthesis(&block_, &packet_) == 0) vorbis_synthesis_blockin(&dsp_, &block_);
    return true;
  }
  void Open() {
    ogg_sync_init(&sync_);
    char* b = ogg_sync_buffer(&sync_, long(bytes_.size()));
    std::memcpy(b, bytes_.data(), bytes_.size());
    ogg_sync_wrote(&sync_, long(bytes_.size()));
    ogg_sync_pageout(&sync_, &page_);
    ogg_stream_init(&stream_, ogg_page_serialno(&page_));
    ogg_stream_pagein(&stream_, &page_);
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    for (int headers = 0; headers < 3;) {
      while (ogg_stream_packetout(&stream_, &packet_) != 1) {
        ogg_sync_pageout(&sync_, &page_);
        ogg_stream_pagein(&stream_, &page_);
      }
      vorbis_synthesis_headerin(&info_, &comment_, &packet_);
      ++headers;
    }
    vorbis_synthesis_init(&dsp_, &info_);
    vorbis_block_init(&dsp_, &block_);
  }
  void Close() {
    ogg_stream_clear(&stream_);
    ogg_sync_clear(&sync_);
    vorbis_block_clear(&block_);
    vorbis_comment_clear(&comment_);
    vorbis_dsp_clear(&dsp_);
    vorbis_info_clear(&info_);
  }

  std::vector<uint8_t> bytes_;
  ogg_sync_state sync_{};
  ogg_stream_state stream_{};
  ogg_page page_{};
  ogg_packet packet_{};
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
};

struct Setup {
  test::GuestProgram program{"sound vorbis voice bench"};
  uint32_t voice = 0;
  uint32_t source = 0;
  uint32_t work = 0;
  uint32_t output = 0;
  std::vector<uint8_t> bytes = tools::WriteVorbisStream(kStreamFrames, 2, kRate, 440.0f, 0.4f).bytes;
  DirectDecoder direct{bytes};
  std::vector<int16_t> direct_output = std::vector<int16_t>(kBlockFrames * 2);

  Setup() {
    SoundOutNodeTablesStaticInit();
    SoundCodecStageTableStaticInit();
    SoundVorbisVoiceTableStaticInit();
    SoundDataSourceTablesStaticInit();
    const uint32_t data = SoundHeapAlloc(uint32_t(bytes.size()));
    work = SoundHeapAlloc(128);
    output = SoundHeapAlloc(kBlockFrames * 4);
    if (bytes.empty() || data == 0 || work == 0 || output == 0) program.Fail("no stream or heap");
    for (size_t i = 0; i < bytes.size(); ++i) core::GuestRef<uint8_t>(data + uint32_t(i)) = bytes[i];
    core::GuestRef<SoundSourceRequest>(work) = SoundSourceRequest{0, data, 0, 0, uint32_t(bytes.size()), 0};
    core::GuestRef<be<uint32_t>>(work + 24) = 0;
    if (SoundMemorySourceCreate(work + 28, work, work + 24) != 0) program.Fail("no source");
    source = core::GuestRef<be<uint32_t>>(work + 28);
    core::GuestRef<SoundOutNode>(source).format = SoundOutFormat{kSoundFormatSoundData, 16, 2, kRate};
    core::GuestRef<SoundOutFormat>(work + 32) = SoundOutFormat{kSoundFormatSoundData, 16, 2, kRate};
    if (SoundVorbisVoiceCreate(work + 48, work + 32, work + 24) != 0) program.Fail("no voice");
    voice = core::GuestRef<be<uint32_t>>(work + 48);
    Restart();
  }
  // Back to the stream's start, opened afresh.
  void Restart() {
    SoundOutCallReset(voice);
    SoundOutCallRemoveSource(voice, source);
    SoundOutCallSetPosition(source, 0);
    if (SoundOutCallAddSource(voice, source) != 0) program.Fail("the source was refused");
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void VoiceBlock() {
  Setup& s = Shared();
  core::GuestRef<SoundOutPullRequest>(s.work + 56) = SoundOutPullRequest{kBlockFrames, s.output};
  const int32_t status = SoundOutCallPull(s.voice, s.work + 56, s.work + 64, 0);
  if (status == kSoundSourceEndOfData || status < 0) s.Restart();
}

void DirectBlock() {
  Setup& s = Shared();
  s.direct.Block(s.direct_output.data());
  benchmark::DoNotOptimize(s.direct_output.data());
}

void BM_VorbisVoiceRead(benchmark::State& state) {
  Shared();
  for (auto _ : state) VoiceBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_VorbisVoiceRead);

void BM_LibvorbisDirect(benchmark::State& state) {
  Shared();
  for (auto _ : state) DirectBlock();
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlockFrames * 4);
}
BENCHMARK(BM_LibvorbisDirect);

// The synthesis dominates both; the voice adds a copy of each 512-byte piece, the saturating
// conversion and big-endian guest stores.
constexpr double kRatioGoal = 1.5;

// The samples of the first blocks of the stream that differ between the voice and libvorbis, and
// a block's for a read that gave fewer frames.
uint64_t DifferingSamples() {
  Setup& s = Shared();
  s.Restart();
  s.direct.Restart();
  uint64_t differing = 0;
  for (int block = 0; block < 8; ++block) {
    VoiceBlock();
    DirectBlock();
    if (core::GuestRef<be<uint32_t>>(s.work + 64) != kBlockFrames) {
      differing += kBlockFrames * 2;
      continue;
    }
    const be<int16_t>* voiced = &core::GuestRef<be<int16_t>>(s.output);
    for (uint32_t i = 0; i < kBlockFrames * 2; ++i) differing += int16_t(voiced[i]) != s.direct_output[i];
  }
  return differing;
}

void ReportRatios() {
  orvix::bench::RequireSameResult("sound vorbis voice bench", "the first blocks' samples against libvorbis's",
                                  DifferingSamples());
  orvix::bench::ReportAlternatedRatio<VoiceBlock, DirectBlock>("Vorbis voice, 1024 stereo frames a Read, against libvorbis called directly", 20,
                                                          orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace
}  // namespace tarn::sound

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::sound::ReportRatios); }
