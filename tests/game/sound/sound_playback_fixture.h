// A started manager over the output stand-in, with nodes, parameter records and playbacks made
// for the playback tests; everything made is freed and the heap checked empty at the end. Type-6
// nodes carry real data: a multi-track stream of little-endian PCM tracks, which the multi-track
// mix node and the multi-track output node of a node with active entries both read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_manager_start.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_multi_loop_player.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_pcm_stream.h"
#include "game/sound/output/sound_segment_node.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/voices/sound_buffer_pool.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_description.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_mem_buffer.h"
#include "game/sound/voices/sound_packet_queue.h"
#include "game/sound/voices/sound_pcm_stage.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/voices/sound_stage_factory.h"
#include "game/sound/voices/sound_track_demux.h"
#include "game/sound/voices/sound_track_mix_node.h"
#include "game/sound/voices/sound_track_output_node.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tools/sound_streams/multi_track_stream.h"

namespace tarn::sound::test {

using core::GuestRef;

constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);
constexpr float kSilenceSeconds = 0.25f;

constexpr uint32_t kType6Rate = 48000;
constexpr uint32_t kType6Frames = 4800;  // 100 ms

// A type-6 node's slot, which is also its track's entry: its channels, whether it is marked (an
// active entry, one a device voice may play), and the one sample value its track plays.
struct SlotSpec {
  uint32_t channel;
  uint32_t marked;
  int16_t value = 0x0800;
};

class SoundPlaybackTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    manager_ = SoundEngineManagerRecordAddress();
    SoundOutputDeviceTablesInit();  // the manager's start makes a device, a mixer and a converter
    // What the node factory and the stream players build for a type-6 node.
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundPcm16LeStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    SoundMemBufferTableStaticInit();
    SoundBufferPoolTablesStaticInit();
    SoundPacketQueueTableStaticInit();
    SoundTrackDemuxTableStaticInit();
    SoundMultiTrackMixNodeTableStaticInit();
    SoundMultiTrackOutTableStaticInit();
    SoundOutSegmentNodeTableStaticInit();
    SoundOutLoopPlayerTableStaticInit();
    SoundOutMultiPlayerTableStaticInit();
    SoundOutPcmStreamTablesStaticInit();  // a direct slot's device stream
    *g_sound_heap_bytes = 0;
    SoundOutputDeviceSetFaults({});
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    config_ = Alloc(16);
    SoundOutputDeviceSendsReset();
    ASSERT_EQ(SoundMgrOutputStart(config_), 1);
    request_ = Params();
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    while (M().playbacks.head != 0) {
      const uint32_t slot = Alloc(4);
      GuestRef<be<uint32_t>>(slot) = uint32_t(M().playbacks.head);
      SoundPlaybackDestroy(manager_, slot);
    }
    SoundMgrOutputStop(manager_);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    SoundLocksDestroy();
    SoundOutputDeviceSetFaults({});
    GuestKernelTest::TearDown();
  }

  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::memset(&GuestRef<uint8_t>(b), 0, bytes);
    blocks_.push_back(b);
    return b;
  }
  uint32_t Params() { return Alloc(kParamsBytes); }
  SoundPlayParams& P(uint32_t address) { return GuestRef<SoundPlayParams>(address); }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  SoundPlayback& Pb(uint32_t p) { return GuestRef<SoundPlayback>(p); }
  SoundSlotRoute& Route(uint32_t p, uint32_t i) {
    return GuestRef<SoundSlotRoute>(Pb(p).voice.routes + i * uint32_t(sizeof(SoundSlotRoute)));
  }

  // A node reference (the word holding the node) for a node of the type. A playlist (type 5) gets
  // one type-8 entry, so that it plays through a voice object rather than directly. Silence
  // (type 8) lasts kSilenceSeconds: the silence node refuses a length of none.
  uint32_t NodeRef(uint32_t type) {
    const uint32_t node = Alloc(sizeof(SoundBankNode));
    GuestRef<SoundBankNode>(node).word(2) = type;
    if (type == kSoundMgrNodeNoSegment) GuestRef<SoundMgrNodeType8>(node).length = kSilenceSeconds;
    if (type == kSoundMgrNodeChainType) {  // the voice chain's stereo format
      SoundOutVoiceChainDescriptor& d = GuestRef<SoundOutVoiceChainDescriptor>(node);
      d.bits = 16;
      d.channels = 2;
      d.rate = 48000;
    }
    if (type == 5) {
      const uint32_t entry = Alloc(20);
      GuestRef<be<uint32_t>>(entry) = NodeOf(NodeRef(8));
      GuestRef<SoundPlaylistNode>(node).table = entry;
      GuestRef<SoundPlaylistNode>(node).count = 1;
    }
    const uint32_t ref = Alloc(4);
    GuestRef<be<uint32_t>>(ref) = node;
    return ref;
  }
  uint32_t NodeOf(uint32_t ref) { return GuestRef<be<uint32_t>>(ref); }
  // A present type-6 node with the slots, one track each, of `frames` frames, over a multi-track
  // stream. A node with a marked slot has active entries. A non-zero kind flag makes its playback
  // object a stream player's.
  uint32_t Type6Ref(const std::vector<SlotSpec>& slots, uint32_t kind_flag = 0, uint32_t frames = kType6Frames) {
    const uint32_t ref = NodeRef(6);
    const uint32_t node = NodeOf(ref);
    const uint32_t count = uint32_t(slots.size());
    SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
    n.h.id = 0x6000 + count;
    n.kind = kind_flag;
    n.present = 1;
    n.stream_count = uint16_t(count);
    const uint32_t table = Alloc(count * uint32_t(sizeof(SoundTrackEntry)) + 4);
    for (uint32_t i = 0; i < count; ++i) {
      SoundTrackEntry& e = GuestRef<SoundTrackEntry>(table + i * uint32_t(sizeof(SoundTrackEntry)));
      e.sample_rate = kType6Rate;
      e.bits = 16;
      e.channels = slots[i].channel;
      e.setting = kSoundDecoderPcm16Le;
      e.separate_output = slots[i].marked;
    }
    n.entries = table;
    n.entry_count = count;
    n.segment = TrackStream(slots, frames);
    return ref;
  }
  SoundOutSegmentRecord TrackStream(const std::vector<SlotSpec>& slots, uint32_t frames) {
    tools::MultiTrackStreamSpec plan;
    for (const SlotSpec& slot : slots) {
      plan.setup.emplace_back();
      std::vector<uint8_t> data;
      for (uint32_t f = 0; f < frames * slot.channel; ++f) {
        data.push_back(uint8_t(uint16_t(slot.value) & 0xFF));
        data.push_back(uint8_t(uint16_t(slot.value) >> 8));
      }
      plan.data.push_back(data);
      plan.bytes_per_block.push_back(1024);
    }
    const tools::MultiTrackStream s = tools::WriteMultiTrackStream(plan);
    const uint32_t data = Alloc(uint32_t(s.bytes.size()) + 4);
    std::memcpy(&GuestRef<uint8_t>(data), s.bytes.data(), s.bytes.size());
    return SoundOutSegmentRecord{0, data, 0, 0, uint32_t(s.bytes.size()), 0};
  }
  SoundNodeSlot& SlotOf(uint32_t node, uint32_t i, uint32_t table = 0) {
    if (table == 0) table = GuestRef<SoundMgrNodeType6>(node).entries;
    return GuestRef<SoundNodeSlot>(table + i * uint32_t(sizeof(SoundNodeSlot)));
  }
  uint32_t Create(uint32_t ref) { return SoundPlaybackCreate(manager_, ref, request_); }
  void Destroy(uint32_t p) {
    const uint32_t slot = Alloc(4);
    GuestRef<be<uint32_t>>(slot) = p;
    SoundPlaybackDestroy(manager_, slot);
  }
  // A type-8 playback with its silence node built and its stream in the manager's mixer.
  uint32_t Silence() {
    const uint32_t ref = NodeRef(kSoundMgrNodeNoSegment);
    const uint32_t p = SoundPlaybackCreateWithVoice(manager_, ref, request_, 0);
    EXPECT_NE(p, 0u);
    if (p == 0) return 0;
    EXPECT_EQ(SoundPlaybackVoiceStart(manager_, VoicePart(p), ref, 0, 0), 1u);
    return p;
  }
  // The silence voice of a type-8 playback's node, 0 without one.
  uint32_t SilenceVoice(uint32_t p) {
    const uint32_t node = Pb(p).voice.voice_object;
    return node == 0 ? 0u : uint32_t(GuestRef<SoundSilenceNode>(node).voice);
  }
  // Ends the silence as its last read does.
  void EndSilence(uint32_t p) { GuestRef<SoundSilenceVoice>(SilenceVoice(p)).stage.hold_state = kSoundOutEnded; }
  // Pulls stream i of a playback object in 256-frame reads until one of its streams has ended
  // (bounded): the frames read.
  uint32_t DrainStream(uint32_t object, uint32_t stream) {
    const uint32_t source = SoundOutVoiceCallGetSource(object, stream);
    const uint32_t out = Alloc(256 * 4), request = Alloc(sizeof(SoundOutPullRequest)), produced = Alloc(4);
    uint32_t frames = 0;
    for (int i = 0; i < 1000 && SoundOutVoiceBaseAnyEnded(object) == 0; ++i) {
      GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{256, out};
      GuestRef<be<uint32_t>>(produced) = 0;
      SoundOutCallPull(source, request, produced, 0);
      frames += GuestRef<be<uint32_t>>(produced);
    }
    return frames;
  }
  // One pull of up to 256 frames from stream i of a playback object: its 16-bit samples.
  std::vector<int16_t> PullSamples(uint32_t object, uint32_t stream, uint32_t frames = 256) {
    const uint32_t source = SoundOutVoiceCallGetSource(object, stream);
    const uint32_t out = Alloc(256 * 4), request = Alloc(sizeof(SoundOutPullRequest)), produced = Alloc(4);
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{std::min<uint32_t>(frames, 256), out};
    SoundOutCallPull(source, request, produced, 0);
    const uint32_t channels = GuestRef<SoundOutNode>(source).format.channels;
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < GuestRef<be<uint32_t>>(produced) * channels; ++i) {
      samples.push_back(GuestRef<be<int16_t>>(out + 2 * i));
    }
    return samples;
  }
  uint32_t VoicePart(uint32_t p) { return p + uint32_t(offsetof(SoundPlayback, voice)); }

  uint32_t manager_ = 0, config_ = 0, request_ = 0;
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::sound::test
