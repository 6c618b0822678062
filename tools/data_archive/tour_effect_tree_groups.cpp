// The tour's groups of the effect tree natives, run by the effect object, a second of the sample's
// effect tree objects.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kTreeIdle = 1579, kChildIdle = 1580, kUpdateTree = 1577;

}  // namespace

// Before any update the tree has nothing live: it is idle, and so are its child slot 0 and a slot
// past the eight. The tree updated once emits its particles: the next tick it is not idle.
void EffectTreeIdle(TourScript& t) {
  t.ExpectWord(kTreeIdle, {}, 1);
  t.ExpectWord(kChildIdle, {Word(0)}, 1);
  t.ExpectWord(kChildIdle, {Word(200)}, 1);
  t.Call(kUpdateTree, {});
}

void EffectTreeUpdated(TourScript& t) {
  t.RecordAll({kUpdateTree, kTreeIdle}, t.Equal(t.Result(kTreeIdle, {}), t.Const(0u)));
}

}  // namespace tarn::tools::tour
