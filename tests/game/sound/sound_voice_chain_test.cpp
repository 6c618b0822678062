// The voice output chain made by its creator from descriptors built here, over the real nodes:
// the main path built and linked (and at another channel count), a source on its bus heard at the
// output stage, hold stopping every pull and unhold resuming it, the release order, the finished
// and playing queries, the forwards to the output and pan stages, and every allocation that fails
// on the way leaving the heap and the result slot as they were.
#include "game/sound/output/sound_voice_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_effect_chain.h"
#include "game/sound/output/sound_out_mixer.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_submix_bus.h"
#include "game/sound/output/sound_tone_generator.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_allpole_filter.h"
#include "game/sound/voices/sound_noise_burst.h"
#include "game/sound/voices/sound_send_nodes.h"
#include "game/sound/voices/sound_voice_filter.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_voice_least.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_modulated_voice_fixture.h"

namespace tarn::sound {

// A source that plays one sample value on every channel and answers whether it has finished.
struct TestVoiceChainSource {
  // The node header comes first so that one guest address serves both as this struct and as a
  // SoundOutNode. The engine calls the source through the table word in that header, and the pull
  // below reads its channel count there.
  SoundOutNode base;
  be<int16_t> value;
  be<uint16_t> pad;
  // Returned unchanged by the finished query. Alloc zeroes it, so a new source counts as still
  // playing until a test sets it to 1.
  be<uint32_t> finished;
  // Counts the pulls that got as far as the source, which is how the hold test tells a stopped
  // chain from one that merely discards its samples.
  be<uint32_t> pulls;
};

// Sizes its output from the request's frames and the source's own channel count: 8 frames on a
// stereo source write 16 samples, or 32 bytes, at the request's destination.
int32_t TestVoiceChainSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  TestVoiceChainSource& s = core::GuestRef<TestVoiceChainSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  const uint32_t samples = r.frames * s.base.format.channels;
  for (uint32_t i = 0; i < samples; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  // The count is given in frames, not samples, and always equals the request, so this source never
  // delivers a short block.
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  s.pulls = s.pulls + 1;
  return kSoundOutPullData;
}
uint32_t TestVoiceChainSourceFinished(uint32_t node) { return core::GuestRef<TestVoiceChainSource>(node).finished; }
// Both functions are registered here because SetUp stores their guest addresses in a class table,
// and the engine reaches them only through its slots.
TARN_GUEST_FUNCTION(TestVoiceChainSourcePull);
TARN_GUEST_FUNCTION(TestVoiceChainSourceFinished);

// Release order: every node's delete is routed through here, which notes the node and hands it
// back to its own class's delete.
std::vector<uint32_t> g_chain_test_deleted;
// Maps a node to the table word it had before Record replaced it. It is a global, like the list
// above, because the delete below is called with only a node and flags and has no way to find the
// fixture.
std::map<uint32_t, uint32_t> g_chain_test_tables;
uint32_t TestVoiceChainRecordingDelete(uint32_t node, uint32_t flags) {
  g_chain_test_deleted.push_back(node);
  // The node's own table must be back before the call that follows. SoundOutCallDelete would
  // otherwise find the recording table again and call this function without end. at() throws for a
  // node that never went through Record.
  core::GuestRef<be<uint32_t>>(node) = g_chain_test_tables.at(node);
  return SoundOutCallDelete(node, flags);
}
TARN_GUEST_FUNCTION(TestVoiceChainRecordingDelete);

namespace {

using core::GuestRef;

// Frames in each test pull; the sample buffer is sized from it in SetUp.
constexpr uint32_t kFrames = 8;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kSendKey = 5;

class SoundVoiceChainTest : public test::GuestKernelTest {
 protected:
  // Resets the shared state, then builds the blocks the tests pass to the creator. The heap
  // counter is zeroed before the first Alloc, so TearDown can demand exactly zero once everything
  // has been freed.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables are filled before any node is made, since deletes, pulls and holds all find
    // their functions through them.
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
    SoundModulatedVoiceTableStaticInit();
    SoundVoiceFilterTableStaticInit();
    SoundOutBusTableStaticInit();
    SoundOutVoiceChainTableStaticInit();
    // These globals outlive a single test, and entries from an earlier one would spoil the order
    // comparison.
    g_chain_test_deleted.clear();
    g_chain_test_tables.clear();
    format_ = Alloc(sizeof(SoundOutFormat));
    mono_ = Alloc(sizeof(SoundOutFormat));
    GuestRef<SoundOutFormat>(mono_) = {kSoundOutFormatPcm16, 16, 1, kRate};
    descriptor_ = Alloc(sizeof(SoundOutVoiceChainDescriptor));
    holder_ = Alloc(4);
    // The creator is given the address of this word, not of the descriptor itself, so a test can
    // present a missing descriptor by writing 0 here.
    GuestRef<be<uint32_t>>(holder_) = descriptor_;
    settings_ = Alloc(sizeof(SoundPlayParams));
    // Unity pitch and pan 64, with the level left at zero by Alloc, are the settings under which
    // the tests expect samples to come out unchanged.
    GuestRef<SoundPlayParams>(settings_).pitch = kSoundOutRatioUnity;
    GuestRef<SoundPlayParams>(settings_).pan = 64;
    result_ = Alloc(4);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    // Four bytes a frame, enough for two 16-bit channels. Pull must therefore not be asked for
    // more than two.
    buffer_ = Alloc(kFrames * 4);
    words_ = Alloc(16);
    table_ = Alloc(sizeof(SoundOutClassTable));
    // Only the pull and finished slots are filled and the others stay zero, so a test source can
    // answer nothing but these two calls.
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestVoiceChainSourcePull);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotFinished] = TARN_GUEST_ADDRESS(TestVoiceChainSourceFinished);
    recording_table_ = Alloc(sizeof(SoundOutClassTable));
    // Only delete is filled here. A node carrying this table can be deleted but not pulled or
    // held, so nodes are recorded just before the chain is released.
    GuestRef<SoundOutClassTable>(recording_table_).slots[kSoundOutSlotDelete] =
        TARN_GUEST_ADDRESS(TestVoiceChainRecordingDelete);
    Describe(2, 2);
  }
  // The chain goes first because sources attached to its bus and the descriptor it points into
  // live in blocks_. The final count then shows both a block the chain failed to free and one that
  // was freed without being counted.
  void TearDown() override {
    // A failed assertion can end a test early, so a filter still in place is dropped before the
    // clean-up.
    SoundHeapSetFailureFilter({});
    if (chain_ != 0) SoundOutVoiceCallDelete(chain_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // The block is zeroed, which the tests rely on for fields they do not set, and is freed by
  // TearDown. Callers must not free it themselves.
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  // The voice's format and the descriptor's main path at these channel counts.
  void Describe(uint32_t voice_channels, uint32_t path_channels) {
    GuestRef<SoundOutFormat>(format_) = {kSoundOutFormatPcm16, 16, voice_channels, kRate};
    SoundOutVoiceChainDescriptor& d = GuestRef<SoundOutVoiceChainDescriptor>(descriptor_);
    d.bits = 16;
    d.channels = path_channels;
    d.rate = kRate;
  }
  // Returns the creator's answer and leaves chain_ alone, so a refused creation gives TearDown
  // nothing to delete.
  int32_t Create() { return SoundOutVoiceChainCreate(result_, format_, holder_, settings_); }
  // Takes the new chain into chain_ only after creation succeeded; from then on TearDown owns it
  // unless the test deletes it and sets chain_ to 0.
  void Make() {
    GuestRef<be<uint32_t>>(result_) = 0;
    ASSERT_EQ(Create(), 0);
    chain_ = GuestRef<be<uint32_t>>(result_);
  }
  uint32_t Source(int16_t value, uint32_t channels) {
    const uint32_t s = Alloc(sizeof(TestVoiceChainSource));
    GuestRef<TestVoiceChainSource>(s).base.vtable = table_;
    GuestRef<TestVoiceChainSource>(s).base.format = {kSoundOutFormatPcm16, 16, channels, kRate};
    GuestRef<TestVoiceChainSource>(s).value = value;
    return s;
  }
  // Pulls the chain's output node as the output device does.
  int32_t Pull(std::vector<int16_t>& got, uint32_t channels = 2) {
    // Buffer and count are filled with marker values first, so samples or a zero count seen
    // afterwards must have been written by this pull and not left from an earlier one.
    for (uint32_t i = 0; i < kFrames * channels; ++i) GuestRef<be<int16_t>>(buffer_ + 2 * i) = 0x5A5A;
    GuestRef<SoundOutPullRequest>(request_) = {kFrames, buffer_};
    GuestRef<be<uint32_t>>(produced_) = 0xDEAD;
    const int32_t status = SoundOutCallPull(SoundOutVoiceCallGetSource(chain_, 0), request_, produced_, 0);
    got.clear();
    for (uint32_t i = 0; i < kFrames * channels; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return status;
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(produced_); }
  SoundOutVoiceChain& C() { return GuestRef<SoundOutVoiceChain>(chain_); }
  // Listed from the source side to the output, the same order in which the release is expected to
  // delete them.
  std::vector<uint32_t> MainPath() { return {C().bus, C().mixer, C().converter, C().pan, C().output}; }
  uint32_t HoldState(uint32_t node) { return GuestRef<SoundOutNode>(node).hold_state; }
  // Optional inputs made straight into the chain's words, as the send set-up does.
  void AddOptionalInputs() {
    ASSERT_EQ(SoundOutToneGenCreate(Word(C().tone), mono_), 0);
    ASSERT_EQ(SoundOutEffectChainCreate(Word(C().effect), mono_), 0);
    MakeBareModulatedVoice(Word(C().send_c), mono_);
    MakeBareModulatedVoice(Word(C().send_d), mono_);
    ASSERT_EQ(SoundVoiceFilterCreate(Word(C().filter), mono_), 0);
  }
  // Goes through the chain's class table instead of calling the function directly, so the table
  // entry is tested as well.
  void CallHold(uint32_t slot) { bridge::GuestInvoke<void>(SoundOutSlotTarget(chain_, slot), chain_); }
  // Gives the guest address of a field inside the chain, which lets the node creators and the
  // release helper write to the chain's own word.
  uint32_t Word(const be<uint32_t>& field) { return core::GuestFieldAddress<SoundOutVoiceChain>(chain_, field); }
  // Saves the node's table word, then puts the recording table in its place. Use it once per node:
  // a second call would save the recording table as the original, and the delete would call
  // itself.
  void Record(uint32_t node) {
    g_chain_test_tables[node] = GuestRef<be<uint32_t>>(node);
    GuestRef<be<uint32_t>>(node) = recording_table_;
  }

  uint32_t format_ = 0, mono_ = 0, descriptor_ = 0, holder_ = 0, settings_ = 0, result_ = 0;
  uint32_t request_ = 0, produced_ = 0, buffer_ = 0, words_ = 0, table_ = 0, recording_table_ = 0;
  uint32_t chain_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundVoiceChainTest, CreationBuildsAndLinksTheMainPath) {
  // The two wishes get different values, so a mix-up between the fields would show. Creation only
  // copies them; the effect and filter words are still expected to be 0 below.
  GuestRef<SoundOutVoiceChainDescriptor>(descriptor_).effect_wanted = 1;
  GuestRef<SoundOutVoiceChainDescriptor>(descriptor_).filter_wanted = 7;
  Make();
  EXPECT_EQ(C().base.vtable, g_sound_out_voice_chain_table.address());
  EXPECT_EQ(C().base.sound_ref, descriptor_);
  EXPECT_EQ(C().base.stream_count, 1u);
  EXPECT_EQ(C().effect_wanted, 1u);
  EXPECT_EQ(C().filter_wanted, 7u);
  // The chain keeps an address inside the descriptor, not a copy, so the descriptor has to stay
  // allocated as long as the chain does.
  EXPECT_EQ(C().params, descriptor_ + 88);
  EXPECT_EQ(C().create_parameter, 1u);
  for (const uint32_t node : MainPath()) EXPECT_NE(node, 0u);
  for (const uint32_t node : {C().tone, C().effect, C().send_c, C().send_d, C().filter}) EXPECT_EQ(node, 0u);
  for (const int32_t key : {C().filter_key, C().send_c_filter_id, C().send_c_key, C().send_d_key, C().tone_key,
                            C().effect_id}) {
    EXPECT_EQ(key, -1);
  }
  // Each stage holds the node it pulls from, so the links are followed backwards from the output.
  // The mixer differs: it keeps a list of source records, and the bus is the node in the first.
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(C().output).source, C().pan);
  EXPECT_EQ(GuestRef<SoundOutPanStage>(C().pan).source, C().converter);
  EXPECT_EQ(GuestRef<SoundOutRateConverter>(C().converter).base.source, C().mixer);
  EXPECT_EQ(GuestRef<SoundOutMixer>(C().mixer).count, 1u);
  EXPECT_EQ(GuestRef<SoundOutMixerSource>(GuestRef<SoundOutMixer>(C().mixer).first).node, C().bus);
  EXPECT_EQ(SoundOutVoiceCallGetSource(chain_, 0), C().output);
  // The chain has one stream, so index 1 is already out of range and answers 0.
  EXPECT_EQ(SoundOutVoiceCallGetSource(chain_, 1), 0u);
}

TEST_F(SoundVoiceChainTest, AnotherPathChannelCountReachesConverterAndMixerButNotTheOutputStage) {
  // A stereo voice over a mono path. The chain keeps both counts: channels holds the path's 1,
  // while base.format holds the voice's 2.
  Describe(2, 1);
  Make();
  EXPECT_EQ(GuestRef<SoundOutNode>(C().converter).format.channels, 1u);
  EXPECT_EQ(GuestRef<SoundOutMixer>(C().mixer).channels, 1u);
  EXPECT_EQ(GuestRef<SoundOutNode>(C().output).format.channels, 2u);
  EXPECT_EQ(C().channels, 1u);
  EXPECT_EQ(C().base.format.channels, 2u);
}

TEST_F(SoundVoiceChainTest, ASourceOnTheBusIsHeardAtTheOutputStage) {
  for (const uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    Describe(channels, channels);
    Make();
    const uint32_t source = Source(1234, channels);
    ASSERT_GT(SoundOutBusAttach(C().bus, source, kSendKey), 0);
    std::vector<int16_t> got;
    EXPECT_EQ(Pull(got, channels), kSoundOutPullData);
    EXPECT_EQ(Produced(), kFrames);
    for (const int16_t s : got) EXPECT_EQ(s, 1234);
    // Each pass builds its own chain, so this one is deleted here and chain_ cleared; otherwise
    // the next Make would lose it, or TearDown would delete it twice.
    SoundOutVoiceCallDelete(chain_, kSoundOutDeleteFree);
    chain_ = 0;
  }
}

TEST_F(SoundVoiceChainTest, HoldStopsEveryPullAndUnholdResumes) {
  Make();
  AddOptionalInputs();
  const uint32_t source = Source(700, 2);
  ASSERT_GT(SoundOutBusAttach(C().bus, source, kSendKey), 0);
  std::vector<int16_t> got;
  ASSERT_EQ(Pull(got), kSoundOutPullData);
  // The baseline is read after one successful pull, so an unchanged count under hold cannot come
  // from a source that was never connected.
  const uint32_t pulls = GuestRef<TestVoiceChainSource>(source).pulls;

  CallHold(kSoundOutVoiceSlotHold);
  for (const uint32_t node : MainPath()) EXPECT_EQ(HoldState(node), kSoundOutHeld);
  for (const uint32_t node : {C().tone, C().effect, C().send_c, C().send_d, C().filter}) {
    EXPECT_EQ(HoldState(node), kSoundOutHeld);
  }
  // The effect chain has a mixer of its own that the chain does not list, so the hold has to be
  // passed on inside the effect.
  EXPECT_EQ(HoldState(GuestRef<SoundOutEffectChain>(C().effect).mixer), kSoundOutHeld);
  EXPECT_EQ(Pull(got), kSoundOutPullHeld);
  // The count was set to a non-zero marker before the pull, so this zero was written by the held
  // node.
  EXPECT_EQ(Produced(), 0u);
  EXPECT_EQ(GuestRef<TestVoiceChainSource>(source).pulls, pulls);

  CallHold(kSoundOutVoiceSlotUnhold);
  for (const uint32_t node : MainPath()) EXPECT_EQ(HoldState(node), kSoundOutFlowing);
  for (const uint32_t node : {C().tone, C().effect, C().send_c, C().send_d, C().filter}) {
    EXPECT_EQ(HoldState(node), kSoundOutFlowing);
  }
  EXPECT_EQ(HoldState(GuestRef<SoundOutEffectChain>(C().effect).mixer), kSoundOutFlowing);
  EXPECT_EQ(Pull(got), kSoundOutPullData);
  // Only an increase is required, because the test does not fix how many source pulls one output
  // pull takes.
  EXPECT_GT(GuestRef<TestVoiceChainSource>(source).pulls, pulls);
  for (const int16_t s : got) EXPECT_EQ(s, 700);
}

TEST_F(SoundVoiceChainTest, ReleaseTakesTheOptionalInputsFirstAndTheOutputStageLast) {
  Make();
  AddOptionalInputs();
  // The addresses are copied out beforehand, since the chain's words cannot be read once it is
  // freed.
  const std::vector<uint32_t> order = {C().tone, C().effect, C().send_c, C().send_d, C().filter,
                                       C().bus,  C().mixer,  C().converter, C().pan,  C().output};
  for (const uint32_t node : order) Record(node);
  SoundOutVoiceCallDelete(chain_, kSoundOutDeleteFree);
  chain_ = 0;
  // Comparing whole lists catches a wrong order, a node left out and a node deleted twice.
  EXPECT_EQ(g_chain_test_deleted, order);
}

TEST_F(SoundVoiceChainTest, FinishedAndPlayingQueries) {
  Make();
  // Nothing on the bus: finished without the stream node being asked.
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 1u);
  EXPECT_EQ(SoundOutVoiceChainSendsABPlaying(chain_), 0u);
  EXPECT_EQ(SoundOutVoiceChainSendCPlaying(chain_), 0u);
  EXPECT_EQ(SoundOutVoiceChainSendDPlaying(chain_), 0u);

  // A source still playing on the bus: the output stage (the stream node) decides.
  const uint32_t source = Source(1, 2);
  ASSERT_GT(SoundOutBusAttach(C().bus, source, kSendKey), 0);
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 0u);
  GuestRef<TestVoiceChainSource>(source).finished = 1;
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 1u);

  // A sounding tone (send A) keeps the chain playing.
  ASSERT_EQ(SoundOutToneGenCreate(Word(C().tone), mono_), 0);
  // Creating the tone node is not what makes it play; it sounds once these parameters are set.
  SoundOutToneGenSetParams(C().tone, 1.0f, 0.5f);
  EXPECT_EQ(SoundOutVoiceChainSendsABPlaying(chain_), 1u);
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 0u);
  SoundOutVoiceChainResetSendsAB(chain_);
  EXPECT_EQ(SoundOutVoiceChainSendsABPlaying(chain_), 0u);
  // The bus source still has finished set to 1, so silencing the tone is enough to finish the
  // chain.
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 1u);
}

TEST_F(SoundVoiceChainTest, SendsCAndDPlayUntilReset) {
  Make();
  MakeBareModulatedVoice(Word(C().send_c), mono_);
  MakeBareModulatedVoice(Word(C().send_d), mono_);
  // The send nodes exist but are not active, which shows that the query looks at the node's state
  // and not just at its presence.
  EXPECT_EQ(SoundOutVoiceChainSendCPlaying(chain_), 0u);
  // Sending, as a restart leaves them.
  GuestRef<SoundModulatedVoice>(C().send_c).active = 1;
  GuestRef<SoundModulatedVoice>(C().send_d).active = 1;
  EXPECT_EQ(SoundOutVoiceChainSendCPlaying(chain_), 1u);
  EXPECT_EQ(SoundOutVoiceChainSendDPlaying(chain_), 1u);
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 0u);
  SoundOutVoiceChainResetSendC(chain_);
  EXPECT_EQ(GuestRef<SoundModulatedVoice>(C().send_c).sound_id, kSoundModulatedNoId);
  EXPECT_EQ(SoundOutVoiceChainSendCPlaying(chain_), 0u);
  EXPECT_EQ(SoundOutVoiceChainSendDPlaying(chain_), 1u);
  SoundOutVoiceChainResetSendD(chain_);
  EXPECT_EQ(SoundOutVoiceChainSendDPlaying(chain_), 0u);
  // The bus is empty in this test, so the chain is finished as soon as both sends are silent.
  EXPECT_EQ(SoundOutVoiceChainIsFinished(chain_), 1u);
}

TEST_F(SoundVoiceChainTest, ForwardsReachTheOutputAndPanStages) {
  Make();
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(C().output).target_level, 0);
  SoundOutVoiceChainSetLevel(chain_, -0x20000);
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(C().output).target_level, -0x20000);
  SoundOutVoiceChainGetState(chain_, words_);
  EXPECT_EQ(GuestRef<SoundOutRampState>(words_).target_level, -0x20000);
  // The saved state is changed before it is written back; otherwise SetState could do nothing and
  // the check would still pass.
  GuestRef<SoundOutRampState>(words_).target_level = -0x30000;
  SoundOutVoiceChainSetState(chain_, words_);
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(C().output).target_level, -0x30000);

  // The two level words reuse the start of the ramp state block, so this has to come after the
  // state checks.
  const uint32_t left = words_, right = words_ + 4;
  GuestRef<SoundOutPanStage>(C().pan).channel_level[0] = 0x8000;
  GuestRef<SoundOutPanStage>(C().pan).channel_level[1] = 0x4000;
  bridge::GuestInvoke<void>(SoundOutSlotTarget(chain_, kSoundOutVoiceSlotGetLevels), chain_, left, right);
  EXPECT_EQ(GuestRef<be<int32_t>>(left), 0x8000);
  EXPECT_EQ(GuestRef<be<int32_t>>(right), 0x4000);
  // With the pan stage gone, both levels are expected to fall back to unit level instead of
  // keeping the values read above.
  SoundReleaseObjectRef(Word(C().pan));
  SoundOutVoiceChainGetLevels(chain_, left, right);
  EXPECT_EQ(GuestRef<be<int32_t>>(left), kSoundOutUnitLevel);
  EXPECT_EQ(GuestRef<be<int32_t>>(right), kSoundOutUnitLevel);

  SoundReleaseObjectRef(Word(C().output));
  // Non-zero values go in first, so the zeros below prove that GetState clears the block when
  // there is no output stage.
  GuestRef<SoundOutRampState>(words_) = {1, 2, 3, 4};
  SoundOutVoiceChainGetState(chain_, words_);
  EXPECT_EQ(GuestRef<SoundOutRampState>(words_).target_level, 0);
  EXPECT_EQ(GuestRef<SoundOutRampState>(words_).ramp_level, 0);
  SoundOutVoiceChainSetLevel(chain_, 5);  // nothing to reach
}

TEST_F(SoundVoiceChainTest, TheSettingsGiveTheLevelAndTheConverterPitch) {
  GuestRef<SoundPlayParams>(settings_).level = -0x10000;
  GuestRef<SoundPlayParams>(settings_).pitch = 2 * kSoundOutRatioUnity;
  Make();
  EXPECT_EQ(GuestRef<SoundOutOutputStage>(C().output).target_level, -0x10000);
  // Doubling the pitch doubles the converter's base frames: 2 * 4096 = 8192.
  EXPECT_EQ(GuestRef<SoundOutRateConverter>(C().converter).base.base_frames, 2 * 4096u);
}

TEST_F(SoundVoiceChainTest, RefusedCreationsKeepNothing) {
  // A marker in the result slot shows that none of the refusals below writes to it. Anything they
  // left allocated would make the heap check in TearDown fail.
  GuestRef<be<uint32_t>>(result_) = 0xC0FFEE;
  GuestRef<be<uint32_t>>(holder_) = 0;
  EXPECT_EQ(Create(), -1);
  GuestRef<be<uint32_t>>(holder_) = descriptor_;
  GuestRef<SoundOutFormat>(format_).bits = 8;  // refused by the voice's format check
  EXPECT_EQ(Create(), -1);
  // Restores the voice format to 16 bits, so that the next refusal can only come from the
  // descriptor's own bit depth.
  Describe(2, 2);
  GuestRef<SoundOutVoiceChainDescriptor>(descriptor_).bits = 8;  // refused by the mixer
  EXPECT_EQ(Create(), -1);
  Describe(2, 3);  // a path of three channels: refused once the converter exists
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(result_), 0xC0FFEEu);
}

TEST_F(SoundVoiceChainTest, AFailureAtEachAllocationLeavesTheHeapAndTheSlotAsTheyWere) {
  // The fixture's blocks are already counted, so the heap is compared with this figure and not
  // with zero.
  const uint32_t start = *g_sound_heap_bytes;
  GuestRef<be<uint32_t>>(result_) = 0xC0FFEE;
  uint32_t nth = 1;
  for (;; ++nth) {
    auto seen = std::make_shared<uint32_t>(0);
    // Fails exactly one allocation per attempt: with nth at 3, the first two succeed and the third
    // is refused. The counter is held by a shared pointer so that copies of the filter count
    // together.
    SoundHeapSetFailureFilter([=](uint32_t) { return ++*seen == nth; });
    const int32_t answer = Create();
    SoundHeapSetFailureFilter({});
    // Creation succeeds once nth is past its last allocation, so by then every earlier one has
    // been failed in turn.
    if (answer == 0) break;
    SCOPED_TRACE(nth);
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(*g_sound_heap_bytes, start);
    EXPECT_EQ(GuestRef<be<uint32_t>>(result_), 0xC0FFEEu);
    // Stops the loop if creation never succeeds, whatever allocation is failed.
    ASSERT_LT(nth, 100u);
  }
  // More than six means at least six failed attempts, enough for the chain object and the five
  // nodes of its main path.
  EXPECT_GT(nth, 6u) << "every node's allocation has been failed once";
  // The last attempt succeeded, so its chain is handed to TearDown for deletion.
  chain_ = GuestRef<be<uint32_t>>(result_);
}

}  // namespace
}  // namespace tarn::sound
