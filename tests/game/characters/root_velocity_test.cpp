// Root motion of tool-written clips: the bank-reporting clip lookup, the chain evaluation that
// follows chain entries and next clips, the root pose at a phase (the root of the chain entry that
// holds it), and the root velocity and turn by finite differences, against the clips' own paths in
// double precision.
#include "game/characters/playback/root_velocity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/playback_record.h"
#include "game/objects/anim_chain_evaluate.h"
#include "tests/game/characters/root_motion_fixture.h"

namespace tarn::characters {
namespace {

using test::RootKey;
using test::RootPath;
using test::RootQuat;
using test::RootVec;
using test::Walk;

constexpr uint16_t kFirst = 20;
constexpr double kTolerance = 2e-5;

RootQuat Conjugate(const RootQuat& q) { return {-q[0], -q[1], -q[2], q[3]}; }
RootQuat Product(const RootQuat& a, const RootQuat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
RootVec Rotate(const RootQuat& q, const RootVec& v) {
  const RootQuat p = Product(Product(q, {v[0], v[1], v[2], 0}), Conjugate(q));
  return {p[0], p[1], p[2]};
}

struct Velocity {
  RootVec velocity;
  RootQuat step;
};

// The finite-difference velocity of a clip of frames frames along path, straight from its keys.
Velocity Reference(const RootPath& path, uint32_t frames, double phase, double duration) {
  const double n = frames - 1;
  const double p = phase * n;
  const double p0 = p - 1 > 0 ? p - 1 : kRootFrameClampLow;
  const double p1 = p + 1 <= n ? p + 1 : n;
  const RootKey s0 = path(uint32_t(p0)), s1 = path(uint32_t(p1));
  RootVec d = {s1.position[0] - s0.position[0], s1.position[1] - s0.position[1], s1.position[2] - s0.position[2]};
  d = Rotate(Conjugate(s0.rotation), d);
  const double k = 1 / ((p1 - p0) / n * duration);
  RootQuat r = Product(Conjugate(s0.rotation), s1.rotation);
  if (r[3] < 0) r = {-r[0], -r[1], -r[2], -r[3]};
  const double angle = 2 * std::acos(std::min(r[3], 1.0));
  const double s = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const RootVec axis = s == 0 ? RootVec{0, 0, 0} : RootVec{r[0] / s, r[1] / s, r[2] / s};
  const double a = angle * k * kRotationStepScale;
  const double sa = std::sin(a / 2);
  return {{d[0] * k, d[1] * k, d[2] * k}, {axis[0] * sa, axis[1] * sa, axis[2] * sa, std::cos(a / 2)}};
}

class RootVelocityTest : public test::RootMotionTest {
 protected:
  uint32_t Sample() { return sample_ != 0 ? sample_ : (sample_ = core::NewLockedZeroed(sizeof(AnimRootMotionSample))); }
  AnimRootMotionSample& Out() { return At<AnimRootMotionSample>(Sample()); }
  void VelocityAt(uint16_t clip, float phase, float duration) {
    Out().translation = {7.0f, 7.0f, 7.0f};
    AnimRootVelocitySample(Work().root_cursor, work_, clip, Sample(), phase, duration);
  }
  void PoseAt(uint16_t clip, float phase) { AnimRootPoseSample(Work().root_cursor, work_, clip, Sample(), phase); }
  void ExpectOut(const RootVec& t, const RootQuat& q, double tolerance = kTolerance) {
    EXPECT_NEAR(Out().translation.x, t[0], tolerance);
    EXPECT_NEAR(Out().translation.y, t[1], tolerance);
    EXPECT_NEAR(Out().translation.z, t[2], tolerance);
    for (int i = 0; i < 4; ++i) {
      const float got[4] = {Out().rotation.x, Out().rotation.y, Out().rotation.z, Out().rotation.w};
      EXPECT_NEAR(got[i], q[i], tolerance) << "rotation " << i;
    }
  }
  void ExpectStill() { ExpectOut({0, 0, 0}, {0, 0, 0, 1}, 0); }

  uint32_t sample_ = 0;
};

TEST_F(RootVelocityTest, TheLookupReportsTheBankThatHoldsTheClip) {
  auto bank = [&](uint16_t first, std::vector<uint32_t> clips) {
    const uint32_t b = core::NewLockedZeroed(sizeof(objects::AnimSequence) + 4 * uint32_t(clips.size()));
    At<objects::AnimSequence>(b).base_index = first;
    At<objects::AnimSequence>(b).part_count = uint8_t(clips.size());
    for (uint32_t i = 0; i < clips.size(); ++i) At<be<uint32_t>>(objects::AnimSequencePartSlot(b, i)) = clips[i];
    return b;
  };
  const uint32_t a = bank(10, {0x1000, 0, 0x1008});  // ids 10 to 12, no clip for 11
  const uint32_t b = bank(11, {0x2000});
  const uint32_t set = core::NewLockedZeroed(sizeof(objects::AnimSet));
  At<objects::AnimSet>(set).sequence_count = 3;
  At<objects::AnimSet>(set).sequences[0] = 0;  // an empty slot is skipped
  At<objects::AnimSet>(set).sequences[1] = a;
  At<objects::AnimSet>(set).sequences[2] = b;
  const uint32_t out = core::NewLockedZeroed(4);
  const struct {
    const char* name;
    uint32_t bank, bank_set;
    uint16_t id;
    uint32_t clip, holder;
  } cases[] = {
      {"the bank", a, 0, 12, 0x1008, a},
      {"the bank without a clip for the id: no clip, the bank reported", a, set, 11, 0, a},
      {"the bank lacks the id: the set is not consulted", a, set, 13, 0, a},
      {"below the bank's first id", b, 0, 10, 0, b},
      {"the set's first bank that holds a clip", 0, set, 11, 0x2000, b},
      {"the set's first bank", 0, set, 10, 0x1000, a},
      {"in no bank of the set", 0, set, 40, 0, 0},
      {"neither table", 0, 0, 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record().bank = c.bank;
    Record().bank_set = c.bank_set;
    At<be<uint32_t>>(out) = 0xDEAD;
    EXPECT_EQ(RangeTableLookupWithTable(record_, c.id, out), c.clip);
    EXPECT_EQ(uint32_t(At<be<uint32_t>>(out)), c.holder);
  }
}

TEST_F(RootVelocityTest, VelocityAndTurnByFiniteDifferencesAroundThePhase) {
  const RootPath walk = Walk(2.0, 0.05);
  // Frame 1 holds its rotation negated: the same turn, whose difference to frame 0 has w < 0.
  const RootPath flipped = [](uint32_t f) {
    RootKey k = Walk(1.0, 0.1)(f);
    if (f == 1) k.rotation = {-k.rotation[0], -k.rotation[1], -k.rotation[2], -k.rotation[3]};
    return k;
  };
  LoadRootBank(kFirst, {{{{11, walk}}}, {{{2, walk}}}, {{{11, flipped}}}, {{{1, walk}}}});
  const struct {
    const char* name;
    uint16_t clip;
    uint32_t frames;
    RootPath path;
    float phase, duration;
  } cases[] = {
      {"phase 0: from the lower clamp to frame 1; the identity first rotation turns nothing", kFirst, 11, walk, 0.0f,
       2.0f},
      {"phase 1: frames N - 1 and N", kFirst, 11, walk, 1.0f, 2.0f},
      {"mid-clip: a frame either side, the step expressed in the first sample's frame", kFirst, 11, walk, 0.5f, 2.0f},
      {"backward play negates velocity and turn", kFirst, 11, walk, 0.5f, -2.0f},
      {"a two-frame clip at 0.5: the lower clamp and N", kFirst + 1, 2, walk, 0.5f, 1.0f},
      {"a flipped difference is taken the short way", kFirst + 2, 11, flipped, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VelocityAt(c.clip, c.phase, c.duration);
    const Velocity want = Reference(c.path, c.frames, c.phase, c.duration);
    ExpectOut(want.velocity, want.step);
  }
  // The flipped case's turn is a small one, not most of a whole turn.
  VelocityAt(kFirst + 2, 0.0f, 1.0f);
  EXPECT_NEAR(2 * std::acos(double(Out().rotation.w)), 0.1 * 10 * kRotationStepScale, 1e-5);
}

TEST_F(RootVelocityTest, ClipsThatCannotMoveGiveZeroVelocityAndTheIdentity) {
  LoadRootBank(kFirst, {{{{11, Walk(2.0, 0.05)}}}, {{{1, Walk(2.0, 0.05)}}}});
  const struct {
    const char* name;
    uint16_t clip;
    float duration;
  } cases[] = {
      {"one frame", kFirst + 1, 1.0f},
      {"a zero duration", kFirst, 0.0f},
      {"a duration below the threshold", kFirst, -0.5f * kRootLengthThreshold},
      {"an id that no table holds", kFirst + 5, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VelocityAt(c.clip, 0.5f, c.duration);
    ExpectStill();
  }
  // A work record without a root cursor (the heap had no room for it), and a record without banks.
  Out().translation = {7.0f, 7.0f, 7.0f};
  AnimRootVelocitySample(0, work_, kFirst, Sample(), 0.5f, 1.0f);
  ExpectStill();
  Record().bank = 0;
  VelocityAt(kFirst, 0.5f, 1.0f);
  ExpectStill();
}

TEST_F(RootVelocityTest, ThePoseAtAPhaseIsTheRootOfTheChainEntryHoldingIt) {
  // Entry 0 walks +x one unit a frame; entry 1 walks +y two units a frame and turns.
  LoadRootBank(kFirst, {{{{11, Walk(1.0)}, {11, Walk(2.0, 0.1, {0, 1, 0})}}}});
  const AnimLeafState& cursor = At<AnimLeafState>(Work().root_cursor);
  // 22 frames: positions 0 to 21, entry 1 from position 10 on.
  PoseAt(kFirst, 4.0f / 21.0f);
  ExpectOut({4, 0, 0}, {0, 0, 0, 1});
  EXPECT_EQ(cursor.cursor.chain_entry, 0);
  PoseAt(kFirst, 15.0f / 21.0f);
  // Entry 1 at its frame 5: its own root, not what entry 0 did at the time left over.
  ExpectOut({0, 10, 0}, test::TurnZ(0.5));
  EXPECT_EQ(cursor.cursor.chain_entry, 1);
  EXPECT_EQ(cursor.clip_id, kFirst);
  EXPECT_EQ(cursor.state & kLeafStatePlacement, kLeafStatePlaced);
  EXPECT_EQ(cursor.weight_mask, 0u) << "the root-only mask does not outlive the sample";
}

TEST_F(RootVelocityTest, TheChainEvaluationFollowsNextClipsAndStopsWithoutOne) {
  // Clip 0 continues in clip 1, clip 2 in itself; clip 1 ends.
  LoadRootBank(kFirst, {{{{11, Walk(1.0)}}, 1}, {{{11, Walk(1.0)}}}, {{{11, Walk(1.0)}}, 2}});
  const uint32_t cursor = Work().root_cursor;
  AnimLeafState& s = At<AnimLeafState>(cursor);
  const uint32_t position = core::NewLockedZeroed(4);
  auto evaluate = [&](uint16_t clip, float at) {
    s.state = 0xF0;
    At<be<float>>(position) = at;
    objects::AnimChainEvaluate(Record().bank, eval_, cursor, position, 0, clip, 0, 0, 0, 0);
  };
  evaluate(kFirst, 15.0f);
  EXPECT_EQ(s.state, 0xF0 | kLeafStatePlaced) << "the other state bits stay";
  EXPECT_EQ(s.clip_id, kFirst + 1);
  EXPECT_EQ(s.next_clip_id, kNoClipId);
  EXPECT_FLOAT_EQ(s.position, 5.0f);

  evaluate(kFirst + 1, 15.0f);
  EXPECT_EQ(s.state, 0xF0 | kLeafStateNoClip) << "past a clip with no next clip";
  EXPECT_EQ(s.clip_id, kFirst + 1);
  EXPECT_FLOAT_EQ(s.position, 5.0f);

  evaluate(kFirst + 2, 1.0e6f);  // loops in itself, far past what the bound lets it follow
  EXPECT_EQ(s.state, 0xF0 | kLeafStateNoClip);
  EXPECT_EQ(s.clip_id, kFirst + 2);

  s.clip_id = 0x1234;
  evaluate(kFirst + 7, 1.0f);
  EXPECT_EQ(s.state, 0xF0 | kLeafStateNoClip) << "an id the bank lacks";
  EXPECT_EQ(s.clip_id, 0x1234) << "and nothing else is written";
}

}  // namespace
}  // namespace tarn::characters
