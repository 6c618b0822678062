// The stream chain over the real converter, pan and output stages with a recording source: the
// build at the same and at another channel count (heard at the tail), reuse of a record and its
// nodes, reformat keeping or dropping the nodes that no longer fit, the failures leaving the heap
// as it was, the pan modes read back as channel levels, the position rules and the forwards.
#include "game/sound/output/sound_stream_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_positional_pan.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_converter.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/output/sound_out_stage.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/output/sound_voice_chain_sends.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_data_source.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// A source node that plays one value on every channel, answers a set time and notes its Init and
// its deletion; released through its routine word like the voice layer's sources.
struct TestStreamChainSource {
  SoundOutNode base;
  // The voice layer finds this word by its offset, directly behind the 32-byte base, which is why
  // the assert below pins it. Growing the base or adding a field before it would break the
  // release.
  be<uint32_t> release_routine;
  be<int16_t> value;
  // Fills the halfword after value so that time starts at byte 40, on a 4-byte boundary.
  be<uint16_t> pad;
  be<float> time;
  be<uint32_t> inits;
  be<uint32_t> init_first;
  be<uint32_t> init_third;
};
static_assert(offsetof(TestStreamChainSource, release_routine) == 32);

// Deleted node addresses in order. The routines receive nothing but guest addresses, so the list
// has to be a global, and SetUp must clear it because it outlives each test.
std::vector<uint32_t> g_stream_chain_deleted;

// Fills the whole request with the node's value and reports frames, not samples. Eight frames at
// two channels write 16 samples, or 32 bytes, and the caller's buffer must have room for them.
int32_t TestStreamChainSourcePull(uint32_t node, uint32_t request, uint32_t produced, uint32_t) {
  const TestStreamChainSource& s = core::GuestRef<TestStreamChainSource>(node);
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  // The channel count is read from the node at each pull, so changing the node's format changes
  // how much is written.
  const uint32_t samples = r.frames * s.base.format.channels;
  for (uint32_t i = 0; i < samples; ++i) core::GuestRef<be<int16_t>>(r.destination + 2 * i) = s.value;
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return kSoundOutPullData;
}
// Counting the calls lets a test tell a source that was initialised again from one that was
// replaced, whose count would start over.
uint32_t TestStreamChainSourceInit(uint32_t node, uint32_t first, uint32_t, uint32_t third) {
  TestStreamChainSource& s = core::GuestRef<TestStreamChainSource>(node);
  s.inits = s.inits + 1;
  s.init_first = first;
  s.init_third = third;
  return 1;
}
float TestStreamChainSourceTime(uint32_t node) { return core::GuestRef<TestStreamChainSource>(node).time; }
// The address is noted before the block is freed and later compared just as a number. The free
// must go to the engine heap, since NewSource allocates there and TearDown checks the byte
// balance.
uint32_t TestStreamChainSourceDelete(uint32_t node, uint32_t) {
  g_stream_chain_deleted.push_back(node);
  SoundHeapFree(node);
  return node;
}
TARN_GUEST_FUNCTION(TestStreamChainSourcePull);
TARN_GUEST_FUNCTION(TestStreamChainSourceInit);
TARN_GUEST_FUNCTION(TestStreamChainSourceTime);
TARN_GUEST_FUNCTION(TestStreamChainSourceDelete);

namespace {

using core::GuestRef;

constexpr uint32_t kFrames = 8;
constexpr uint32_t kRate = 48000;
constexpr int16_t kValue = 16384;
// An arbitrary word that is compared but not followed while a source is already held. The failure
// test passes the address of a SoundSourceRequest in the same position.
constexpr uint32_t kParam = 0x1234;

// Every test works on one chain, reached through slot_, with its formats in src_ and out_. Blocks
// from Alloc belong to the fixture and are freed in TearDown, while the record and its nodes
// belong to the chain code and must stay out of blocks_.
class SoundStreamChainTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The real nodes are called through their class tables, so the tables have to be filled before
    // any chain is built.
    SoundOutNodeTablesStaticInit();
    SoundOutConverterTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    SoundOutStageTableStaticInit();
    SoundDataSourceTablesStaticInit();
    g_stream_chain_deleted.clear();
    src_ = Alloc(sizeof(SoundOutFormat));
    out_ = Alloc(sizeof(SoundOutFormat));
    slot_ = Alloc(4);
    group_ = Alloc(4);
    desc_ = Alloc(4);
    request_ = Alloc(sizeof(SoundOutPullRequest));
    produced_ = Alloc(4);
    // Four bytes a frame: room for two 16-bit channels and no more.
    buffer_ = Alloc(kFrames * 4);
    left_ = Alloc(4);
    right_ = Alloc(4);
    pan_ = Alloc(sizeof(SoundOutPanRecord));
    table_ = Alloc(sizeof(SoundOutClassTable));
    // Just four slots are filled and the others stay zero, so the chain can call nothing else on
    // the source.
    SoundOutClassTable& t = GuestRef<SoundOutClassTable>(table_);
    t.slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(TestStreamChainSourcePull);
    t.slots[kSoundOutSlotInit] = TARN_GUEST_ADDRESS(TestStreamChainSourceInit);
    t.slots[kSoundOutSlotTime] = TARN_GUEST_ADDRESS(TestStreamChainSourceTime);
    t.slots[kSoundOutSlotDelete] = TARN_GUEST_ADDRESS(TestStreamChainSourceDelete);
    Formats(2, 2);
  }
  void TearDown() override {
    // The chain goes first because deleting its source still reads the class table in table_, and
    // slot_ itself is one of the blocks. Tests that have already destroyed their chain leave the
    // slot at 0, which the call accepts.
    SoundOutStreamChainDestroy(slot_);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    // The count was set to 0 in SetUp, so any node or record that a test leaks shows up here as
    // left-over bytes.
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  uint32_t Alloc(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    std::fill_n(&GuestRef<uint8_t>(b), bytes, uint8_t(0));
    blocks_.push_back(b);
    return b;
  }
  void Formats(uint32_t source_channels, uint32_t output_channels) {
    GuestRef<SoundOutFormat>(src_) = {kSoundOutFormatPcm16, 16, source_channels, kRate};
    GuestRef<SoundOutFormat>(out_) = {kSoundOutFormatPcm16, 16, output_channels, kRate};
  }
  // A source of the source format's channel count, owned by the chain once placed.
  uint32_t NewSource() {
    // Allocated directly and not with Alloc, because the chain frees it; listing it in blocks_
    // would free it twice.
    const uint32_t s = SoundHeapAlloc(sizeof(TestStreamChainSource));
    std::fill_n(&GuestRef<uint8_t>(s), sizeof(TestStreamChainSource), uint8_t(0));
    TestStreamChainSource& n = GuestRef<TestStreamChainSource>(s);
    n.base.vtable = table_;
    // The format is copied, so a later call to Formats does not reach a source that already
    // exists.
    n.base.format = GuestRef<SoundOutFormat>(src_);
    n.release_routine = TARN_GUEST_ADDRESS(SoundReleaseObjectRef);
    n.value = kValue;
    return s;
  }
  // A record holding a source, built by the creator: the voices' path with their own source.
  void Make(uint32_t param = kParam) {
    // The slot is overwritten without a look at what it holds, so an earlier chain must be
    // destroyed first. The assert at the end leaves just this helper when it fails, and the
    // calling test carries on.
    const uint32_t chain = SoundHeapAlloc(sizeof(SoundOutStreamChain));
    SoundOutStreamChainInit(chain);
    GuestRef<SoundOutStreamChain>(chain).source = NewSource();
    GuestRef<be<uint32_t>>(slot_) = chain;
    ASSERT_EQ(SoundOutStreamChainCreate(slot_, src_, out_, param, desc_), 0);
  }
  uint32_t Chain() { return GuestRef<be<uint32_t>>(slot_); }
  // C() and S() look the record up through the slot each time, so they follow a replaced node, but
  // they need a non-zero slot and S() also needs a held source.
  SoundOutStreamChain& C() { return GuestRef<SoundOutStreamChain>(Chain()); }
  TestStreamChainSource& S() { return GuestRef<TestStreamChainSource>(C().source); }
  // Pulls one block from the tail, which draws on the nodes before it. The channel count must be
  // that of the output format, and at most 2 to fit the buffer.
  std::vector<int16_t> Pull(uint32_t channels) {
    GuestRef<SoundOutPullRequest>(request_) = {kFrames, buffer_};
    EXPECT_EQ(SoundOutCallPull(SoundOutStreamChainTail(Chain()), request_, produced_, 0), kSoundOutPullData);
    std::vector<int16_t> got;
    for (uint32_t i = 0; i < kFrames * channels; ++i) got.push_back(GuestRef<be<int16_t>>(buffer_ + 2 * i));
    return got;
  }
  std::pair<int32_t, int32_t> Levels() {
    SoundOutStreamChainGetLevels(Chain(), left_, right_);
    return {GuestRef<be<int32_t>>(left_), GuestRef<be<int32_t>>(right_)};
  }
  // Checks that all four nodes exist and that the pan, converter and source inputs are at index 0.
  // An unlinked input would hold kSoundOutStreamChainDetached instead.
  void Expect4Linked() {
    for (const uint32_t node : {uint32_t(C().source), uint32_t(C().converter), uint32_t(C().pan), uint32_t(C().output)}) {
      EXPECT_NE(node, 0u);
    }
    EXPECT_EQ(C().pan_input, 0);
    EXPECT_EQ(C().converter_input, 0);
    EXPECT_EQ(C().source_input, 0);
  }

  uint32_t src_ = 0, out_ = 0, slot_ = 0, group_ = 0, desc_ = 0, request_ = 0, produced_ = 0, buffer_ = 0;
  uint32_t left_ = 0, right_ = 0, pan_ = 0, table_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(SoundStreamChainTest, BuildGivesTheConverterTheSourceChannelsAndIsHeardAtTheTail) {
  struct Case {
    uint32_t source_channels, output_channels;
  };
  // One case for stereo throughout, one for mono spread to stereo and one for mono throughout.
  for (const Case c : {Case{2, 2}, Case{1, 2}, Case{1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.source_channels << " -> " << c.output_channels);
    Formats(c.source_channels, c.output_channels);
    Make();
    Expect4Linked();
    EXPECT_EQ(C().source_parameter, kParam);
    EXPECT_EQ(S().inits, 1u) << "a source already held is initialised, not made";
    EXPECT_EQ(S().init_first, Chain());
    EXPECT_EQ(S().init_third, desc_);
    const SoundOutFormat& conv = GuestRef<SoundOutNode>(C().converter).format;
    // The converter keeps the source's channel count even in the 1 to 2 case, so widening to
    // stereo is left to the nodes after it.
    EXPECT_EQ(conv.channels, c.source_channels);
    EXPECT_EQ(conv.rate, kRate);
    EXPECT_EQ(SoundOutStreamChainTail(Chain()), C().output);
    const std::vector<int16_t> got = Pull(c.output_channels);
    // Coming out within 4 of 16384 shows that the stages together pass the signal at about unit
    // gain, on both channels where there are two.
    for (const int16_t v : got) EXPECT_NEAR(v, kValue, 4);
    // Ends this round's chain so that the next Make finds an empty slot.
    SoundOutStreamChainDestroy(slot_);
    EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0u);
  }
}

TEST_F(SoundStreamChainTest, CreateOnAHeldRecordKeepsItsNodes) {
  Make();
  const uint32_t chain = Chain(), converter = C().converter, pan = C().pan, output = C().output;
  // Reformat detaches the kept nodes, so the Create that follows has to link them again and cannot
  // simply find them in order.
  ASSERT_EQ(SoundOutStreamChainReformat(chain, src_, out_, kParam, group_), 1);
  ASSERT_EQ(SoundOutStreamChainCreate(slot_, src_, out_, kParam, desc_), 0);
  EXPECT_EQ(Chain(), chain);
  EXPECT_EQ(C().converter, converter);
  EXPECT_EQ(C().pan, pan);
  EXPECT_EQ(C().output, output);
  // One Init came from Make and one from the second Create; Reformat adds none.
  EXPECT_EQ(S().inits, 2u);
  Expect4Linked();
}

TEST_F(SoundStreamChainTest, ReformatKeepsWhatStillFitsAndDropsTheRest) {
  struct Case {
    const char* what;
    uint32_t new_source_channels;
    uint32_t new_param;
    bool keeps_source, keeps_converter;
  };
  for (const Case c : {Case{"same parameter and channels", 2, kParam, true, true},
                       Case{"other channel count", 1, kParam, true, false},
                       Case{"other source parameter", 2, kParam + 1, false, true}}) {
    SCOPED_TRACE(c.what);
    Formats(2, 2);
    Make();
    // The Destroy that closed the previous round also deleted its source, which would otherwise be
    // counted here.
    g_stream_chain_deleted.clear();
    const uint32_t source = C().source, converter = C().converter, pan = C().pan, output = C().output;
    // Any non-zero word serves, since the nodes' own fields may well start at zero.
    GuestRef<be<uint32_t>>(group_) = 0xAB;
    Formats(c.new_source_channels, 2);
    // The output rate changes in every case, yet pan and output are expected to stay, so a new
    // rate alone does not cost a node.
    GuestRef<SoundOutFormat>(out_).rate = 32000;
    ASSERT_EQ(SoundOutStreamChainReformat(Chain(), src_, out_, c.new_param, group_), 1);
    // All three inputs are detached even when everything was kept, so a reformatted chain cannot
    // be pulled until it is configured again.
    EXPECT_EQ(C().pan_input, kSoundOutStreamChainDetached);
    EXPECT_EQ(C().converter_input, kSoundOutStreamChainDetached);
    EXPECT_EQ(C().source_input, kSoundOutStreamChainDetached);
    EXPECT_EQ(C().source, c.keeps_source ? source : 0u);
    // A source that no longer fits is deleted, not merely unlinked.
    EXPECT_EQ(g_stream_chain_deleted, c.keeps_source ? std::vector<uint32_t>{} : std::vector<uint32_t>{source});
    EXPECT_EQ(C().converter, c.keeps_converter ? converter : 0u);
    EXPECT_EQ(C().pan, pan);
    EXPECT_EQ(C().output, output);
    for (const uint32_t node : {uint32_t(C().source), uint32_t(C().converter), pan, output}) {
      if (node != 0) {
        EXPECT_EQ(GuestRef<SoundOutNode>(node).word_a, 0xABu) << "stamped with the group word";
      }
    }
    EXPECT_EQ(C().source_format.channels, c.new_source_channels);
    EXPECT_EQ(C().output_format.rate, 32000u);
    EXPECT_EQ(C().source_parameter, kParam) << "the parameter is taken by the next configure";
    // Without a held source, Configure would have to open one from its parameter, and kParam is no
    // request record, so the dropped-source case stops here.
    if (c.keeps_source) {
      // The next configure makes what was dropped and links all four again; the voice has
      // changed its source to the new format meanwhile.
      S().base.format.channels = c.new_source_channels;
      // Configure returns 1 on success, as Reformat does, while Create returns 0 on success and -1
      // on failure.
      ASSERT_EQ(SoundOutStreamChainConfigure(Chain(), src_, out_, kParam, desc_), 1);
      Expect4Linked();
      EXPECT_EQ(GuestRef<SoundOutNode>(C().converter).format.channels, c.new_source_channels);
    }
    SoundOutStreamChainDestroy(slot_);
  }
}

TEST_F(SoundStreamChainTest, FailuresKeepNoNodeAndClearTheSlot) {
  // A refused source format: nothing made, the record freed.
  GuestRef<SoundOutFormat>(src_).bits = 8;
  // Built by hand because Make asserts that the creation succeeds.
  const uint32_t chain = SoundHeapAlloc(sizeof(SoundOutStreamChain));
  SoundOutStreamChainInit(chain);
  GuestRef<SoundOutStreamChain>(chain).source = NewSource();
  GuestRef<be<uint32_t>>(slot_) = chain;
  EXPECT_EQ(SoundOutStreamChainCreate(slot_, src_, out_, kParam, desc_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0u);
  EXPECT_EQ(g_stream_chain_deleted.size(), 1u) << "the held source is released with the record";

  // A three-channel output is refused the same way.
  Formats(2, 3);
  // The slot is 0 after the first failure, so this call starts without a record and must not leave
  // one behind.
  EXPECT_EQ(SoundOutStreamChainCreate(slot_, src_, out_, kParam, desc_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0u);

  // A source the voice layer cannot open fails the build.
  Formats(2, 2);
  // Both formats are valid this time, so the refusal comes from the source. The request is zero
  // apart from its streamed flag, and its address takes the place of kParam.
  const uint32_t request = Alloc(sizeof(SoundSourceRequest));
  GuestRef<SoundSourceRequest>(request).streamed = 1;
  EXPECT_EQ(SoundOutStreamChainCreate(slot_, src_, out_, request, desc_), -1);
  EXPECT_EQ(GuestRef<be<uint32_t>>(slot_), 0u);

  // A missing group word on reformat: every node released.
  Make();
  // Unlike a failed Create, this leaves the record itself in the slot, emptied of its nodes, and
  // TearDown frees it.
  EXPECT_EQ(SoundOutStreamChainReformat(Chain(), src_, out_, kParam, 0), 0);
  // The four addresses are combined with OR, so the result is 0 just when every one of them is 0.
  EXPECT_EQ(C().source | C().converter | C().pan | C().output, 0u);
}

TEST_F(SoundStreamChainTest, PanModesSetTheLevelsThatAreReadBack) {
  Make();
  const int32_t level = -0x10000;
  // The expected levels come from the same split and conversion routines the engine has, so the
  // test checks which inputs reach them and where the results go, not the curve itself.
  const auto split = [&](uint32_t position) {
    int32_t x = 0, y = 0;
    SoundPanSplit(level, position, &x, &y);
    return std::pair{SoundLevelConvertInt(x), SoundLevelConvertInt(y)};
  };
  // A first call at unity ratio gives the converter's frame count to compare against; the cases
  // below use 0x20000 instead.
  GuestRef<SoundOutPanRecord>(pan_) = {kSoundOutRatioUnity, level, 1u, 0u};
  SoundOutStreamChainApplyPan(Chain(), pan_, kSoundOutPanAngleStep);
  const uint32_t unity_frames = GuestRef<SoundOutRateConverterBase>(C().converter).base_frames;
  struct Case {
    uint32_t mode, where;
    std::pair<int32_t, int32_t> levels;
  };
  // The position travels in the top byte of the record word: 64 is stored as 0x40000000 and has to
  // come out as 64. Mode 1 is neither balance nor angle, and with two channels it gives 0 on both.
  for (const Case& c : {Case{kSoundPanModeBalance, 0u << 24, split(0)}, Case{kSoundPanModeBalance, 64u << 24, split(64)},
                       Case{kSoundPanModeBalance, 128u << 24, split(128)}, Case{1, 0, {0, 0}}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << (c.where >> 24));
    GuestRef<SoundOutPanRecord>(pan_) = {0x20000, level, c.mode, c.where};
    SoundOutStreamChainApplyPan(Chain(), pan_, kSoundOutPanAngleStep);
    EXPECT_EQ(Levels(), c.levels);
    EXPECT_NE(GuestRef<SoundOutRateConverterBase>(C().converter).base_frames, unity_frames)
        << "the pitch reaches the converter whatever the mode";
  }
  // These two guard the cases above. If the split ignored its position, all three balance cases
  // would agree with each other and still pass.
  EXPECT_EQ(split(64).first, split(64).second);
  EXPECT_NE(split(0), split(128));

  // Angle mode turns at most a step per call toward the target.
  GuestRef<SoundOutPanRecord>(pan_) = {kSoundOutRatioUnity, 0, kSoundPanModeAngle, 90};
  // The record's level is 0 here, and g is that level after conversion, the factor both sides are
  // scaled by.
  const int32_t g = SoundLevelConvertInt(0);
  // The angle starts at 0 with a target of 90 and a step of 30, so it reads 30, 60, 90 and then
  // stays at 90 without overshooting. The balance calls before this left it untouched.
  for (const int32_t expected : {30, 60, 90, 90}) {
    SoundOutStreamChainApplyPan(Chain(), pan_, 30);
    EXPECT_EQ(C().angle, expected);
    // The table value is scaled by 65536 to 16.16 fixed point and cut to an integer before the
    // multiplication. Expected values need the same order of steps to match exactly.
    EXPECT_EQ(Levels(), std::pair(FixedMul16(int32_t(float(65536.0f * SoundAngleTableA(expected))), g),
                                  FixedMul16(int32_t(float(65536.0f * SoundAngleTableB(expected))), g)));
  }
  SoundOutStreamChainApplyPan(Chain(), 0, 30);
  EXPECT_EQ(C().angle, 90) << "no record, nothing done";
}

TEST_F(SoundStreamChainTest, AMonoOutputGetsOneLevelWhateverTheMode) {
  Formats(1, 1);
  Make();
  for (const uint32_t mode : {kSoundPanModeBalance, kSoundPanModeAngle, 1u}) {
    // The last field means different things by mode: a target angle of 90 in angle mode, and
    // position 0 otherwise.
    GuestRef<SoundOutPanRecord>(pan_) = {kSoundOutRatioUnity, -0x20000, mode, mode == kSoundPanModeAngle ? 90u : 0u};
    SoundOutStreamChainApplyPan(Chain(), pan_, kSoundOutPanAngleStep);
    // Mode 1 gives the converted level here, where the stereo chain gave 0, so the mono rule is
    // applied ahead of the mode.
    EXPECT_EQ(Levels(), std::pair(SoundLevelConvertInt(-0x20000), SoundLevelConvertInt(-0x20000))) << mode;
  }
}

TEST_F(SoundStreamChainTest, PositionCountsFromTheStartAndPassesSpecialTimes) {
  Make();
  // With a start of 2.0, a source time of 3.25 gives 1.25. A time of 1.5 lies before the start and
  // gives 0.0 instead of -0.5, and the two special times come back without the subtraction.
  C().start_time = 2.0f;
  const float first = SoundTimeToFloat(kSoundFirstSpecialTime), second = SoundTimeToFloat(kSoundSecondSpecialTime);
  struct Case {
    float source_time, expected;
  };
  for (const Case c : {Case{first, first}, Case{second, second}, Case{1.5f, 0.0f}, Case{2.0f, 0.0f}, Case{3.25f, 1.25f}}) {
    S().time = c.source_time;
    // Exact comparison works because 2.0, 3.25 and 1.25 have exact binary forms.
    EXPECT_EQ(SoundOutStreamChainPosition(Chain()), c.expected) << c.source_time;
  }
  // Release drops the nodes but leaves the record in its slot, so it can still be asked for a
  // position.
  SoundOutStreamChainRelease(Chain());
  EXPECT_EQ(SoundOutStreamChainPosition(Chain()), first) << "no source";
}

TEST_F(SoundStreamChainTest, ServicesWithoutNodesAnswerTheirDefaults) {
  Make();
  SoundOutStreamChainHold(Chain());
  for (const uint32_t node : {uint32_t(C().source), uint32_t(C().converter), uint32_t(C().pan), uint32_t(C().output)}) {
    EXPECT_EQ(GuestRef<SoundOutNode>(node).hold_state, kSoundOutHeld);
  }
  SoundOutStreamChainUnhold(Chain());
  EXPECT_EQ(GuestRef<SoundOutNode>(C().output).hold_state, kSoundOutFlowing);
  // Both addresses are saved first because the releases below clear the fields they are read from.
  const uint32_t source = C().source, pan = C().pan;
  SoundReleaseObjectRef(core::GuestFieldAddress<SoundOutStreamChain>(Chain(), C().output));
  EXPECT_EQ(SoundOutStreamChainTail(Chain()), pan);
  SoundReleaseObjectRef(core::GuestFieldAddress<SoundOutStreamChain>(Chain(), C().pan));
  // The converter is still held at this point, yet the tail falls back from pan straight to the
  // source.
  EXPECT_EQ(SoundOutStreamChainTail(Chain()), source);
  // With the pan node gone there are no levels to read, and both sides answer unit level.
  EXPECT_EQ(Levels(), std::pair(kSoundOutUnitLevel, kSoundOutUnitLevel));
  const uint32_t state = Alloc(sizeof(SoundOutRampState));
  // Filled with 0x77 so that the zeros below must have been written by the call. Only the first
  // four words, 16 bytes, are checked.
  std::fill_n(&GuestRef<uint8_t>(state), sizeof(SoundOutRampState), uint8_t(0x77));
  SoundOutStreamChainGetState(Chain(), state);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(GuestRef<be<uint32_t>>(state + 4 * i), 0u);
  SoundOutStreamChainRelease(Chain());
  EXPECT_EQ(SoundOutStreamChainTail(Chain()), 0u);
  // With no source to forward to, the two calls answer differently: -1 for the add and 0 for the
  // remove.
  EXPECT_EQ(SoundOutStreamChainSourceAdd(Chain(), 1, 2, 3), -1);
  EXPECT_EQ(SoundOutStreamChainSourceRemove(Chain(), 1, 2, 3), 0u);
}

}  // namespace
}  // namespace tarn::sound
