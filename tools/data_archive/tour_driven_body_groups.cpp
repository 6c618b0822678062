// The tour's group of the driven body sets, asked of the tour object, which has no physics body
// and so no driven record.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// Without a body nothing is made or set: the record is not started, finds no overlap, and an
// element's pose is the identity over the caller's matrix; a body joint's pair bits of a slot
// without a joint change nothing.
void DrivenBodyAbsent(TourScript& t) {
  constexpr uint32_t kCreate = 2398, kIsStarted = 2408, kGetFlag = 2407, kGetPose = 2403;
  constexpr uint16_t kPose = kTourMatrixOffset;
  constexpr float kX[3] = {1, 0, 0}, kOrigin[3] = {0, 0, 0}, kSevens[3] = {7, 7, 7};
  t.Call(kCreate, {Word(0)});
  t.KeepVector(kTourVectorOffset, {0.0f, 0.0f, 1.0f});
  t.Call(2399, {Word(0)});
  t.Call(2400, {Word(1), Word(0), Word(0), Word(0)});
  t.Call(2401, {Data(kTourVectorOffset), Data(kTourVectorOffset), Word(0)});
  t.Call(2402, {Word(1)});
  t.Call(2404, {Word(0)});
  t.Call(2405, {Real(1.0f)});
  t.Call(2406, {Word(1)});
  t.Call(2630, {Word(0), Real(1.0f)});
  t.Call(2634, {Word(200), Word(1), Word(0)});
  t.RecordAll({kCreate, kIsStarted}, t.Equal(t.Result(kIsStarted, {}), t.Const(0u)));
  t.RecordAll({kGetFlag}, t.Equal(t.Result(kGetFlag, {}), t.Const(0u)));
  t.KeepVector(kPose, kSevens);
  t.KeepVector(uint16_t(kPose + 48), kSevens);
  t.Call(kGetPose, {Data(kPose), Word(0)});
  t.RecordAll({kGetPose}, t.Both(t.NearVector(kPose, kX, 0.0f), t.NearVector(uint16_t(kPose + 48), kOrigin, 0.0f)));
}

}  // namespace tarn::tools::tour
