// The platform voice record: its construction, the library voice made from a format, its place in
// the send bus's voice set, and finalisation; what the voice plays is read back from the library's
// passes.
#include "game/sound/voices/sound_voice_effect_chain.h"
#include "game/sound/output/sound_platform_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_bases.h"
#include "game/sound/output/sound_platform_services.h"
#include "game/sound/output/sound_send_bus.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/console/audio.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

namespace console = orvix::console;
using core::GuestRef;

// Sixteen bytes below the end of the synthetic range that follows the guest code, so registering a
// routine here does not take the address of one in the code itself.
constexpr uint32_t kOutputFormatRoutine =
    orvix::ppc::kCodeBase + orvix::ppc::kCodeSize + orvix::runtime::kSyntheticCodeRange - 16;
// Word 0 is the node, words 1 to 3 the first three words of the format record. It is global
// because a guest routine has no access to the fixture, so its contents outlive a test.
uint32_t g_told[4];

// Slot 7 of an owner node: keeps the node and the format record it was told.
void OutputFormatRoutine(PPCContext& ctx, uint8_t* base) {
  // Guest arguments arrive in registers, the first in r3 and the second in r4, and the result goes
  // back in r3. The record is guest memory, hence the Load for its byte order.
  g_told[0] = ctx.r3.u32;
  for (uint32_t i = 0; i < 3; ++i) g_told[1 + i] = orvix::ppc::Load<uint32_t>(base, ctx.r4.u32 + 4 * i);
  ctx.r3.u64 = 1;
}

// Each test starts with a running library engine and one constructed but not yet created voice
// record. A test finalises the voice itself: TearDown only frees the memory of the blocks and
// knows nothing of what the voice holds.
class SoundPlatformVoiceTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    // The byte count is zeroed before the first allocation and the bus pointer before a voice can
    // be created, so neither the leak check nor a registration sees anything from an earlier test.
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    SoundOutNodeTablesStaticInit();
    SoundOutBaseTablesStaticInit();
    SoundEffectChainTableStaticInit();
    *g_sound_out_send_bus = 0;
    const uint32_t init = Block(sizeof(console::AudioEngineInitRecord));
    ASSERT_EQ(console::AudioEngineInit(init, 0), console::kAudioOk);
    voice_ = Block(kSoundOutPlatformVoiceBytes);
    SoundOutPlatformVoiceCtor(voice_);
  }
  void TearDown() override {
    // The engine stops while the blocks still exist, because submitted sample data lies in them.
    // After the frees, anything the voice code took from the heap and did not return keeps the
    // count above 0.
    console::AudioEngineShutdown();
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // The block belongs to blocks_ and must not be freed by a test. Zeroing it means that fields a
  // test leaves alone read as 0, which the bus and class table below rely on.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundOutPlatformVoice& V() { return GuestRef<SoundOutPlatformVoice>(voice_); }
  // Writes only the start of a wave format, in guest byte order: tag 1 (PCM), the channel count at
  // +2 and the rate at +4.
  uint32_t WaveFormat(uint16_t channels, uint32_t rate) {
    const uint32_t f = Block(8);
    GuestRef<be<uint16_t>>(f) = 1;
    GuestRef<be<uint16_t>>(f + 2) = channels;
    GuestRef<be<uint32_t>>(f + 4) = rate;
    return f;
  }
  // A bus with two library send voices, slot 0 in the given state.
  uint32_t Bus(uint32_t slot0_state) {
    const uint32_t bus = Block(sizeof(SoundOutSendBus));
    // The set needs its header before a voice can be inserted, so this comes before the bus is
    // published through the global. Tests call Bus before SoundOutPlatformVoiceInit for the same
    // reason.
    SoundTreeHeaderInit(bus + uint32_t(offsetof(SoundOutSendBus, voices)));
    const uint32_t creation = Block(sizeof(console::AudioSubmixCreation));
    for (uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(console::AudioSubmixVoiceCreate(
                    creation, bus + uint32_t(offsetof(SoundOutSendBus, send)) + 4 * i),
                console::kAudioOk);
    }
    // Slot 1 keeps state 0 from the zeroed block, so at most slot 0 is active.
    GuestRef<SoundOutSendBus>(bus).state[0] = slot0_state;
    *g_sound_out_send_bus = bus;
    return bus;
  }
  uint32_t SetCount(uint32_t bus) {
    return GuestRef<SoundOutSendBus>(bus).voices.count;
  }
  // Plays frames of a constant through the library voice from the start; one pass.
  void PlayConstant(float value, uint32_t frames) {
    // Two bytes per value, so a frame here is one 16-bit sample: 512 of them make 512 mono frames
    // but 256 stereo ones.
    const uint32_t data = Block(frames * 2);
    // Rounded rather than truncated: 0.5 gives 16383.5 and is stored as 16384, exactly half of
    // 32768.
    for (uint32_t i = 0; i < frames; ++i) GuestRef<be<int16_t>>(data + 2 * i) = int16_t(std::lround(value * 32767));
    V().submit.data = data;
    V().submit.size = frames * 2;
    // The submission is read from the voice record itself, so data and size must be set first. A
    // failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(console::AudioVoiceSubmit(V().library_voice, voice_ + 8, 1), console::kAudioOk);
    ASSERT_EQ(console::AudioVoiceStart(V().library_voice, 0), console::kAudioOk);
    // Cleared just before the pass, so the tap holds that pass alone.
    console::AudioTapClear();
    console::AudioRunPass();
  }

  uint32_t voice_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundPlatformVoiceTest, ConstructionSetsTheEmitterConeAndCurve) {
  const SoundOutPlatformVoice& v = V();
  EXPECT_EQ(v.library_voice, 0u);
  // The cone lies inside the record, so the emitter points into its own record; a byte copy to
  // another address would still point at the first one.
  EXPECT_EQ(v.emitter.cone, voice_ + 264);
  EXPECT_EQ(float(v.emitter.front.z), 1.0f);
  EXPECT_EQ(float(v.emitter.top.y), 1.0f);
  EXPECT_EQ(v.emitter.channel_count, 1u);
  // The curve is one global object, not a part of the record, and it in turn points at the default
  // points.
  EXPECT_EQ(v.emitter.volume_curve, g_sound_out_volume_curve.address());
  EXPECT_EQ(g_sound_out_volume_curve->points, g_sound_out_default_curve.address());
  EXPECT_EQ(g_sound_out_volume_curve->count, 2u);
  EXPECT_EQ(float(v.cone.outer_volume), 1.0f);
  EXPECT_EQ(float(v.cone.inner_volume), 0.0f);
  EXPECT_EQ(v.dsp.source_channels, 1u);
  EXPECT_EQ(v.dsp.matrix, 0u);
  EXPECT_EQ(v.description.class_table, kSoundItemTableClass);
  SoundOutPlatformVoiceFinalize(voice_);  // never created: nothing to release
  EXPECT_EQ(V().library_voice, 0u);
}

TEST_F(SoundPlatformVoiceTest, CreatedWithoutABusPlaysThroughItsMainOutput) {
  ASSERT_EQ(SoundOutPlatformVoiceInit(voice_, WaveFormat(1, 48000), 0, 1, 1, console::kAudioFormatPcm, 0), 1u);
  EXPECT_NE(V().library_voice, 0u);
  EXPECT_EQ(V().mode_3d, 1u);
  EXPECT_EQ(V().register_flag, 1u);
  EXPECT_EQ(V().dsp.destination_channels, 6u);
  ASSERT_NE(V().dsp.matrix, 0u);
  // One source channel into six destinations needs six coefficients of 4 bytes each.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(float(GuestRef<be<float>>(V().dsp.matrix + 4 * i)), 0.0f);
  // The targets start silent; a level of 0 on the main output plays at full gain.
  PlayConstant(0.5f, 512);
  EXPECT_EQ(console::AudioTapRead()[0], 0.0f);
  ASSERT_EQ(SoundOutPlatformSetLevel(voice_, 0, 0, 0.0f), 1u);
  // Nothing is submitted or started again: the second pass goes on with the same data, so only the
  // level differs between the two readings.
  console::AudioTapClear();
  console::AudioRunPass();
  EXPECT_NEAR(console::AudioTapRead()[0], 0.5f, 1e-3);
  SoundOutPlatformVoiceFinalize(voice_);
  EXPECT_EQ(V().library_voice, 0u);
  EXPECT_EQ(V().dsp.matrix, 0u);
}

TEST_F(SoundPlatformVoiceTest, RegisteredVoiceReachesTheActiveSendAtTheFixedLevel) {
  const uint32_t bus = Bus(kSoundOutSendActive);
  ASSERT_EQ(SoundOutPlatformVoiceInit(voice_, WaveFormat(1, 48000), 0, 1, 1, console::kAudioFormatPcm, 0), 1u);
  EXPECT_EQ(SetCount(bus), 1u);
  PlayConstant(0.5f, 512);
  // Decibels to linear gain, 10^(level/20). A gain of 0.5 means a level of about -6.02, and the
  // 0.5 constant then reaches send 0 at about 0.25.
  const float gain = float(std::pow(10.0, SoundOutFixedSendLevel() / 20.0));
  EXPECT_NEAR(gain, 0.5f, 1e-6);
  EXPECT_NEAR(console::AudioSubmixLastPass(GuestRef<SoundOutSendBus>(bus).send[0])[0], 0.5f * gain, 1e-3);
  EXPECT_NEAR(console::AudioSubmixLastPass(GuestRef<SoundOutSendBus>(bus).send[1])[0], 0.0f, 1e-6)
      << "the other send stays at the initial send level";
  // Init has already put the voice in the set, so this second registration must find the existing
  // key and add nothing.
  SoundOutPlatformVoiceRegister(bus, voice_);
  EXPECT_EQ(SetCount(bus), 1u) << "a key once";
  SoundOutPlatformVoiceFinalize(voice_);
  EXPECT_EQ(SetCount(bus), 0u);
}

TEST_F(SoundPlatformVoiceTest, TheOwnerNodeIsToldTheOutputFormat) {
  table_.RegisterFunction(kOutputFormatRoutine, &OutputFormatRoutine);
  const uint32_t table = Block(sizeof(SoundOutClassTable));
  // The other slots stay 0, so this is the only routine the owner's table offers.
  GuestRef<SoundOutClassTable>(table).slots[kSoundOutSlotOutputFormat] = kOutputFormatRoutine;
  const uint32_t owner = Block(sizeof(SoundOutNode));
  GuestRef<be<uint32_t>>(owner) = table;
  // Set before Init, because Init is the call that tells the owner its format.
  V().owner_node = owner;
  g_told[0] = 0;
  ASSERT_EQ(SoundOutPlatformVoiceInit(voice_, WaveFormat(2, 32000), 0, 0, 0, console::kAudioFormatPcm, 0), 1u);
  EXPECT_EQ(g_told[0], owner);
  EXPECT_EQ(g_told[1], 3u);
  EXPECT_EQ(g_told[2], 2u);
  // The source was declared at 32000, so the rate the owner hears is that of the output, not of
  // the wave format.
  EXPECT_EQ(g_told[3], 48000u);
  SoundOutPlatformVoiceFinalize(voice_);
}

TEST_F(SoundPlatformVoiceTest, WithNoActiveSlotOrNoRegisterFlagNothingIsSent) {
  const uint32_t bus = Bus(kSoundOutSendFadingIn);
  ASSERT_EQ(SoundOutPlatformVoiceInit(voice_, WaveFormat(2, 48000), 0, 1, 0, console::kAudioFormatPcm, 0), 1u);
  EXPECT_EQ(V().register_flag, 0u) << "mode 0";
  EXPECT_EQ(SetCount(bus), 0u);
  // Registering by hand works although Init left the flag at 0. That separates the two reasons for
  // silence: the voice is now in the set, but slot 0 is only fading in.
  SoundOutPlatformVoiceRegister(bus, voice_);
  EXPECT_EQ(SetCount(bus), 1u);
  PlayConstant(0.5f, 512);
  EXPECT_EQ(console::AudioSubmixLastPass(GuestRef<SoundOutSendBus>(bus).send[0])[0], 0.0f);
  SoundOutPlatformVoiceFinalize(voice_);
  // Finalisation also removes a voice that was registered by hand, whatever its register flag
  // says.
  EXPECT_EQ(SetCount(bus), 0u);
}

TEST_F(SoundPlatformVoiceTest, CompressedFormatsTakeTheirStreams) {
  // An XMA format: stream count at +8, 20-byte stream records from +12 (rate +4, channels +17).
  const uint32_t format = Block(12 + 2 * 20);
  GuestRef<be<uint16_t>>(format + 8) = 2;
  for (uint32_t i = 0; i < 2; ++i) {
    GuestRef<be<uint32_t>>(format + 12 + 20 * i + 4) = 44100;
    // The streams differ on purpose, 2 channels and then 1, three in all.
    GuestRef<uint8_t>(format + 12 + 20 * i + 17) = uint8_t(2 - i);
  }
  ASSERT_EQ(SoundOutPlatformVoiceInit(voice_, 0, format, 0, 0, console::kAudioFormatXma, 1), 1u);
  EXPECT_NE(V().library_voice, 0u);
  SoundOutPlatformVoiceFinalize(voice_);
  // The finalised record is constructed afresh in the same memory, so the second creation starts
  // from the same state as the first. Only the stream count changes in the format.
  SoundOutPlatformVoiceCtor(voice_);
  GuestRef<be<uint16_t>>(format + 8) = 0;
  EXPECT_EQ(SoundOutPlatformVoiceInit(voice_, 0, format, 0, 0, console::kAudioFormatXma, 1), 0u)
      << "no streams: the library makes no voice";
  SoundOutPlatformVoiceFinalize(voice_);
}

TEST_F(SoundPlatformVoiceTest, RefusedFormatsLeaveTheRecordSafeToFinalise) {
  EXPECT_EQ(SoundOutPlatformVoiceInit(voice_, WaveFormat(0, 48000), 0, 0, 0, console::kAudioFormatPcm, 0), 0u);
  // Runs on the same record with no constructor call between, so the first refusal must have left
  // it fit for another attempt.
  EXPECT_EQ(SoundOutPlatformVoiceInit(voice_, 0, 0, 0, 0, 7, 0), 0u) << "an unknown kind";
  EXPECT_EQ(V().library_voice, 0u);
  EXPECT_EQ(V().dsp.matrix, 0u);
  SoundOutPlatformVoiceFinalize(voice_);
}

}  // namespace
}  // namespace tarn::sound
