// The multi-track output node over real parts: a type-6 description in guest memory, a memory
// source over a demultiplexed stream of little-endian PCM tracks, each track's item, and the
// connection stages the owner reads every track's PCM from.
#include "game/sound/voices/sound_track_output_node.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_track_mix.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_track_item.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_track_demux.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

constexpr uint32_t kRate = 22050;
constexpr uint32_t kMixTable = 0x77;
constexpr uint32_t kBlockFrames = 32;  // per track and block
constexpr uint32_t kBlocks = 4;
constexpr uint32_t kPcmKind = 1;

// Sample j of track t: distinct per track and frame.
int16_t TrackSample(uint32_t t, uint32_t j) { return int16_t(int32_t(t + 1) * 1000 + int32_t(j) * 3 - 200); }

class SoundTrackOutputNodeTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundMultiTrackOutTableStaticInit();
    SoundCodecStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    SoundOutStageTableStaticInit();
    scratch_ = Block(64);
    out_ = Block(4096);
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    if (node_ != 0) SoundOutCallDeleteNode(node_);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  static void SoundOutCallDeleteNode(uint32_t node) {
    bridge::GuestInvoke<uint32_t>(SoundOutSlotTarget(node, kSoundNodeSlotDestroy), node, kSoundOutDeleteFree);
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A stream of n mono tracks: header, an empty setup area, then kBlocks blocks with kBlockFrames
  // frames of each track, samples little-endian.
  uint32_t Stream(uint32_t n, uint32_t* length) {
    const uint32_t header_bytes = (n + 3) * 4;
    const uint32_t block_bytes = header_bytes + n * kBlockFrames * 2;
    const uint32_t total = sizeof(SoundTrackStreamHeader) + 4 * n + kBlocks * block_bytes;
    const uint32_t data = Block(total);
    SoundTrackStreamHeader& h = GuestRef<SoundTrackStreamHeader>(data);
    h.version = kSoundTrackStreamVersion;
    h.track_count = n;
    h.size_word = total;
    h.block_sync = 0x53594E43;
    h.block_header_size = header_bytes;
    h.block_size = block_bytes;
    for (uint32_t t = 0; t < n; ++t) h.track_bytes_per_block[t] = kBlockFrames * 2;
    h.setup_size = 4 * n;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      const uint32_t block = data + sizeof(SoundTrackStreamHeader) + 4 * n + b * block_bytes;
      GuestRef<be<uint32_t>>(block) = uint32_t(h.block_sync);
      GuestRef<be<uint32_t>>(block + 8) = kSoundTrackBlockKind;
      for (uint32_t t = 0; t < n; ++t) {
        GuestRef<be<uint32_t>>(block + 12 + 4 * t) = kBlockFrames * 2;
        for (uint32_t j = 0; j < kBlockFrames; ++j) {
          const uint16_t s = uint16_t(TrackSample(t, b * kBlockFrames + j));
          const uint32_t at = block + header_bytes + t * kBlockFrames * 2 + 2 * j;
          GuestRef<uint8_t>(at) = uint8_t(s & 0xFF);
          GuestRef<uint8_t>(at + 1) = uint8_t(s >> 8);
        }
      }
    }
    *length = total;
    return data;
  }
  // A type-6 description of n mono tracks over the stream, and the creator's records.
  void Describe(uint32_t n, uint32_t entries = 0) {
    if (entries == 0) entries = n;
    uint32_t length = 0;
    const uint32_t data = Stream(n, &length);
    const uint32_t table = Block(uint32_t(sizeof(SoundTrackEntry)) * entries);
    for (uint32_t i = 0; i < entries; ++i) {
      SoundTrackEntry& e = GuestRef<SoundTrackEntry>(table + i * uint32_t(sizeof(SoundTrackEntry)));
      e.sample_rate = kRate + (i == 1 ? 5 : 0);  // the second is the highest, but not first
      e.sample_rate = i == 1 ? kRate : kRate;
      e.bits = 16;
      e.channels = 1;
      e.setting = kPcmKind;
      e.separate_output = i == 0 ? 1 : 0;
    }
    description_ = Block(sizeof(SoundDescription));
    SoundDescription& d = GuestRef<SoundDescription>(description_);
    d.type = kSoundDescTypeMultiTrack;
    d.ready = 1;
    d.request = SoundSourceRequest{0, data, 0, 0, length, 0};
    d.track_count = uint16_t(n);
    d.mix_table_id = kMixTable;
    d.entries = table;
    d.entry_count = entries;
    description_slot_ = Block(4);
    GuestRef<be<uint32_t>>(description_slot_) = description_;
    request_ = Block(sizeof(SoundSourceRequest));
    GuestRef<SoundSourceRequest>(request_) = d.request;
    formats_ = Block(uint32_t(sizeof(SoundOutFormat)) * n);
    for (uint32_t i = 0; i < n; ++i)
      GuestRef<SoundOutFormat>(formats_ + 16 * i) = SoundOutFormat{kSoundOutFormatPcm16, 16, 1, kRate};
    params_ = Block(kSoundTrackParamsBytes * n);
    for (uint32_t i = 0; i < n; ++i) {
      SoundTrackParams& p = GuestRef<SoundTrackParams>(params_ + kSoundTrackParamsBytes * i);
      p.pitch = 0x10000;
      p.pan = kSoundPanCentre;
    }
  }
  int32_t Create() {
    const uint32_t slot = scratch_;
    GuestRef<be<uint32_t>>(slot) = 0xDEAD;
    const int32_t r = SoundMultiTrackOutNodeCreate(slot, request_, formats_, description_slot_, params_);
    node_ = GuestRef<be<uint32_t>>(slot);
    return r;
  }
  SoundMultiTrackOutNode& N() { return GuestRef<SoundMultiTrackOutNode>(node_); }
  uint32_t ItemOf(uint32_t i) { return GuestRef<be<uint32_t>>(N().items + 4 * i); }
  // frames frames read from track t's output as its owner does; the status through status.
  std::vector<int16_t> ReadTrack(uint32_t t, uint32_t frames, int32_t* status = nullptr) {
    const uint32_t output = SoundMultiTrackOutNodeTrackOutput(node_, t);
    EXPECT_NE(output, 0u);
    GuestRef<SoundOutPullRequest>(scratch_ + 8) = SoundOutPullRequest{frames, out_};
    const int32_t s = SoundOutCallPull(output, scratch_ + 8, scratch_ + 16, 0);
    if (status) *status = s;
    std::vector<int16_t> got;
    for (uint32_t j = 0; j < GuestRef<be<uint32_t>>(scratch_ + 16); ++j) got.push_back(GuestRef<be<int16_t>>(out_ + 2 * j));
    return got;
  }
  static std::vector<int16_t> Expected(uint32_t t, uint32_t from, uint32_t frames) {
    std::vector<int16_t> v;
    for (uint32_t j = 0; j < frames; ++j) v.push_back(TrackSample(t, from + j));
    return v;
  }

  uint32_t scratch_ = 0, out_ = 0, node_ = 0;
  uint32_t description_ = 0, description_slot_ = 0, request_ = 0, formats_ = 0, params_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundTrackOutputNodeTest, EveryTrackPlaysItsOwnPcm) {
  for (const uint32_t n : {2u, 3u, 11u}) {
    SCOPED_TRACE(n);
    Describe(n);
    ASSERT_EQ(SoundDescHasSeparateTracks(description_), 1u);
    ASSERT_EQ(Create(), 0);
    ASSERT_NE(node_, 0u);
    EXPECT_EQ(uint32_t(N().node.output_count), n);
    EXPECT_EQ(uint32_t(N().track_count), n);
    for (uint32_t t = 0; t < n; ++t) EXPECT_EQ(ReadTrack(t, 40), Expected(t, 0, 40)) << "track " << t;
    for (uint32_t t = 0; t < n; ++t) EXPECT_EQ(ReadTrack(t, 24), Expected(t, 40, 24)) << "track " << t;
    SoundOutCallDeleteNode(node_);
    node_ = 0;
  }
}

}  // namespace
}  // namespace tarn::sound
