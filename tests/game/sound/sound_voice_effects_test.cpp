// A platform voice's insert effects end to end: the voice hands the console audio library its
// sealed effect description, the library makes the voice's effect object through the registered
// create callback and runs it on every pass over the voice's frames; the object pulls them
// through the voice's effect chain, built from the voice's settings record, in place. The effect
// is a gain type registered in the engine's registry. Passes also run on a thread of their own
// while the voice reconfigures its chain.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_effect_types.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_engine_ids.h"
#include "game/sound/output/sound_output_shared.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/voices/sound_buffer_source.h"
#include "game/sound/voices/sound_codec_stage.h"
#include "game/sound/voices/sound_effect_stage.h"
#include "game/sound/voices/sound_fx_effect.h"
#include "tests/game/sound/sound_platform_voice_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Test effect object, kept in guest memory with big-endian fields. The create callback fills it,
// the set callback replaces gain, and the process callback scales samples by gain and adds to
// processed, so a test can tell from the record how many frames went through it.
struct GainEffect {
  be<uint32_t> class_table;
  be<float> gain;
  be<uint32_t> processed;  // frames seen
};
// Guest address of the three-slot table that SetUp builds. The create callback copies it into each
// new effect, so it has to be set before a chain holding a gain item is built.
uint32_t g_gain_effect_class = 0;

}  // namespace

// The parameter is a percentage: 100 makes a gain of 1.0, 25 one of 0.25. When the heap has no
// room, the out word still gets written, as 0, together with the failure code.
uint32_t TestVoiceGainCreate(uint32_t param, uint32_t out) {
  const uint32_t e = SoundHeapAlloc(sizeof(GainEffect));
  if (e != 0) GuestRef<GainEffect>(e) = GainEffect{g_gain_effect_class, float(param) / 100.0f, 0};
  GuestRef<be<uint32_t>>(out) = e;
  return e == 0 ? 0x80004005 : 0;
}
uint32_t TestVoiceGainRelease(uint32_t, uint32_t effect) {
  SoundHeapFree(effect);
  return 0;
}
uint32_t TestVoiceGainPrepare(uint32_t, uint32_t) { return 0; }
// Takes id 0 alone, the key that Settings puts in its map node. The last argument is the guest
// address of a word, not the number itself; a word of 50 there gives a gain of 0.5.
uint32_t TestVoiceGainSet(uint32_t effect, uint32_t id, uint32_t, uint32_t value) {
  if (id != 0) return 0x80004005;
  GuestRef<GainEffect>(effect).gain = float(uint32_t(GuestRef<be<uint32_t>>(value))) / 100.0f;
  return 0;
}
// Scales the buffer in place, so the caller's frames are also the result. The loop covers channels
// x frames consecutive floats with one gain, which makes the order of channels irrelevant.
int32_t TestVoiceGainProcess(uint32_t effect, uint32_t descriptor) {
  GainEffect& g = GuestRef<GainEffect>(effect);
  const SoundEffectBuffer b = GuestRef<SoundEffectBuffer>(descriptor);
  for (uint32_t i = 0; i < b.channels * uint32_t(b.frames); ++i) {
    be<float>& s = GuestRef<be<float>>(b.samples + 4 * i);
    s = float(s) * float(g.gain);
  }
  // Counts frames, not samples: a pass of 256 frames adds 256 whatever the channel count is.
  g.processed = g.processed + b.frames;
  return 0;
}
TARN_GUEST_FUNCTION(TestVoiceGainCreate);
TARN_GUEST_FUNCTION(TestVoiceGainRelease);
TARN_GUEST_FUNCTION(TestVoiceGainPrepare);
TARN_GUEST_FUNCTION(TestVoiceGainSet);
TARN_GUEST_FUNCTION(TestVoiceGainProcess);

namespace {

class SoundVoiceEffectsTest : public test::SoundPlatformVoiceFixture {
 protected:
  // Order matters here: the locks and the stage class tables are made before the gain type is
  // registered, and the gain type exists before a test can build a chain that names it.
  void SetUp() override {
    SoundPlatformVoiceFixture::SetUp();
    SoundLocksCreate();
    SoundCodecStageTableStaticInit();
    SoundBufferSourceTableStaticInit();
    SoundEffectStageTableStaticInit();
    SoundFxEffectStaticInit();
    // Three words in the order prepare, set, process, at offsets 0, 4 and 8. Create and release
    // are not part of this table; they go into the type description that is registered below.
    const uint32_t table = Block(12);
    GuestRef<be<uint32_t>>(table) = TARN_GUEST_ADDRESS(TestVoiceGainPrepare);
    GuestRef<be<uint32_t>>(table + 4) = TARN_GUEST_ADDRESS(TestVoiceGainSet);
    GuestRef<be<uint32_t>>(table + 8) = TARN_GUEST_ADDRESS(TestVoiceGainProcess);
    g_gain_effect_class = table;
    const uint32_t desc = Block(sizeof(SoundEffectTypeDesc));
    const uint32_t out = Block(4);
    GuestRef<SoundEffectTypeDesc>(desc) =
        SoundEffectTypeDesc{TARN_GUEST_ADDRESS(TestVoiceGainCreate), TARN_GUEST_ADDRESS(TestVoiceGainRelease)};
    ASSERT_EQ(SoundEffectTypeRegister(desc, out), 0u);
    // The id that registration handed out. Settings names the effect by it, and TearDown releases
    // it.
    gain_type_ = GuestRef<be<uint32_t>>(out);
  }
  // Voices go first, because their chains may still hold effects of the gain type; the type, the
  // ids and the settings records follow, and the locks go last of what SetUp made here. Emptying
  // voices_ keeps later teardown from finalizing the same voices again.
  void TearDown() override {
    for (const uint32_t v : voices_) SoundOutPlatformVoiceFinalize(v);
    voices_.clear();
    SoundEffectTypeRelease(gain_type_);
    SoundOutIdReleaseAll(SoundOutIdRegistryGet());
    // The item array and the tree node come from SoundArrayAlloc32 and SoundHeapAlloc rather than
    // Block, so they are given back through the record's table.
    for (const uint32_t r : records_) SoundMapTableClear(r + uint32_t(offsetof(SoundItemSet, table)));
    SoundLocksDestroy();
    SoundPlatformVoiceFixture::TearDown();
  }
  // A voice's settings record: a chain of one gain item, and its parameter entry {enabled,
  // {0: gain x 100}}.
  uint32_t Settings(uint32_t words_changed, uint8_t enabled, uint32_t gain_percent) {
    // The item's own value stays 100 whatever gain_percent is. A gain other than 1.0 in the output
    // therefore has to come from the map entry, not from the creation of the effect.
    const uint32_t item = Block(sizeof(SoundEffectItem));
    GuestRef<SoundEffectItem>(item) = SoundEffectItem{gain_type_, 100};
    const uint32_t items = Block(4);
    GuestRef<be<uint32_t>>(items) = item;
    const uint32_t record = Block(sizeof(SoundItemSet));
    records_.push_back(record);
    SoundItemSet& r = GuestRef<SoundItemSet>(record);
    r.description = 1u << 24;  // the count byte
    // Points to an array of item addresses, here with one element, and not to the item itself.
    r.description_word = items;
    r.class_table = kSoundItemTableClass;
    // With 1 the chain itself is announced as new; with 0 the record announces new parameters
    // alone, and the stage already there is to take them.
    r.mode = words_changed;
    r.parameters_changed = 1;
    r.flag_changed = 0;
    const uint32_t data = SoundArrayAlloc32(1);
    // Only flag and the map are filled in afterwards; the other bytes of the item are zeroed here
    // instead of keeping what the allocation held.
    for (uint32_t b = 0; b < sizeof(SoundItem); ++b) GuestRef<uint8_t>(data + b) = 0;
    GuestRef<SoundItem>(data).flag = enabled;
    const uint32_t header = data + uint32_t(offsetof(SoundItem, map));
    SoundTreeHeaderInit(header);
    const uint32_t node = SoundHeapAlloc(sizeof(SoundByteMapNode));
    for (uint32_t b = 0; b < sizeof(SoundByteMapNode); ++b) GuestRef<uint8_t>(node + b) = 0;
    // Key 0 is the one id TestVoiceGainSet accepts; another key would make it answer with the
    // failure code.
    GuestRef<SoundByteMapNode>(node).key = 0;
    GuestRef<SoundByteMapNode>(node).value[0] = 1u << 24;
    GuestRef<SoundByteMapNode>(node).value[1] = gain_percent;
    // The tree is still empty, so its header serves as the node's parent too. The header must be
    // initialized before this call.
    SoundTreeLink(header, header, node, true);
    r.table = SoundDynArray{1, 1, data};
    return record;
  }
  // Refers to the chain inside the voice's guest record, not to a copy, so a call after
  // SoundOutPlatformVoiceApplyChange shows the new state.
  const SoundEffectChain& Chain(uint32_t voice) {
    return GuestRef<SoundEffectChain>(voice + uint32_t(offsetof(SoundOutPlatformVoice, description_node)));
  }
  // Reads the first stage address, so the chain must hold at least one stage; the test that uses
  // it asserts a count of 1 beforehand.
  uint32_t StageOf(uint32_t voice) { return GuestRef<be<uint32_t>>(Chain(voice).stages.data); }

  uint32_t gain_type_ = 0;
  std::vector<uint32_t> records_;
};

TEST_F(SoundVoiceEffectsTest, TheLibraryMakesTheVoicesEffectObjectFromItsSealedDescription) {
  const uint32_t voice = Voice(0);
  const SoundOutPlatformVoice& v = GuestRef<SoundOutPlatformVoice>(voice);
  EXPECT_EQ(v.effect_chain_desc.count, 1u);
  EXPECT_NE(v.effect_chain_desc.sealed, 0u);
  // The entries are reached through an array of addresses: the first word of the array leads to
  // the record that names the effect and carries the voice as its context.
  const uint32_t entry = GuestRef<be<uint32_t>>(v.effect_chain_desc.entries);
  EXPECT_EQ(GuestRef<SoundFxChainEntry>(entry).effect, kSoundFxEffectId);
  EXPECT_EQ(GuestRef<SoundFxChainEntry>(entry).context, voice);
  const uint32_t effect = v.owner_node;
  ASSERT_NE(effect, 0u) << "the create callback recorded the object with the voice";
  const SoundFxEffect& e = GuestRef<SoundFxEffect>(effect);
  EXPECT_EQ(e.owner, voice);
  EXPECT_EQ(e.ref_count, 1u);
  ASSERT_NE(e.buffer_source, 0u);
  // The voice told the object its output format, which the buffer source took.
  const SoundOutFormat& f = GuestRef<SoundOutNode>(e.buffer_source).format;
  EXPECT_EQ(f.code, kSoundFormatConsoleFloat);
  EXPECT_EQ(f.bits, 1u);
  EXPECT_EQ(f.channels, orvix::console::kAudioRate);
  // Its library interface answers the fixed values.
  const uint32_t out = Block(8);
  EXPECT_EQ(SoundFxEffectGetSixteen(effect, out), 0u);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(out)), 16u);
  EXPECT_EQ(SoundFxEffectGetContext(effect, out), 0u);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(out)), voice);
  // Marks a byte that the next call must leave alone. It writes the byte at 0, the halfword at 2
  // and the byte at 4, and skips the one at 1.
  GuestRef<uint8_t>(out + 1) = 0x77;
  EXPECT_EQ(SoundFxEffectGetInfo(effect, out), 0u);
  EXPECT_EQ(GuestRef<uint8_t>(out), 1u);
  EXPECT_EQ(GuestRef<uint8_t>(out + 1), 0x77u);
  EXPECT_EQ(uint32_t(GuestRef<be<uint16_t>>(out + 2)), 1u);
  EXPECT_EQ(GuestRef<uint8_t>(out + 4), 0u);
  // The first byte of out is still 1 from the call before, so the 0.0 read there was written by
  // this call. The arguments 3 and 4 make no difference to the zeros expected.
  EXPECT_EQ(SoundFxEffectGetParam(effect, 3, 4, out), 0u);
  EXPECT_EQ(float(GuestRef<be<float>>(out)), 0.0f);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(out + 4)), 0u);
  // A balanced pair: the count goes from 1 to 2 and back, which leaves the one reference for the
  // voice's release to drop.
  EXPECT_EQ(SoundFxEffectAddRef(effect), 2u);
  EXPECT_EQ(SoundFxEffectRelease(effect), 1u);
  EXPECT_NE(e.buffer_source, 0u) << "kept while referenced";
  // The voice's release lets the library release the object: its buffer source goes and the voice
  // forgets it.
  SoundOutPlatformVoiceFinalize(voice);
  // Reads the voice's record and not e, whose object has just lost its last reference.
  EXPECT_EQ(v.owner_node, 0u);
}

TEST_F(SoundVoiceEffectsTest, TheChainFromTheVoicesSettingsChangesWhatThePassPlays) {
  const uint32_t voice = StartedTone(0);
  const double plain = Rms()[0];  // no chain yet: the tone as it is
  ASSERT_GT(plain, 0.1);
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Settings(1, 1, 25)), 1u);
  ASSERT_EQ(Chain(voice).stages.count, 1u);
  // The chain pulls from the effect object's buffer source, which ties the frames the library
  // hands over to the stages built from the settings.
  EXPECT_EQ(Chain(voice).source, GuestRef<SoundFxEffect>(GuestRef<SoundOutPlatformVoice>(voice).owner_node).buffer_source);
  EXPECT_NEAR(Rms()[0], 0.25 * plain, 0.005);
  // The effect was made with the chain, so the quiet measurement before it is not counted. One Rms
  // call since then makes 8 x 256 = 2048 frames.
  EXPECT_EQ(GuestRef<GainEffect>(GuestRef<SoundEffectStage>(StageOf(voice)).effect).processed,
            8u * kSoundFxProcessFrames)
      << "256 frames a pass";
  // The parameters alone: the stage takes the new gain; disabled, the tone passes untouched.
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Settings(0, 1, 50)), 1u);
  EXPECT_NEAR(Rms()[0], 0.5 * plain, 0.005);
  // The entry still says 50 but is disabled, so a return to the plain level shows that the flag,
  // not the gain, decides.
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Settings(0, 0, 50)), 1u);
  EXPECT_NEAR(Rms()[0], plain, 0.005);
}

TEST_F(SoundVoiceEffectsTest, PassesOnTheirOwnThreadMeetAVoiceThatReconfigures) {
  const uint32_t voice = StartedTone(0);
  const double plain = Rms()[0];
  // A chain is in place before the thread starts, so the rounds that change parameters alone have
  // a stage to act on.
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Settings(1, 1, 50)), 1u);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> passes{0};
  std::thread mixer([&] {
    while (!stop.load()) {
      orvix::console::AudioRunPass();
      passes.fetch_add(1);
    }
  });
  for (uint32_t round = 0; round < 40; ++round) {
    // Odd rounds announce a new chain, even ones parameters alone; multiples of three are
    // disabled. Round 3 rebuilds with a disabled gain of 0.3, round 4 sets an enabled 0.4 on the
    // stage that is there.
    ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Settings(round % 2, uint8_t(round % 3 != 0), 10 * round)), 1u);
  }
  // The forty rounds may end before the thread has made twenty passes. The deadline bounds the
  // wait, so stalled passes fail the check below instead of hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (passes.load() < 20 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  stop = true;
  // Joined before the final measurement, so that the passes Rms depends on are not mixed with
  // those of the thread.
  mixer.join();
  EXPECT_GE(passes.load(), 20u);
  // Settled: gain 0.5 again, heard as such.
  ASSERT_EQ(SoundOutPlatformVoiceApplyChange(voice, Settings(1, 1, 50)), 1u);
  EXPECT_NEAR(Rms()[0], 0.5 * plain, 0.005);
}

TEST_F(SoundVoiceEffectsTest, TheDescriptionRefusesWhatItCannotHold) {
  const uint32_t desc = Block(sizeof(SoundFxChainDesc));
  SoundFxChainDescInit(desc);
  EXPECT_EQ(SoundFxChainDescSealed(desc), 0u);
  const uint32_t registration = g_sound_fx_registration.address();
  // Contexts such as 0x1000 are plain markers that are compared later to see which add left which
  // entry.
  EXPECT_EQ(SoundFxChainDescAdd(desc, registration, 0x1000), 0u);
  SoundFxChainDesc& d = GuestRef<SoundFxChainDesc>(desc);
  const uint32_t first_array = d.entry_array;
  // A failed growth keeps the array and the count; the next add goes on from there.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == 8; });
  EXPECT_EQ(SoundFxChainDescAdd(desc, registration, 0x2000), 0x80004005u);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(d.count, 1u);
  EXPECT_EQ(d.entry_array, first_array);
  EXPECT_EQ(SoundFxChainDescAdd(desc, registration, 0x3000), 0u);
  EXPECT_EQ(d.count, 2u);
  // The second slot holds the third add's context: the failed add of 0x2000 left no gap and no
  // stale entry.
  EXPECT_EQ(GuestRef<SoundFxChainEntry>(GuestRef<be<uint32_t>>(d.entries + 4)).context, 0x3000u);
  EXPECT_EQ(GuestRef<SoundFxChainEntry>(GuestRef<be<uint32_t>>(d.entries)).context, 0x1000u);
  // Full at 255, and sealed.
  d.count = 255;
  EXPECT_EQ(SoundFxChainDescAdd(desc, registration, 0x4000), 0x80004005u);
  // Back to the two real entries, so that the next refusal comes from the seal rather than from
  // the limit, and so that the free at the end walks entries that exist.
  d.count = 2;
  d.sealed = 1;
  EXPECT_EQ(SoundFxChainDescAdd(desc, registration, 0x4000), 0x80004005u);
  // A sealed description answers with its own address, where the unsealed one above answered 0.
  EXPECT_EQ(SoundFxChainDescSealed(desc), desc);
  SoundFxChainDescFree(desc);
}

}  // namespace
}  // namespace tarn::sound
