// The voice output chain's sends and positioning over the real nodes, chains made by their
// creator from descriptors built here and pulled at the output stage: the parameter entry lookup,
// sends C and D connected once (C through the distance filter when wanted) and routed to the bus's
// sends with their levels, sends A and B parameterised from the distance, the cutoff rule, the
// per-update calls stopping at their first failing step, and the pan record's channel levels and
// rate.
#include "game/sound/output/sound_voice_chain_sends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_modulated_voice.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_filter.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_modulated_voice_fixture.h"

namespace tarn::sound {

// A source that plays one sample value on every channel.
struct TestSendsSource {
  // Must stay the first member, because the address handed to the bus or filter is used both as a
  // SoundOutNode and as this struct.
  SoundOutNode base;
  be<int16_t> value;
  be<uint16_t> pad;
};

// The sample count follows the node's own format: 8 frames are 8 samples for a mono source and 16
// for a stereo one. The whole request is filled each time.
int32_t TestSendsSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const TestSendsSource& s = core::GuestRef<TestSendsSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const uint32_t samples = r.frames * s.base.format.channels;
  for (uint32_t i = 0; i < samples; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
// Answers 0, not finished, so the source plays for as long as it is connected.
uint32_t TestSendsSourceFinished(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(TestSendsSourcePull);
TARN_GUEST_FUNCTION(TestSendsSourceFinished);

namespace {

using core::GuestRef;

// Small on purpose: a pull covers just the first moments of a sound, which is where the filter
// tests look for a difference.
constexpr uint32_t kFrames = 8;
constexpr uint32_t kRate = 48000;
// Three entries are enough to have one match, one free and one other entry at the same time, and
// few enough to fill up in a loop.
constexpr uint32_t kEntries = 3;
constexpr uint32_t kKeyC = 0xC0, kKeyD = 0xD0, kKeyAB = 0xAB;
// Serves both as the descriptor's reference distance and as the largest control value of the two
// sounds, so a record at this distance plays its sound at full level.
constexpr float kReference = 10.0f;
constexpr uint32_t kSoundC = 0x77, kSoundD = 0x66;

// The fixture holds one descriptor, one parameter table and a few reusable records in guest
// memory. A test adjusts the descriptor through D(), makes the chain with Make, applies a record
// and then reads the nodes or pulls the output.
class SoundVoiceChainSendsTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutMixerTableStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundOutToneGenTableStaticInit();
    SoundOutEffectChainTableStaticInit();
    SoundAllPoleFilterTableStaticInit();
    SoundNoiseBurstTableStaticInit();
    SoundSendNodeTablesStaticInit();
    ModulatedVoiceSounds::TablesInit();
    // The sounds sends C and D play: 8000 throughout, tuned to pitch one at the maximum.
    sounds_.Install({{kSoundC, std::vector<int16_t>(4000, 8000), kReference},
                     {kSoundD, std::vector<int16_t>(4000, 8000), kReference}},
                    kRate);
    SoundVoiceFilterTableStaticInit();
    SoundOutBusTableStaticInit();
    SoundOutVoiceChainTableStaticInit();
    format_ = Alloc(sizeof(SoundOutFormat));
    descriptor_ = Alloc(sizeof(SoundOutVoiceChainDescriptor));
    holder_ = Alloc(4);
    // The creator expects a pointer to the descriptor's address, so this word sits in between.
    GuestRef<be<uint32_t>>(holder_) = descriptor_;
    settings_ = Alloc(sizeof(SoundPlayParams));
    GuestRef<SoundPlayParams>(settings_).pitch = kSoundOutRatioUnity;
    result_ = Alloc(4);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    // Four bytes per frame: room for two 16-bit channels, the widest output that Pull reads.
    buffer_ = Alloc(kFrames * 4);
    // One 16-byte block serves the records of sends C, D and A/B in turn. Each RecordC or RecordD
    // overwrites it, so a record is valid only until the next one is built.
    record_ = Alloc(16);
    pan_ = Alloc(sizeof(SoundOutPanRecord));
    entries_ = Alloc(kEntries * sizeof(SoundOutParamEntry));
    // The lookup recognises a free entry by this key, so each entry is marked explicitly after the
    // block is zeroed.
    for (uint32_t i = 0; i < kEntries; ++i) Entry(i).key = kSoundOutParamFreeKey;
    table_ = Alloc(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestSendsSourcePull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestSendsSourceFinished);
    SoundOutVoiceChainDescriptor& d = D();
    d.bits = 16;
    d.channels = 1;
    d.rate = kRate;
    d.params = entries_;
    d.param_count = int32_t(kEntries);
    d.reference_distance = kReference;
    // The bus send halves what passes through it; this 0.5 is a factor, while the two levels below
    // are in decibels.
    d.send_level = 0.5f;
    d.send_c_level = 0.0f;   // decibels: full
    // A factor of about 0.501, so a sample of 8000 leaves send D at about 4000.
    d.send_d_level = -6.0f;
    // Near is above far, so by default the filter closes as the distance grows.
    d.cutoff_near = 20000;
    d.cutoff_far = 2000;
  }
  void TearDown() override {
    // The chain goes first, because it refers to the descriptor, the sources and the installed
    // sounds that are released below. Tests that delete their chain set chain_ to 0 to skip this.
    if (chain_ != 0) SoundOutVoiceCallDelete(chain_, kSoundOutDeleteFree);
    sounds_.Release();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    // The block is cleared because tests set only the fields they care about and count on 0 in the
    // others.
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  SoundOutVoiceChainDescriptor& D() { return GuestRef<SoundOutVoiceChainDescriptor>(descriptor_); }
  SoundOutParamEntry& Entry(uint32_t i) { return GuestRef<SoundOutParamEntry>(EntryAt(i)); }
  uint32_t EntryAt(uint32_t i) { return entries_ + i * uint32_t(sizeof(SoundOutParamEntry)); }
  SoundOutVoiceChain& C() { return GuestRef<SoundOutVoiceChain>(chain_); }
  // A chain for a voice of this many channels over a mono main path.
  void Make(uint32_t voice_channels = 1, uint32_t effect = 0, uint32_t filter = 0) {
    // Only the voice's channel count varies here. The main path takes its own from the descriptor,
    // so a test that wants it in stereo must set D().channels before this call.
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, voice_channels, kRate};
    D().effect_wanted = effect;
    D().filter_wanted = filter;
    ASSERT_EQ(SoundOutVoiceChainCreate(result_, format_, holder_, settings_), 0);
    // An earlier chain is not deleted here; a test that makes several must delete each one and
    // clear chain_ before the next.
    chain_ = GuestRef<be<uint32_t>>(result_);
  }
  uint32_t Source(int16_t value, uint32_t channels = 1) {
    const uint32_t s = Alloc(sizeof(TestSendsSource));
    GuestRef<TestSendsSource>(s).base.vtable = table_;
    // The channel count given here also decides how much the pull writes, so it must match the
    // path the source is attached to.
    GuestRef<TestSendsSource>(s).base.format = {kSoundOutFormatPcm16, 16, channels, kRate};
    GuestRef<TestSendsSource>(s).value = value;
    return s;
  }
  std::vector<int16_t> Pull(uint32_t channels) {
    GuestRef<SoundOutPullRequest>(request_) = {kFrames, buffer_};
    // Pulls through the chain's own output stage, so the samples have passed every connected node.
    // The call must report data, so silence needs a pull of its own.
    EXPECT_EQ(SoundOutCallPull(SoundOutVoiceCallGetSource(chain_, 0), request_, produced_, 0), kSoundOutPullData);
    std::vector<int16_t> got;
    for (uint32_t i = 0; i < kFrames * channels; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return got;
  }
  uint32_t RecordC(uint32_t key, float distance) {
    // Send C's record has one word in front of the key and send D's does not; from the key on both
    // read key, sound, control value.
    GuestRef<SoundOutSendCRecord>(record_) = {0, key, kSoundC, distance};
    return record_;
  }
  uint32_t RecordD(uint32_t key, float control = kReference) {
    GuestRef<SoundOutSendDRecord>(record_) = {key, kSoundD, control};
    return record_;
  }
  SoundModulatedVoice& Voice(uint32_t send) { return GuestRef<SoundModulatedVoice>(send); }
  // The level of the bus send that holds the key, or NaN without one.
  float SendLevel(uint32_t send_key) {
    // The key of a bus send is the address of the parameter entry plus 4, so callers pass
    // EntryAt(0) + 4 for the first entry. A send that has no output yet is passed over.
    for (uint32_t n = GuestRef<SoundOutBus>(C().bus).sends.head; n != 0; n = GuestRef<SoundListNode>(n).next) {
      const SoundOutSend& s = GuestRef<SoundOutSend>(GuestRef<SoundListNode>(n).payload);
      if (s.key == send_key && s.output != 0) return GuestRef<SoundSendOutput>(s.output).level;
    }
    // NaN is unequal to every number, so a missing send fails any comparison with an expected
    // level.
    return std::numeric_limits<float>::quiet_NaN();
  }
  std::vector<int32_t> Keys() {
    // The order matters: the send C test compares the first three, which are the filter's key on
    // the bus, send C's id in the filter and send C's own key on the bus.
    return {C().filter_key, C().send_c_filter_id, C().send_c_key, C().send_d_key, C().tone_key, C().effect_id};
  }

  uint32_t format_ = 0, descriptor_ = 0, holder_ = 0, settings_ = 0, result_ = 0, request_ = 0, produced_ = 0;
  uint32_t buffer_ = 0, record_ = 0, pan_ = 0, entries_ = 0, table_ = 0, chain_ = 0;
  std::vector<uint32_t> blocks_;
  ModulatedVoiceSounds sounds_;
};

TEST_F(SoundVoiceChainSendsTest, ParameterEntriesAreFoundByKeyElseTheFirstFreeOne) {
  Make();
  // The table is now 5, free, 9. Key 9 must be found behind the free entry, so the search may not
  // stop at the first free one, while 7 matches nothing and falls back to index 1.
  Entry(0).key = 5;
  Entry(2).key = 9;
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 9), EntryAt(2));
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 7), EntryAt(1));
  EXPECT_EQ(Entry(1).key, kSoundOutParamFreeKey) << "the free entry is handed out unchanged";
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, kSoundOutParamFreeKey), EntryAt(1)) << "a free entry matches";
  // With the keys 5, 6 and 9 the table is full, so even a search for the free key finds nothing.
  Entry(1).key = 6;
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 7), 0u) << "no match, no free entry";
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, kSoundOutParamFreeKey), 0u);
  // A table at the end of guest memory is read only as far as it lies inside.
  D().params = 0xFFFFFFF0u;
  D().param_count = 1000;
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 5), 0u);
  D().params = 0;
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 5), 0u);
  D().params = entries_;
  D().param_count = 0;
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 5), 0u);
  // A negative count must act as an empty table; read as unsigned it would be a huge one.
  D().param_count = -1;
  EXPECT_EQ(SoundOutVoiceChainFindParamSlot(chain_, 5), 0u);
}

TEST_F(SoundVoiceChainSendsTest, SendCReachesTheBusOnlyThroughTheFilterWhenItIsWanted) {
  struct Case {
    uint32_t filter;
    std::vector<int32_t> connected;  // filter key, id in the filter, own key
  };
  // With the filter, the filter sits on the bus under key 1 and send C is its source 0, while send
  // C's own bus key stays -1. Without it, send C itself sits on the bus under key 1.
  for (const Case& c : {Case{1, {1, 0, -1}}, Case{0, {-1, -1, 1}}}) {
    SCOPED_TRACE(c.filter);
    Make(1, 0, c.filter);
    // Entry 0 serves in both rounds: it is the first free one, or it already holds this key from
    // the round before.
    ASSERT_EQ(SoundOutVoiceChainUpdateSendC(chain_, RecordC(kKeyC, 0.0f)), 1u);
    const std::vector<int32_t> keys = Keys();
    EXPECT_EQ(std::vector<int32_t>(keys.begin(), keys.begin() + 3), c.connected);
    EXPECT_EQ(C().filter != 0, c.filter != 0);
    ASSERT_NE(C().send_c, 0u);
    EXPECT_EQ(SendLevel(EntryAt(0) + 4), 0.5f) << "the bus send carries the descriptor's level";
    // The record from its key on is the voice's input: its sound, and the control value 0 that
    // culls it.
    EXPECT_EQ(Voice(C().send_c).sound_id, int32_t(kSoundC));
    EXPECT_EQ(float(Voice(C().send_c).max_control), kReference);
    EXPECT_EQ(Voice(C().send_c).active, 1u);
    EXPECT_EQ(Voice(C().send_c).culled, 1u);
    GuestRef<SoundOutPullRequest>(request_) = {kFrames, buffer_};
    EXPECT_EQ(SoundOutCallPull(SoundOutVoiceCallGetSource(chain_, 0), request_, produced_, 0), kSoundOutPullSilence)
        << "a culled send is silent";

    // A second application connects nothing new; at the maximum the send's sound is heard (the
    // filter, at the far cutoff, lets less through in the first frames).
    const std::vector<int32_t> before = Keys();
    // The bus's input count is kept along with the keys, since a second connection could add an
    // input that no key shows.
    const uint32_t bus_inputs = GuestRef<SoundOutBus>(C().bus).node.source_count;
    ASSERT_EQ(SoundOutVoiceChainUpdateSendC(chain_, RecordC(kKeyC, kReference)), 1u);
    EXPECT_EQ(Keys(), before);
    EXPECT_EQ(GuestRef<SoundOutBus>(C().bus).node.source_count, bus_inputs);
    EXPECT_EQ(Voice(C().send_c).culled, 0u);
    const int16_t last = Pull(1).back();
    if (c.filter != 0) {
      // The distance equals the reference, so the cutoff has reached cutoff_far.
      EXPECT_EQ(float(GuestRef<SoundVoiceFilter>(C().filter).cutoff), 2000.0f);
      EXPECT_GT(last, 0);
      EXPECT_LT(last, 4000);
    } else {
      EXPECT_NEAR(last, 4000, 40) << "8000 at full level and the bus send's level";
    }
    // chain_ is cleared so that neither the next round nor TearDown deletes the same chain twice.
    SoundOutVoiceCallDelete(chain_, kSoundOutDeleteFree);
    chain_ = 0;
  }
}

TEST_F(SoundVoiceChainSendsTest, AFilteredSendFallsWithDistance) {
  // The first samples after a reset of the filter state rise toward the input: slower when the
  // cutoff is lower. The filter takes a steady source in place of send C, whose own level
  // follows its control value.
  std::vector<int16_t> first;
  // Distance 0 sets the cutoff to 20000 and the reference distance sets it to 2000, so the first
  // round must rise faster than the second.
  for (const float distance : {0.0f, kReference}) {
    Make(1, 0, 1);
    ASSERT_EQ(SoundOutVoiceChainUpdateSendC(chain_, RecordC(kKeyC, distance)), 1u);
    // Send C is taken out by the id it got in the filter, leaving the filter without a source for
    // the steady one to take over.
    ASSERT_NE(SoundOutCallRemoveSource(C().filter, uint32_t(int32_t(C().send_c_filter_id))), 0u);
    ASSERT_EQ(SoundOutCallAddSource(C().filter, Source(8000)), 0);
    // The very first sample is compared, since a steady input brings both filters closer to the
    // same value the longer they run.
    first.push_back(Pull(1).front());
    SoundOutVoiceCallDelete(chain_, kSoundOutDeleteFree);
    chain_ = 0;
  }
  EXPECT_GT(first[0], first[1]);
  EXPECT_GT(first[1], 0);
}

TEST_F(SoundVoiceChainSendsTest, SendDIsMadeOnceAndRoutedWithItsLevel) {
  Make();
  ASSERT_EQ(SoundOutVoiceChainUpdateSendD(chain_, RecordD(kKeyD)), 1u);
  const uint32_t send = C().send_d;
  ASSERT_NE(send, 0u);
  // The record's second word selects the sound, and its control value equals the maximum, so the
  // voice is active at full level.
  EXPECT_EQ(Voice(send).sound_id, int32_t(kSoundD));
  EXPECT_EQ(float(Voice(send).max_control), kReference);
  EXPECT_EQ(Voice(send).active, 1u);
  EXPECT_EQ(C().send_d_key, 1);
  EXPECT_EQ(SendLevel(EntryAt(0) + 4), 0.5f);
  // -6 dB of 8000 is about 4000, then the bus send's half.
  EXPECT_NEAR(Pull(1).back(), 2000, 40) << "8000 at the send's level and the bus send's level";

  // The update of a chain that has send D goes straight to the entry: the send is not made again.
  D().send_level = 1.0f;
  // Nothing in the record has changed since the first update; only the descriptor's send level
  // has, and the call must still pass it on to the bus send.
  ASSERT_EQ(SoundOutVoiceChainUpdateSendD(chain_, record_), 1u);
  EXPECT_EQ(C().send_d, send);
  EXPECT_EQ(C().send_d_key, 1);
  EXPECT_EQ(SendLevel(EntryAt(0) + 4), 1.0f) << "re-routed with the new level";
  // A record naming another sound switches the send's voice; one that is not registered resets it.
  GuestRef<SoundOutSendDRecord>(record_).word = 0x55;
  ASSERT_EQ(SoundOutVoiceChainUpdateSendD(chain_, record_), 1u);
  EXPECT_EQ(C().send_d, send);
  EXPECT_EQ(Voice(send).sound_id, kSoundModulatedNoId);
  EXPECT_EQ(Voice(send).active, 0u);
}

TEST_F(SoundVoiceChainSendsTest, WithoutAParameterEntryTheUpdatesStopBeforeConnecting) {
  Make(1, 0, 1);
  // Keys 100 to 102 fill the table and match neither 0xC0 nor 0xD0, so the lookup gives 0 for both
  // sends.
  for (uint32_t i = 0; i < kEntries; ++i) Entry(i).key = 100 + i;
  EXPECT_EQ(SoundOutVoiceChainUpdateSendC(chain_, RecordC(kKeyC, 1.0f)), 0u);
  EXPECT_NE(C().send_c, 0u) << "made before the entry was sought, and kept";
  EXPECT_NE(C().filter, 0u);
  EXPECT_EQ(Voice(C().send_c).active, 0u) << "not restarted";
  EXPECT_EQ(SoundOutVoiceChainUpdateSendD(chain_, RecordD(kKeyD)), 0u);
  EXPECT_NE(C().send_d, 0u);
  EXPECT_EQ(Voice(C().send_d).active, 0u);
  // All six connection keys must still be detached: the nodes exist, but nothing has been put on
  // the bus or into the filter.
  for (const int32_t key : Keys()) EXPECT_EQ(key, kSoundOutVoiceChainDetached);
  // The per-update calls run the same step and pass its failure on as 0.
  EXPECT_EQ(SoundOutVoiceChainApplySendC(chain_, RecordC(kKeyC, 1.0f)), 0u);
  EXPECT_EQ(SoundOutVoiceChainApplySendD(chain_, RecordD(kKeyD)), 0u);
}

TEST_F(SoundVoiceChainSendsTest, TheCutoffRunsFromNearToFarAndStopsAtTheRateLimit) {
  Make();
  struct Case {
    uint32_t near, far;
    float reference, distance, cutoff;
    const char* name;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The cutoff is near + (far - near) * distance / reference, with the ratio held at 1: 2000 +
  // 6000 * 0.5 = 5000 half way. A reference of 0 or a NaN distance counts as ratio 1 and gives
  // far. The limit is half of 48000, so 30000 becomes 24000.
  const Case cases[] = {
      {2000, 8000, 10.0f, 0.0f, 2000.0f, "distance 0"},
      {2000, 8000, 10.0f, 5.0f, 5000.0f, "half way"},
      {2000, 8000, 10.0f, 10.0f, 8000.0f, "at the reference"},
      {2000, 8000, 10.0f, 40.0f, 8000.0f, "beyond it"},
      {8000, 2000, 10.0f, 5.0f, 5000.0f, "far below near falls"},
      {8000, 2000, 10.0f, 10.0f, 2000.0f, "far below near at the reference"},
      {30000, 2000, 10.0f, 0.0f, 24000.0f, "held to half the rate"},
      {2000, 8000, 0.0f, 0.0f, 8000.0f, "reference 0"},
      {2000, 8000, 10.0f, nan, 8000.0f, "NaN distance"},
  };
  for (const Case& c : cases) {
    D().cutoff_near = c.near;
    D().cutoff_far = c.far;
    D().reference_distance = c.reference;
    EXPECT_EQ(SoundOutVoiceChainFilterCutoff(chain_, c.distance), c.cutoff) << c.name;
  }
}

TEST_F(SoundVoiceChainSendsTest, SendsAAndBTakeTheDistanceRatioAndTheEntryGain) {
  // The effect is wanted here, so one call has to connect both the tone generator and the effect.
  Make(1, 1, 0);
  D().gain_offset = 1.0f;  // gain = 1 / (default 1 + 1) without a global entry
  D().effect_level = 0.0f;
  // Distance 5 against the reference of 10 gives the ratio 0.5, from which the checks below
  // follow: level 0.5 * 0.5 = 0.25 and half the frequency scale.
  GuestRef<SoundOutSendABRecord>(record_) = {kKeyAB, 0x1234, 5.0f};
  ASSERT_EQ(SoundOutVoiceChainApplySendsAB(chain_, record_), 1u);
  ASSERT_NE(C().tone, 0u);
  ASSERT_NE(C().effect, 0u);
  EXPECT_EQ(C().tone_key, 1);
  EXPECT_NE(C().effect_id, kSoundOutVoiceChainDetached);
  // A reference into guest memory, not a copy, so it shows the state after each later application
  // in the loop.
  const SoundOutToneGen& tone = GuestRef<SoundOutToneGen>(C().tone);
  EXPECT_EQ(tone.active, 1u);
  EXPECT_EQ(float(tone.level), 0.25f) << "the ratio squared";
  // Multiplied in double and narrowed once, as the exact comparison requires; a product in float
  // could differ in the last bit.
  EXPECT_EQ(float(tone.frequency), float(double(0.5f) * double(kSoundToneFrequencyScale)));
  EXPECT_EQ(SendLevel(EntryAt(0) + 4), 0.5f);

  struct Case {
    float reference, distance;
    uint32_t active;
    float level;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows run in order on one chain. The first expects the level 0.25 left by the call above,
  // so it has to stay first.
  const Case cases[] = {
      {10.0f, 0.0f, 0, 0.25f},  // ratio 0 silences the tone and leaves its last level
      {10.0f, 40.0f, 1, 1.0f},  // beyond the reference: the unit ratio
      {0.0f, 0.0f, 1, 1.0f},    // no reference: the unit ratio, not NaN
      {10.0f, nan, 1, 1.0f},
  };
  const std::vector<int32_t> keys = Keys();
  for (const Case& c : cases) {
    D().reference_distance = c.reference;
    GuestRef<SoundOutSendABRecord>(record_).distance = c.distance;
    ASSERT_EQ(SoundOutVoiceChainApplySendsAB(chain_, record_), 1u);
    EXPECT_EQ(tone.active, c.active) << c.distance;
    EXPECT_EQ(float(tone.level), c.level) << c.distance;
    EXPECT_FALSE(std::isnan(float(tone.frequency)));
  }
  EXPECT_EQ(Keys(), keys) << "nothing connected twice";
}

TEST_F(SoundVoiceChainSendsTest, SendsAAndBNeedAMonoPathAndAnEntry) {
  // Set before Make because the chain reads its path's channel count when it is created.
  D().channels = 2;
  Make(2, 1, 0);
  GuestRef<SoundOutSendABRecord>(record_) = {kKeyAB, 0, 1.0f};
  EXPECT_EQ(SoundOutVoiceChainApplySendsAB(chain_, record_), 0u) << "the tone generator takes mono only";
  EXPECT_EQ(C().tone, 0u);
  EXPECT_EQ(C().tone_key, kSoundOutVoiceChainDetached);
  // With all entries taken as well, the answer stays 0.
  for (uint32_t i = 0; i < kEntries; ++i) Entry(i).key = 100 + i;
  EXPECT_EQ(SoundOutVoiceChainApplySendsAB(chain_, record_), 0u);
}

// Pan records applied to a stereo voice with a source of 16384 on the bus; the channel levels are
// read back from the pan stage and heard in the output.
TEST_F(SoundVoiceChainSendsTest, PanRecordsGiveTheChannelLevels) {
  D().channels = 2;
  Make(2);
  // The source is stereo with the same value on both channels, so any difference in the output
  // comes from the pan stage alone.
  ASSERT_GT(SoundOutBusAttach(C().bus, Source(16384, 2), 9), 0);
  int32_t x = 0, y = 0;
  // Expected levels for a volume of -0x10000, the same volume as in the records below. The
  // captured x and y are only scratch space for the split.
  const auto split = [&](uint32_t position) {
    SoundPanSplit(-0x10000, position, &x, &y);
    return std::pair{SoundLevelConvertInt(x), SoundLevelConvertInt(y)};
  };
  struct Case {
    uint32_t mode, where;
    std::pair<int32_t, int32_t> levels;
  };
  const Case cases[] = {
      {kSoundPanModeBalance, 0u << 24, split(0)},
      {kSoundPanModeBalance, 64u << 24, split(64)},
      {kSoundPanModeBalance, 128u << 24, split(128)},
      {1, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where >> 24);
    // Read anew for each case, since the second application in the loop changes the converter
    // again.
    const uint32_t frames_before = GuestRef<SoundOutRateConverterBase>(C().converter).base_frames;
    // The first application uses a pitch other than unity so that base_frames must move, including
    // in mode 1, where the sound is silenced.
    GuestRef<SoundOutPanRecord>(pan_) = {0x20000, -0x10000, c.mode, c.where};
    SoundOutVoiceChainApplyPan(chain_, pan_, kSoundOutPanAngleStep);
    const SoundOutPanStage& p = GuestRef<SoundOutPanStage>(C().pan);
    EXPECT_EQ(p.channel_level[0], c.levels.first);
    EXPECT_EQ(p.channel_level[1], c.levels.second);
    EXPECT_NE(GuestRef<SoundOutRateConverterBase>(C().converter).base_frames, frames_before)
        << "the rate is set whatever the mode";
    // Back to unity before the pull, so the source plays at its own rate and the next case starts
    // from the same base_frames.
    GuestRef<SoundOutPanRecord>(pan_).pitch = kSoundOutRatioUnity;
    SoundOutVoiceChainApplyPan(chain_, pan_, kSoundOutPanAngleStep);
    const std::vector<int16_t> got = Pull(2);
    // Checks the last frame, samples 14 and 15 of 16. A level of 65536 is full, so a level of
    // 32768 would turn 16384 into 8192.
    EXPECT_NEAR(got[kFrames * 2 - 2], 16384.0 * c.levels.first / 65536.0, 4);
    EXPECT_NEAR(got[kFrames * 2 - 1], 16384.0 * c.levels.second / 65536.0, 4);
  }
  EXPECT_EQ(split(64).first, split(64).second) << "the centre gives equal channels";
}

TEST_F(SoundVoiceChainSendsTest, AMonoVoiceGetsEqualChannelsInEveryMode) {
  Make(1);
  // Mode 1 is included because it silences a stereo voice; a mono voice keeps its volume there
  // too.
  for (const uint32_t mode : {kSoundPanModeBalance, kSoundPanModeAngle, 1u}) {
    GuestRef<SoundOutPanRecord>(pan_) = {kSoundOutRatioUnity, -0x20000, mode, mode == kSoundPanModeAngle ? 90u : 0u};
    SoundOutVoiceChainApplyPan(chain_, pan_, kSoundOutPanAngleStep);
    const SoundOutPanStage& p = GuestRef<SoundOutPanStage>(C().pan);
    // The volume is converted as it is, without a pan split, and both channels get the same
    // result.
    EXPECT_EQ(p.channel_level[0], SoundLevelConvertInt(-0x20000)) << mode;
    EXPECT_EQ(p.channel_level[1], SoundLevelConvertInt(-0x20000)) << mode;
  }
  EXPECT_EQ(C().angle, 0u) << "a mono voice does not turn";
}

TEST_F(SoundVoiceChainSendsTest, AngleModeTurnsAStepPerCallTowardTheTarget) {
  Make(2);
  GuestRef<SoundOutPanRecord>(pan_) = {kSoundOutRatioUnity, 0, kSoundPanModeAngle, 90};
  const int32_t g = SoundLevelConvertInt(0);
  // Steps of 30 toward 90 give 30, 60 and 90; the fourth call has arrived and must not run on to
  // 120.
  for (const int32_t expected : {30, 60, 90, 90}) {
    SoundOutVoiceChainApplyPan(chain_, pan_, 30);
    EXPECT_EQ(C().angle, uint32_t(expected));
    const SoundOutPanStage& p = GuestRef<SoundOutPanStage>(C().pan);
    // The table value is scaled to 16.16 fixed point, narrowed to float and cut to an integer
    // before it is multiplied by the volume. The exact comparison depends on this order.
    EXPECT_EQ(p.channel_level[0], FixedMul16(int32_t(float(65536.0f * SoundAngleTableA(expected))), g));
    EXPECT_EQ(p.channel_level[1], FixedMul16(int32_t(float(65536.0f * SoundAngleTableB(expected))), g));
  }
  SoundOutVoiceChainApplyPan(chain_, 0, 30);
  EXPECT_EQ(C().angle, 90u) << "no record, nothing done";
}

TEST_F(SoundVoiceChainSendsTest, APositionalUpdateWithoutAListenerCentresTheSound) {
  Make(2);
  // Twelve zeroed bytes: a position with all its words at 0.
  const uint32_t position = Alloc(12);
  // The device's speaker mode 3 makes the manager's mixing mode word 2: it is no listener.
  SoundMgrSetSpeakerMode(SoundEngineManagerRecordAddress(), 3);
  ASSERT_EQ(g_sound_manager_listeners->first, 0u);
  SoundOutVoiceChainUpdate3D(chain_, position);
  // Puts the speaker mode to 1 before the checks, so that the manager does not stay in mode 3.
  SoundMgrSetSpeakerMode(SoundEngineManagerRecordAddress(), 1);
  const SoundOutPanStage& p = GuestRef<SoundOutPanStage>(C().pan);
  int32_t x = 0, y = 0;
  // Without a listener there is no direction to work out, so the levels must be those of the
  // centre position at volume 0.
  SoundPanSplit(0, kSoundPanCentre, &x, &y);
  EXPECT_EQ(p.channel_level[0], SoundLevelConvertInt(x));
  EXPECT_EQ(p.channel_level[1], SoundLevelConvertInt(y));
}

}  // namespace
}  // namespace tarn::sound
