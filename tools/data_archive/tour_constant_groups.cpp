// The tour's group of the ids below 1200 that the run-time library's shared trivial routines
// serve: each one that answers a constant is called and its answer checked; each empty one is
// called, and what it leaves no script can see.
#include <cstdint>
#include <string_view>

#include "game/app/native_build_list.h"
#include "orvix/console/title_routines.h"
#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

bool TourConstantId(uint32_t id) {
  const app::NativeBuildRecord* r = app::NativeBuildRecordOf(id);
  return id < kTourConstantIdsEnd && r != nullptr && r->routine_name.starts_with("GuestReturn");
}

bool TourEmptyId(uint32_t id) {
  const app::NativeBuildRecord* r = app::NativeBuildRecordOf(id);
  return id < kTourConstantIdsEnd && r != nullptr && r->routine_name == "GuestEmptyFunction";
}

void SharedConstants(TourScript& t) {
  for (const app::NativeBuildRecord& r : app::NativeBuildList()) {
    if (TourEmptyId(r.id)) t.Call(r.id, {});
    if (!TourConstantId(r.id)) continue;
    if (r.routine_name == "GuestReturnFloatConst") {
      t.ExpectFloat({r.id}, r.id, {}, orvix::console::kGuestFloatConst, 0.0f);
    } else {
      const uint32_t answer = r.routine_name == "GuestReturnZero" ? 0u : r.routine_name == "GuestReturnOne" ? 1u : ~0u;
      t.ExpectWord(r.id, {}, answer);
    }
  }
}

}  // namespace tarn::tools::tour
