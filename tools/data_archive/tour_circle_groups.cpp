// The tour's group of the obstacle map's circle natives, with a circle of its own far from the
// agents' routes.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

// A circle of radius 2 at (200, 200): a disc of radius 0.5 one unit from its centre is pushed out
// along x until it touches the circle (x 202.5, y as it was); one far off stays where it is. The
// segment through the circle has detour points, with its ends and without.
void ObstacleCircles(TourScript& t) {
  constexpr uint32_t kAddCircle = 2580, kPushOut = 2581, kSegmentPoints = 2583, kArrayDestroy = 2254;
  constexpr uint32_t kNoPoints = 0xFFFFFFFF;
  constexpr uint16_t kPoint = kTourVectorOffset, kFrom = kTourSecondVectorOffset, kTo = kTourThirdVectorOffset;
  t.KeepVector(kPoint, {200.0f, 200.0f, 2.0f});
  t.Call(kAddCircle, {Data(kPoint)});
  t.KeepVector(kPoint, {201.0f, 200.0f, 0.5f});
  t.Call(kPushOut, {Data(kPoint)});
  t.RecordAll({kAddCircle, kPushOut}, t.NearVector(kPoint, {202.5f, 200.0f, 0.5f}, 1.0e-3f));
  t.KeepVector(kPoint, {230.0f, 200.0f, 0.5f});
  t.Call(kPushOut, {Data(kPoint)});
  t.RecordAll({kPushOut}, t.NearVector(kPoint, {230.0f, 200.0f, 0.5f}, 0.0f));
  t.KeepVector(kFrom, {190.0f, 200.0f, 0.5f});
  t.KeepVector(kTo, {210.0f, 200.0f, 0.0f});
  for (const uint32_t with_ends : {1u, 0u}) {
    t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kSegmentPoints, {Data(kFrom), Data(kTo), Word(with_ends)}));
    t.Record(kSegmentPoints, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.IntAt(kTourHeldOffset), t.Const(kNoPoints)));
    t.Call(kArrayDestroy, {Pushed(t.IntAt(kTourHeldOffset))});
  }
}

}  // namespace tarn::tools::tour
