// The tour's group of the world requests, run late by the tour object: loads, switches and
// releases asked of worlds whose answers leave the tour world running as it is.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"
#include "tools/data_archive/tour_world.h"

namespace tarn::tools::tour {

// An id the registry does not hold is no world to load, switch to or release (not registered),
// and none that is ready; the tour object's id is registered, but of another kind. The current
// world is not released (it is the active one); a load asked for it changes nothing, and it is
// ready, as a world that no load is waiting for is.
void WorldRequests(TourScript& t) {
  constexpr uint32_t kLoad = 1450, kReady = 1451, kSwitch = 1452, kRelease = 1453;
  constexpr uint32_t kUnheldId = 0x00FEDC01, kNotRegistered = 3, kWrongKind = 4, kIsActive = 8;
  t.ExpectWord(kSwitch, {Word(kUnheldId), Word(0), Word(0)}, kNotRegistered);
  t.ExpectWord(kSwitch, {Word(kTourObjectId), Word(0), Word(0)}, kWrongKind);
  t.ExpectWord(kRelease, {Word(kUnheldId)}, kNotRegistered);
  t.ExpectWord(kRelease, {Word(kTourWorldId)}, kIsActive);
  t.ExpectWord(kReady, {Word(kUnheldId)}, 0);
  t.ExpectWord(kLoad, {Word(kTourWorldId)}, 1);
  t.RecordAll({kLoad, kReady}, t.Equal(t.Result(kReady, {Word(kTourWorldId)}), t.Const(1u)));
}

// The +12 record's script byte and object counts of no record: 0 and none (-1).
void ScriptRecordAbsent(TourScript& t) {
  constexpr uint32_t kRecordByte = 2632, kObjectCount = 2633;
  t.ExpectWord(kRecordByte, {Word(0)}, 0);
  t.ExpectWord(kObjectCount, {Word(0), Word(0)}, 0xFFFFFFFF);
}

}  // namespace tarn::tools::tour
