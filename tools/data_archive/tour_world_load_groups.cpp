// The tour's groups of a world that the registry holds loaded beside the tour world and released,
// run late by the tour object: the sample's empty world, which no object of the tour's needs.
#include <cstdint>

#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

namespace {
constexpr uint32_t kLoad = 1450, kReady = 1451, kRelease = 1453;
}  // namespace

// Before its load the empty world's entry holds no world object: not ready, and nothing to release
// (5). Its load is asked for; the next group waits for it.
void WorldLoadAsked(TourScript& t) {
  constexpr uint32_t kNoObject = 5;
  t.ExpectWord(kReady, {Word(kSampleEmptyWorldId)}, 0);
  t.ExpectWord(kRelease, {Word(kSampleEmptyWorldId)}, kNoObject);
  t.ExpectWord(kLoad, {Word(kSampleEmptyWorldId)}, 1);
}

// Once nothing waits in the registry the empty world is ready (the answer hands the load over, so
// the world is no longer the loading one, and stays ready); neither current nor pending, it is
// released (done, 0).
void WorldLoadedAndReleased(TourScript& t) {
  constexpr uint32_t kDone = 0;
  t.WaitUntil(t.Result(kReady, {Word(kSampleEmptyWorldId)}));
  t.RecordAll({kLoad, kReady}, t.Equal(t.Result(kReady, {Word(kSampleEmptyWorldId)}), t.Const(1u)));
  t.ExpectWord(kRelease, {Word(kSampleEmptyWorldId)}, kDone);
}

}  // namespace tarn::tools::tour
