// The tour's group of the path natives: a path through the tour object and the request object (the
// two object addresses in the script's data, the request object's from its registry id), read at its
// ends and measured, moved, and released.
#include <cstdint>

#include "tools/data_archive/tour_script.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kCreate = 223, kTranslate = 224, kSegmentLength = 225, kPoint = 226, kRelease = 378;
constexpr uint32_t kGetCurrentObject = 40, kFromRegistryId = 152, kGetMatrix = 143, kDistance = 295;
constexpr uint16_t kObjects = kTourSecondMatrixOffset, kPath = kTourSecondMatrixOffset + 8;
constexpr uint16_t kStart = kTourMatrixOffset + 48;  // the object's matrix row 3
constexpr uint16_t kEnd = kTourFifthVectorOffset, kOut = kTourOutVectorOffset;

}  // namespace

void Paths(TourScript& t) {
  const Arg path = Pushed(t.IntAt(kPath));
  // The point's call is written at once, its comparison where the returned node is pushed: one
  // comparison a call.
  const auto point_near = [&t, &path](float at, uint16_t expected) {
    t.Call(kPoint, {Data(kOut), path, Word(0), Real(at)});
    return t.Binary(BinaryOperator::kLess, ScriptType::kFloat, t.Result(kDistance, {Data(kOut), Data(expected)}),
                    t.Const(1.0e-4f));
  };
  t.Keep(kObjects, ScriptType::kInt32, t.Result(kGetCurrentObject, {}));
  t.Keep(uint16_t(kObjects + 4), ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourRequestObjectId)}));
  t.Call(kGetMatrix, {Data(kTourMatrixOffset)});
  t.KeepVector(kEnd, kTourRequestPosition);
  t.Keep(kPath, ScriptType::kInt32, t.Result(kCreate, {Word(2), Data(kObjects), Word(16), Word(0)}));
  t.RecordAll({kCreate}, t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kPath), t.Const(0u)));

  // Its ends are the two objects' places; its one segment between them is straight.
  t.Keep(kTourHeldOffset, ScriptType::kInt32, point_near(0.0f, kStart));
  t.RecordAll({kCreate, kPoint}, t.Both(t.IntAt(kTourHeldOffset), point_near(1.0f, kEnd)));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kDistance, {Data(kStart), Data(kEnd)}));
  t.Keep(kTourFloatOffset, ScriptType::kFloat,
         t.Binary(BinaryOperator::kSubtract, ScriptType::kFloat, t.Result(kSegmentLength, {path, Word(0)}),
                  t.FloatAt(kTourFloatOffset)));
  t.RecordAll({kSegmentLength}, t.Both(t.Near(kTourFloatOffset, 0.0f, 0.01f),
                                       t.Binary(BinaryOperator::kEqual, ScriptType::kFloat,
                                                t.Result(kSegmentLength, {path, Word(1)}), t.Const(0.0f))));

  // Moved up by 2, its start is 2 above the object.
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 2.0f});
  t.Call(kTranslate, {path, Data(kTourVectorOffset)});
  t.Keep(uint16_t(kStart + 8), ScriptType::kFloat,
         t.Binary(BinaryOperator::kAdd, ScriptType::kFloat, t.FloatAt(uint16_t(kStart + 8)), t.Const(2.0f)));
  t.RecordAll({kTranslate}, point_near(0.0f, kStart));

  // Released once: the second release finds no path.
  t.RecordAll({kRelease}, t.Both(t.Equal(t.Result(kRelease, {path}), t.Const(1u)),
                                 t.Equal(t.Result(kRelease, {path}), t.Const(0u))));
}

}  // namespace tarn::tools::tour
