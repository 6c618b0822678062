#include "game/areas/area_links.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::areas {

void AreaLinkUpdate(uint32_t link, uint32_t object, uint32_t mode) {
  core::LeastFormCallRecord("AreaLinkUpdate", link, object, mode);
}

void AreaLinkRemove(uint32_t link, uint32_t object) { core::LeastFormCallRecord("AreaLinkRemove", link, object); }

void TableRecordSetActive(uint32_t record, uint32_t object, uint8_t active, uint32_t, uint32_t) {
  AreaRecordHead& r = core::GuestRef<AreaRecordHead>(record);
  if (r.active == active) return;
  core::LeastFormCallRecord("TableRecordSetActive", record, object, active);
  r.active = active;
}

}  // namespace tarn::areas
