// Chain sounds heard from the output device. Started under a key, the start records of kinds 0, 1
// and 2 start the one chain's sends A and B, C and D, the per-update records keep C and D up to
// date, the status checks and controls answer and reset the sends, and the last entry's stop frees
// everything. Played as the engine's voices of kinds 1 to 3, the voice's record starts the sends
// and each refresh hands them the next one (connecting nothing new); a positional parameter
// change turns the chain; the voice's release frees the sound with all its chain made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_instance_evaluate.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_registry.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_playback_start.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/manager/sound_node_copies.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/output/sound_voice_chain.h"
#include "game/sound/output/sound_voice_chain_sends.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_filter.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_modulated_voice_fixture.h"
#include "tests/game/sound/sound_output_device_fixture.h"
#include "tests/support/sound_engine_base.h"

namespace tarn::sound {
namespace {

using core::GuestRef;
namespace console = orvix::console;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kEntries = 3;
constexpr uint32_t kKeyAB = 0xAB, kKeyC = 0xC0, kKeyD = 0xD0;
constexpr float kReference = 10.0f;
constexpr int32_t kSoundC = 0x77, kSoundD = 0x66;


constexpr uint64_t kPasses = 16;

// The loudest of the last kPasses passes (each pass's mean of the front left channel), read once
// twice as many were mixed, so that what was changed before has reached the output. The output
// may leave a silent pass between heard ones when the machine is loaded: one pass is not enough.
bool HeardLeft(float* left) {
  const std::vector<float> tap = tarn::test::SoundTapAfterPasses(2 * kPasses, kPasses);
  if (tap.empty()) return false;
  float loudest = 0;
  for (size_t pass = 0; pass < kPasses; ++pass) {
    const size_t from = pass * console::kAudioPassFrames * console::kAudioChannels;
    const std::vector<float> one(tap.begin() + std::ptrdiff_t(from),
                                 tap.begin() + std::ptrdiff_t(from + console::kAudioPassFrames * console::kAudioChannels));
    const float mean = tarn::test::SoundTapMeans(one)[0];
    if (std::abs(mean) > std::abs(loudest)) loudest = mean;
  }
  *left = loudest;
  return true;
}

class SoundChainSoundSendsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    manager_ = SoundEngineManagerRecordAddress();
    *g_sound_heap_bytes = 0;
    tarn::test::SoundEngineBaseStart();
    ModulatedVoiceSounds::TablesInit();
    SoundSendNodeTablesStaticInit();
    SoundOutToneGenTableStaticInit();
    SoundOutEffectChainTableStaticInit();
    SoundAllPoleFilterTableStaticInit();
    SoundNoiseBurstTableStaticInit();
    SoundVoiceFilterTableStaticInit();
    SoundOutBusTableStaticInit();
    SoundOutVoiceChainTableStaticInit();
    // Longer than any wait below, looped: steady 8000, at pitch one at the reference control.
    sounds_.Install({{kSoundC, std::vector<int16_t>(kRate, 8000), kReference},
                     {kSoundD, std::vector<int16_t>(kRate, 8000), kReference}},
                    kRate);
    format_ = Block(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(format_) = SoundOutFormat{1, 16, 2, kRate};
    params_ = Block(sizeof(SoundOutputParams));
    GuestRef<SoundOutputParams>(params_) = SoundOutputParams{0, 0, 0, 0};
    node_ = ChainNode();
    node_ref_ = Block(4);
    GuestRef<be<uint32_t>>(node_ref_) = node_;
    leaf_ = Block(sizeof(SoundInstance));
    GuestRef<SoundInstance>(leaf_).word40 = node_;
    record_ = Block(kSoundVoiceDataBytes);
  }
  void TearDown() override {
    if (g_sound_lock_state->mutex_b != 0 && M().started != 0) SoundMgrOutputStop(manager_);
    while (g_sound_manager_listeners->first != 0) SoundManagerListenerDestroy(g_sound_manager_listeners->first);
    feed_.Stop();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    sounds_.Release();
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundEngineManager& M() { return GuestRef<SoundEngineManager>(manager_); }
  SoundOutVoiceChainDescriptor& D() { return GuestRef<SoundOutVoiceChainDescriptor>(node_); }
  uint32_t EntryAt(uint32_t i) { return entries_ + i * uint32_t(sizeof(SoundOutParamEntry)); }

  // A type-9 node whose descriptor has a mono main path, free parameter entries and the sends'
  // levels and cutoffs.
  uint32_t ChainNode() {
    const uint32_t node = Block(std::max<uint32_t>(sizeof(SoundBankNode), sizeof(SoundOutVoiceChainDescriptor)));
    entries_ = Block(kEntries * sizeof(SoundOutParamEntry));
    for (uint32_t i = 0; i < kEntries; ++i) GuestRef<SoundOutParamEntry>(EntryAt(i)).key = kSoundOutParamFreeKey;
    GuestRef<SoundBankNode>(node).word(2) = kSoundMgrNodeChainType;
    SoundOutVoiceChainDescriptor& d = GuestRef<SoundOutVoiceChainDescriptor>(node);
    d.bits = 16;
    d.channels = 1;
    d.rate = kRate;
    d.params = entries_;
    d.param_count = kEntries;
    d.reference_distance = kReference;
    d.send_level = 0.5f;
    d.send_c_level = 0.0f;
    d.send_d_level = 0.0f;
    d.gain_offset = 1.0f;
    d.cutoff_near = 20000;
    d.cutoff_far = 2000;
    return node;
  }
  // Mixed into the manager's mixer, at full level.
  uint32_t Request() {
    const uint32_t request = Block(sizeof(SoundPlayParams));
    SoundPlayParams& r = GuestRef<SoundPlayParams>(request);
    r.pitch = 0x10000;
    r.pan = 64;
    r.flags = kSoundPlayDirect;
    r.owner = -1;
    return request;
  }
  uint32_t RecordC(float distance) {
    GuestRef<SoundOutSendCRecord>(record_) = {0, kKeyC, uint32_t(kSoundC), distance};
    return record_;
  }
  uint32_t RecordD(float control) {
    GuestRef<SoundOutSendDRecord>(record_) = {kKeyD, uint32_t(kSoundD), control};
    return record_;
  }
  void StartOutput() {
    ASSERT_EQ(SoundMgrOutputCreate(manager_, format_, params_), 0);
    ASSERT_TRUE(feed_.Start());
  }
  uint32_t SoundOf(uint32_t voice) { return SoundVoicePoolRecord(voice)->output_id; }
  SoundOutVoiceChain& ChainOf(uint32_t voice) {
    const SoundLockBScope lock;
    const uint32_t chain = SoundMgrChainOf(manager_, SoundOf(voice));
    EXPECT_NE(chain, 0u) << "the voice's sound plays through a chain";
    return GuestRef<SoundOutVoiceChain>(chain);
  }
  std::vector<int32_t> Keys(const SoundOutVoiceChain& c) {
    return {c.filter_key, c.send_c_filter_id, c.send_c_key, c.send_d_key, c.tone_key, c.effect_id};
  }

  uint32_t manager_ = 0, format_ = 0, params_ = 0, node_ = 0, node_ref_ = 0, leaf_ = 0, entries_ = 0, record_ = 0;
  tarn::test::SoundDeviceFeed feed_;
  std::vector<uint32_t> blocks_;
  ModulatedVoiceSounds sounds_;
};

TEST_F(SoundChainSoundSendsTest, StartsUnderOneKeyShareOneChainAndTheirEntriesDriveItsSends) {
  StartOutput();
  D().filter_wanted = 1;
  const uint32_t reg = SoundInstanceRegistryGet();
  *g_sound_instance_registry = SoundInstanceRegistry{};
  const uint32_t tag = Block(4), request = Request();
  const uint32_t start_c = Block(sizeof(SoundStartRecord) + 16), start_d = Block(sizeof(SoundStartRecord) + 16);
  GuestRef<SoundStartRecord>(start_c).kind = kSoundMgrChainSendC;
  GuestRef<SoundOutSendCRecord>(start_c + 4) = {0, kKeyC, uint32_t(kSoundC), kReference};
  GuestRef<SoundStartRecord>(start_d).kind = kSoundMgrChainSendD;
  GuestRef<SoundOutSendDRecord>(start_d + 4) = {kKeyD, uint32_t(kSoundD), kReference};
  const uint32_t base = *g_sound_heap_bytes;

  constexpr uint32_t kKey = 0x51;
  const uint32_t c_entry = SoundRegStart(reg, kKey, 0, tag, start_c, node_ref_, request);
  ASSERT_NE(c_entry, kSoundNoHandle);
  const uint32_t d_entry = SoundRegStart(reg, kKey, 0, tag, start_d, node_ref_, request);
  ASSERT_NE(d_entry, kSoundNoHandle);
  const uint32_t playback = GuestRef<SoundRegEntry>(c_entry).handle;
  EXPECT_EQ(GuestRef<SoundRegEntry>(d_entry).handle, playback) << "the key's sound is started again";
  EXPECT_EQ(M().playbacks.count, 1u);
  SoundOutVoiceChain* c = nullptr;
  {
    const SoundLockBScope lock;
    c = &GuestRef<SoundOutVoiceChain>(SoundMgrChainOf(manager_, playback));
  }
  ASSERT_NE(c->send_c, 0u);
  ASSERT_NE(c->send_d, 0u);
  EXPECT_EQ(Keys(*c), (std::vector<int32_t>{1, 0, -1, 2, -1, -1})) << "C through the filter, D on its own";
  float both = 0;
  ASSERT_TRUE(HeardLeft(&both));
  EXPECT_GT(both, 0.02f);

  // Record A updates send C: nothing new is connected, the cutoff follows the distance.
  const std::vector<int32_t> keys = Keys(*c);
  GuestRef<SoundOutSendCRecord>(record_) = {0, kKeyC, uint32_t(kSoundC), kReference / 4};
  EXPECT_EQ(SoundRegEntryApplyA(reg, c_entry, record_, 0.0f), 1u);
  EXPECT_EQ(Keys(*c), keys);
  EXPECT_EQ(float(GuestRef<SoundVoiceFilter>(c->filter).cutoff), 20000.0f - 18000.0f / 4);
  EXPECT_EQ(SoundRegEntryCheckB(reg, c_entry, 0.0f), 1u) << "send C plays";
  EXPECT_EQ(SoundMgrInstanceCheck(manager_, playback), 0u) << "no tone was started";

  // Record B updates send D, which plays on.
  GuestRef<SoundOutSendDRecord>(record_) = {kKeyD, uint32_t(kSoundD), kReference};
  EXPECT_EQ(SoundRegEntryApplyB(reg, d_entry, record_, 0.0f), 1u);
  EXPECT_EQ(Keys(*c), keys);

  // Each entry's control resets its own send; the other plays on.
  EXPECT_EQ(SoundRegEntryControl(reg, c_entry), 1);
  EXPECT_EQ(SoundMgrInstanceCheckB(manager_, playback), 0u);
  EXPECT_EQ(SoundMgrInstanceCheckC(manager_, playback), 1u);
  float d_only = 0;
  ASSERT_TRUE(HeardLeft(&d_only));
  EXPECT_GT(d_only, 0.01f);
  EXPECT_LT(d_only, both * 0.75f);
  EXPECT_EQ(SoundRegEntryControl(reg, d_entry), 1);
  EXPECT_EQ(SoundMgrInstanceCheckC(manager_, playback), 0u);
  float none = 1;
  ASSERT_TRUE(HeardLeft(&none));
  EXPECT_LT(std::abs(none), 1e-4f);
  // A send that no longer plays retires its entry at the next record while the group has others.
  EXPECT_EQ(SoundRegEntryApplyA(reg, c_entry, record_, 0.0f), 0u);
  EXPECT_EQ(M().playbacks.count, 1u);

  SoundRegEntryStop(reg, d_entry);
  EXPECT_EQ(M().playbacks.count, 0u);
  SoundRegistryClear(reg);
  EXPECT_EQ(*g_sound_heap_bytes, base) << "the sound, its chain and its sends are freed";
}

TEST_F(SoundChainSoundSendsTest, SendCIsHeardFollowsItsDistanceAndIsConnectedOnce) {
  StartOutput();
  D().filter_wanted = 1;
  const uint32_t request = Request();
  const uint32_t base = *g_sound_heap_bytes;
  const uint32_t voice = SoundVoiceCreateKind1(SoundVoiceBlockGet(), -1, leaf_, request, RecordC(kReference));
  ASSERT_NE(voice, kSoundNoVoice);
  const SoundOutVoiceChain& c = ChainOf(voice);
  ASSERT_NE(c.send_c, 0u);
  ASSERT_NE(c.filter, 0u);
  EXPECT_EQ(GuestRef<SoundOutParamEntry>(EntryAt(0)).key, kSoundOutParamFreeKey) << "a free entry is taken as it is";
  EXPECT_EQ(Keys(c), (std::vector<int32_t>{1, 0, -1, -1, -1, -1})) << "through the filter only";
  float loud = 0;
  ASSERT_TRUE(HeardLeft(&loud));
  EXPECT_GT(loud, 0.02f) << "the send's sound reaches the output";

  // Each refresh hands the send its record: nothing new is connected, the cutoff and the level
  // follow the distance.
  const std::vector<int32_t> keys = Keys(c);
  const uint32_t inputs = GuestRef<SoundOutBus>(c.bus).node.source_count;
  const float near_distance = kReference / 16;
  EXPECT_EQ(SoundVoiceApplyData2(SoundVoiceBlockGet(), voice, RecordC(near_distance)), 1u);
  EXPECT_EQ(Keys(c), keys);
  EXPECT_EQ(GuestRef<SoundOutBus>(c.bus).node.source_count, inputs);
  EXPECT_EQ(float(GuestRef<SoundVoiceFilter>(c.filter).cutoff), 20000.0f - 18000.0f / 16);
  float quiet = 1;
  ASSERT_TRUE(HeardLeft(&quiet));
  EXPECT_LT(std::abs(quiet), loud / 8) << "far below the reference the send is cut";
  EXPECT_EQ(SoundVoiceApplyData2(SoundVoiceBlockGet(), voice, RecordC(kReference)), 1u);
  EXPECT_EQ(float(GuestRef<SoundVoiceFilter>(c.filter).cutoff), 2000.0f);
  float again = 0;
  ASSERT_TRUE(HeardLeft(&again));
  EXPECT_NEAR(again, loud, loud * 0.1f);

  SoundVoiceOutputRelease(SoundVoiceBlockGet(), voice);
  EXPECT_EQ(M().playbacks.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, base) << "the sound, its chain and its sends are freed";
  float after = 1;
  ASSERT_TRUE(HeardLeft(&after));
  EXPECT_LT(std::abs(after), 1e-4f);
}

TEST_F(SoundChainSoundSendsTest, SendDIsHeardAtItsLevelAndARefreshMakesNothingNew) {
  StartOutput();
  const uint32_t request = Request();
  const uint32_t base = *g_sound_heap_bytes;
  const uint32_t voice = SoundVoiceCreateKind2(SoundVoiceBlockGet(), -1, leaf_, request, RecordD(kReference));
  ASSERT_NE(voice, kSoundNoVoice);
  const SoundOutVoiceChain& c = ChainOf(voice);
  const uint32_t send = c.send_d;
  ASSERT_NE(send, 0u);
  EXPECT_EQ(Keys(c), (std::vector<int32_t>{-1, -1, -1, 1, -1, -1}));
  float full = 0;
  ASSERT_TRUE(HeardLeft(&full));
  EXPECT_GT(full, 0.02f);

  D().send_d_level = -6.0f;
  EXPECT_EQ(SoundVoiceApplyData3(SoundVoiceBlockGet(), voice, RecordD(kReference)), 1u);
  EXPECT_EQ(c.send_d, send) << "the send is not made again";
  EXPECT_EQ(Keys(c), (std::vector<int32_t>{-1, -1, -1, 1, -1, -1}));
  float lower = 0;
  ASSERT_TRUE(HeardLeft(&lower));
  EXPECT_NEAR(lower / full, std::pow(10.0f, -6.0f / 20), 0.05f) << "the descriptor's send level";

  // A record whose key finds no entry (all taken by other keys) is refused, and the chain stays.
  for (uint32_t i = 0; i < kEntries; ++i) GuestRef<SoundOutParamEntry>(EntryAt(i)).key = 0x100 + i;
  EXPECT_EQ(SoundVoiceApplyData3(SoundVoiceBlockGet(), voice, RecordD(kReference)), 0u);
  EXPECT_EQ(c.send_d, send);

  SoundVoiceOutputRelease(SoundVoiceBlockGet(), voice);
  EXPECT_EQ(*g_sound_heap_bytes, base);
}

TEST_F(SoundChainSoundSendsTest, AKindOneVoiceStartsSendsAAndBFromItsRecord) {
  StartOutput();
  const uint32_t request = Request();
  const uint32_t base = *g_sound_heap_bytes;
  for (const uint32_t effect : {0u, 1u}) {
    SCOPED_TRACE(effect);
    D().effect_wanted = effect;
    GuestRef<SoundOutSendABRecord>(record_) = {kKeyAB, 0x1234, kReference / 2};
    uint32_t voice = kSoundNoVoice;
    {
      // The tone is a ping of a few milliseconds: held under mutex B, the output thread cannot
      // pull it to its end between the start and the reads below.
      const SoundLockBScope output_held;
      ASSERT_TRUE(output_held);
      voice = SoundVoiceCreateKind0(SoundVoiceBlockGet(), -1, node_ref_, request, record_, 0, 0, 0);
      ASSERT_NE(voice, kSoundNoVoice);
      const SoundOutVoiceChain& c = ChainOf(voice);
      ASSERT_NE(c.tone, 0u);
      EXPECT_EQ(c.tone_key, 1);
      EXPECT_EQ(c.effect != 0, effect != 0);
      EXPECT_EQ(c.effect_id != -1, effect != 0);
      // Half the reference distance: the ratio's square; no global entry: gain 1 / (1 + offset 1).
      const SoundOutToneGen& t = GuestRef<SoundOutToneGen>(c.tone);
      EXPECT_EQ(float(t.level), 0.25f);
      EXPECT_EQ(float(t.frequency), 0.5f * kSoundToneFrequencyScale) << "the gain is the tone's frequency";
      EXPECT_EQ(t.active, 1u);
    }
    SoundVoiceOutputRelease(SoundVoiceBlockGet(), voice);
    EXPECT_EQ(*g_sound_heap_bytes, base);
  }
}

TEST_F(SoundChainSoundSendsTest, APositionalParameterChangeTurnsTheChainTowardTheSound) {
  StartOutput();
  const uint32_t listener = Block(4 * kSoundListenerDescriptionWords);
  be<float>* w = &GuestRef<be<float>>(listener);
  w[7] = 1.0f;  // facing +y
  w[9] = 1.0f;  // right +x
  ASSERT_NE(SoundManagerListenerCreate(listener), kSoundListenerNotAdded);
  const uint32_t voice = SoundVoiceCreateKind2(SoundVoiceBlockGet(), -1, leaf_, Request(), RecordD(kReference));
  ASSERT_NE(voice, kSoundNoVoice);
  const SoundOutVoiceChain& c = ChainOf(voice);
  const uint32_t block = Request();
  SoundPlayParams& p = GuestRef<SoundPlayParams>(block);
  p.position[0] = 5.0f;  // to the right
  p.flags = kSoundPlayDirect;
  SoundVoiceParamsApply(voice, block);
  EXPECT_EQ(c.angle, 0u) << "a direct record carries no position";
  p.flags = 0;
  for (const uint32_t expected : {30u, 60u, 90u, 90u}) {
    SoundVoiceParamsApply(voice, block);
    EXPECT_EQ(c.angle, expected) << "a step per update";
  }
  SoundVoiceOutputRelease(SoundVoiceBlockGet(), voice);
}

}  // namespace
}  // namespace tarn::sound
