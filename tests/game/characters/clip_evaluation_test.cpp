// A clip evaluated into frame B from tool-written tracks at the time its state was advanced to: the
// root matrices and the clip byte, which tracks run with and without the animated flag, unbound and
// skipped tracks, part-weight multipliers and the carried value, the summary flags, the clip order
// of the root-space conversion, and targets past an entry array refused without a byte written.
#include "game/characters/clip_evaluation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/characters/playback/curve_track.h"
#include "game/characters/playback/key_stream.h"
#include "game/characters/transform_sampling.h"
#include "game/render/effects/particle_system.h"
#include "tests/game/characters/clip_state_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::characters {
namespace {

using Tc = TransformChannelId;

// Eleven frames put the last frame at 10, so kTime lies inside the clip and neither entering nor
// advancing to it wraps.
constexpr uint16_t kFrames = 11;
constexpr float kTime = 5.0f;  // where every clip is entered: half way along the rising curves

// A case may leave target out and then gets 0. For a multiplier channel that still names part 0,
// so a case that wants no part has to say 255.
struct Ch {
  Tc id;
  uint32_t curve;      // 0 = none
  uint32_t target = 0;  // its low byte aims kinds 5 and 6
};

class ClipEvaluationTest : public test::ClipStateTest {
 protected:
  void SetUp() override {
    ClipStateTest::SetUp();
    // The mask rounds the address down to the start of its 4 KiB page, and one page is committed
    // there. This has to come before the write below, which needs the memory in place.
    CommitOrFail(render::kEulerAngleScaleAddress & ~0xFFFu, 0x1000);
    At<be<float>>(render::kEulerAngleScaleAddress) = 0.5f;  // the switch threshold
    // Set for each test so that tracks other than the root's run; a test about the flag overwrites
    // it.
    CharacterFlags() = kCharacterAnimated;
  }

  // A tool-written track as the loader leaves it: converted to native order and validated.
  uint32_t Curve(const tools::TrackData& body) {
    const uint32_t track = Zeroed(uint32_t(sizeof(CurveTrack) + body.bytes.size()));
    characters::Track(track).kind = body.kind;
    // The size field has 16 bits, so a body must stay below 65536 bytes for the header to describe
    // it.
    characters::Track(track).body_size = uint16_t(body.bytes.size());
    for (size_t i = 0; i < body.bytes.size(); ++i) At<uint8_t>(TrackBody(track) + uint32_t(i)) = body.bytes[i];
    // The swap and the validation receive only the track's address, so kind, size and bytes must
    // all be in place by now. The swap goes first because the validation is meant to see native
    // order.
    CurveTrackSwapBody(track);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning the track's address cannot do.
    EXPECT_TRUE(KeyStreamValidate(track));
    return track;
  }
  // The argument picks the overload: a plain float makes a scalar track, a braced triple such as
  // {1, 2, 3} makes a vector track.
  uint32_t Const(float v) { return Curve(tools::ConstScalarTrack(v)); }
  uint32_t Const(tools::TrackVec3 v) { return Curve(tools::ConstVector3Track(v)); }
  // Keys bent so that only the cursor of the key before kTime gives scale × 2 there (the first key's
  // would give scale × 1.25).
  uint32_t Rising(float scale) {
    // Frame 5 is half way between the keys at 4 and 6, so the value is scale + (3 × scale - scale)
    // / 2 = 2 × scale. Carrying the first segment on to frame 5 would give 5 / 4 × scale instead,
    // so a cursor that was not advanced shows up as a wrong number.
    return Curve(tools::LinearScalarTrack({{0, 0.0f}, {4, scale}, {6, 3.0f * scale}, {10, 4.0f * scale}}));
  }

  // Channels keep the order they are given in. That matters for multiplier tracks, where a channel
  // without a curve uses the value sampled by a channel before it.
  uint32_t Node(uint8_t kind, const std::vector<Ch>& channels) {
    const uint32_t track = Zeroed(AnimTrackSize(uint32_t(channels.size())));
    AnimTrack& t = At<AnimTrack>(track);
    t.kind = kind;
    t.channel_count = uint8_t(channels.size());
    for (size_t j = 0; j < channels.size(); ++j)
      t.channels[j] = {uint32_t(channels[j].id), channels[j].target, channels[j].curve};
    return track;
  }
  // The tracks are stored in the given order, which is also the order of evaluation: a root track
  // affects only the attachments and parts listed after it.
  uint32_t Clip(const std::vector<uint32_t>& tracks, uint8_t clip_byte = 0) {
    const uint32_t segment = Zeroed(AnimSegmentSize(uint32_t(tracks.size())));
    AnimSegment& s = At<AnimSegment>(segment);
    s.reference_count = 1;
    s.frame_count = kFrames;
    s.track_count = uint8_t(tracks.size());
    s.clip_byte = clip_byte;
    for (size_t i = 0; i < tracks.size(); ++i) s.tracks[i] = tracks[i];
    return segment;
  }
  // Enters the clip (the binding leaves all but root tracks unbound), aims track i's cursor at
  // targets[i] where that is not kTrackNotBound, and advances to kTime: an advance moves the
  // cursors of unbound tracks too.
  void Play(uint32_t clip, const std::vector<uint8_t>& targets = {}) {
    // A fatal assertion here leaves only this helper. The calling test goes on, so a failure
    // reported from Play explains any failures that follow it.
    ASSERT_EQ(Enter(clip, 0.0f), 1);
    // Targets are written after Enter, which provides the state and binds its cursors, and before
    // Advance. The list may be shorter than the clip's tracks but not longer. An entry of
    // kTrackNotBound does not unbind anything; it leaves what Enter bound, which keeps a root
    // track on the root.
    for (size_t i = 0; i < targets.size(); ++i)
      if (targets[i] != kTrackNotBound) Cursor(state(), uint32_t(i)).target = targets[i];
    ASSERT_EQ(Advance(clip, kTime), 1);
    ASSERT_EQ(float(State(state()).time), kTime);
  }
  uint32_t FrameB() { return record_ + uint32_t(offsetof(CharacterEvalRecord, frame_b)); }
  // The same memory as FrameB(), seen as a host reference for reading fields; the evaluation calls
  // take the address instead.
  PoseFrame& B() { return Record().frame_b; }
  void ResetB() { PoseFrameReset(FrameB()); }
  void Eval(uint32_t clip) { AnimEvalClip(record_, FrameB(), state(), clip); }
  // The reset drops whatever an earlier case left in frame B, so the weights and flags read
  // afterwards come from this clip alone. Tests that compare bytes make the three calls
  // themselves, to take a snapshot between the reset and the evaluation.
  void PlayAndEval(uint32_t clip, const std::vector<uint8_t>& targets = {}) {
    Play(clip, targets);
    ResetB();
    Eval(clip);
  }

  // The record from frame B on: the frame and everything an overrun of its arrays would reach.
  std::vector<uint8_t> FromFrameB() {
    const uint32_t size = uint32_t(sizeof(CharacterEvalRecord) - offsetof(CharacterEvalRecord, frame_b));
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), &B(), size);
    return out;
  }
  static void Fill(math::Matrix44& m, float v) {
    for (auto& row : m.m)
      for (auto& e : row) e = v;
  }
  // The comparison is exact, without a tolerance: the matrices have to hold precisely the unit and
  // zero constants.
  static bool IsIdentity(const math::Matrix44& m) {
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k)
        if (float(m.m[i][k]) != (i == k ? kPoseUnit : kPoseZero)) return false;
    return true;
  }
};

TEST_F(ClipEvaluationTest, AClipWithoutTracksLeavesTheResetFrameAndIdentityRootMatrices) {
  const uint32_t clip = Clip({}, 1);
  Play(clip);
  Fill(Record().root_matrix, 5.0f);  // a previous layer's root
  Fill(Record().inverse_root_matrix, 5.0f);
  ResetB();
  // The snapshot is taken while both root matrices still hold 5. They become the identity during
  // the evaluation, so the byte comparison can hold only because they lie outside the compared
  // range.
  std::vector<uint8_t> expected = FromFrameB();
  // The vector starts at frame B, so an offset within PoseFrame is directly an index into it. This
  // is the one byte that may differ from the reset frame.
  expected[offsetof(PoseFrame, clip_byte)] = 1;
  Eval(clip);
  EXPECT_EQ(FromFrameB(), expected);
  EXPECT_TRUE(IsIdentity(Record().root_matrix));
  EXPECT_TRUE(IsIdentity(Record().inverse_root_matrix));
}

TEST_F(ClipEvaluationTest, WithoutTheAnimatedFlagOnlyRootTracksRun) {
  const uint32_t root = Node(AnimTrackKind::kRoot, {{Tc::kTranslationX, Rising(1.0f)}});
  const uint32_t bone = Node(AnimTrackKind::kBone, {{Tc::kTranslation, Const({1, 2, 3})}});
  const uint32_t group = Node(AnimTrackKind::kWeightGroup, {{Tc::kWeightReduction, Const(0.5f), 7}});
  const uint32_t multiplier = Node(AnimTrackKind::kPartWeight, {{Tc::kWeightReduction, Const(0.5f), 2}});
  const uint32_t attachment = Node(AnimTrackKind::kAttachment, {{Tc::kTranslation, Const({1, 2, 3})}});
  const uint32_t part = Node(AnimTrackKind::kPart, {{Tc::kTranslation, Const({1, 2, 3})}});
  const uint32_t clip = Clip({root, bone, group, multiplier, attachment, part});
  // The same clip is played both times with the same targets, so only the flag can account for a
  // track being skipped.
  for (const bool animated : {false, true}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    CharacterFlags() = animated ? kCharacterAnimated : 0;
    // Each track aims at an entry of its own, so an expectation below cannot be met by another
    // track. The root keeps its binding, and the multiplier needs no cursor target because its
    // channel names part 2.
    PlayAndEval(clip, {kTrackNotBound, 0, 1, kTrackNotBound, 3, 4});
    EXPECT_EQ(B().root.has_translation, 1);
    EXPECT_EQ(float(B().root.translation.x), 2.0f) << "sampled at the state's time";
    EXPECT_EQ(float(Record().root_matrix.m[3][0]), 2.0f);
    // The bool is compared as 0 or 1, so a set flag has to be exactly 1 and not merely nonzero.
    EXPECT_EQ(B().bones[0].has_translation, animated);
    EXPECT_EQ(B().weight_groups[1].count, animated);
    EXPECT_EQ(B().weight_group, animated);
    EXPECT_EQ(float(B().parts[2].weight), animated ? 0.5f : 1.0f);
    EXPECT_EQ(B().attachments[3].has_translation, animated);
    EXPECT_EQ(B().parts[4].has_translation, animated);
    EXPECT_EQ(B().part_transform, animated);
    EXPECT_EQ(B().part_weight, animated);
  }
}

// The unlisted kinds are given target 0, a valid entry, so it must be the kind that stops them.
// The unbound cases use kinds that otherwise write, so there it must be the target.
TEST_F(ClipEvaluationTest, UnboundTracksAndOtherKindsAreSkippedAndTargetZeroIsAnEntry) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint8_t target;
    bool written;  // entry 0 of the kind's array
  } cases[] = {
      {"bone 0", AnimTrackKind::kBone, 0, true},
      {"bone unbound", AnimTrackKind::kBone, kTrackNotBound, false},
      {"attachment unbound", AnimTrackKind::kAttachment, kTrackNotBound, false},
      {"part unbound", AnimTrackKind::kPart, kTrackNotBound, false},
      {"weight group unbound", AnimTrackKind::kWeightGroup, kTrackNotBound, false},
      {"kind 0", 0, 0, false},
      {"node record (kind 3)", AnimTrackKind::kNodeRecord, 0, false},
      {"targetless (kind 4)", AnimTrackKind::kTargetless, 0, false},
      {"kind 9", 9, 0, false},
      {"kind 255", 255, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t clip =
        Clip({Node(c.kind, {{Tc::kTranslation, Const({1, 2, 3})}, {Tc::kWeightReduction, Const(0.5f), 0}})});
    Play(clip, {c.target});
    ResetB();
    const std::vector<uint8_t> reset = FromFrameB();
    Eval(clip);
    if (c.written) {
      EXPECT_EQ(B().bones[0].has_translation, 1);
      EXPECT_EQ(float(B().bones[0].translation.z), 3.0f);
    } else {
      // All bytes from frame B on are compared, not just entry 0, so a skipped track that wrote to
      // some other entry would be caught too.
      EXPECT_EQ(FromFrameB(), reset);
    }
  }
}

// A multiplier track carries a value that starts at the unit. A channel with a curve replaces it,
// and a channel aimed at a part multiplies that part's weight by it. In the first case
// Rising(0.25) gives 0.5: part 3 becomes 0.5 and sets the flag, part 4 takes the carried 0.5, and
// then 2 brings part 3 back to 0.5 × 2 = 1.
TEST_F(ClipEvaluationTest, MultiplierChannelsMultiplyPartWeightsWithTheLastSampledValue) {
  struct Case {
    const char* name;
    std::vector<Ch> channels;
    std::vector<std::pair<uint32_t, float>> weights;  // part, weight
    uint8_t part_weight_flag;
  } cases[] = {
      // Part 3 goes below the unit and back: the flag stays.
      {"0.5, none, 2 on parts 3, 4, 3",
       {{Tc::kWeightReduction, Rising(0.25f), 3}, {Tc::kWeightReduction, 0, 4}, {Tc::kWeightReduction, Const(2.0f), 3}},
       {{3, 1.0f}, {4, 0.5f}},
       1},
      {"a curve-less first channel applies the unit", {{Tc::kWeightReduction, 0, 6}}, {{6, 1.0f}}, 0},
      {"target 255 samples, changes nothing, and carries its value",
       {{Tc::kWeightReduction, Const(0.25f), 255}, {Tc::kWeightReduction, 0, 5}},
       {{5, 0.25f}},
       1},
      {"only the low byte of the target", {{Tc::kWeightReduction, Const(0.5f), 0xABCD0101}}, {{1, 0.5f}}, 1},
      {"a weight above the unit sets no flag", {{Tc::kWeightReduction, Const(3.0f), 0}}, {{0, 3.0f}}, 0},
      {"zero", {{Tc::kWeightReduction, Const(0.0f), 31}}, {{31, 0.0f}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cursor stays unbound: a multiplier does not consult it.
    PlayAndEval(Clip({Node(AnimTrackKind::kPartWeight, c.channels)}));
    // Parts that a case does not list must still have weight 1, so a multiplier reaching the wrong
    // part fails here.
    std::vector<float> expected(kPosePartCount, 1.0f);
    for (const auto& [part, weight] : c.weights) expected[part] = weight;
    for (uint32_t p = 0; p < kPosePartCount; ++p) EXPECT_EQ(float(B().parts[p].weight), expected[p]) << p;
    EXPECT_EQ(B().part_weight, c.part_weight_flag);
    EXPECT_EQ(B().part_transform, 0);
  }
}

// Part tracks and multipliers act on the same weight, one after the other: 0.5 × 0.5 = 0.25 in
// either order. The weight flag is set when a step leaves the weight below the unit. In the last
// case the weight runs 4, 2, 1, never below 1, so the flag stays 0.
TEST_F(ClipEvaluationTest, PartTracksAndMultipliersCombineOnOneWeightAndKeepTheSummaryFlags) {
  const uint32_t move = Node(AnimTrackKind::kPart, {{Tc::kTranslation, Const({1, 2, 3})}});
  const uint32_t reduce = Node(AnimTrackKind::kPart, {{Tc::kWeightReduction, Const(0.5f)}});
  const uint32_t multiply = Node(AnimTrackKind::kPartWeight, {{Tc::kWeightReduction, Const(0.5f), 2}});
  const uint32_t raise = Node(AnimTrackKind::kPartWeight, {{Tc::kWeightReduction, Const(4.0f), 2}});
  struct Case {
    const char* name;
    std::vector<uint32_t> tracks;
    float weight;  // of part 2
    uint8_t part_transform, part_weight;
  } cases[] = {
      {"weight channels only", {reduce}, 0.5f, 0, 1},
      {"a transform", {move}, 1.0f, 1, 0},
      {"a transform, then weight channels only", {move, reduce}, 0.5f, 1, 1},
      {"the part's reduction and a multiplier", {reduce, multiply}, 0.25f, 0, 1},
      {"a multiplier, then the part's reduction", {multiply, reduce}, 0.25f, 0, 1},
      {"raised above the unit, then reduced to it", {raise, reduce, multiply}, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cursors are aimed at part 2. Only the part tracks use that; the multipliers reach part 2
    // through their channel target.
    PlayAndEval(Clip(c.tracks), std::vector<uint8_t>(c.tracks.size(), 2));
    EXPECT_EQ(float(B().parts[2].weight), c.weight);
    EXPECT_EQ(B().part_transform, c.part_transform);
    EXPECT_EQ(B().part_weight, c.part_weight);
  }
}

// Entry 63 is the last one a weight group may use, as 64 is refused. A channel aimed at 255 or one
// without a curve collects nothing, so the entry's count stays 0 and the summary flag with it.
TEST_F(ClipEvaluationTest, TheWeightGroupFlagFollowsTheEntryHoldingAValue) {
  struct Case {
    const char* name;
    std::vector<Ch> channels;
    uint8_t flag;
  } cases[] = {
      {"one collected value", {{Tc::kWeightReduction, Rising(1.0f), 9}}, 1},
      {"only uncollected channels", {{Tc::kWeightReduction, Const(1.0f), 255}, {Tc::kWeightReduction, 0, 3}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayAndEval(Clip({Node(AnimTrackKind::kWeightGroup, c.channels)}), {63});
    EXPECT_EQ(B().weight_groups[63].count, c.flag);
    EXPECT_EQ(B().weight_group, c.flag);
  }
}

// Evaluation starts from an identity root, and a root track replaces it for the tracks that
// follow. With the root at x = 10, a translation of 1 becomes 1 - 10 = -9, while z stays 3.
TEST_F(ClipEvaluationTest, AttachmentsAndPartsTakeTheRootOfTheTracksBeforeThem) {
  const uint32_t root = Node(AnimTrackKind::kRoot, {{Tc::kTranslation, Const({10, 0, 0})}});
  const uint32_t attachment = Node(AnimTrackKind::kAttachment, {{Tc::kTranslation, Const({1, 2, 3})}});
  const uint32_t part = Node(AnimTrackKind::kPart, {{Tc::kTranslation, Const({1, 2, 3})}});
  struct Case {
    const char* name;
    std::vector<uint32_t> tracks;
    std::vector<uint8_t> targets;
    float x;  // of the attachment's and the part's translations
  } cases[] = {
      {"before the root", {attachment, part, root}, {0, 0, 0}, 1.0f},
      {"after the root", {root, attachment, part}, {0, 0, 0}, -9.0f},
      {"without a root: the previous layer's is gone", {attachment, part}, {0, 0}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands for the root of a previous layer. If the evaluation did not start over from the
    // identity, the cases without an earlier root track would not give 1.
    Fill(Record().inverse_root_matrix, 5.0f);
    PlayAndEval(Clip(c.tracks), c.targets);
    EXPECT_EQ(float(B().attachments[0].translation.x), c.x);
    EXPECT_EQ(float(B().parts[0].translation.x), c.x);
    EXPECT_EQ(float(B().attachments[0].translation.z), 3.0f);
  }
}

// The targets sit just past the arrays or further out: part 31 and weight group 63 are used by
// other tests, 32 and 64 are refused. For multipliers 254 is the highest value that still names a
// part, since 255 means none.
TEST_F(ClipEvaluationTest, TargetsPastTheirEntryArrayAreRefusedWithoutAByteWritten) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint8_t target;       // the cursor's
    uint32_t channel_target;
  } cases[] = {
      {"bone 129", AnimTrackKind::kBone, 129, 0},
      {"weight group 64", AnimTrackKind::kWeightGroup, 64, 7},
      {"weight group 127", AnimTrackKind::kWeightGroup, 127, 7},
      {"attachment 64", AnimTrackKind::kAttachment, 64, 0},
      {"part 32", AnimTrackKind::kPart, 32, 0},
      {"multiplier on part 32", AnimTrackKind::kPartWeight, kTrackNotBound, 32},
      {"multiplier on part 254", AnimTrackKind::kPartWeight, kTrackNotBound, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t clip = Clip({Node(c.kind, {{Tc::kTranslation, Const({1, 2, 3}), c.channel_target},
                                              {Tc::kWeightReduction, Const(0.5f), c.channel_target},
                                              {Tc::kSwitch, Const(0.0f), c.channel_target}})});
    Play(clip, {c.target});
    ResetB();
    const std::vector<uint8_t> reset = FromFrameB();
    // The capture begins after Play, so only messages of the evaluation are counted.
    orvix::test::LogCapture log;
    Eval(clip);
    EXPECT_EQ(FromFrameB(), reset);
    // At least one message rather than exactly one, because a multiplier track is judged channel
    // by channel and may report more than once.
    EXPECT_GE(log.Count("AnimEvalClip"), 1u);
  }
}

// Refusal concerns only the write to the part. The curve of the first channel is still sampled, so
// its 0.5 reaches part 1 through the second channel, which has no curve.
TEST_F(ClipEvaluationTest, ARefusedMultiplierChannelLeavesTheTracksOtherChannels) {
  orvix::test::LogCapture log;
  PlayAndEval(Clip({Node(AnimTrackKind::kPartWeight,
                         {{Tc::kWeightReduction, Const(0.5f), 40}, {Tc::kWeightReduction, 0, 1}})}));
  EXPECT_EQ(float(B().parts[1].weight), 0.5f) << "the refused channel's value still carries";
  EXPECT_EQ(B().part_weight, 1);
  EXPECT_EQ(log.Count("part entry 40"), 1u);
}

// The second track is a multiplier because that kind ignores its cursor's target. Only the missing
// cursor can keep part 0 at 1; had the track run, the weight would be 0.5.
TEST_F(ClipEvaluationTest, TracksPastTheStatesCursorsAreNotEvaluated) {
  const uint32_t one = Clip({Node(AnimTrackKind::kBone, {{Tc::kTranslation, Const({1, 2, 3})}})});
  Play(one, {0});
  const uint32_t two = Clip({Node(AnimTrackKind::kBone, {{Tc::kTranslation, Const({1, 2, 3})}}),
                             Node(AnimTrackKind::kPartWeight, {{Tc::kWeightReduction, Const(0.5f), 0}})});
  ResetB();
  Eval(two);  // the state was fitted to the one-track clip
  EXPECT_EQ(B().bones[0].has_translation, 1);
  EXPECT_EQ(float(B().parts[0].weight), 1.0f);
}

}  // namespace
}  // namespace tarn::characters
