// A started manager over the output stand-in, with nodes, parameter records and playbacks made
// for the playback tests; everything made is freed and the heap checked empty at the end.
#pragma once

#include <gtest/gtest.h>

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
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/output/sound_voice_object.h"
#include "game/sound/voices/sound_silence.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound::test {

using core::GuestRef;

constexpr uint32_t kParamsBytes = sizeof(SoundPlayParams);
constexpr float kSilenceSeconds = 0.25f;

struct SlotSpec {
  uint32_t channel;
  uint32_t marked;
};

class SoundPlaybackTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    manager_ = SoundEngineManagerRecordAddress();
    SoundOutputDeviceTablesInit();  // the manager's start makes a device, a mixer and a converter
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
  // A present type-6 node with the slots.
  uint32_t Type6Ref(const std::vector<SlotSpec>& slots) {
    const uint32_t ref = NodeRef(6);
    SoundBankNode& n = GuestRef<SoundBankNode>(NodeOf(ref));
    const uint32_t table = Alloc(uint32_t(slots.size() * sizeof(SoundNodeSlot)) + 4);
    for (size_t i = 0; i < slots.size(); ++i) {
      SoundNodeSlot& s = SlotOf(NodeOf(ref), uint32_t(i), table);
      s.channel = slots[i].channel;
      s.marked = slots[i].marked;
    }
    n.word(8) = 1;
    n.word(9) = uint32_t(slots.size());
    n.word(19) = table;
    n.word(20) = uint32_t(slots.size());
    return ref;
  }
  SoundNodeSlot& SlotOf(uint32_t node, uint32_t i, uint32_t table = 0) {
    if (table == 0) table = GuestRef<SoundBankNode>(node).word(19);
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
  // Gives the playback a started stand-in voice object (nodes other than types 1 and 8).
  uint32_t StartVoice(uint32_t p) {
    const uint32_t out = Alloc(4);
    EXPECT_EQ(SoundVoiceCreateSingle(out, 0, Pb(p).node, 0), 0u);
    Pb(p).voice.voice_object = uint32_t(GuestRef<be<uint32_t>>(out));
    Pb(p).voice.state = kSoundVoicePartStarted;
    return Pb(p).voice.voice_object;
  }
  SoundVoiceObject& Object(uint32_t o) { return GuestRef<SoundVoiceObject>(o); }
  uint32_t VoicePart(uint32_t p) { return p + uint32_t(offsetof(SoundPlayback, voice)); }

  uint32_t manager_ = 0, config_ = 0, request_ = 0;
  std::vector<uint32_t> blocks_;
};

}  // namespace tarn::sound::test
