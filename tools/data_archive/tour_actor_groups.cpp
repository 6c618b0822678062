// The tour's groups of the body object's parts beyond its settings: its actors by slot and by pool
// index, its shapes' filter words and descriptors, its joint. What a setter posts is taken by the
// physics step, so each group reads back what the one before set; what a force or an impulse does
// shows in the actor's kinetic energy a step later, from rest.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr float kRounding = 1.0e-5f;
// The body object's data beside that of tour_body_groups.cpp: the actors' pool indices, a pose and
// the joint's break limits as they were.
constexpr uint16_t kPool0 = kTourFourthVectorOffset, kPool1 = kTourFourthVectorOffset + 4;
constexpr uint16_t kBreakBefore = kTourFourthVectorOffset + 8;
constexpr uint16_t kChecked = kTourFourthVectorOffset + 12;  // a check's result, kept
constexpr uint16_t kPose = kTourMatrixOffset, kPosition = kTourMatrixOffset + 48;
constexpr uint16_t kOut = kTourOutVectorOffset;

constexpr uint32_t kPoolIndexOf = 569, kIsStaticOrKinematic = 453, kGetMass = 442, kGetLinearDamping = 443;
constexpr uint32_t kGetAngularDamping = 452, kGetPose = 440, kGetPosition = 434, kDistance = 295;
constexpr uint32_t kKineticEnergy = 599, kStopMotion = 394;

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
}

}  // namespace tarn::tools::tour
