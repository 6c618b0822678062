// Phases of tool-written clips through the duration and phase walks, tick after tick: clips that
// run on their own wrap or stop at their ends, play backwards, freeze at rate 0; groups hand their
// phase to their clips; continuing clips move along their bank's chain.
#include <gtest/gtest.h>

#include "tests/game/characters/graph_timing_fixture.h"

namespace tarn::characters {
namespace {

// Clip ids follow the bank's order from here: index 0 is clip 40, index 1 is clip 41.
constexpr uint16_t kFirstClip = 40;
constexpr uint8_t kPlayOn = kNodePlaying | kNodeContinues;

class PhaseAdvanceTest : public test::GraphTimingTest {
 protected:
  // A bank of one-second clips, each following the next one in the bank, the last one none.
  void ChainedBank(uint32_t clips) {
    std::vector<test::ClipLayout> layouts(clips);
    // following is an index within the bank, not a clip id: 1 stands for clip 41. The last layout
    // keeps its default, which ends the chain.
    for (uint32_t i = 0; i + 1 < clips; ++i) layouts[i].following = uint8_t(i + 1);
    LoadBank(kFirstClip, layouts);
  }
  // The clip is the root of its own graph, so no group above hands it a phase. Each call builds
  // and binds a new node, which lets the cases in a loop start afresh.
  uint16_t SingleClip() {
    const uint16_t clip = Node(kAnimClipNode);
    Bind(clip);
    return clip;
  }
};

TEST_F(PhaseAdvanceTest, AClipOnItsOwnStopsAtItsEndsUnlessItContinues) {
  LoadBank(kFirstClip, {{}});
  // stored is the phase kept in the node, pushed the one put on the phase stack. They differ only
  // on a wrap: 0.9 + 0.2 pushes 1.1 and stores 0.1, and 0.05 - 0.1 pushes -0.05 and stores 0.95. A
  // clip that stops is held at 0 or 1 in both, and its playing flag goes.
  const struct {
    const char* name;
    float phase;
    uint8_t flags;
    uint16_t next;
    float step;
    float rate;
    float stored;
    float pushed;
    uint8_t flags_after;
  } cases[] = {
      {"past the end", 0.9f, kNodePlaying, kNoClipId, 0.2f, 1.0f, 1.0f, 1.0f, 0},
      {"looping on itself", 0.9f, kPlayOn, kFirstClip, 0.2f, 1.0f, 0.1f, 1.1f, kPlayOn},
      {"backwards past the start, continuing", 0.05f, kPlayOn, kFirstClip, -0.1f, 1.0f, 0.95f, -0.05f, kPlayOn},
      {"backwards past the start", 0.05f, kNodePlaying, kNoClipId, -0.1f, 1.0f, 0.0f, 0.0f, 0},
      {"a rate of 2", 0.25f, kNodePlaying, kNoClipId, 0.1f, 2.0f, 0.45f, 0.45f, kNodePlaying},
      {"a negative rate plays backwards", 0.5f, kNodePlaying, kNoClipId, 0.1f, -1.0f, 0.4f, 0.4f, kNodePlaying},
      {"a rate of 0 holds the phase", 0.5f, kNodePlaying, kNoClipId, 0.1f, 0.0f, 0.5f, 0.5f, kNodePlaying},
      {"not playing", 0.5f, 0, kNoClipId, 0.1f, 1.0f, 0.5f, 0.5f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t clip = SingleClip();
    Play(clip, kFirstClip, c.next, c.phase, c.flags);
    // The rate multiplies the step: from 0.25, a step of 0.1 at rate 2 reaches 0.45 in a
    // one-second clip.
    Work().rate = c.rate;
    Tick(c.step);
    EXPECT_NEAR(float(State(clip).phase), c.stored, 1e-6f);
    // Pushed(1) still gives the clip's phase after the walk, although the stack's count is back at
    // 1 by then.
    EXPECT_NEAR(Pushed(1), c.pushed, 1e-6f);
    EXPECT_EQ(State(clip).flags, c.flags_after);
    EXPECT_EQ(State(clip).clip_id, kFirstClip);
    EXPECT_EQ(Work().phases.count, 1) << "the walk pops what it pushed";
  }
}

TEST_F(PhaseAdvanceTest, AStoppedClipStaysWhereItStoppedOnLaterTicks) {
  LoadBank(kFirstClip, {{}});
  const uint16_t clip = SingleClip();
  Play(clip, kFirstClip, kNoClipId, 0.9f);
  for (int tick = 0; tick < 3; ++tick) {
    Tick(0.2f);
    // Compared exactly, because the phase is set to the end and not summed up to it. With the
    // playing flag gone, the second and third ticks add nothing.
    EXPECT_EQ(float(State(clip).phase), 1.0f) << "tick " << tick;
    EXPECT_EQ(State(clip).flags & kNodePlaying, 0);
  }
}

TEST_F(PhaseAdvanceTest, APhaseRunsOnlyWhenTheDurationIsAboveTheThreshold) {
  // 3 frames at 60 per second: 0.05 s. A clip of 0.5e-4 s (1 frame at 255 per second, scaled
  // down) is frozen.
  LoadBank(kFirstClip, {{{{3, 60}}}, {{{1, 255}}}});
  const uint16_t clip = SingleClip();
  Play(clip, kFirstClip, kFirstClip, 0.0f, kPlayOn);
  // 0.01 s of a 0.05 s clip is a fifth of a phase.
  Tick(0.01f);
  EXPECT_NEAR(float(State(clip).phase), 0.2f, 1e-6f);
  Play(clip, kFirstClip + 1, kFirstClip + 1, 0.3f, kPlayOn);
  // Brings the length to about 0.00004 s. If the clip ran, a step of 0.01 s would pass it some 255
  // times; below the threshold its phase stays exactly 0.3.
  State(clip).length_scale = 0.01f;
  Tick(0.01f);
  EXPECT_EQ(float(State(clip).phase), 0.3f);
}

TEST_F(PhaseAdvanceTest, AContinuingClipMovesAlongItsChainOnePhaseAtATime) {
  ChainedBank(3);  // 40 -> 41 -> 42 -> none
  const uint16_t clip = SingleClip();
  Play(clip, kFirstClip, kFirstClip + 1, 0.5f, kPlayOn);

  // 0.5 + 0.6 = 1.1 passes one end: the queued clip 41 becomes current, 0.1 carries over, and the
  // new next clip, 42, comes from the bank.
  Tick(0.6f);
  EXPECT_NEAR(float(State(clip).phase), 0.1f, 1e-6f);
  EXPECT_EQ(State(clip).clip_id, kFirstClip + 1);
  EXPECT_EQ(State(clip).next_clip_id, kFirstClip + 2);
  EXPECT_EQ(State(clip).flags, kPlayOn);

  // 0.1 + 0.95 = 1.05 moves on to clip 42. Nothing follows it, so the continue flag is dropped and
  // only the playing flag stays.
  Tick(0.95f);
  EXPECT_NEAR(float(State(clip).phase), 0.05f, 1e-6f);
  EXPECT_EQ(State(clip).clip_id, kFirstClip + 2);
  EXPECT_EQ(State(clip).next_clip_id, kNoClipId);
  EXPECT_EQ(State(clip).flags, kNodePlaying) << "the last clip of the chain does not continue";

  // 0.05 + 1.0 passes the end again, but without the continue flag the clip stops at 1 and keeps
  // its id.
  Tick(1.0f);
  EXPECT_EQ(float(State(clip).phase), 1.0f) << "it ends on its own";
  EXPECT_EQ(State(clip).flags, 0);
  EXPECT_EQ(State(clip).clip_id, kFirstClip + 2);
}

TEST_F(PhaseAdvanceTest, AStepOfSeveralPhasesMovesAsManyClips) {
  ChainedBank(4);  // 40 -> 41 -> 42 -> 43 -> none
  const uint16_t clip = SingleClip();
  Play(clip, kFirstClip, kFirstClip + 1, 0.5f, kPlayOn);
  // 0.5 + 2.75 = 3.25: three ends are passed, which leads from 40 to 43, and 0.25 remains. Clip 43
  // is the end of the chain, so the continue flag goes as well.
  Tick(2.75f);
  EXPECT_NEAR(float(State(clip).phase), 0.25f, 1e-6f) << "the wrapped phase of the first step stands";
  EXPECT_EQ(State(clip).clip_id, kFirstClip + 3);
  EXPECT_EQ(State(clip).next_clip_id, kNoClipId);
  EXPECT_EQ(State(clip).flags, kNodePlaying);
}

TEST_F(PhaseAdvanceTest, AChainEndsAtANextClipTheBankCannotPlay) {
  // 40 continues into 41, which has no length: no frames at all.
  LoadBank(kFirstClip, {{{{30, 30}}, 1}, {{{0, 30}}}});
  // Id 45 lies outside the two-clip bank, while 41 is in it but has no frames. Both are treated
  // alike: the clip stops at 1 as if nothing followed, loses both flags and leaves its next clip
  // id unchanged.
  const uint16_t missing = kFirstClip + 5;
  for (const uint16_t next : {uint16_t(kFirstClip + 1), missing}) {
    SCOPED_TRACE(next);
    const uint16_t clip = SingleClip();
    Play(clip, kFirstClip, next, 0.9f, kPlayOn);
    Tick(0.2f);
    EXPECT_EQ(float(State(clip).phase), 1.0f);
    EXPECT_EQ(State(clip).flags, 0);
    EXPECT_EQ(State(clip).clip_id, kFirstClip);
    EXPECT_EQ(State(clip).next_clip_id, next);
  }
}

TEST_F(PhaseAdvanceTest, BackwardsAContinuingClipWrapsInTheSameClip) {
  ChainedBank(2);
  const uint16_t clip = SingleClip();
  Play(clip, kFirstClip, kFirstClip + 1, 0.05f, kPlayOn);
  // 0.05 - 0.1 = -0.05 wraps to 0.95. The next clip is not consulted, so the ids stay as they
  // were.
  Tick(-0.1f);
  EXPECT_NEAR(float(State(clip).phase), 0.95f, 1e-6f);
  EXPECT_EQ(State(clip).clip_id, kFirstClip) << "a chain only advances forwards";
  EXPECT_EQ(State(clip).next_clip_id, kFirstClip + 1);
}

TEST_F(PhaseAdvanceTest, AChainThatLoopsAmongItsClipsEndsTheStepWithinItsBound) {
  // 40 -> 41 -> 40: a phase of about 1e8 passes more clips than a float can count down.
  LoadBank(kFirstClip, {{{{30, 30}}, 1}, {{{30, 30}}, 0}});
  const uint16_t clip = SingleClip();
  Play(clip, kFirstClip, kFirstClip + 1, 0.0f, kPlayOn);
  // Near 1e8 neighbouring floats are 8 apart, so taking 1 away gives the same number back. A loop
  // that counted the phase down clip by clip would not end; the number of moves needs a bound of
  // its own.
  Work().rate = 1.0e8f;
  Tick(1.0f);
  EXPECT_EQ(State(clip).flags, kPlayOn);
  EXPECT_EQ(State(clip).clip_id, kFirstClip) << "an even number of moves";
  EXPECT_EQ(State(clip).next_clip_id, kFirstClip + 1);
}

TEST_F(PhaseAdvanceTest, ClipsUnderASynchronizedNodeAdoptItsPhase) {
  // 1 s and 3 s clips under a sync node at 0.5 with weights 0.5: the group lasts 2 s.
  LoadBank(kFirstClip, {{{{30, 30}}}, {{{90, 30}}}});
  const uint16_t sync = Node(kAnimSyncBlendNode);
  const uint16_t a = Node(kAnimClipNode);
  const uint16_t b = Node(kAnimClipNode);
  const uint16_t idle = Node(kAnimClipNode);
  // The links have to exist before Bind, which takes in the graph below the root.
  for (const uint16_t n : {a, b, idle}) Link(n, sync);
  Bind(sync);
  Play(a, kFirstClip, kNoClipId, 0.1f);
  Play(b, kFirstClip + 1, kNoClipId, 0.7f);
  Play(idle, kFirstClip, kNoClipId, 0.3f, 0);
  State(sync).phase = 0.5f;
  SetLinkWeight(a, 0.5f);
  SetLinkWeight(b, 0.5f);
  // The group lasts 0.5 * 1 s + 0.5 * 3 s = 2 s, so 0.2 s adds 0.1 to its phase. The playing clips
  // take 0.6 in place of their own 0.1 and 0.7, whatever their own lengths are.
  Tick(0.2f);
  EXPECT_NEAR(float(State(sync).phase), 0.6f, 1e-6f);
  EXPECT_NEAR(float(State(a).phase), 0.6f, 1e-6f);
  EXPECT_NEAR(float(State(b).phase), 0.6f, 1e-6f);
  EXPECT_EQ(float(State(idle).phase), 0.3f) << "a clip that does not play keeps its phase";
}

TEST_F(PhaseAdvanceTest, AClipWithoutANextClipEndsWhenItsContinuingGroupPassesOne) {
  // The group continues through clip a (next 40); clip b has no next clip.
  ChainedBank(1);
  const uint16_t sync = Node(kAnimSyncBlendNode);
  const uint16_t a = Node(kAnimClipNode);
  const uint16_t b = Node(kAnimClipNode);
  Link(a, sync);
  Link(b, sync);
  Bind(sync);
  Play(a, kFirstClip, kFirstClip, 0.9f);
  Play(b, kFirstClip, kNoClipId, 0.9f);
  State(sync).phase = 0.9f;
  // With both weights at 1.0 the group still lasts one second, not two: a step of 0.2 takes it
  // from 0.9 to 1.1.
  SetLinkWeight(a, 1.0f);
  SetLinkWeight(b, 1.0f);

  // Both clips receive the unwrapped 1.1. Clip a has a next clip and wraps to 0.1; b has none, so
  // it is held at 1 and loses its flags. Handing down the wrapped 0.1 would hide from b that the
  // end was passed.
  Tick(0.2f);
  EXPECT_NEAR(float(State(sync).phase), 0.1f, 1e-6f);
  EXPECT_NEAR(Pushed(1), 1.1f, 1e-6f);
  EXPECT_NEAR(float(State(a).phase), 0.1f, 1e-6f) << "a loops on itself";
  EXPECT_EQ(State(a).flags, kPlayOn);
  EXPECT_EQ(float(State(b).phase), 1.0f);
  EXPECT_EQ(State(b).flags, 0);

  Tick(0.2f);
  EXPECT_NEAR(float(State(a).phase), 0.3f, 1e-6f);
  EXPECT_EQ(float(State(b).phase), 1.0f) << "from then on it ignores the group's phase";
}

TEST_F(PhaseAdvanceTest, BlendNodesHandDownTheirParentsPhaseOnlyWhilePlaying) {
  // sync -> blend -> clip: the clip adopts what the blend hands down.
  LoadBank(kFirstClip, {{}});
  const uint16_t sync = Node(kAnimSyncBlendNode);
  const uint16_t blend = Node(kAnimBlendNode);
  const uint16_t clip = Node(kAnimClipNode);
  const uint16_t motion = Node(kAnimMotionNode);
  Link(blend, sync);
  Link(motion, sync);
  Link(clip, blend);
  Bind(sync);
  SetLinkWeight(blend, 1.0f);
  SetLinkWeight(clip, 1.0f);
  Play(clip, kFirstClip, kNoClipId, 0.0f);
  State(sync).phase = 0.25f;
  State(blend).phase = 0.75f;

  // The sync node goes from 0.25 to 0.5, and the playing blend node gives up its own 0.75 for that
  // value before the clip below reads it.
  Tick(0.25f);
  EXPECT_NEAR(float(State(blend).phase), 0.5f, 1e-6f);
  EXPECT_NEAR(float(State(clip).phase), 0.5f, 1e-6f);
  // The motion node hangs from the same sync node but takes no phase from it.
  EXPECT_EQ(float(State(motion).phase), kNoPhase);

  State(blend).flags = 0;
  State(blend).phase = 0.75f;
  Tick(0.25f);
  EXPECT_EQ(float(State(blend).phase), 0.75f);
  EXPECT_NEAR(float(State(clip).phase), 0.75f, 1e-6f) << "a stopped blend hands down its own phase";
  EXPECT_NEAR(float(State(sync).phase), 0.75f, 1e-6f);
  EXPECT_EQ(float(State(motion).phase), kNoPhase);
}

TEST_F(PhaseAdvanceTest, AGraphDeeperThanThePhaseStackKeepsItsLowerPhasesAndTheStackItsBounds) {
  // 24 blend nodes in a line above a clip: the clip is out of the stack's reach.
  LoadBank(kFirstClip, {{}});
  std::vector<uint16_t> line;
  for (int i = 0; i < 24; ++i) line.push_back(Node(kAnimBlendNode));
  const uint16_t clip = Node(kAnimClipNode);
  // Starts at 1 because line[0] is the root; each later node hangs from the one before it, which
  // puts the clip on level 25.
  for (size_t i = 1; i < line.size(); ++i) Link(line[i], line[i - 1]);
  Link(clip, line.back());
  Bind(line.front());
  Play(clip, kFirstClip, kNoClipId, 0.5f);
  // A mark set before the tick in a field the phase walk has no business writing, so a push beyond
  // the stack's room would show as a changed value.
  Work().masks.depth = 0x5A5A;

  Tick(0.1f);
  // An advanced clip would stand at 0.6; out of the stack's reach it keeps 0.5. The count must
  // still return to 1, so levels that found no room must not be popped either.
  EXPECT_EQ(float(State(clip).phase), 0.5f);
  EXPECT_EQ(Work().phases.count, 1);
  EXPECT_EQ(Work().masks.depth, 0x5A5A) << "nothing is written past the stack";
}

}  // namespace
}  // namespace tarn::characters
