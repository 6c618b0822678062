// The tour's groups of the shape body object: a second pair of the sample's jointed boxes, made
// kinematic once its actors are made, so that what its groups change acts on no later check of
// the body object's. Its masses recomputed from its shapes keep their value; a shape list entry's
// mass added to an actor; the shape list's ids by slot; a sphere's radius and a capsule's size
// given to a box change nothing; a tagged shape switched off is passed by a ray and switched on
// is hit again; new pool shapes placed and turned; a shape made from a list entry stands where
// the body's own shape of that entry does. The joint's and the shapes' settings that no native
// reads are given to the body's live joint and shapes.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kGetMass = 442, kIsStaticOrKinematic = 453, kPoolIndexOf = 569, kShapePoolIndexOf = 507;
constexpr uint32_t kGetPosition = 434, kShapePosition = 602, kDistance = 295, kGetCurrentObject = 40;
constexpr uint32_t kClosestOwner = 953, kTagSwitch = 388;
constexpr uint32_t kBoxTag = 1;  // the second box's list entry
constexpr float kRounding = 1.0e-4f;
constexpr float kSevens[3] = {7, 7, 7};

constexpr uint16_t kMass0 = kTourSecondMatrixOffset, kMass1 = kTourSecondMatrixOffset + 4;
constexpr uint16_t kPool0 = kTourSecondMatrixOffset + 8, kPlacedShape = kTourSecondMatrixOffset + 12;
constexpr uint16_t kTurnedShape = kTourSecondMatrixOffset + 16, kPartShape = kTourSecondMatrixOffset + 20;
constexpr uint16_t kBoxSize = kTourFifthVectorOffset, kFrom = kTourVectorOffset, kTo = kTourSecondVectorOffset;
constexpr uint16_t kRows = kTourMatrixOffset;  // three rows
constexpr uint16_t kOwnerBefore = kTourSecondMatrixOffset + 24;
constexpr float kPlace[3] = {30.0f, 30.0f, 20.0f};
// A quarter turn about z, row by row.
constexpr float kTurn[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};

Emit Self(TourScript& t) { return t.Result(kGetCurrentObject, {}); }

// |a - b| < tolerance, of two floats.
Emit Close(TourScript& t, const Emit& a, const Emit& b, float tolerance) {
  const Emit difference = t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, a, b);
  return t.Both(t.Binary(BinaryOperator::kLess, ScriptType::kFloat, difference, t.Const(tolerance)),
                t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, difference, t.Const(-tolerance)));
}

// A segment from 3 above the second box's actor to 3 below it: whose shape is the closest.
Emit OwnerBelow(TourScript& t) {
  t.Call(kGetPosition, {Data(kTourThirdVectorOffset), Word(1)});
  t.KeepMoved(kFrom, kTourThirdVectorOffset, std::nullopt, 0.0f);
  t.Keep(uint16_t(kFrom + 8), ScriptType::kFloat,
         t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(kTourThirdVectorOffset + 8), t.Const(3.0f)));
  t.KeepMoved(kTo, kTourThirdVectorOffset, std::nullopt, 0.0f);
  t.Keep(uint16_t(kTo + 8), ScriptType::kFloat,
         t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.FloatAt(kTourThirdVectorOffset + 8), t.Const(3.0f)));
  return t.Result(kClosestOwner, {Data(kFrom), Data(kTo), Word(0), Data(kTourOutVectorOffset)});
}

void KeepRows(TourScript& t) {
  for (uint16_t r = 0; r < 3; ++r) t.KeepVector(uint16_t(kRows + 16 * r), kTurn[r]);
}
Emit RowsTurned(TourScript& t) {
  return t.Both(t.NearVector(kRows, kTurn[0], 1.0e-5f),
                t.Both(t.NearVector(uint16_t(kRows + 16), kTurn[1], 1.0e-5f), t.NearVector(uint16_t(kRows + 32), kTurn[2], 1.0e-5f)));
}

}  // namespace

void ShapeBodySet(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kIsStaticOrKinematic, {Word(0)}), t.Const(0u)));
  t.Call(382, {Word(1)});  // the whole body kinematic
  t.Keep(kMass0, ScriptType::kFloat, t.Result(kGetMass, {Word(0)}));
  t.Keep(kMass1, ScriptType::kFloat, t.Result(kGetMass, {Word(1)}));
  t.Call(391, {});
  t.Call(428, {Word(0)});
  t.Call(429, {Word(1)});

  // The joint's limits, flag, spring block, damper and second vector, which only the kit's step reads.
  t.KeepVector(kTourThirdVectorOffset, {-0.5f, -0.5f, -0.5f});
  t.KeepVector(kTourFourthVectorOffset, {0.5f, 0.5f, 0.5f});
  t.Call(517, {Word(0), Data(kTourThirdVectorOffset), Data(kTourFourthVectorOffset)});
  t.Call(518, {Word(0), Word(0)});
  t.Call(519, {Word(0), Data(kTourFourthVectorOffset), Real(1.0f), Real(0.5f)});
  t.Call(520, {Word(0), Real(0.5f), Real(0.5f), Real(0.25f), Real(0.25f)});
  t.Call(528, {Word(0), Data(kTourFourthVectorOffset)});

  // The list entry's ids by shape slot and column: the first box's filter material (1) in column 1,
  // none (0xFFFF) in column 0; a slot past the shapes has no value at all.
  constexpr uint32_t kSurface = 490, kSurfaceB = 492, kFilterMaterial = 1;
  t.ExpectWord(kSurface, {Word(0), Word(1), Word(0)}, kFilterMaterial);
  t.ExpectWord(kSurfaceB, {Word(1), Word(0), Word(0)}, 0xFFFF);
  t.ExpectWord(kSurface, {Word(9), Word(1), Word(0)}, 0xFFFFFFFF);

  // A sphere's radius and a capsule's size posted for a box; its material index, as it was (0), by
  // slot and by pool index; its skeleton node, none, as it was.
  t.Call(512, {Word(0), Data(kBoxSize)});
  t.Call(508, {Word(0), Real(0.75f)});
  t.Call(510, {Word(0), Real(0.5f), Real(2.0f)});
  t.Call(489, {Word(0), Word(0)});
  t.Call(622, {Pushed(t.Result(kShapePoolIndexOf, {Word(0)})), Word(0)});
  t.Call(741, {Word(0), Word(0xFF)});

  // The second box is what a ray down onto it meets; its shape switched off, posted.
  t.Keep(kOwnerBefore, ScriptType::kInt32, t.Equal(OwnerBelow(t), Self(t)));
  t.Call(kTagSwitch, {Word(kBoxTag), Word(0)});

  // New pool boxes, one placed and one turned; a shape made on actor 0 from the first list entry.
  t.Keep(kPool0, ScriptType::kInt32, t.Result(kPoolIndexOf, {Word(0)}));
  t.Keep(kPlacedShape, ScriptType::kInt32, t.Result(653, {}));
  t.Keep(kTurnedShape, ScriptType::kInt32, t.Result(653, {}));
  t.KeepVector(kTourThirdVectorOffset, kPlace);
  t.Call(601, {Pushed(t.IntAt(kPlacedShape)), Data(kTourThirdVectorOffset)});
  KeepRows(t);
  t.Call(612, {Pushed(t.IntAt(kPlacedShape)), Data(kRows), Data(uint16_t(kRows + 16)), Data(uint16_t(kRows + 32))});
  t.Call(611, {Pushed(t.IntAt(kTurnedShape)), Data(kRows), Data(uint16_t(kRows + 16)), Data(uint16_t(kRows + 32))});
  // (Not of the second entry: a shape there would meet the ray meant for the switched-off one.)
  t.Keep(kPartShape, ScriptType::kInt32, t.Result(655, {Pushed(t.IntAt(kPool0)), Word(0)}));
  t.Call(kShapePosition, {Data(kTourThirdVectorOffset), Pushed(t.IntAt(kPartShape))});
  t.Call(kShapePosition, {Data(kTourFourthVectorOffset), Pushed(t.Result(kShapePoolIndexOf, {Word(0)}))});
  t.Record(655, t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kPartShape), t.Const(0u)),
                       t.Binary(BinaryOperator::kLess, ScriptType::kFloat,
                                t.Result(kDistance, {Data(kTourThirdVectorOffset), Data(kTourFourthVectorOffset)}),
                                t.Const(1.0e-3f))));
}

// A step later: the body kinematic, the masses as they were, the box as it was, the switched-off
// shape passed; the new shapes where they were put and turned. A list entry's mass added, and the
// shape switched on again.
void ShapeBodyRead(TourScript& t) {
  // The commands are taken in their order: once the last is seen, the others have been taken too.
  t.WaitUntil(t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, OwnerBelow(t), Self(t)));
  t.RecordAll({391, 428}, Close(t, t.Result(kGetMass, {Word(0)}), t.FloatAt(kMass0), kRounding));
  t.RecordAll({391, 429}, Close(t, t.Result(kGetMass, {Word(1)}), t.FloatAt(kMass1), kRounding));
  t.Call(600, {Pushed(t.IntAt(kPool0)), Word(0), Word(0), Real(0.0f)});

  constexpr uint32_t kSphereRadius = 511, kCapsuleRadius = 513, kCapsuleHeight = 514;
  t.Call(512, {Word(0), Data(kTourThirdVectorOffset)});
  t.Keep(kTourOkOffset, ScriptType::kInt32,
         t.Both(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat,
                         t.Result(kDistance, {Data(kTourThirdVectorOffset), Data(kBoxSize)}), t.Const(0.0f)),
                t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kSphereRadius, {Word(0)}), t.Const(0.0f))));
  t.Record(508, t.IntAt(kTourOkOffset));
  t.Record(510, t.Both(t.IntAt(kTourOkOffset),
                       t.Both(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kCapsuleRadius, {Word(0)}), t.Const(0.0f)),
                              t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kCapsuleHeight, {Word(0)}), t.Const(0.0f)))));

  t.Record(kTagSwitch, t.Both(t.IntAt(kOwnerBefore), t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, OwnerBelow(t), Self(t))));
  t.Record(382, t.Equal(t.Result(kIsStaticOrKinematic, {Word(0)}), t.Const(1u)));
  t.Call(kTagSwitch, {Word(kBoxTag), Word(1)});

  t.Call(kShapePosition, {Data(kTourThirdVectorOffset), Pushed(t.IntAt(kPlacedShape))});
  t.Record(601, t.NearVector(kTourThirdVectorOffset, kPlace, 1.0e-4f));
  for (uint16_t r = 0; r < 3; ++r) t.KeepVector(uint16_t(kRows + 16 * r), kSevens);
  t.Call(621, {Pushed(t.IntAt(kPlacedShape)), Data(kRows), Data(uint16_t(kRows + 16)), Data(uint16_t(kRows + 32))});
  t.Record(612, RowsTurned(t));
  for (uint16_t r = 0; r < 3; ++r) t.KeepVector(uint16_t(kRows + 16 * r), kSevens);
  t.Call(614, {Pushed(t.IntAt(kTurnedShape)), Data(kRows), Data(uint16_t(kRows + 16)), Data(uint16_t(kRows + 32))});
  t.Record(611, RowsTurned(t));
}

void ShapeBodyRestored(TourScript& t) {
  t.WaitUntil(t.Equal(OwnerBelow(t), Self(t)));
  t.Record(kTagSwitch, t.Equal(OwnerBelow(t), Self(t)));
  t.Record(600, Close(t, t.Result(kGetMass, {Word(0)}),
                      t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(kMass0), t.Const(1.0f)), kRounding));

  // A box controller's size posted to the kit's controller, which only its moves read; the
  // physics script word, which nothing reads, as start-up leaves it.
  constexpr uint32_t kCreateController = 706, kReleaseController = 707, kBoxKind = 0;
  t.KeepVector(kTourVectorOffset, {1.0f, 1.0f, 2.0f});
  t.Call(kCreateController, {Data(kTourVectorOffset), Word(0), Word(0), Word(kBoxKind), Real(0.25f), Real(1.0f)});
  t.KeepVector(kTourVectorOffset, {1.5f, 1.5f, 3.0f});
  t.Call(710, {Data(kTourVectorOffset)});
  t.Call(kReleaseController, {});
  t.Call(702, {Word(0)});
}

// The variant body object: its definition's first variant is one actor carrying both boxes, its
// second the box pair. Switched to the second, the body is two actors and a joint; switched back,
// one actor again.
void VariantBodySwitched(TourScript& t) {
  constexpr uint32_t kActorCount = 472, kVariant = 473, kSwitch = 474, kJointCount = 524;
  t.WaitUntil(t.Equal(t.Result(kIsStaticOrKinematic, {Word(0)}), t.Const(0u)));
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Both(t.Equal(t.Result(kVariant, {}), t.Const(0u)),
                t.Both(t.Equal(t.Result(kActorCount, {}), t.Const(1u)), t.Equal(t.Result(kJointCount, {}), t.Const(0u)))));
  t.Call(kSwitch, {Word(1)});
  t.Record(kSwitch, t.Both(t.IntAt(kTourHeldOffset),
                           t.Both(t.Equal(t.Result(kVariant, {}), t.Const(1u)),
                                  t.Both(t.Equal(t.Result(kActorCount, {}), t.Const(2u)),
                                         t.Equal(t.Result(kJointCount, {}), t.Const(1u))))));
}

void VariantBodyMerged(TourScript& t) {
  constexpr uint32_t kActorCount = 472, kVariant = 473, kSwitch = 474, kJointCount = 524;
  t.Call(kSwitch, {Word(0)});
  t.Record(kSwitch, t.Both(t.Equal(t.Result(kVariant, {}), t.Const(0u)),
                           t.Both(t.Equal(t.Result(kActorCount, {}), t.Const(1u)),
                                  t.Equal(t.Result(kJointCount, {}), t.Const(0u)))));
}

}  // namespace tarn::tools::tour
