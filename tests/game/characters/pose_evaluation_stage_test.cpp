// The seventh stage on tool-written clips: each request's clip sampled at its phase through its
// leaf's cursor (across chain entries, stepped on from tick to tick or restarted behind) and added
// into frame A by its mask; the pose snapshot stored after every evaluation, and with motion nodes
// blended back in, valid or not, or made on first use.
#include "game/characters/playback/pose_evaluation_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/characters/character_eval_record.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_binding.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/pose_snapshot.h"
#include "game/characters/playback/sample_gathering.h"
#include "game/natives/range_table_lookup.h"
#include "game/objects/creation/five_array_record.h"
#include "tests/game/characters/graph_timing_fixture.h"

namespace tarn::characters {
namespace {

constexpr uint16_t kFirstClip = 40;

class PoseEvaluationStageTest : public test::GraphTimingTest {
 protected:
  void SetUp() override {
    GraphTimingTest::SetUp();
    if (HasFatalFailure()) return;
    const uint32_t binding = core::NewLockedZeroed(sizeof(AnimBinding));
    At<AnimBinding>(binding).game_object = core::NewLockedZeroed(0x200);
    At<AnimBinding>(binding).character_record = record_;
    eval_ = core::NewLockedZeroed(sizeof(CharacterEvalRecord));
    ASSERT_NE(eval_, 0u);
    CharacterEvalBind(eval_, binding);
    Work().eval_record = eval_;
  }

  // Clip 40: one entry of 11 frames, root x = frame. Clip 41: two entries of 11 frames, root
  // x = 2 × frame in the first and 10 × frame in the second.
  void LoadClips() {
    LoadBank(kFirstClip, {{{{11, 30, 1.0f}}}, {{{11, 30, 2.0f}, {11, 30, 10.0f}}}});
  }
  // The root x of clip at phase as the chain places it, in double precision: the position
  // phase × (n - 1) passes each entry's last frame into the next entry.
  double Reference(uint16_t clip, double phase) {
    const uint32_t part = natives::BankClipLookup(Record().bank, clip);
    const double last = double(At<objects::AnimSequencePart>(part).length) - 1.0;
    double position = phase * last;
    const std::vector<std::pair<double, double>> entries =
        clip == kFirstClip ? std::vector<std::pair<double, double>>{{11, 1}}
                           : std::vector<std::pair<double, double>>{{11, 2}, {11, 10}};
    for (const auto& [frames, step] : entries) {
      if (position <= frames - 1) return step * position;
      position -= frames - 1;
    }
    ADD_FAILURE() << "phase " << phase << " lies past the clip";
    return 0;
  }

  // A blend root over the given kinds of child, bound as the pass binds it.
  std::vector<uint16_t> Graph(const std::vector<AnimNodeKind>& kinds) {
    const uint16_t root = Node(kAnimBlendNode);
    std::vector<uint16_t> nodes;
    for (const AnimNodeKind kind : kinds) {
      nodes.push_back(Node(kind));
      Link(nodes.back(), root);
    }
    Bind(root);
    return nodes;
  }
  // The node's slot weighted, its mask of the record's (empty) layout holding a, b and c.
  void Weigh(uint16_t node, float a, float b = 0.5f, float c = 0.25f) {
    AnimNodeSlot& s = Work().node_slots[Position(node)];
    s.weight = 1.0f;
    const uint32_t mask = AnimNodeSlotMask(work_, Position(node));
    objects::FiveArrayRecordLayout(mask, 0, 0, 0, 0, 0);
    s.weight_mask.floats[0] = a;
    s.weight_mask.floats[1] = b;
    s.weight_mask.floats[2] = c;
  }
  void Quiet(uint16_t node) { Work().node_slots[Position(node)].weight = 0.0f; }
  // The animation flags as the pass leaves them for the tick (a clip passing its end sets bit 6).
  void Evaluate(uint8_t flags = 0) {
    Record().state_flags = flags;
    AnimStageGatherSamples(Playback(), work_, 1.0f);
    AnimStageEvaluatePose(Playback(), work_);
  }

  CharacterEvalRecord& Eval() { return At<CharacterEvalRecord>(eval_); }
  const PoseRootSample& RootA() { return Eval().frame_a.root; }
  AnimLeafState& LeafOf(uint16_t node) {
    const uint8_t leaf = AnimEntryLeafIndex(entry_, Position(node));
    return At<AnimLeafState>(Record().playback.leaf_states.data + leaf * uint32_t(sizeof(AnimLeafState)));
  }
  // The record's snapshot holding a root of translation (x, 0, 0) with the given validity.
  uint32_t HeldSnapshot(float x, uint8_t valid) {
    const uint32_t s = AnimPoseSnapshotEnsure(Playback(), work_);
    EXPECT_NE(s, 0u);
    AnimPoseSnapshot& p = At<AnimPoseSnapshot>(s);
    p.root.has_translation = 1;
    p.root.translation = {x, 0.0f, 0.0f};
    p.valid = valid;
    return s;
  }

  uint32_t eval_ = 0;
};

// A tick in which a cursor advances to or past the end of a segment marks the character animated
// (the segment code's rule), and an animated character's sample pose gives up its root: such ticks
// are checked by where the cursor stands, the others by frame A's root as well.
TEST_F(PoseEvaluationStageTest, WeightedClipsAddIntoFrameAByTheirMasks) {
  LoadClips();
  const std::vector<uint16_t> n = Graph({kAnimClipNode, kAnimClipNode});
  const struct {
    const char* name;
    float phase0, phase1;
  } cases[] = {
      {"both clips inside", 0.3f, 0.2f},
      {"one clip at its start", 0.0f, 0.4f},
      {"one clip near its end", 0.95f, 0.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Play(n[0], kFirstClip, kNoClipId, c.phase0);
    Play(n[1], kFirstClip + 1, kNoClipId, c.phase1);
    Weigh(n[0], 0.25f, 0.5f, 0.125f);
    Weigh(n[1], 0.75f, 0.375f, 0.0625f);
    Evaluate();
    ASSERT_EQ(Record().state_flags & kCharacterAnimated, 0) << "no segment end passed";
    const double expected = 0.25 * Reference(kFirstClip, c.phase0) + 0.75 * Reference(kFirstClip + 1, c.phase1);
    ASSERT_EQ(RootA().has_translation, 1);
    EXPECT_NEAR(float(RootA().translation.x), expected, 1e-4 * (1.0 + expected));
    for (uint32_t j = 0; j < 2; ++j) {
      const AnimLeafState& l = LeafOf(n[j]);
      EXPECT_EQ(float(l.weight), kAnimK1) << j;
      EXPECT_EQ(l.mode, kLeafModeSampling) << j;
      EXPECT_EQ(l.state & kLeafStatePlacement, kLeafStatePlaced) << j;
      EXPECT_EQ(l.clip_id, kFirstClip + j) << j;
      EXPECT_EQ(l.weight_mask, AnimSampleRequestMask(work_, j)) << j;
    }
    EXPECT_EQ(Eval().layer_id, kFirstClip + 1) << "the current clip and weights are the last request's";
    EXPECT_EQ(float(Eval().layer_weight), 0.375f);
    EXPECT_EQ(float(Eval().layer_param_weight), 0.0625f);
  }
}

TEST_F(PoseEvaluationStageTest, ACursorStepsAcrossChainEntriesAndRestartsBehind) {
  LoadClips();
  const std::vector<uint16_t> n = Graph({kAnimClipNode});
  Weigh(n[0], 1.0f);
  const struct {
    float phase;
    uint8_t entry;
    bool passes_an_end;
  } ticks[] = {
      {0.1f, 0, false}, {0.3f, 0, false}, {0.45f, 0, false},
      {0.8f, 1, true},    // on into the second entry
      {0.85f, 1, false},  // and on inside it
      {0.2f, 0, false},   // behind: restarted at the first entry
      {0.9f, 1, true},    // on into the second entry again
      {0.6f, 1, false},   // behind: the seek restarts the chain and places it in the second entry
      {0.9f, 1, false},
  };
  uint32_t leaf_playback = 0;
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.phase);
    Play(n[0], kFirstClip + 1, kNoClipId, t.phase);
    Evaluate();
    const AnimLeafState& l = LeafOf(n[0]);
    ASSERT_EQ(l.state & kLeafStatePlacement, kLeafStatePlaced);
    EXPECT_EQ(l.cursor.chain_entry, t.entry);
    const double expected = Reference(kFirstClip + 1, t.phase);
    const double time = t.phase * 21.0 - 10.0 * t.entry;
    EXPECT_NEAR(float(At<AnimLeafPlayback>(l.cursor.leaf_playback).time), time, 1e-4);
    EXPECT_EQ((Record().state_flags & kCharacterAnimated) != 0, t.passes_an_end);
    if (!t.passes_an_end) {
      ASSERT_EQ(RootA().has_translation, 1);
      EXPECT_NEAR(float(RootA().translation.x), expected, 1e-4 * (1.0 + expected));
    }
    if (leaf_playback != 0) {
      EXPECT_EQ(l.cursor.leaf_playback, leaf_playback) << "the cursor keeps its playback";
    }
    leaf_playback = l.cursor.leaf_playback;
  }
  // Another clip on the same leaf restarts the cursor on that clip.
  Play(n[0], kFirstClip, kNoClipId, 0.5f);
  Evaluate();
  EXPECT_NEAR(float(RootA().translation.x), Reference(kFirstClip, 0.5), 1e-4);
  EXPECT_EQ(LeafOf(n[0]).clip_id, kFirstClip);
  EXPECT_EQ(LeafOf(n[0]).cursor.chain_entry, 0);
}

TEST_F(PoseEvaluationStageTest, WithoutRequestsFrameAIsClearedAndTheSnapshotTakesIt) {
  LoadClips();
  const std::vector<uint16_t> n = Graph({kAnimClipNode});
  Play(n[0], kFirstClip, kNoClipId, 0.5f);
  Quiet(n[0]);
  const uint32_t s = HeldSnapshot(7.0f, 0);
  Eval().frame_a.root.has_translation = 1;
  Evaluate(kCharacterAnimated);
  EXPECT_EQ(RootA().has_translation, 0);
  EXPECT_EQ(At<AnimPoseSnapshot>(s).root.has_translation, 0) << "overwritten with the cleared pose";
  EXPECT_EQ(At<AnimPoseSnapshot>(s).valid, 1) << "stored while the character is animated";
  Evaluate();
  EXPECT_EQ(At<AnimPoseSnapshot>(s).valid, 0);
}

// The motion node's mask holds a = 0.5; the character is not animated, so the root carries.
TEST_F(PoseEvaluationStageTest, MotionNodesBlendTheHeldPoseBackIn) {
  LoadClips();
  const struct {
    const char* name;
    bool clip;              // a clip node plays clip 40 at phase 0.5 (root x 5) with a = 1
    int held;               // -1: no snapshot yet; else the validity of a snapshot holding x = 7
    bool translated;        // frame A's root has a translation
    float x;                // and its x
  } cases[] = {
      {"a valid hold over the cleared pose", false, 1, true, 3.5f},
      {"an invalid hold gives the cleared pose back", false, 0, false, 0.0f},
      {"a valid hold over a clip", true, 1, true, 8.5f},
      {"an invalid hold over a clip: frame A's own copy at 0.5 / (1 - 0.5)", true, 0, true, 10.0f},
      {"the first evaluation makes the snapshot invalid", true, -1, true, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> n = Graph({kAnimClipNode, kAnimMotionNode});
    Play(n[0], kFirstClip, kNoClipId, 0.5f);
    if (c.clip) {
      Weigh(n[0], 1.0f);
    } else {
      Quiet(n[0]);
    }
    Weigh(n[1], 0.5f);
    if (c.held >= 0) HeldSnapshot(7.0f, uint8_t(c.held));
    Evaluate();
    ASSERT_EQ(RootA().has_translation, c.translated ? 1 : 0);
    if (c.translated) {
      EXPECT_NEAR(float(RootA().translation.x), c.x, 1e-5f);
    }
    const uint32_t s = Record().playback.pose_snapshot;
    ASSERT_NE(s, 0u);
    const AnimPoseSnapshot& p = At<AnimPoseSnapshot>(s);
    EXPECT_EQ(p.root.has_translation, RootA().has_translation) << "the snapshot takes the result";
    EXPECT_EQ(float(p.root.translation.x), float(RootA().translation.x));
    EXPECT_EQ(p.valid, 0) << "the character is not animated";
  }
}

}  // namespace
}  // namespace tarn::characters
