// The tour's group of the pool joints, run by the body object: a spherical joint made in the
// element pool (it joins the first two pool actors), its global anchor set at the body's first
// actor and read back at once, its settings given, and released in the same tick, before a step
// could act on it; a joint record of the kind that makes no joint has no anchor to read.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCreateJoint = 656, kAnchor = 532, kSetAnchor = 660, kQueryActors = 663, kRelease = 551;
constexpr uint32_t kSpherical = 3, kNoJoint = 7;
constexpr uint32_t kGetPosition = 434, kDistance = 295;
constexpr uint16_t kJoint = kTourSixthVectorOffset, kEmptyJoint = kTourSixthVectorOffset + 4;
constexpr uint16_t kPlace = kTourThirdVectorOffset, kOut = kTourOutVectorOffset;
constexpr float kSevens[3] = {7, 7, 7};

}  // namespace

void PoolJoints(TourScript& t) {
  const Arg joint = Pushed(t.IntAt(kJoint));
  const auto not_negative = [&t](uint16_t offset) {
    return t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(offset), t.Const(0u));
  };
  const auto out_left = [&t] { return t.NearVector(kOut, kSevens, 0.0f); };
  t.Keep(kJoint, ScriptType::kInt32, t.Result(kCreateJoint, {Word(kSpherical)}));
  t.Keep(kEmptyJoint, ScriptType::kInt32, t.Result(kCreateJoint, {Word(kNoJoint)}));
  t.RecordAll({kCreateJoint}, t.Both(t.Both(not_negative(kJoint), not_negative(kEmptyJoint)),
                                     t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kJoint),
                                              t.IntAt(kEmptyJoint))));

  // The anchor set at actor 0's place reads back there.
  t.Call(kGetPosition, {Data(kPlace), Word(0)});
  t.Call(kSetAnchor, {joint, Data(kPlace)});
  t.KeepVector(kOut, kSevens);
  t.Call(kAnchor, {Data(kOut), joint});
  t.RecordAll({kSetAnchor, kAnchor}, t.Binary(BinaryOperator::kLess, ScriptType::kFloat,
                                              t.Result(kDistance, {Data(kOut), Data(kPlace)}), t.Const(1.0e-3f)));
  t.ExpectWord(kQueryActors, {joint}, 0);  // the actors are asked for and dropped
  // A record that makes no joint has no anchor: the out vector is left.
  t.KeepVector(kOut, kSevens);
  t.Call(kAnchor, {Data(kOut), Pushed(t.IntAt(kEmptyJoint))});
  t.RecordAll({kAnchor}, out_left());

  // Its settings, which only the kit's step reads (docs/native-tour.md).
  constexpr float kLow[3] = {-0.5f, -0.5f, -0.5f}, kHigh[3] = {0.5f, 0.5f, 0.5f};
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 1.0f});
  t.Call(533, {joint, Data(kTourVectorOffset)});
  t.KeepVector(kTourSecondVectorOffset, kLow);
  t.KeepVector(kTourFourthVectorOffset, kHigh);
  t.Call(535, {joint, Data(kTourSecondVectorOffset), Data(kTourFourthVectorOffset)});
  t.Call(536, {joint, Word(1)});
  t.Call(537, {joint, Data(kTourVectorOffset), Real(0.5f), Real(0.5f)});
  t.Call(538, {joint, Real(0.5f), Real(0.5f), Real(0.5f), Real(0.5f)});
  t.Call(539, {joint, Real(1.0e6f)});
  t.Call(550, {joint, Real(1.0e6f)});

  // Released, it has no anchor either.
  t.Call(kRelease, {joint});
  t.Call(kRelease, {Pushed(t.IntAt(kEmptyJoint))});
  t.KeepVector(kOut, kSevens);
  t.Call(kAnchor, {Data(kOut), joint});
  t.RecordAll({kRelease}, out_left());
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kFindById = 1102, kFindAtPoint = 1109, kGetMatrix = 143;
constexpr uint32_t kNoShape = 255, kNoVariant = 0xFF;
constexpr uint16_t kMatrix = kTourMatrixOffset, kPoint = kTourVectorOffset;

}  // namespace

// The body object's shapes found: by their variant byte (the list's boxes carry none, 0xFF, so
// the first is found for it, and none for 0), and by a point of the world, which only shapes that
// take point queries can hold: the boxes' flags do not ask for them, so the object's own place is
// in none, from either box on, and no more is a point far off.
void ShapeFinds(TourScript& t) {
  const auto found_at = [&t](float along_x, uint32_t first) {
    t.KeepMoved(kPoint, uint16_t(kMatrix + 48), kMatrix, along_x);
    return t.Equal(t.Result(kFindAtPoint, {Data(kPoint), Word(first)}), t.Const(kNoShape));
  };
  t.RecordAll({kFindById}, t.Both(t.Equal(t.Result(kFindById, {Word(kNoVariant)}), t.Const(0u)),
                                  t.Equal(t.Result(kFindById, {Word(0)}), t.Const(kNoShape))));
  t.Call(kGetMatrix, {Data(kMatrix)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, found_at(0.0f, 0));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.IntAt(kTourHeldOffset), found_at(0.0f, 1)));
  t.RecordAll({kFindAtPoint}, t.Both(t.IntAt(kTourHeldOffset), found_at(100.0f, 0)));
}

}  // namespace tarn::tools::tour
