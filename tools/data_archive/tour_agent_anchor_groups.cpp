// The tour's group of the agent's anchor, run by the agent object, which stands where it was
// placed.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// An agent that has left no area has no exit point and no exit edge: both vectors read zero over
// the caller's.
void AgentAnchor(TourScript& t) {
  constexpr uint32_t kAnchor = 2480;
  constexpr float kSevens[3] = {7, 7, 7}, kZero[3] = {0, 0, 0};
  t.KeepVector(kTourOutVectorOffset, kSevens);
  t.KeepVector(kTourSecondVectorOffset, kSevens);
  t.Call(kAnchor, {Data(kTourOutVectorOffset), Data(kTourSecondVectorOffset)});
  t.RecordAll({kAnchor}, t.Both(t.NearVector(kTourOutVectorOffset, kZero, 0.0f),
                                t.NearVector(kTourSecondVectorOffset, kZero, 0.0f)));
}

}  // namespace tarn::tools::tour
