// The body set object's groups: a driven record built from a body layout over the skinned crate's
// two bones, taken from its initial state to the animated one, the simulated one and settled.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {

using script::BinaryOperator;

constexpr uint32_t kClaim = 2392, kSelectLayout = 2393, kDeselectLayout = 2394, kSetEntry = 2395;
constexpr uint32_t kSetEntryParams = 2396, kSetEntryFull = 2397;
constexpr uint32_t kCreate = 2398, kSelectCarrier = 2399, kSetState = 2400, kImpulse = 2401, kApply = 2402;
constexpr uint32_t kGetPose = 2403, kSetShapeValue = 2404, kSetScale = 2405, kSetOverlapWanted = 2406;
constexpr uint32_t kOverlapFound = 2407, kIsStarted = 2408, kSetJointValue = 2630;
constexpr uint32_t kGetMatrix = 143, kAnimSetFactor = 766, kAnimPlayChain = 775;

constexpr uint8_t kAnimated = 0, kSimulated = 1, kSettling = 2;
constexpr uint32_t kSpherical = 1;
constexpr uint8_t kLowerId = kSampleSkeletonBodyElementIds[0], kUpperId = kSampleSkeletonBodyElementIds[1];
// The elements come in the order the layout's joint names them: its second id, then its first.
constexpr uint32_t kLowerPart = 0, kUpperPart = 1;
constexpr uint32_t kNoElement = 0xFF;

constexpr uint16_t kLayout = kTourFifthVectorOffset;  // the claimed layout's index
constexpr uint16_t kPose = kTourMatrixOffset;
constexpr uint16_t kObjectMatrix = kTourSecondMatrixOffset;
constexpr uint16_t kPosition = uint16_t(kPose + 48);
constexpr uint16_t kObjectPosition = uint16_t(kObjectMatrix + 48);

constexpr float kPlace[3] = {kTourBodySetPosition[0], kTourBodySetPosition[1], kTourBodySetPosition[2]};
// Where each sphere stands on its bone: the root at the object, the turned node a unit above it.
constexpr float kLowerAt[3] = {kPlace[0] + kSampleSkeletonBodyCentres[0][0], kPlace[1] + kSampleSkeletonBodyCentres[0][1],
                               kPlace[2] + kSampleSkeletonBodyCentres[0][2]};
constexpr float kUpperAt[3] = {kPlace[0] + kSampleSkeletonBodyCentres[1][0], kPlace[1] + kSampleSkeletonBodyCentres[1][1],
                               kPlace[2] + 1.0f + kSampleSkeletonBodyCentres[1][2]};
constexpr float kAtRest = 1.0e-2f;
constexpr float kX[3] = {1, 0, 0}, kOrigin[3] = {0, 0, 0}, kSevens[3] = {7, 7, 7};
// The push on the upper element, and how far along y it must have carried it.
constexpr float kPush = 2.0f, kPushedBy = 0.05f;
constexpr float kSwingLimit = 0.5f, kTwistLimit = 0.5f;
// A settle factor of 0 leaves no energy below the threshold; this one leaves every energy below it.
constexpr float kNeverSettles = 0.0f, kSettlesAtOnce = 1.0e9f;

// data[kPose] := the pose of the part's element actor, over a matrix of sevens.
void KeepPose(TourScript& t, uint32_t part) {
  t.KeepVector(kPose, kSevens);
  t.KeepVector(kPosition, kSevens);
  t.Call(kGetPose, {Data(kPose), Word(part)});
}

// The pose read is the identity: the part has no actor.
Emit PoseIsIdentity(TourScript& t) {
  return t.Both(t.NearVector(kPose, kX, 0.0f), t.NearVector(kPosition, kOrigin, 0.0f));
}

}  // namespace

// A layout of one ball joint between the upper and the lower element, and a record made on it:
// before the record the readers answer as of none, and the new record is in its initial state. The
// record is asked for the animated state, the lower element as its carrier.
void BodySetMade(TourScript& t) {
  t.Call(kAnimSetFactor, {Real(kSampleAnimUpdateDistance)});
  t.Call(kAnimPlayChain, {Word(kSampleAnimClipIndex), Real(0.0f)});
  t.Keep(kLayout, ScriptType::kInt32, t.Result(kClaim, {Word(1)}));
  t.Call(kSelectLayout, {Pushed(t.IntAt(kLayout))});
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 1.0f});
  t.Call(kSetEntry, {Word(0), Word(kSpherical), Word(kUpperId), Word(kLowerId), Data(kTourVectorOffset)});
  t.Call(kSetEntryParams, {Word(0), Real(0.0f), Real(kSwingLimit), Real(kTwistLimit)});
  t.KeepVector(kTourSecondVectorOffset, {1.0f, 0.0f, 0.0f});
  // The full entry takes its first two floats the other way round: the swing limit, then no spring.
  t.Call(kSetEntryFull, {Word(0), Data(kTourSecondVectorOffset), Real(kSwingLimit), Real(0.0f), Real(kTwistLimit), Real(0.0f)});
  t.Call(kDeselectLayout, {});

  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kIsStarted, {}), t.Const(0u)));
  t.Call(kCreate, {Pushed(t.IntAt(kLayout))});
  t.Record(kIsStarted, t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kIsStarted, {}), t.Const(0u))));
  t.Call(kSelectCarrier, {Word(kLowerId)});
  t.Call(kSetState, {Word(kAnimated), Word(0), Word(0), Word(0)});
}

// The frame update matched the layout's two element ids with the body's spheres: the record is
// started, with no element actors yet, so a pose reads the identity. The overlap asked for finds
// the block the lower sphere dips into.
void BodySetAnimated(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kIsStarted, {}), t.Const(1u)));
  t.RecordAll({kClaim, kSelectLayout, kSetEntry, kCreate, kSetState, kIsStarted},
              t.Equal(t.Result(kIsStarted, {}), t.Const(1u)));
  KeepPose(t, kLowerPart);
  t.Record(kGetPose, PoseIsIdentity(t));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Equal(t.Result(kOverlapFound, {}), t.Const(0u)));
  t.Call(kSetOverlapWanted, {Word(1)});
}

// The body is simulated, without gravity (the actor option clear): the element actors stand where
// their bones put the spheres, and they find nothing to overlap: the block went with the body's own
// actor, and the elements' masks keep them out of each other's query.
void BodySetOverlapping(TourScript& t) {
  t.WaitUntil(t.Equal(t.Result(kOverlapFound, {}), t.Const(1u)));
  t.RecordAll({kSetOverlapWanted, kOverlapFound},
              t.Both(t.IntAt(kTourHeldOffset), t.Equal(t.Result(kOverlapFound, {}), t.Const(1u))));
  t.Call(kSetState, {Word(kSimulated), Word(0), Word(0), Word(0)});
}

// The element actors built: each pose stands at its sphere, the carrier places the object, and no
// overlap is found. The upper element is pushed along y; the other setters post to the actors.
void BodySetSimulated(TourScript& t) {
  // The physics step runs beside the scripts: the build, the carrier's placing and the next overlap
  // come in steps of their own, so the state waits for all three.
  KeepPose(t, kLowerPart);
  t.Call(kGetMatrix, {Data(kObjectMatrix)});
  const Emit lower_placed = t.NearVector(kPosition, kLowerAt, kAtRest);
  const Emit object_carried = t.NearVector(kObjectPosition, kLowerAt, kAtRest);
  const Emit none_found = t.Equal(t.Result(kOverlapFound, {}), t.Const(0u));
  t.WaitUntil(t.Both(lower_placed, t.Both(object_carried, none_found)));
  t.RecordAll({kSetState, kGetPose}, lower_placed);
  t.Record(kSelectCarrier, object_carried);
  t.Record(kOverlapFound, none_found);
  KeepPose(t, kUpperPart);
  t.Record(kGetPose, t.NearVector(kPosition, kUpperAt, kAtRest));
  t.Call(kSetOverlapWanted, {Word(0)});

  t.Call(kSetShapeValue, {Word(0)});
  t.Call(kSetJointValue, {Word(kUpperId), Real(1.0f)});
  t.Call(kApply, {Word(0)});
  t.KeepVector(kTourVectorOffset, {0.0f, kPush, 0.0f});
  t.KeepVector(kTourSecondVectorOffset, kUpperAt);
  t.Call(kImpulse, {Data(kTourVectorOffset), Data(kTourSecondVectorOffset), Word(kNoElement)});
}

// The push moved the upper element along y. Settling with a factor of 0 leaves the actors in place.
void BodySetPushed(TourScript& t) {
  KeepPose(t, kUpperPart);
  t.WaitUntil(t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(uint16_t(kPosition + 4)),
                       t.Const(kUpperAt[1] + kPushedBy)));
  t.Record(kImpulse, t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(uint16_t(kPosition + 4)),
                              t.Const(kUpperAt[1] + kPushedBy)));
  t.Call(kSetScale, {Real(kNeverSettles)});
  t.Call(kSetState, {Word(kSettling), Word(0), Word(0), Word(0)});
}

// Still simulated a tick later; a factor that leaves every energy below the threshold settles it.
void BodySetSettling(TourScript& t) {
  KeepPose(t, kUpperPart);
  t.Keep(kTourHeldOffset, ScriptType::kInt32,
         t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(uint16_t(kPosition + 4)), t.Const(kUpperAt[1])));
  t.Call(kSetScale, {Real(kSettlesAtOnce)});
}

// Settled: the actors and joints are released, so a pose reads the identity again; the record
// stays started.
void BodySetSettled(TourScript& t) {
  KeepPose(t, kUpperPart);
  t.WaitUntil(PoseIsIdentity(t));
  t.RecordAll({kSetScale, kSetState}, t.Both(t.IntAt(kTourHeldOffset), PoseIsIdentity(t)));
  t.Record(kIsStarted, t.Equal(t.Result(kIsStarted, {}), t.Const(1u)));
}

}  // namespace tarn::tools::tour
