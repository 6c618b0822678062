// A multi-track mix node of four mono little-endian PCM tracks from memory, pulled for 256 stereo
// frames from its output stage, against a memcpy of the same output. The node's side pays the
// demultiplexer's block reads and packet queues, four decoding stages and track chains (pitch,
// gain, ramp), the four ramp stages, the mixer's accumulator and the node's pitch, gain and output
// stages; the copy is the least any consumer of the mix pays. Before the tracks end the node
// switches to the same description again, which plays it from its start, so that every pull
// delivers frames (a demultiplexer whose stream ended stays ended through a switch).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_track_mix_node.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace {

using namespace tarn::sound;
using tarn::core::GuestRef;

// Builds a four-track stream in guest memory, creates a mix node that plays it, and times pulls of
// 256 frames from the node against copying the frames they leave behind. Setup does the work once,
// in order: class tables, stream, description, node, pull request, then a first pull. The
// benchmarks and Report share that Setup and its pull counter, so the switch back to the start
// keeps its rhythm from one run to the next.
constexpr uint32_t kFrames = 256;
constexpr uint32_t kRate = 32000;
constexpr uint32_t kTracks = 4;
constexpr uint32_t kTrackFrames = 1u << 17;
// Pulls between two switches: half the tracks' length, so that they never end.
constexpr uint32_t kPullsPerPass = kTrackFrames / kFrames / 2;

// The uint32_t addresses point into guest memory, while host_out is the host buffer that the copy
// writes to.
struct Setup {
  tarn::test::GuestProgram program{"sound track mix bench"};
  uint32_t node = 0;
  uint32_t output = 0;
  uint32_t description_slot = 0;
  uint32_t request = 0;
  uint32_t produced = 0;
  uint32_t destination = 0;
  std::vector<uint8_t> host_out;
  uint32_t pulls = 0;

  // Zeroes the block, because the records below are filled only in part and their other fields
  // have to read as 0.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    if (b == 0) program.Fail("no engine heap");
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    return b;
  }

  Setup() {
    // The class tables are filled before the node is created, since nodes are called through them.
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    SoundMultiTrackMixNodeTableStaticInit();

    tarn::tools::MultiTrackStreamSpec plan;
    for (uint32_t t = 0; t < kTracks; ++t) {
      plan.setup.emplace_back();
      std::vector<uint8_t> data(2 * kTrackFrames);
      for (uint32_t f = 0; f < kTrackFrames; ++f) {
        // A sawtooth from -8000 to 7999 with its own slope per track: frame 1 of track 0 is 291 -
        // 8000 = -7709. Four tracks at their lowest sum to -32000, which still fits 16 bits. The
        // product stays below 2^32, and the unsigned wrap under 8000 turns into the right negative
        // value in the cast.
        const uint16_t v = uint16_t(int16_t((f * (t + 3) * 97) % 16000 - 8000));
        // Low byte first, to match the kSoundDecoderPcm16Le setting given to each track entry:
        // -7709 is stored as E3 E1.
        data[2 * f] = uint8_t(v & 0xFF);
        data[2 * f + 1] = uint8_t(v >> 8);
      }
      plan.data.push_back(std::move(data));
      // Each track's 262,144 bytes divide into 128 pieces of this size with nothing left over.
      plan.bytes_per_block.push_back(2048);
    }
    const tarn::tools::MultiTrackStream stream = tarn::tools::WriteMultiTrackStream(plan);
    const uint32_t bytes = Block(uint32_t(stream.bytes.size()));
    // The node reads by guest address, so the stream is copied there; the host copy goes away with
    // the constructor.
    std::memcpy(&GuestRef<uint8_t>(bytes), stream.bytes.data(), stream.bytes.size());

    const uint32_t entries = Block(sizeof(SoundTrackEntry) * kTracks);
    for (uint32_t i = 0; i < kTracks; ++i) {
      SoundTrackEntry& e = GuestRef<SoundTrackEntry>(entries + uint32_t(sizeof(SoundTrackEntry)) * i);
      e.sample_rate = kRate;
      e.bits = 16;
      e.channels = 1;
      e.setting = kSoundDecoderPcm16Le;
    }
    const uint32_t description = Block(sizeof(SoundDescription));
    SoundDescription& d = GuestRef<SoundDescription>(description);
    d.h.type = kSoundDescTypeMultiTrack;
    d.h.payload = 1;
    d.request = SoundSourceRequest{0, bytes, 0, 0, uint32_t(stream.bytes.size()), 0};
    d.track_count = kTracks;
    d.entries = entries;
    d.entry_count = kTracks;
    // Creation and switching take the address of this word, which holds the description's address,
    // not the description itself.
    description_slot = Block(4);
    GuestRef<be<uint32_t>>(description_slot) = description;

    const uint32_t format = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, kRate};
    const uint32_t params = Block(sizeof(SoundPlayParams));
    // 1.0 in 16.16, at equal rates, so a pull uses 256 frames of each track. At 2.0 the 256 pulls
    // of a pass would use all 131,072 frames, and the tracks could end before the switch.
    GuestRef<SoundPlayParams>(params).pitch = 0x10000;
    GuestRef<SoundPlayParams>(params).pan = kSoundPanCentre;
    const uint32_t slot = Block(4);
    // Creation reports success as 0, while the switch in Pull reports failure as 0.
    if (SoundMultiTrackMixNodeCreate(slot, RequestOf(), format, description_slot, params) != 0) {
      program.Fail("no mix node");
    }
    node = GuestRef<be<uint32_t>>(slot);
    output = SoundMultiTrackMixNodeTrackOutput(node, 0);
    request = Block(sizeof(SoundOutPullRequest));
    // Two channels of 16 bits make 4 bytes a frame, 1,024 bytes in all.
    destination = Block(kFrames * 4);
    GuestRef<SoundOutPullRequest>(request) = {kFrames, destination};
    produced = Block(4);
    host_out.resize(kFrames * 4);
    // Fills the destination, so the copy has real output to read even when it is the only
    // benchmark run, and a node that delivers nothing fails here.
    Pull();
  }

  // The request is embedded in the description, so its address is worked out from the slot on each
  // call.
  uint32_t RequestOf() const {
    return GuestRef<be<uint32_t>>(description_slot) + uint32_t(offsetof(SoundDescription, request));
  }

  uint32_t Pull() {
    // The counter goes up first, so the switch comes just before pull 256, 512 and so on, and its
    // cost is part of that timed pull. A wrap at 2^32, a multiple of 256, leaves the rhythm
    // unchanged.
    if (++pulls % kPullsPerPass == 0 && SoundMultiTrackMixNodeSwitch(node, RequestOf(), description_slot) == 0) {
      program.Fail("the switch failed");
    }
    const int32_t status = SoundOutCallPull(output, request, produced, 0);
    const uint32_t got = GuestRef<be<uint32_t>>(produced);
    // A short pull fails as well, because the rates are worked out for kFrames frames per call.
    if (status != kSoundOutPullData || got != kFrames) program.Fail("the mix node delivered no frames");
    return got;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void NodePull(Setup& s) { benchmark::DoNotOptimize(s.Pull()); }

// Copies whatever the latest pull left, into a buffer sized in advance, so no allocation is timed.
void CopyOutput(Setup& s) {
  std::memcpy(s.host_out.data(), &GuestRef<uint8_t>(s.destination), kFrames * 4);
  benchmark::DoNotOptimize(s.host_out.data());
}

template <void (*F)(Setup&)>
void BM_Mix(benchmark::State& state) { orvix::bench::SharedSetupBenchmark<Setup, F, kFrames>(state); }
BENCHMARK(BM_Mix<NodePull>)->Name("SoundMultiTrackMixNodePull");
BENCHMARK(BM_Mix<CopyOutput>)->Name("MemcpyOfTheOutput");

void Report() {
  Setup& s = Shared();
  // A run of 1,000 pulls takes in three or four switches, so their cost is spread over the round.
  const auto medians = orvix::bench::AlternatedSecondsPerCall([&] { NodePull(s); }, 1000, [&] { CopyOutput(s); }, 1000);
  const double node = medians.first, copy = medians.second;
  char work[96];
  std::snprintf(work, sizeof(work), "mix node pull, %u PCM tracks, %u stereo frames", kTracks, kFrames);
  orvix::bench::PrintAgainstFloor(work, node, kFrames, "frame", "memcpy of the output", copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("sound mix node of 4 PCM tracks, 256 frames, time over a memcpy of the output", node / copy,
                            orvix::bench::Goal::kAtMost, 270.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
