// The tour's groups of the world's view command list and of the render commands posted to an
// engine object, run by the tour object.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// The list cleared, one command of each kind queued for the first view (member 0), and the list
// built again, all in one tick: the frame's pass walk runs the world's own list as it was.
void ViewCommandList(TourScript& t) {
  constexpr uint32_t kClear = 1533, kRebuild = 1534, kFirstView = 0;
  t.Call(kClear, {});
  for (const uint32_t id : {1522u, 1527u, 1524u, 1525u, 1526u}) t.Call(id, {Word(kFirstView)});
  t.Call(1523, {});
  t.Call(1531, {});
  for (const uint32_t id : {1528u, 1529u}) t.Call(id, {Word(kFirstView), Word(0), Word(0)});
  t.Call(1530, {Word(kFirstView), Word(0)});
  for (const uint32_t id : {1532u, 1537u}) t.Call(id, {Word(kFirstView), Word(0), Word(0), Word(0), Word(0), Word(0)});
  for (const uint32_t id : {1535u, 1536u}) {
    t.Call(id, {Word(0), Word(0), Word(0), Word(0), Word(0), Word(0), Real(0.0f), Real(0.0f), Real(0.0f), Real(0.0f)});
  }
  t.Call(kRebuild, {});
}

// Render commands posted to a copy of the crate's engine object, which nothing draws: a colour, an
// alpha, a second colour, a vector and indexed values, each the neutral one.
void ObjectRenderCommands(TourScript& t) {
  constexpr uint32_t kElement = 1401, kClone = 1513;
  constexpr uint16_t kCopy = kTourHeldOffset;
  t.Keep(kCopy, ScriptType::kInt32, t.Result(kClone, {Pushed(t.Result(kElement, {Word(0), Word(0)}))}));
  const auto copy = [&t] { return Pushed(t.IntAt(kCopy)); };
  for (const uint32_t id : {1500u, 1502u, 1503u}) t.Call(id, {copy(), Real(1.0f), Real(1.0f), Real(1.0f)});
  t.Call(1501, {copy(), Real(1.0f)});
  for (const uint32_t id : {1510u, 1512u}) t.Call(id, {copy(), Word(0), Real(0.0f), Real(0.0f)});
  t.Call(1511, {copy(), Word(0), Real(0.0f)});
}

}  // namespace tarn::tools::tour
