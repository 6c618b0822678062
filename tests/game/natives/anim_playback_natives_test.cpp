// The playback natives through the standard tree's selection, called through the VM's native-call
// path over the landed playback manager: playing, fading, queueing and the running-clip queries,
// with the selection empty after every call and without an animation record.
#include "game/natives/anim_playback_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "tests/game/natives/anim_native_fixture.h"

namespace tarn::natives {
namespace {

// Drives the playback natives by guest address on the fixture's current object and checks the
// outcome from two sides: what other natives report, and what stands in the playback record's
// phases, flags and link parameters. SetUp gives the record a bank whose ids start at 100, and the
// tests name clips by those ids. State builds up within a test, since the natives work on the same
// record and tree, so the order of calls matters; a plain play brings it back to a known start.
// Start times are phases from 0 to 1, not frames or seconds.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class AnimPlaybackNativesTest : public test::AnimNativeTest {
 protected:
  void SetUp() override {
    AnimNativeTest::SetUp();
    if (HasFatalFailure()) return;
    // 100 follows itself; 101 has two entries of 10 frames; 102 is one frame long; 103 is empty.
    Holder().bank = Bank(100, {Clip(10, {{}}, 0), Clip(20, {{}, {}}), Clip(1), Clip(0, {})});
  }
  uint32_t Playing() { return Call(TARN_GUEST_ADDRESS(NativeAnimRunningCount), {}); }
  int32_t Running(uint32_t k) { return int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimRunningChain), {k})); }
  // Plays 100 and moves the position to its end, where nothing runs any more.
  void EndPosition() {
    Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.0f});
    // Clip 100 names itself as its follower, yet setting the position to 1.0 does not start it
    // over: the next check expects the record not to be busy.
    Call(TARN_GUEST_ADDRESS(NativeAnimSetPosition), {1.0f});
    ASSERT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsBusy), {}), 0u);
  }
  float LeafPhase(uint32_t leaf) {
    return characters::ManagerF4GetSlotFloat(characters::AnimRecordPlayback(holder_), Tree().leaves[leaf]);
  }
  // Whether leaf's phase advances with the frames (a held clip's does not).
  bool LeafAdvances(uint32_t leaf) {
    const uint32_t playback = characters::AnimRecordPlayback(holder_);
    const characters::AnimPlaybackRecord& p = At<characters::AnimPlaybackRecord>(playback);
    // A node's position in the entry's id list is also its index into the record's node_states, so
    // the id has to be looked up before the state's address can be worked out.
    const uint8_t position = characters::FindIdIndex16(characters::AnimEntryAtSlot(p.entry_slot), Tree().leaves[leaf]);
    EXPECT_LT(position, p.node_states.count);
    const uint32_t state = p.node_states.data + uint32_t(sizeof(characters::AnimNodeState)) * position;
    return (At<characters::AnimNodeState>(state).flags & characters::kNodePlaying) != 0;
  }
  float LeafLink(uint32_t leaf) {
    return characters::AnimLinkParamGet(characters::AnimRecordPlayback(holder_), Tree().leaf_links[leaf]);
  }
};

TEST_F(AnimPlaybackNativesTest, PlayingAClipAndAskingAboutIt) {
  // A record just bound to the tree is busy: its groups play from phase 0. At the end of the
  // position nothing runs.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsIdle), {}), 0u);
  // Busy and counted are separate matters: IsIdle has just answered 0 although no clip runs.
  EXPECT_EQ(Playing(), 0u);
  EndPosition();
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsIdle), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsBusy), {}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.5f});
  EXPECT_TRUE(SelectionEmpty());
  EXPECT_EQ(Playing(), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsIdle), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsBusy), {}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainIsRunning), {100u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainIsRunning), {101u}), 0u);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimRunningTime)), 0.5f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimGetFrame)), 4.5f) << "0.5 of frames 0 to 9";
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimPendingChain), {})), 100) << "it follows itself";
  // k is cut to its low byte: 256 becomes 0 and finds clip 100, while 0xFFFFFFFF below becomes 255
  // and lies past the one running clip.
  for (uint32_t k : {0u, 256u}) EXPECT_EQ(Running(k), 100) << k;
  // k past the running clips, 255 and -1 among them.
  for (uint32_t k : {1u, 255u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Running(k), -1) << k;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimRunningChainEntry), {k}), 255u) << k;
    EXPECT_EQ(AnimHolderRunningChainEntry(holder_, k), 255u) << k;
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimRunningChainEntry), {0u}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {101u, 0.75f});
  // 0.75 * (20 - 1) = 14.25; the first entry covers frames 0 to 9, so the answer is entry index 1.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimRunningChainEntry), {0u}), 1u) << "frame 14.25 of two 10-frame entries";
  // 101 has no follower. That has to come back as -1 here, unlike in the slot natives' pending
  // query, which hands on the 16-bit id 0xFFFF as it is.
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimPendingChain), {})), -1) << "never 65535";
  EXPECT_TRUE(SelectionEmpty());
}

TEST_F(AnimPlaybackNativesTest, ABlendTimeAboveZeroFadesElseTheClipPlaysAtOnce) {
  struct Case {
    float blend;
    uint32_t playing;  // the faded-from clip keeps running in the history
  } cases[] = {{0.0f, 1}, {-1.0f, 1}, {kNaN, 1}, {0.25f, 2}};
  for (const Case& c : cases) {
    // Playing at once drops whatever the earlier passes left running or fading, so each row starts
    // from one clip.
    Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.5f});
    Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChain), {101u, 0.25f, c.blend, 0x0301u});
    // NaN fails the comparison with zero, so it counts as no blend time and the clip plays at
    // once, as with 0 and -1.
    EXPECT_EQ(Playing(), c.playing) << c.blend;
    EXPECT_EQ(Running(0), 101) << c.blend;
    EXPECT_TRUE(SelectionEmpty()) << c.blend;
  }
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChainPair), {100u, 101u, 0.3f, 0.5f});
  EXPECT_EQ(Playing(), 2u);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimGetWeight)), 0.3f) << "the pair's weight";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimWeightRemainder)), 0.0f);
  // The two clips of the old pair stay in the history beside the two new ones, hence 4; the same
  // call with a NaN blend time discards the history and leaves 2.
  Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChainPair), {101u, 100u, 0.5f, 0.25f, 0.5f, 0u});
  EXPECT_EQ(Playing(), 4u) << "the pair fades in over the old pair";
  Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChainPair), {101u, 100u, 0.5f, 0.25f, kNaN, 0u});
  EXPECT_EQ(Playing(), 2u);
  EXPECT_TRUE(SelectionEmpty());
}

// The blend's flag word: bit 8 takes the running clip's phase, bit 9 leaves a blend to the clip
// already playing alone, bit 10 starts the new clip held; the low byte is not read.
TEST_F(AnimPlaybackNativesTest, TheBlendFlagsChooseThePhaseAHeldStartOrNoChange) {
  struct Case {
    const char* what;
    uint32_t played;  // played at 0.5 before the blend to 101 at 0.25
    uint32_t flags;
    uint32_t playing;  // running clips after the blend
    int32_t first;     // the first running clip
    float phase;       // of group 0's first leaf
    bool advances;     // group 0's first leaf
  };
  // In the held row the new clip is not counted as running, so the count is 1 and index 0 falls to
  // the faded-from 100. Without bit 9 a blend from 101 to 101 is a real fade with two copies
  // running; with it the call changes nothing, so the 0.5 from the play stays.
  const Case cases[] = {
      {"no flags", 100, 0x000, 2, 101, 0.25f, true},
      {"only the low byte", 100, 0x0FF, 2, 101, 0.25f, true},
      {"the running clip's phase", 100, 0x100, 2, 101, 0.5f, true},
      {"a held start: only the faded-from clip runs", 100, 0x400, 1, 100, 0.25f, false},
      {"another clip than the one playing", 100, 0x200, 2, 101, 0.25f, true},
      {"the clip already playing", 101, 0x200, 1, 101, 0.5f, true},
      {"the clip already playing, no bit 9", 101, 0x000, 2, 101, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {c.played, 0.5f});
    Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChain), {101u, 0.25f, 0.5f, c.flags});
    EXPECT_EQ(Playing(), c.playing);
    EXPECT_EQ(Running(0), c.first);
    // Leaf 0 holds the blend's target, not the first running clip: in the held row those are 101
    // and 100.
    EXPECT_EQ(LeafPhase(0), c.phase);
    EXPECT_EQ(LeafAdvances(0), c.advances);
    EXPECT_TRUE(SelectionEmpty());
  }
  // The pair form: both leaves take the running phase, and a pair already playing is left alone.
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChainPair), {100u, 101u, 0.3f, 0.75f});
  // The pair is already playing, so phase 0.25 is not taken. The next blend depends on that: it
  // takes over the running phase and finds the 0.75 of the first play.
  Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChainPair), {100u, 101u, 0.5f, 0.25f, 0.5f, 0x200u});
  EXPECT_EQ(Playing(), 2u) << "the same pair";
  Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChainPair), {101u, 100u, 0.5f, 0.25f, 0.5f, 0x100u});
  EXPECT_EQ(Playing(), 4u);
  EXPECT_EQ(LeafPhase(0), 0.75f);
  EXPECT_EQ(LeafPhase(1), 0.75f);
  EXPECT_EQ(LeafLink(1), 0.5f) << "the second clip's weight";
}

TEST_F(AnimPlaybackNativesTest, PlayOrQueueStartsWhenIdleAndQueuesWhileRunning) {
  // A freshly bound record counts as busy, so without this step the first PlayOrQueue would just
  // queue 101 and start nothing.
  EndPosition();
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayOrQueueChain), {101u, 0.25f});
  EXPECT_EQ(Running(0), 101);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimRunningTime)), 0.25f);
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayOrQueueChain), {100u, 0.75f});
  EXPECT_EQ(Running(0), 101) << "only queued";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimRunningTime)), 0.25f) << "the time is not used";
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimPendingChain), {})), 100);
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayOrQueueChainPair), {100u, 102u, 0.5f, 0.5f});
  const uint32_t playback = characters::AnimRecordPlayback(holder_);
  EXPECT_EQ(characters::AnimNodeGetNextClip(playback, Tree().leaves[0]), 100u);
  EXPECT_EQ(characters::AnimNodeGetNextClip(playback, Tree().leaves[1]), 102u);
  EXPECT_EQ(Running(0), 101) << "busy: both only queued";
  EXPECT_TRUE(SelectionEmpty());
}

TEST_F(AnimPlaybackNativesTest, FramesAndPositionsOfTheFirstLeaf) {
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.0f});
  // A frame becomes a phase by dividing by length - 1, since a clip of 10 frames ends at frame 9;
  // 4.5 then gives 4.5 / 9 = 0.5.
  Call(TARN_GUEST_ADDRESS(NativeAnimSetFrame), {9.0f});
  EXPECT_EQ(LeafPhase(0), 1.0f) << "9 / 9";
  Call(TARN_GUEST_ADDRESS(NativeAnimSetFrame), {4.5f});
  EXPECT_EQ(LeafPhase(0), 0.5f);
  Call(TARN_GUEST_ADDRESS(NativeAnimSetPosition), {0.25f});
  EXPECT_EQ(LeafPhase(0), 0.25f);
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {102u, 0.0f});
  // With a length of 1 the divisor length - 1 is 0, so the native must leave the phase at the 0.0
  // the clip was played with.
  Call(TARN_GUEST_ADDRESS(NativeAnimSetFrame), {0.5f});
  EXPECT_EQ(LeafPhase(0), 0.0f) << "a one-frame clip: nothing";
  EXPECT_TRUE(SelectionEmpty());
}

TEST_F(AnimPlaybackNativesTest, RunningParamOnlyBelowTheRunningCount) {
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.5f});
  // The running clip's index is the second argument. One clip runs, so index 0 is the highest
  // accepted; 1 is refused and the 0.4 stays.
  Call(TARN_GUEST_ADDRESS(NativeAnimSetRunningParam), {0u, 256u, 0.4f});
  EXPECT_EQ(LeafLink(0), 0.4f) << "k 256 is k 0";
  Call(TARN_GUEST_ADDRESS(NativeAnimSetRunningParam), {0u, 1u, 0.9f});
  EXPECT_EQ(LeafLink(0), 0.4f);
  EXPECT_TRUE(SelectionEmpty());
}

TEST_F(AnimPlaybackNativesTest, ChainLengthByIdOrOfTheFirstRunningClip) {
  const uint32_t length = TARN_GUEST_ADDRESS(NativeAnimChainLength);
  EXPECT_EQ(CallFloat(length, {101u}), 20.0f);
  EXPECT_EQ(CallFloat(length, {104u}), 0.0f);
  EXPECT_EQ(CallFloat(length, {0xFFFFu}), 0.0f) << "nothing runs";
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.5f});
  // The id is cut to 16 bits, so 0xFFFFFFFF means the same as 0xFFFF: take the first running clip,
  // now 100 with length 10.
  EXPECT_EQ(CallFloat(length, {0xFFFFFFFFu}), 10.0f);
  EXPECT_TRUE(SelectionEmpty()) << "also after the running clip's length";
}

TEST_F(AnimPlaybackNativesTest, RootQueriesWithoutTheClipAreZero) {
  // The 9s tell a written zero from a vector left alone.
  const uint32_t out = NewVec({9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeAnimChainRootDelta), {out, 104u, 0.0f, 1.0f, 1u});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
  // Seeded again, because the zeros from the first query would hide a second one that writes
  // nothing.
  math::Store(At<math::Vec3>(out), {9, 9, 9});
  Call(TARN_GUEST_ADDRESS(NativeAnimChainRootTurn), {out, 104u, 0.0f, 1.0f});
  EXPECT_EQ(Vec(out), (math::Vec3f{0, 0, 0}));
}

TEST_F(AnimPlaybackNativesTest, WithoutARecordNothingIsSelectedOrPlayed) {
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {100u, 0.5f});
  SetCurrent(NewObject(objects::ObjectTypeBits::kPlaced));
  const uint32_t out = NewVec({9, 9, 9});
  // Without a record idle and busy both answer 0, so one cannot be taken as the negation of the
  // other.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsIdle), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimIsBusy), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimChainIsRunning), {100u}), 0u);
  EXPECT_EQ(Playing(), 0u);
  EXPECT_EQ(Running(0), -1);
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimPendingChain), {})), -1);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimRunningChainEntry), {0u}), 255u);
  EXPECT_EQ(AnimHolderIsIdle(0), 0u);
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeAnimRunningTime), TARN_GUEST_ADDRESS(NativeAnimGetFrame),
                           TARN_GUEST_ADDRESS(NativeAnimGetWeight), TARN_GUEST_ADDRESS(NativeAnimWeightRemainder)}) {
    EXPECT_EQ(CallFloat(routine), 0.0f);
  }
  // 100 has 10 frames, but its bank hangs on the record, so without one even a lookup by id gives
  // 0.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimChainLength), {100u}), 0.0f);
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChain), {101u, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayChainPair), {101u, 100u, 0.5f, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChain), {101u, 0.5f, 1.0f, 0u});
  Call(TARN_GUEST_ADDRESS(NativeAnimBlendToChainPair), {101u, 100u, 0.5f, 0.5f, 1.0f, 0u});
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayOrQueueChain), {101u, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeAnimPlayOrQueueChainPair), {101u, 100u, 0.5f, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeAnimSelectEntry), {});
  Call(TARN_GUEST_ADDRESS(NativeAnimSetPosition), {0.1f});
  Call(TARN_GUEST_ADDRESS(NativeAnimSetFrame), {1.0f});
  Call(TARN_GUEST_ADDRESS(NativeAnimSetRunningParam), {0u, 0u, 0.1f});
  // Clip 100 exists in the real record's bank and out still keeps its 9s: without a record the
  // vector is not written, whereas a record lacking the clip gets zeros.
  Call(TARN_GUEST_ADDRESS(NativeAnimChainRootDelta), {out, 100u, 0.0f, 1.0f, 0u});
  Call(TARN_GUEST_ADDRESS(NativeAnimChainRootTurn), {out, 100u, 0.0f, 1.0f});
  EXPECT_EQ(Vec(out), (math::Vec3f{9, 9, 9}));
  EXPECT_TRUE(SelectionEmpty());
  SetCurrent(current_);
  EXPECT_EQ(Running(0), 100) << "the record's playback is as it was";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimRunningTime)), 0.5f);
}

}  // namespace
}  // namespace tarn::natives
