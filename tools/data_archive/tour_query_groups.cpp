// The tour's group of the scene queries and the current object's state bit 9: rays and a sphere
// down onto the ground and up in the empty air above it, two moving spheres that meet and two that
// pass, the state bit set and cleared, read by the state flags' test, and points in the object's
// bounds.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

// A patch of the ground that no object stands on, and the air high above it.
constexpr float kGround[3] = {-20.0f, 20.0f, 0.0f};
constexpr float kAbove[3] = {kGround[0], kGround[1], 5.0f}, kBelow[3] = {kGround[0], kGround[1], -0.5f};
constexpr float kHigh[3] = {kGround[0], kGround[1], 50.0f}, kHigher[3] = {kGround[0], kGround[1], 60.0f};
constexpr uint32_t kAll = 0xFFFFFFFF;  // the scans' group masks: every group
constexpr uint16_t kFrom = kTourVectorOffset, kTo = kTourSecondVectorOffset, kHit = kTourOutVectorOffset;

}  // namespace

void SceneQueries(TourScript& t) {
  constexpr uint32_t kHitAny = 951, kClosestOwner = 953, kScan = 961, kSphereScan = 965;
  const auto ray = [&t](const float (&from)[3], const float (&to)[3]) {
    t.KeepVector(kFrom, from);
    t.KeepVector(kTo, to);
  };
  const auto none = [&t](uint32_t id, Args args) { t.ExpectWord(id, args, 0); };
  ray(kAbove, kBelow);
  t.ExpectWord(kHitAny, {Data(kFrom), Data(kTo)}, 1);
  t.KeepVector(kHit, {7, 7, 7});
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32,
                  t.Result(kClosestOwner, {Data(kFrom), Data(kTo), Word(0), Data(kHit)}), t.Const(0u)));
  t.Record(kClosestOwner, t.Both(t.IntAt(kTourHeldOffset), t.NearVector(kHit, kGround, 1.0e-3f)));
  t.Record(kScan, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32,
                           t.Result(kScan, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), Word(0), Word(0)}), t.Const(1u)));
  t.KeepVector(kFrom, kGround);
  t.Record(kSphereScan, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32,
                                 t.Result(kSphereScan, {Data(kFrom), Real(1.0f), Word(kAll), Word(kAll), Word(0)}), t.Const(1u)));
  ray(kHigh, kHigher);
  none(kHitAny, {Data(kFrom), Data(kTo)});
  none(kClosestOwner, {Data(kFrom), Data(kTo), Word(0), Data(kHit)});
  none(kScan, {Data(kFrom), Data(kTo), Word(kAll), Word(kAll), Word(0), Word(0)});
  none(kSphereScan, {Data(kFrom), Real(1.0f), Word(kAll), Word(kAll), Word(0)});

  // A sphere moving 10 along x meets one standing at 5; beside its path at 5 across it does not.
  constexpr uint32_t kMovingSpheres = 967;
  constexpr uint16_t kCentreA = kTourVectorOffset, kMoveA = kTourSecondVectorOffset, kCentreB = kTourThirdVectorOffset;
  constexpr uint16_t kStill = kTourFourthVectorOffset;
  t.KeepVector(kCentreA, {0, 0, 0});
  t.KeepVector(kMoveA, {10, 0, 0});
  t.KeepVector(kStill, {0, 0, 0});
  t.KeepVector(kCentreB, {5, 0, 0});
  t.ExpectWord(kMovingSpheres, {Data(kCentreA), Real(1.0f), Data(kMoveA), Data(kCentreB), Real(1.0f), Data(kStill)}, 1);
  t.KeepVector(kCentreB, {5, 5, 0});
  t.ExpectWord(kMovingSpheres, {Data(kCentreA), Real(1.0f), Data(kMoveA), Data(kCentreB), Real(1.0f), Data(kStill)}, 0);

  constexpr uint32_t kTestState = 35, kStateBit9 = 0x0200;
  const auto bit_is = [&t](uint32_t value) { return t.Equal(t.Result(kTestState, {Word(kStateBit9)}), t.Const(value)); };
  for (const uint32_t clear : {1086u, 1087u, 1106u}) {
    t.Call(1088, {});
    t.Keep(kTourHeldOffset, ScriptType::kInt32, bit_is(1));
    t.Call(clear, {});
    t.RecordAll({1088, clear}, t.Both(t.IntAt(kTourHeldOffset), bit_is(0)));
  }
  t.ExpectWord(1089, {}, 255);

  // The tour object's bounds hold their centre and not a far point; an object is in them as its
  // position is.
  constexpr uint32_t kPointInBounds = 937, kObjectInBounds = 946, kCentre = 117, kGetMatrix = 143;
  constexpr uint32_t kGetCurrentObject = 40;
  t.Call(kCentre, {Data(kTourVectorOffset)});
  t.KeepVector(kTourSecondVectorOffset, {1000.0f, 1000.0f, 1000.0f});
  t.RecordAll({kPointInBounds}, t.Both(t.Equal(t.Result(kPointInBounds, {Data(kTourVectorOffset)}), t.Const(1u)),
                                       t.Equal(t.Result(kPointInBounds, {Data(kTourSecondVectorOffset)}), t.Const(0u))));
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.Record(kObjectInBounds, t.Equal(t.Result(kObjectInBounds, {Pushed(t.Result(kGetCurrentObject, {}))}),
                                    t.Result(kPointInBounds, {Data(uint16_t(kTourMatrixOffset + 48))})));
}

}  // namespace tarn::tools::tour
