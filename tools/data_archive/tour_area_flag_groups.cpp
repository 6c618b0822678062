// The tour's groups of the sample area object's route distances, run by the tour
// object, and of the agent's area command, run by the agent object.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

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
