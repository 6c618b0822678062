// The tour's groups of the body object's parts beyond its settings: its actors by slot and by pool
// index, its shapes' filter words and descriptors, its joint. What a setter posts is taken by the
// physics step, so each group reads back what the one before set; what a force or an impulse does
// shows in the actor's kinetic energy a step later, from rest.
#include <cstdint>
#include <functional>
#include <iterator>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr float kRounding = 1.0e-5f;
// The body object's data beside that of tour_body_groups.cpp: the actors' pool indices, a pose and
// the joint's break limits as they were.
constexpr uint16_t kPool0 = kTourSecondMatrixOffset, kPool1 = kTourSecondMatrixOffset + 4;
constexpr uint16_t kBreakBefore = kTourSecondMatrixOffset + 8;  // force and torque
constexpr uint16_t kChecked = kTourSecondMatrixOffset + 16;  // a check's result, kept
constexpr uint16_t kPose = kTourMatrixOffset, kPosition = kTourMatrixOffset + 48;
constexpr uint16_t kOut = kTourOutVectorOffset;

constexpr uint32_t kPoolIndexOf = 569, kIsStaticOrKinematic = 453, kGetMass = 442, kGetLinearDamping = 443;
constexpr uint32_t kGetAngularDamping = 452, kGetPose = 440, kGetPosition = 434, kDistance = 295;
constexpr uint32_t kKineticEnergy = 599, kStopMotion = 394, kSecondStopMotion = 596;
constexpr uint16_t kStep = kTourSecondMatrixOffset + 20;  // the step a group in steps has reached

Emit FloatIs(TourScript& t, uint32_t getter, Args args, float expected, float tolerance) {
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(getter, args));
  return t.Near(kTourFloatOffset, expected, tolerance);
}

// The shape filter natives: each changes two of the shape's four mask words (set, then clear in
// the same tick, so that the kit's filters end as they were), read back by the word getters.
struct FilterCase {
  uint32_t id;
  uint32_t key;  // a slot, a tag or a part key, as the native takes it
  uint32_t slot;  // the shape it names
  uint32_t word_a, word_b;  // the getters of the words the first and second set arguments change
};
constexpr uint32_t kWord0 = 499, kWord1 = 500, kWord2 = 501, kWord3 = 502;
constexpr uint32_t kNoPartKey = 0xFF;  // a shape of the list is of no mesh part
constexpr FilterCase kFilters[] = {
    {494, 1, 1, kWord1, kWord0}, {498, 1, 1, kWord3, kWord2},                // by slot
    {491, 1, 1, kWord1, kWord0}, {495, 1, 1, kWord3, kWord2},                // by tag (its list entry)
    {493, kNoPartKey, 0, kWord1, kWord0}, {496, kNoPartKey, 0, kWord3, kWord2},  // by part: the first such
};
constexpr uint32_t kBitA = 0x00400000, kBitB = 0x00000040;

void ShapeFilters(TourScript& t) {
  for (const FilterCase& c : kFilters) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(c.word_a, {Word(c.slot)}));
    t.Keep(kTourOkOffset, ScriptType::kInt32, t.Result(c.word_b, {Word(c.slot)}));
    t.Call(c.id, {Word(c.key), Word(kBitA), Word(kBitB), Word(0), Word(0)});
    const Emit set = t.Both(
        t.Equal(t.Result(c.word_a, {Word(c.slot)}),
                t.Binary(BinaryOperator::kOr, ScriptType::kInt32, t.IntAt(kTourHeldOffset), t.Const(kBitA))),
        t.Equal(t.Result(c.word_b, {Word(c.slot)}),
                t.Binary(BinaryOperator::kOr, ScriptType::kInt32, t.IntAt(kTourOkOffset), t.Const(kBitB))));
    t.Keep(kChecked, ScriptType::kInt32, set);
    t.Call(c.id, {Word(c.key), Word(0), Word(0), Word(kBitA), Word(kBitB)});
    t.RecordAll({c.id, c.word_a, c.word_b},
                t.Both(t.IntAt(kChecked),
                       t.Binary(BinaryOperator::kEqual, ScriptType::kInt32,
                                t.Binary(BinaryOperator::kAnd, ScriptType::kInt32, t.Result(c.word_a, {Word(c.slot)}),
                                         t.Const(kBitA)),
                                t.Const(0u))));
  }
}

}  // namespace

// The actors' pool indices, the shapes' filters and descriptors, the joint's limits and queries,
// all seen at once; the masses, dampings, the mass centre and actor 1's kinematic switch posted.
void BodyPartsSet(TourScript& t) {
  t.Keep(kPool0, ScriptType::kInt32, t.Result(kPoolIndexOf, {Word(0)}));
  t.Keep(kPool1, ScriptType::kInt32, t.Result(kPoolIndexOf, {Word(1)}));
  t.RecordAll({kPoolIndexOf},
              t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kPool0), t.Const(0u)),
                     t.Both(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kPool0), t.IntAt(kPool1)),
                            t.Equal(t.Result(kPoolIndexOf, {Word(5)}), t.Const(~0u)))));
  t.ExpectWord(572, {}, 1);  // the body has its parts
  ShapeFilters(t);
  // Shape 1 (list entry 1) belongs to actor 1 at slot 1; no shape has tag 9.
  t.RecordAll({505}, t.Both(t.Equal(t.Result(505, {Word(1), Word(0)}), t.Const(1u)),
                            t.Equal(t.Result(505, {Word(9), Word(0)}), t.Const(255u))));
  t.RecordAll({506}, t.Both(t.Equal(t.Result(506, {Word(1), Word(0)}), t.Const(1u)),
                            t.Equal(t.Result(506, {Word(kNoPartKey), Word(1)}), t.Const(0u))));
  t.RecordAll({507}, t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.Result(507, {Word(0)}),
                                     t.Const(0u)),
                            t.Equal(t.Result(507, {Word(9)}), t.Const(~0u))));

  // The joint: none released; slot 0 is the ball joint, slot 4 is none.
  constexpr uint32_t kMissing = 4;
  constexpr float kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};
  t.ExpectWord(525, {}, 0);
  t.KeepVector(kOut, kSevens);
  t.Call(526, {Data(kOut), Word(0)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.NearVector(kOut, kSevens, 0.0f));
  t.Call(526, {Data(kOut), Word(kMissing)});
  t.RecordAll({526}, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kOut, kZero, 0.0f)));
  t.KeepVector(kOut, kSevens);
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(531, {Word(kMissing), Data(kOut)}), t.Const(0u)));
  t.RecordAll({531}, t.Both(t.IntAt(kTourHeldOffset),
                            t.Both(t.NearVector(kOut, kZero, 0.0f),
                                   t.Equal(t.Result(531, {Word(0), Data(kOut)}), t.Const(1u)))));
  for (const uint32_t id : {515u, 527u}) {  // a missing joint's vector is zero
    t.KeepVector(kOut, kSevens);
    t.Call(id, {Word(kMissing), Data(kOut)});
    t.Record(id, t.NearVector(kOut, kZero, 0.0f));
  }
  // The joint's anchor lies between its two actors, each within a box's reach of it.
  t.Call(515, {Word(0), Data(kOut)});
  t.Call(kGetPosition, {Data(kTourFifthVectorOffset), Word(0)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.Result(kDistance, {Data(kOut), Data(kTourFifthVectorOffset)}),
                  t.Const(2.0f)));
  t.Call(kGetPosition, {Data(kTourFifthVectorOffset), Word(1)});
  t.Record(515, t.Both(t.IntAt(kTourHeldOffset),
                       t.Binary(BinaryOperator::kLess, ScriptType::kFloat,
                                t.Result(kDistance, {Data(kOut), Data(kTourFifthVectorOffset)}), t.Const(2.0f))));
  // The break limits set and read back at once, then given back.
  constexpr uint32_t kSetForce = 521, kSetTorque = 522, kForce = 529, kTorque = 530;
  t.Keep(kBreakBefore, ScriptType::kFloat, t.Result(kForce, {Word(0)}));
  t.Keep(uint16_t(kBreakBefore + 4), ScriptType::kFloat, t.Result(kTorque, {Word(0)}));
  t.Call(kSetForce, {Word(0), Real(5000.0f)});
  t.Call(kSetTorque, {Word(0), Real(7000.0f)});
  t.RecordAll({kSetForce, kForce}, FloatIs(t, kForce, {Word(0)}, 5000.0f, 0.0f));
  t.RecordAll({kSetTorque, kTorque}, FloatIs(t, kTorque, {Word(0)}, 7000.0f, 0.0f));
  t.ExpectFloat({kForce}, kForce, {Word(kMissing)}, 0.0f, 0.0f);
  t.Call(kSetForce, {Word(0), Pushed(t.FloatAt(kBreakBefore))});
  t.Call(kSetTorque, {Word(0), Pushed(t.FloatAt(uint16_t(kBreakBefore + 4)))});

  // Posted for the step: masses by slot, dampings by pool index, the mass centre, a kinematic actor.
  t.Call(425, {Word(0), Real(2.0f), Real(1.0f), Real(1.0f), Real(1.0f)});
  t.Call(426, {Word(1), Real(5.0f), Real(1.0f), Real(1.0f), Real(1.0f)});
  t.Call(591, {Pushed(t.IntAt(kPool1)), Real(0.125f)});
  t.Call(592, {Pushed(t.IntAt(kPool1)), Real(0.375f)});
  t.KeepVector(kTourVectorOffset, {0.125f, 0.0f, 0.0f});
  t.Call(566, {Word(0), Data(kTourVectorOffset)});
  t.Call(433, {Word(1), Word(1)});
}

void BodyPartsReadBack(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kIsStaticOrKinematic, {Word(1)}), t.Const(1u)));
  t.RecordAll({433}, t.Equal(t.Result(kIsStaticOrKinematic, {Word(0)}), t.Const(0u)));
  t.RecordAll({425}, FloatIs(t, kGetMass, {Word(0)}, 2.0f, kRounding));
  t.RecordAll({426}, FloatIs(t, kGetMass, {Word(1)}, 5.0f, kRounding));
  t.RecordAll({590}, FloatIs(t, 590, {Pushed(t.IntAt(kPool1))}, 5.0f, kRounding));
  t.RecordAll({591}, FloatIs(t, kGetLinearDamping, {Word(1)}, 0.125f, kRounding));
  t.RecordAll({592}, FloatIs(t, kGetAngularDamping, {Word(1)}, 0.375f, kRounding));
  t.Call(565, {Data(kOut), Word(0)});
  t.RecordAll({566, 565}, t.NearVector(kOut, {0.125f, 0.0f, 0.0f}, kRounding));
  // Actor 1, kinematic, is moved by its pose: a quarter turn about z, raised by a quarter.
  t.Call(kGetPose, {Data(kPose), Word(1)});
  t.Keep(uint16_t(kPosition + 8), ScriptType::kFloat,
         t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(uint16_t(kPosition + 8)), t.Const(0.25f)));
  t.Call(412, {Word(1), Data(kPose)});
  t.KeepVector(kTourVectorOffset, {0, 1, 0});
  t.KeepVector(kTourSecondVectorOffset, {-1, 0, 0});
  t.KeepVector(kTourThirdVectorOffset, {0, 0, 1});
  t.Call(576, {Pushed(t.IntAt(kPool1)), Data(kTourVectorOffset), Data(kTourSecondVectorOffset), Data(kTourThirdVectorOffset)});
}

namespace {

// The orientation rows of actor 1 by its slot (441) and its pool index (577) come near r0, r1, r2.
Emit RowsAre(TourScript& t, uint32_t id, const float (&r0)[3], const float (&r1)[3], const float (&r2)[3]) {
  const Arg actor = id == 441 ? Word(1) : Pushed(t.IntAt(kPool1));
  t.Call(id, {actor, Data(kTourVectorOffset), Data(kTourSecondVectorOffset), Data(kTourThirdVectorOffset)});
  t.Keep(kChecked, ScriptType::kInt32, t.Both(t.NearVector(kTourVectorOffset, r0, 1.0e-4f),
                                             t.NearVector(kTourSecondVectorOffset, r1, 1.0e-4f)));
  return t.Both(t.IntAt(kChecked), t.NearVector(kTourThirdVectorOffset, r2, 1.0e-4f));
}

// The actor's position (by slot, 434, or by pool index, 575) lies within a thousandth of the
// position kept in the pose.
Emit AtKeptPosition(TourScript& t, uint32_t id) {
  const Arg actor = id == kGetPosition ? Word(1) : Pushed(t.IntAt(kPool1));
  t.Call(id, {Data(kOut), actor});
  return t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.Result(kDistance, {Data(kOut), Data(kPosition)}),
                  t.Const(1.0e-3f));
}

void Raise(TourScript& t, float by) {
  t.Keep(uint16_t(kPosition + 8), ScriptType::kFloat,
         t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(uint16_t(kPosition + 8)), t.Const(by)));
}

constexpr float kQuarterX[3] = {0, 1, 0}, kQuarterY[3] = {-1, 0, 0}, kUnitX[3] = {1, 0, 0}, kUnitY[3] = {0, 1, 0};
constexpr float kUnitZ[3] = {0, 0, 1};

}  // namespace

// The pose and the rows set last step read back; the position set by slot, the identity rows by
// slot posted.
void KinematicPoseReadBack(TourScript& t) {
  t.RecordAll({412, 440}, AtKeptPosition(t, kGetPosition));
  t.RecordAll({576, 441}, RowsAre(t, 441, kQuarterX, kQuarterY, kUnitZ));
  t.RecordAll({577}, RowsAre(t, 577, kQuarterX, kQuarterY, kUnitZ));
  Raise(t, 0.25f);
  t.Call(410, {Word(1), Data(kPosition)});
  t.KeepVector(kTourVectorOffset, kUnitX);
  t.KeepVector(kTourSecondVectorOffset, kUnitY);
  t.KeepVector(kTourThirdVectorOffset, kUnitZ);
  t.Call(411, {Word(1), Data(kTourVectorOffset), Data(kTourSecondVectorOffset), Data(kTourThirdVectorOffset)});
}

// The position by slot and the rows read back; the position by pool index posted, and the whole
// body made kinematic.
void KinematicPositionReadBack(TourScript& t) {
  t.RecordAll({410, 434}, AtKeptPosition(t, kGetPosition));
  t.RecordAll({411}, RowsAre(t, 441, kUnitX, kUnitY, kUnitZ));
  Raise(t, -0.25f);
  t.Call(574, {Pushed(t.IntAt(kPool1)), Data(kPosition)});
  t.Call(433, {Word(1), Word(0)});
  t.Call(382, {Word(1)});
}

void BodyKinematicReadBack(TourScript& t) {
  constexpr uint32_t kHasStaticOrKinematic = 480;
  t.RecordAll({574, 575}, AtKeptPosition(t, 575));
  t.RecordAll({382}, t.Both(t.Equal(t.Result(kIsStaticOrKinematic, {Word(0)}), t.Const(1u)),
                            t.Equal(t.Result(kHasStaticOrKinematic, {}), t.Const(1u))));
  t.Call(384, {});
}

namespace {

// A push of the body from rest: the native, its arguments (actor 0 by slot, or by pool index when
// pooled; the vector is kept at kTourVectorOffset, a point at kTourSecondVectorOffset), and what
// its next step shows past a bound: the actor's kinetic energy, or a component of its linear or
// angular velocity read by reader. An impulse or a velocity set moves the body whatever the step's
// length; a force or a torque acts over the step, which is short in a test's fast frames, so it is
// upward (against gravity, 150 times stronger) and seen past a small bound.
enum class Shows : uint8_t { kEnergy, kLinear, kAngular };
struct Push {
  uint32_t id;
  bool pooled;
  uint8_t shape;  // 0: (vector); 1: (vector, point); 2: impulse (vector, local, angular); 3: impulse at a point; 4: the body's (vector)
  float v[3];
  uint32_t flag;  // the impulse's angular word
  Shows shows;
  uint32_t reader;  // the velocity getter judged with it
  uint8_t axis;  // the component judged
  float bound;
};
constexpr float kForce = 6000.0f, kImpulse = 20.0f, kTorque = 6000.0f, kSpeed = 5.0f;
constexpr float kMoving = 1.0f, kSeen = 0.01f, kAtRest = 0.5f;
constexpr Push kPushes[] = {
    // The local forces first.
    {416, false, 0, {0, 0, kForce}, 0, Shows::kLinear, 435, 2, kSeen},
    {419, false, 1, {0, 0, kForce}, 0, Shows::kLinear, 435, 2, kSeen},
    {420, false, 1, {0, 0, kForce}, 0, Shows::kLinear, 435, 2, kSeen},
    {421, false, 1, {0, 0, kForce}, 0, Shows::kLinear, 435, 2, kSeen},
    {415, false, 0, {0, 0, kForce}, 0, Shows::kLinear, 437, 2, kSeen},
    {418, false, 1, {0, 0, kForce}, 0, Shows::kLinear, 435, 2, kSeen},
    {582, true, 0, {0, 0, kForce}, 0, Shows::kLinear, 579, 2, kSeen},
    {583, true, 1, {0, 0, kForce}, 0, Shows::kLinear, 579, 2, kSeen},
    {392, false, 4, {0, 0, kForce}, 0, Shows::kLinear, 435, 2, kSeen},
    {417, false, 0, {0, 0, kTorque}, 0, Shows::kAngular, 438, 2, kSeen},
    {586, true, 0, {0, 0, kTorque}, 0, Shows::kAngular, 581, 2, kSeen},
    {422, false, 2, {0, kImpulse, 0}, 0, Shows::kEnergy, 0, 0, kMoving},
    {422, false, 2, {0, 0, kImpulse}, 1, Shows::kEnergy, 0, 0, kMoving},  // an angular impulse
    {423, false, 3, {0, kImpulse, 0}, 0, Shows::kEnergy, 0, 0, kMoving},
    {584, true, 2, {0, kImpulse, 0}, 0, Shows::kEnergy, 0, 0, kMoving},
    {585, true, 3, {0, kImpulse, 0}, 0, Shows::kEnergy, 0, 0, kMoving},
    {413, false, 0, {0, kSpeed, 0}, 0, Shows::kLinear, 435, 1, kMoving},
    {414, false, 0, {0, 0, kSpeed}, 0, Shows::kAngular, 438, 2, kMoving},
    {578, true, 0, {0, kSpeed, 0}, 0, Shows::kLinear, 579, 1, kMoving},
    {580, true, 0, {0, 0, kSpeed}, 0, Shows::kAngular, 581, 2, kMoving},
    {393, false, 4, {0, 0, kSpeed}, 0, Shows::kAngular, 484, 2, kMoving},
    {393, false, 4, {0, 0, kSpeed}, 0, Shows::kAngular, 485, 2, kMoving},
};


Arg Actor0(TourScript& t, bool pooled) { return pooled ? Pushed(t.IntAt(kPool0)) : Word(0); }

// The point natives that take their point in the world, and the natives that take their force in
// the actor's own frame.
bool WorldPoint(uint32_t id) { return id == 418 || id == 420 || id == 423 || id == 583 || id == 585; }
bool LocalForce(uint32_t id) { return id == 416 || id == 420 || id == 421; }

// A push at a point acts at the actor's own centre, in the world or in its own frame: a point away
// from it would turn the body by as much as the step is long. A local force is the world's upward
// force in the actor's frame as it stands (each of its rows' upward part), whatever its fall and
// the joint turned it to: a fixed local force would push a body turned over downward.
void Apply(TourScript& t, const Push& p) {
  t.KeepVector(kTourVectorOffset, p.v);
  t.KeepVector(kTourSecondVectorOffset, {0.0f, 0.0f, 0.0f});
  if (WorldPoint(p.id)) t.Call(kGetPosition, {Data(kTourSecondVectorOffset), Word(0)});
  if (LocalForce(p.id)) {
    t.Call(kGetPose, {Data(kPose), Word(0)});
    for (uint16_t row = 0; row < 3; ++row) {
      t.Keep(uint16_t(kTourVectorOffset + 4 * row), ScriptType::kFloat,
             t.Binary(BinaryOperator::kMultiply, ScriptType::kFloat, t.FloatAt(uint16_t(kPose + 16 * row + 8)),
                      t.Const(p.v[2])));
    }
  }
  const Arg v = Data(kTourVectorOffset), point = Data(kTourSecondVectorOffset);
  switch (p.shape) {
    case 0: t.Call(p.id, {Actor0(t, p.pooled), v}); return;
    case 1: t.Call(p.id, {Actor0(t, p.pooled), v, point}); return;
    case 2: t.Call(p.id, {Actor0(t, p.pooled), v, Word(0), Word(p.flag)}); return;
    case 3: t.Call(p.id, {Actor0(t, p.pooled), v, Word(0), point, Word(0)}); return;
    default: t.Call(p.id, {v}); return;  // the whole body
  }
}

// What the push showed, recorded under its id and its reader's. A force or a torque acts in the
// first whole step after it, which a fast frame may not run: the state waits for it.
void Judge(TourScript& t, const Push& p) {
  const auto past = [&t](uint16_t offset, float bound) {
    return t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(offset), t.Const(bound));
  };
  if (p.shows == Shows::kEnergy) {
    t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kKineticEnergy, {Pushed(t.IntAt(kPool0))}));
    t.RecordAll({p.id, kKineticEnergy}, past(kTourFloatOffset, p.bound));
    return;
  }
  const Emit read = [&t, &p, past] {
    if (p.reader == 484 || p.reader == 485) {
      t.Call(p.reader, {Data(kOut)});
    } else {
      t.Call(p.reader, {Data(kOut), Actor0(t, p.reader == 579 || p.reader == 581)});
    }
  };
  const uint16_t component = uint16_t(kOut + 4 * p.axis);
  read();
  // The reading the wait saw is the one judged: a step that runs between two readings (the physics
  // step runs beside the scripts) may have taken a short force's effect away by the second.
  if (p.bound == kSeen) t.WaitUntil(past(component, p.bound));
  t.RecordAll({p.id, p.reader}, past(component, p.bound));
}

void CheckStopped(TourScript& t, uint32_t id) {
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kKineticEnergy, {Pushed(t.IntAt(kPool0))}));
  t.RecordAll({id}, t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.FloatAt(kTourFloatOffset), t.Const(kAtRest)));
}

}  // namespace

void InSteps(TourScript& t, uint32_t count, const std::function<void(uint32_t)>& step) {
  for (uint32_t k = 0; k + 1 < count; ++k) {
    const ScriptAssembler::Label next = t.a().NewLabel();
    t.a().Branch(VmSlot::kJumpIfFalse, next);
    t.Equal(t.IntAt(kStep), t.Const(k))();
    step(k);
    t.Keep(kStep, ScriptType::kInt32, t.Const(k + 1));
    t.a().Node(VmSlot::kGotoState, kDeferredStateChange | t.state());
    t.a().Bind(next);
  }
  step(count - 1);
  t.Keep(kStep, ScriptType::kInt32, t.Const(0u));  // for the next group in steps
}

// Step 0 checks that the body is dynamic again, sets both masses to 2 and stops it; step 1 checks
// the masses and the stop. Then each push takes two steps: the first pushes the body, which has
// stood still for a whole step; the second judges the push and stops the body again (the last
// judge stops it at the stop's second id), and the last step checks that stop. A push reads the
// body's position and pose from the game's records, which the physics results bring up a step
// late: only a body that stood still for a step is where they say, so a force meant for its centre
// does not turn it, and a local force meant to point up does.
void BodyPushes(TourScript& t) {
  constexpr uint32_t n = std::size(kPushes);
  InSteps(t, 2 * n + 3, [&t](uint32_t step) {
    if (step == 0) {
      t.RecordAll({384}, t.Both(t.Equal(t.Result(kIsStaticOrKinematic, {Word(0)}), t.Const(0u)),
                                t.Equal(t.Result(480, {}), t.Const(0u))));
      t.Call(427, {Word(0), Real(2.0f), Real(1.0f), Real(1.0f), Real(1.0f)});
      t.Call(436, {Word(1), Real(2.0f), Real(1.0f), Real(1.0f), Real(1.0f)});
      t.Call(kStopMotion, {});
      return;
    }
    if (step == 1) {
      t.RecordAll({427}, FloatIs(t, kGetMass, {Word(0)}, 2.0f, kRounding));
      t.RecordAll({436}, FloatIs(t, kGetMass, {Word(1)}, 2.0f, kRounding));
      CheckStopped(t, kStopMotion);
      t.Call(kStopMotion, {});
      return;
    }
    if (step == 2 * n + 2) {
      CheckStopped(t, kSecondStopMotion);
      return;
    }
    const uint32_t push = (step - 2) / 2;
    if (step % 2 == 0) {
      Apply(t, kPushes[push]);
      return;
    }
    Judge(t, kPushes[push]);
    t.Call(push + 1 < n ? kStopMotion : kSecondStopMotion, {});
  });
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

namespace {

constexpr uint16_t kKept = kTourSecondMatrixOffset + 24;  // a value as it was, given back
constexpr uint16_t kKeptCount = kTourSecondMatrixOffset + 28;
constexpr uint16_t kShapePool = kTourSecondMatrixOffset + 32;
constexpr uint16_t kNewShape = kTourSecondMatrixOffset + 36;

Emit NotNegative(TourScript& t, const Emit& value) {
  return t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, value, t.Const(0u));
}

}  // namespace

// The scene's step settings, the controllers' switch and the body's report mode, set and read back
// at once and given back; the body's shapes read through their pool index; new pool shapes, a
// pool actor and a pool joint; masses from a sphere and a box, and an actor put to sleep, read
// back a step later.
void BodyShapesAndScene(TourScript& t) {
  InSteps(t, 2, [&t](uint32_t step) {
    if (step == 0) {
      constexpr uint32_t kSetSettings = 559, kSetScalar = 681, kScalar = 560, kSetCount = 563, kCount = 564;
      t.Keep(kKept, ScriptType::kFloat, t.Result(kScalar, {}));
      t.Keep(kKeptCount, ScriptType::kInt32, t.Result(kCount, {}));
      t.Call(kSetSettings, {Real(0.025f), Word(3)});
      t.Keep(kTourHeldOffset, ScriptType::kInt32, FloatIs(t, kScalar, {}, 0.025f, 0.0f));
      t.RecordAll({kSetSettings, kScalar}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kCount, {}), t.Const(3u))));
      t.Call(kSetScalar, {Real(0.05f)});
      t.RecordAll({kSetScalar}, FloatIs(t, kScalar, {}, 0.05f, 0.0f));
      t.Call(kSetScalar, {Pushed(t.FloatAt(kKept))});
      t.Call(kSetCount, {Pushed(t.IntAt(kKeptCount))});

      constexpr uint32_t kSetEnabled = 686, kEnabled = 687;
      t.Keep(kKeptCount, ScriptType::kInt32, t.Result(kEnabled, {}));
      t.Call(kSetEnabled, {Word(0)});
      t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kEnabled, {}), t.Const(0u)));
      t.Call(kSetEnabled, {Pushed(t.IntAt(kKeptCount))});
      t.RecordAll({kSetEnabled, kEnabled}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kEnabled, {}), t.IntAt(kKeptCount))));

      constexpr uint32_t kGetMode = 475, kSetMode = 476;
      t.Keep(kKeptCount, ScriptType::kInt32, t.Result(kGetMode, {}));
      t.Call(kSetMode, {Word(2)});
      t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kGetMode, {}), t.Const(2u)));
      t.Call(kSetMode, {Pushed(t.IntAt(kKeptCount))});
      t.RecordAll({kSetMode, kGetMode}, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kGetMode, {}), t.IntAt(kKeptCount))));
      t.ExpectWord(473, {}, 0);  // the definition's first variant
      t.ExpectWord(478, {Word(0), Word(0), Word(0), Word(0), Word(0)}, 0);  // room for none

      // The body's boxes: none is a sphere or a capsule; shape 0 stands as actor 0 does.
      t.ExpectFloat({511}, 511, {Word(0)}, 0.0f, 0.0f);
      t.ExpectFloat({513}, 513, {Word(0)}, 0.0f, 0.0f);
      t.ExpectFloat({514}, 514, {Word(0)}, 0.0f, 0.0f);
      t.Keep(kShapePool, ScriptType::kInt32, t.Result(507, {Word(0)}));
      t.ExpectFloat({624}, 624, {Pushed(t.IntAt(kShapePool))}, 0.0f, 0.0f);
      t.ExpectFloat({650}, 650, {Pushed(t.IntAt(kShapePool))}, 0.0f, 0.0f);
      t.Call(441, {Word(0), Data(kTourVectorOffset), Data(kTourSecondVectorOffset), Data(kTourThirdVectorOffset)});
      t.Call(614, {Pushed(t.IntAt(kShapePool)), Data(kTourFourthVectorOffset), Data(kTourFifthVectorOffset),
                   Data(kTourSixthVectorOffset)});
      const auto same = [&t](uint16_t a, uint16_t b) {
        return t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.Result(kDistance, {Data(a), Data(b)}),
                        t.Const(1.0e-4f));
      };
      t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(same(kTourVectorOffset, kTourFourthVectorOffset),
                                                        same(kTourSecondVectorOffset, kTourFifthVectorOffset)));
      t.RecordAll({614}, t.Both(t.IntAt(kTourHeldOffset), same(kTourThirdVectorOffset, kTourSixthVectorOffset)));
      t.Call(621, {Pushed(t.IntAt(kShapePool)), Data(kTourVectorOffset), Data(kTourSecondVectorOffset),
                   Data(kTourThirdVectorOffset)});
      t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Both(t.NearVector(kTourVectorOffset, kUnitX, 1.0e-5f),
                                                        t.NearVector(kTourSecondVectorOffset, kUnitY, 1.0e-5f)));
      t.RecordAll({621}, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kTourThirdVectorOffset, kUnitZ, 1.0e-5f)));
      t.Call(kGetPosition, {Data(kTourVectorOffset), Word(0)});
      t.Call(602, {Data(kTourSecondVectorOffset), Pushed(t.IntAt(kShapePool))});
      t.RecordAll({602}, t.Binary(BinaryOperator::kLess, ScriptType::kFloat,
                                  t.Result(kDistance, {Data(kTourVectorOffset), Data(kTourSecondVectorOffset)}),
                                  t.Const(2.0f)));

      // New pool shapes, a bare pool actor and a pool joint: each has an index; a capsule keeps its sizes.
      t.Keep(kNewShape, ScriptType::kInt32, t.Result(654, {Real(0.25f), Real(1.5f)}));
      t.Keep(kTourHeldOffset, ScriptType::kInt32, FloatIs(t, 624, {Pushed(t.IntAt(kNewShape))}, 0.25f, kRounding));
      t.RecordAll({654, 624, 650},
                  t.Both(t.IntAt(kTourHeldOffset), FloatIs(t, 650, {Pushed(t.IntAt(kNewShape))}, 1.5f, kRounding)));
      t.Call(623, {Pushed(t.IntAt(kNewShape)), Real(0.5f), Real(2.0f)});  // posted for the step
      t.Record(651, NotNegative(t, t.Result(651, {Real(0.5f)})));
      t.KeepVector(kTourVectorOffset, {1.0f, 2.0f, 3.0f});
      t.Record(652, NotNegative(t, t.Result(652, {Data(kTourVectorOffset)})));
      t.Record(653, NotNegative(t, t.Result(653, {})));
      t.Record(573, NotNegative(t, t.Result(573, {})));

      // Masses from a sphere's and a box's volume; actor 0 put to sleep.
      t.Call(587, {Pushed(t.IntAt(kPool0)), Real(1.0f), Real(1.0f)});
      t.KeepVector(kTourVectorOffset, {1.0f, 2.0f, 3.0f});
      t.Call(588, {Pushed(t.IntAt(kPool1)), Word(0), Data(kTourVectorOffset), Real(2.0f)});
    } else {
      t.RecordAll({587}, FloatIs(t, 590, {Pushed(t.IntAt(kPool0))}, 4.1887902f, 1.0e-4f));
      t.RecordAll({588}, FloatIs(t, 590, {Pushed(t.IntAt(kPool1))}, 12.0f, 1.0e-4f));
      t.Keep(kTourHeldOffset, ScriptType::kInt32, FloatIs(t, 624, {Pushed(t.IntAt(kNewShape))}, 0.5f, kRounding));
      t.RecordAll({623}, t.Both(t.IntAt(kTourHeldOffset), FloatIs(t, 650, {Pushed(t.IntAt(kNewShape))}, 2.0f, kRounding)));
    }
  });
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The body object's controller: none before it is made, so the getters leave their out vector;
// made as a box, its position and copy are the object's, set they read back, its reference point
// set reads back (and moves the object, so it is given back), its velocity starts at zero, it
// resizes; released, the getters leave their out vector again. Its scalars, step offset, mask word
// and target modes show in no native's reading: called, and listed in docs/native-tour.md.
void BodyController(TourScript& t) {
  constexpr uint32_t kCreate = 706, kRelease = 707, kSetPosition = 703, kGetPosition = 715, kGetCopy = 722;
  constexpr uint32_t kSetReference = 713, kGetReference = 714, kVelocity = 723, kSetSize = 711, kGetMatrix = 143;
  constexpr uint32_t kBoxKind = 0;
  constexpr float kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0}, kHalfUp[3] = {0, 0, 0.5f};
  const auto untouched = [&t, &kSevens](uint32_t getter) {
    t.KeepVector(kOut, kSevens);
    t.Call(getter, {Data(kOut)});
    return t.NearVector(kOut, kSevens, 0.0f);
  };
  const auto at = [&t](uint32_t getter, uint16_t place) {
    t.Call(getter, {Data(kOut)});
    return t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.Result(kDistance, {Data(kOut), Data(place)}),
                    t.Const(1.0e-5f));
  };
  InSteps(t, 2, [&](uint32_t step) {
    if (step == 1) {
      // The kit's box is made by the step: a size it already has is kept.
      t.KeepVector(kTourVectorOffset, {1.0f, 1.0f, 2.0f});
      t.ExpectWord(kSetSize, {Data(kTourVectorOffset)}, 1);
      t.Call(kRelease, {});
      t.Keep(kTourHeldOffset, ScriptType::kInt32, untouched(kGetPosition));
      t.RecordAll({kRelease}, t.Both(t.IntAt(kTourHeldOffset), untouched(kGetCopy)));
      t.ExpectWord(kSetSize, {Data(kTourVectorOffset)}, 0);  // no controller to resize
      return;
    }
    t.Keep(kChecked, ScriptType::kInt32, untouched(kGetPosition));
    t.KeepVector(kTourVectorOffset, {1.0f, 1.0f, 2.0f});
    t.Call(kCreate, {Data(kTourVectorOffset), Word(0), Word(0), Word(kBoxKind), Real(0.25f), Real(1.0f)});
    t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, at(kGetPosition, kPosition));
    t.RecordAll({kCreate, kGetCopy}, t.Both(t.IntAt(kTourHeldOffset), at(kGetCopy, kPosition)));
    t.Record(kGetPosition, t.Both(t.IntAt(kChecked), t.IntAt(kTourHeldOffset)));
    Raise(t, 1.0f);
    t.Call(kSetPosition, {Data(kPosition)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, at(kGetPosition, kPosition));
    t.RecordAll({kSetPosition}, t.Both(t.IntAt(kTourHeldOffset), at(kGetCopy, kPosition)));
    t.KeepVector(kTourSecondVectorOffset, kHalfUp);
    t.Call(kSetReference, {Data(kTourSecondVectorOffset)});
    t.Call(kGetReference, {Data(kOut)});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.NearVector(kOut, kHalfUp, 0.0f));
    t.KeepVector(kTourSecondVectorOffset, kZero);
    t.Call(kSetReference, {Data(kTourSecondVectorOffset)});
    t.Call(kGetReference, {Data(kOut)});
    t.RecordAll({kSetReference, kGetReference}, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kOut, kZero, 0.0f)));
    t.KeepVector(kOut, kSevens);
    t.Call(kVelocity, {Data(kOut)});
    t.Record(kVelocity, t.NearVector(kOut, kZero, 0.0f));
    for (const uint32_t id : {704u, 705u}) t.Call(id, {Real(1.0f)});
    t.Call(712, {Real(0.25f)});
    t.Call(732, {Word(0)});
    for (const uint32_t id : {724u, 725u, 727u}) t.Call(id, {Data(kPosition)});
  });
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The body object's shape list, as the sample writes it: two boxes by their corners (kind 3) of
// half size 0.5, the second 1.5 along x, each with the filter material in its word 1.
void BodyShapeList(TourScript& t) {
  constexpr uint32_t kCount = 1097, kValid = 1098, kKind = 1099, kWord = 1100, kRadius = 1103, kLength = 1104;
  constexpr uint32_t kCentre = 1105, kBoxCorners = 3, kFilterMaterial = 1;
  t.ExpectWord(kCount, {}, 2);
  t.RecordAll({kValid}, t.Both(t.Equal(t.Result(kValid, {Word(1)}), t.Const(1u)),
                               t.Equal(t.Result(kValid, {Word(2)}), t.Const(0u))));
  t.RecordAll({kKind}, t.Both(t.Equal(t.Result(kKind, {Word(0)}), t.Const(kBoxCorners)),
                              t.Equal(t.Result(kKind, {Word(5)}), t.Const(0u))));
  t.ExpectWord(kWord, {Word(1), Word(1)}, kFilterMaterial);
  t.ExpectFloat({kRadius}, kRadius, {Word(0)}, 0.0f, 0.0f);
  t.ExpectFloat({kLength}, kLength, {Word(1)}, 0.0f, 0.0f);
  t.KeepVector(kOut, {7, 7, 7});
  t.Call(kCentre, {Data(kOut), Word(1)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.NearVector(kOut, {1.5f, 0.0f, 0.0f}, kRounding));
  t.Call(kCentre, {Data(kOut), Word(5)});
  t.RecordAll({kCentre}, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kOut, {0.0f, 0.0f, 0.0f}, 0.0f)));
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// Sleep and waking by slot and by pool index, a box's size, the body's total mass, each seen a step
// after it is posted; last, the joint's axis set and read, and the joint released. The box's size setter takes the sizes the getter
// answers halved: the kit's box is set to twice them.
void BodyMassesAndSleep(TourScript& t) {
  constexpr uint32_t kSetAwake = 432, kAwake = 455, kPoolSetAwake = 593, kPoolAwake = 594;
  constexpr uint32_t kSetBoxSize = 509, kBoxSize = 512, kTotalMass = 390, kReleaseJoint = 523, kReleased = 525;
  constexpr float kTotal = 6.0f, kSmallBox[3] = {0.25f, 0.25f, 0.25f}, kSmallBoxRead[3] = {0.5f, 0.5f, 0.5f};
  constexpr uint32_t kSetAxis = 516, kAxis = 527;
  constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
  constexpr uint16_t kBoxBefore = kTourFifthVectorOffset;
  const auto awake = [&t](uint32_t value) {
    return t.Both(t.Equal(t.Result(kAwake, {Word(0)}), t.Const(value)),
                  t.Equal(t.Result(kPoolAwake, {Pushed(t.IntAt(kPool1))}), t.Const(value)));
  };
  InSteps(t, 4, [&](uint32_t step) {
    switch (step) {
      case 0:
        t.Call(kSetAwake, {Word(0), Word(0)});
        t.Call(kPoolSetAwake, {Pushed(t.IntAt(kPool1)), Word(0)});
        return;
      case 1:
        t.RecordAll({kSetAwake, kPoolSetAwake}, awake(0));
        t.Call(kSetAwake, {Word(0), Word(1)});
        t.Call(kPoolSetAwake, {Pushed(t.IntAt(kPool1)), Word(1)});
        return;
      case 2:
        t.RecordAll({kSetAwake, kPoolSetAwake, kAwake, kPoolAwake}, awake(1));
        t.Call(kBoxSize, {Word(0), Data(kBoxBefore)});
        t.KeepVector(kTourVectorOffset, kSmallBox);
        t.Call(kSetBoxSize, {Word(0), Data(kTourVectorOffset)});
        t.Call(kTotalMass, {Real(kTotal)});
        return;
      default:
        t.Call(kBoxSize, {Word(0), Data(kOut)});
        t.RecordAll({kSetBoxSize, kBoxSize}, t.NearVector(kOut, kSmallBoxRead, kRounding));
        for (uint16_t c = 0; c < 12; c += 4) {
          const uint16_t at = uint16_t(kBoxBefore + c);
          t.Keep(at, ScriptType::kFloat, t.Binary(BinaryOperator::kMultiply, ScriptType::kFloat, t.FloatAt(at), t.Const(0.5f)));
        }
        t.Call(kSetBoxSize, {Word(0), Data(kBoxBefore)});  // given back
        t.Keep(kTourFloatOffset, ScriptType::kFloat,
               t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.Result(kGetMass, {Word(0)}),
                        t.Result(kGetMass, {Word(1)})));
        t.RecordAll({kTotalMass}, t.Near(kTourFloatOffset, kTotal, 1.0e-4f));
        // The joint's axis, set and read from the kit at once, before the joint is released.
        t.KeepVector(kTourVectorOffset, kUp);
        t.Call(kSetAxis, {Word(0), Data(kTourVectorOffset)});
        t.Call(kAxis, {Word(0), Data(kOut)});
        t.RecordAll({kSetAxis, kAxis}, t.NearVector(kOut, kUp, 1.0e-5f));
        t.Call(kReleaseJoint, {Word(0)});
        t.RecordAll({kReleaseJoint, kReleased}, t.Equal(t.Result(kReleased, {}), t.Const(1u)));
    }
  });
}

}  // namespace tarn::tools::tour

namespace tarn::tools::tour {

// The mass centre moved from where it is and put at the actor's own place in the world, and a
// mass set by pool index, each read a step later; the body is stopped and made kinematic a step
// before the actor's place is read and its centre set there, so that gravity does not move it from
// that place in the steps before the command is taken, however long they are.
// The sleep velocities show in no reading: called, and listed in docs/native-tour.md.
void BodyMassCentre(TourScript& t) {
  constexpr uint32_t kGetCentre = 565, kMoveCentre = 567, kSetCentreGlobal = 568, kPoolSetMass = 589;
  constexpr uint16_t kExpected = kTourFifthVectorOffset;
  const auto centre_near = [&t](uint16_t expected, float tolerance) {
    t.Call(kGetCentre, {Data(kOut), Word(0)});
    return t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.Result(kDistance, {Data(kOut), Data(expected)}),
                    t.Const(tolerance));
  };
  InSteps(t, 4, [&](uint32_t step) {
    switch (step) {
      case 0: {
        t.Call(kGetCentre, {Data(kExpected), Word(0)});
        const uint16_t y = uint16_t(kExpected + 4);
        t.Keep(y, ScriptType::kFloat, t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(y), t.Const(0.125f)));
        t.KeepVector(kTourVectorOffset, {0.0f, 0.125f, 0.0f});
        t.Call(kMoveCentre, {Word(0), Data(kTourVectorOffset)});
        t.Call(kPoolSetMass, {Pushed(t.IntAt(kPool0)), Real(2.5f)});
        t.Call(570, {Word(0), Real(0.15f)});
        t.Call(571, {Word(0), Real(0.15f)});
        t.Call(595, {Pushed(t.IntAt(kPool1)), Real(0.15f)});
        t.Call(598, {Pushed(t.IntAt(kPool1)), Real(0.15f)});
        return;
      }
      case 1:
        t.RecordAll({kMoveCentre}, centre_near(kExpected, 1.0e-4f));
        t.RecordAll({kPoolSetMass}, FloatIs(t, 590, {Pushed(t.IntAt(kPool0))}, 2.5f, kRounding));
        t.Call(kStopMotion, {});
        t.Call(382, {Word(1)});
        return;
      case 2:
        t.Call(kGetPosition, {Data(kTourVectorOffset), Word(0)});
        t.Call(kSetCentreGlobal, {Word(0), Data(kTourVectorOffset)});
        return;
      default:
        // The command may be taken a step or more later in a run in real time: the state waits.
        t.KeepVector(kExpected, {0.0f, 0.0f, 0.0f});
        t.WaitUntil(centre_near(kExpected, 0.02f));
        t.RecordAll({kSetCentreGlobal}, centre_near(kExpected, 0.02f));
        t.Call(384, {});
    }
  });
}

}  // namespace tarn::tools::tour
