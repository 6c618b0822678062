// The tour's group of the natives that enable a component set's entries together: the tour
// object's set has one entry, the one that runs, so enabling all of them, those after it and those
// but it leaves one entry enabled, its own.
#include <cstdint>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

void EntriesTogether(TourScript& t) {
  constexpr uint32_t kAll = 168, kAfterCurrent = 169, kExceptCurrent = 170, kIsEnabled = 171, kCountEnabled = 174;
  for (const uint32_t id : {kAll, kAfterCurrent, kExceptCurrent}) {
    t.Call(id, {Word(1)});
    t.Record(id, t.Both(t.Equal(t.Result(kCountEnabled, {}), t.Const(1u)),
                        t.Equal(t.Result(kIsEnabled, {Word(0)}), t.Const(1u))));
  }
  // Disabling the others (there are none) leaves the running entry enabled.
  for (const uint32_t id : {kAfterCurrent, kExceptCurrent}) {
    t.Call(id, {Word(0)});
    t.Record(id, t.Equal(t.Result(kIsEnabled, {Word(0)}), t.Const(1u)));
  }
}

}  // namespace tarn::tools::tour
