// The tour's group of the shape chains and the object creation parameters, run by the tour object,
// whose render object carries no shape chain.
#include <cstdint>

#include "tools/data_archive/tour_late_groups.h"

namespace tarn::tools::tour {

// A shape record that cannot be read is not drawn (no entry, -1), and the draw entries are reset; a
// resource the registry does not hold is not acquired (0). The chain removals and the chain clear find nothing on the tour object,
// and no node has the key asked for; the creation parameters are opened, set and closed again:
// only an object made from a description reads them, and no native does.
void ShapeChainsAndCreateParams(TourScript& t) {
  constexpr uint32_t kDrawShape = 2654, kAcquire = 1458, kGetCurrentObject = 40;
  constexpr uint32_t kNoEntry = 0xFFFFFFFF, kUnheldKey = 0xFFFFFFF0, kUnheldId = 0x00FEDC01;
  const auto self = [&t] { return Pushed(t.Result(kGetCurrentObject, {})); };
  t.ExpectWord(kDrawShape, {Word(0), Real(0.0f), Real(0.0f), Real(0.0f), Real(0.0f)}, kNoEntry);
  // The draw entries' reset, taken in turn with the marks' frame update: the tour world's scripts
  // add no entries, so no native sees what it empties.
  constexpr uint32_t kResetEntries = 2655;
  t.Call(kResetEntries, {});
  t.ExpectWord(kAcquire, {Word(kUnheldId)}, 0);
  t.Call(2657, {Word(0), Word(kUnheldKey)});
  t.Call(2659, {Word(0), self()});
  t.Call(2660, {Word(0), self(), Word(0)});
  t.Call(2661, {Word(0), Word(kUnheldKey), self()});
  t.Call(2662, {Word(0), Word(kUnheldKey), self(), Word(0)});
  t.Call(1834, {});
  t.Call(1836, {Word(0), Word(0), Real(1.0f)});
  t.Call(1837, {Real(0.0f), Real(0.0f)});
  t.Call(1838, {Word(0), Real(0.0f), Real(0.0f)});
  t.Call(1835, {});
}

}  // namespace tarn::tools::tour
