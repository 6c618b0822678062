// The tour's groups of the area objects' route distances, snaps and offsets, run by the tour
// object, and of the agent's area command, run by the agent object.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

// The sample's area object, found at the sample agent's place: the route distance from the middle to
// a corner of its own polygon is the straight one, half the diagonal, and a vertex past the polygon
// has none (-1). Asked for a flag, the flagged edge distance walks the object's own entry list (the
// carrier's entry, which carries none of the flags) and finds no edge: the far mark's square root.
void AreaRouteDistances(TourScript& t) {
  constexpr uint32_t kFindAreaAt = 2476, kFlaggedDistance = 2499, kRouteDistance = 2572;
  constexpr uint32_t kPolygon = 0, kMask = 0x20;
  constexpr uint16_t kArea = kTourHeldOffset, kPoint = kTourVectorOffset;
  constexpr float h = kSampleAreaHalfSize, kFarRoot = 1.0e15f, kFarTolerance = 1.0e9f;
  const auto area = [&t] { return Pushed(t.IntAt(kArea)); };
  t.KeepVector(kPoint, kSampleAgentPosition);
  t.Keep(kArea, ScriptType::kInt32, t.Result(kFindAreaAt, {Data(kPoint), Word(kSampleAgentAreaKinds), Word(1)}));
  t.ExpectFloat({kRouteDistance}, kRouteDistance, {area(), Data(kPoint), area(), Word(kPolygon), Word(0)},
                h * 1.41421356f, 1.0e-4f);
  t.ExpectFloat({kRouteDistance}, kRouteDistance, {area(), Data(kPoint), area(), Word(kPolygon), Word(4)}, -1.0f, 0.0f);
  t.ExpectFloat({kFlaggedDistance}, kFlaggedDistance, {area(), Data(kPoint), Word(kMask)}, kFarRoot, kFarTolerance);
}

// The tour's own area object, whose outline's corners carry directions into its square: a point
// below its lower side snaps to half a unit inside that side; a point half a unit inside it, offset
// by 2 for the area's kind, goes 2 off the side; offset by 10, its way runs out through the upper
// side, so it stops halfway between its start and that crossing; a point farther from every edge
// than the offset's bound, and one offset for a kind the area is not of, stay where they are.
void TourAreaSnapAndOffset(TourScript& t) {
  constexpr uint32_t kFromRegistryId = 152, kOffset = 2496, kSnap = 2497;
  constexpr uint16_t kArea = kTourHeldOffset, kPoint = kTourVectorOffset, kOut = kTourOutVectorOffset;
  constexpr float x = kTourAreaCentre[0], y = kTourAreaCentre[1], h = kTourAreaHalfSize, kTolerance = 1.0e-5f;
  constexpr float kInside = 0.5f, kOffsetStart = 0.01f;
  constexpr float kBelow[3] = {x, y - h - 3.0f, 0.0f}, kNearLower[3] = {x, y - h + kInside, 0.0f};
  constexpr float kSevens[3] = {7, 7, 7};
  t.Keep(kArea, ScriptType::kInt32, t.Result(kFromRegistryId, {Word(kTourAreaObjectId)}));
  const auto moved_to = [&](uint32_t id, Args args, const float (&from)[3], const float (&expected)[3]) {
    t.KeepVector(kPoint, from);
    t.KeepVector(kOut, kSevens);
    t.Call(id, args);
    t.Record(id, t.NearVector(kOut, expected, kTolerance));
  };
  moved_to(kSnap, {Data(kOut), Data(kPoint), Pushed(t.IntAt(kArea))}, kBelow, kNearLower);
  moved_to(kOffset, {Data(kOut), Data(kPoint), Real(2.0f), Word(kTourAreaKinds)}, kNearLower, {x, y - h + 2.0f, 0.0f});
  moved_to(kOffset, {Data(kOut), Data(kPoint), Real(10.0f), Word(kTourAreaKinds)}, kNearLower,
           {x, ((y + h) + (y - h + kOffsetStart)) * 0.5f, 0.0f});
  moved_to(kOffset, {Data(kOut), Data(kPoint), Real(2.0f), Word(kTourAreaKinds)}, kTourAreaCentre, kTourAreaCentre);
  moved_to(kOffset, {Data(kOut), Data(kPoint), Real(2.0f), Word(kSampleAgentAreaKinds)}, kNearLower, kNearLower);
}

// The agent object carries no shape to build an obstacle outline of: the command of the state it is
// in (withdrawn) changes nothing, and so does a second of the same state; activating it builds no
// outline, so it is merged into no area (0); withdrawn again it leaves none (0).
void AgentAreaCommand(TourScript& t) {
  constexpr uint32_t kAreaCommand = 2577;
  const auto command = [&](uint32_t state) {
    t.ExpectWord(kAreaCommand, {Word(state), Word(0), Word(kSampleAgentAreaKinds)}, 0);
  };
  command(0);
  command(1);
  command(1);
  command(0);
}

}  // namespace tarn::tools::tour
