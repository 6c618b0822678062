// The tour's groups of the effect tree natives, run by the effect object, a second of the sample's
// effect tree objects. A node is named by a path, a script array of child slots from the root: the
// empty path is the root itself.
#include <cstdint>

#include "tools/data_archive/tour_more_groups.h"

namespace tarn::tools::tour {

namespace {

constexpr uint32_t kTreeIdle = 1579, kChildIdle = 1580, kUpdateTree = 1577, kNodeIdle = 1559;
constexpr uint32_t kArrayCreate = 2253, kArrayDestroy = 2254;
constexpr uint16_t kRootPath = kTourSecondMatrixOffset;

}  // namespace

// Before any update the tree has nothing live: it is idle, and so are its child slot 0, a slot past
// the eight and its root by the empty path. The tree is updated once.
void EffectTreeIdle(TourScript& t) {
  t.ExpectWord(kTreeIdle, {}, 1);
  t.ExpectWord(kChildIdle, {Word(0)}, 1);
  t.ExpectWord(kChildIdle, {Word(200)}, 1);
  t.Keep(kRootPath, ScriptType::kInt32, t.Result(kArrayCreate, {Word(0), Word(0), Word(1)}));
  t.ExpectWord(kNodeIdle, {Pushed(t.IntAt(kRootPath))}, 1);
  t.Call(kUpdateTree, {});
}

// The update's burst made particles live: the next tick neither the tree nor its root is idle. The
// root's emission setters given no vectors, and its switch left on, change nothing a native reads.
void EffectTreeUpdated(TourScript& t) {
  const auto root = [&t] { return Pushed(t.IntAt(kRootPath)); };
  t.RecordAll({kUpdateTree, kTreeIdle}, t.Equal(t.Result(kTreeIdle, {}), t.Const(0u)));
  t.ExpectWord(kNodeIdle, {root()}, 0);
  t.Call(1561, {root(), Word(0), Word(0)});
  t.Call(1569, {root(), Word(0)});
  t.Call(1570, {root(), Word(0), Word(0)});
  t.Call(1572, {root(), Word(1)});
  t.Call(kArrayDestroy, {root()});
}

}  // namespace tarn::tools::tour
