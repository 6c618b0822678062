#include "game/areas/area_links.h"

#include "game/core/least_form_calls.h"

namespace tarn::areas {

void AreaLinkUpdate(uint32_t link, uint32_t object, uint32_t mode) {
  core::LeastFormCallRecord("AreaLinkUpdate", link, object, mode);
}

void AreaLinkRemove(uint32_t link, uint32_t object) { core::LeastFormCallRecord("AreaLinkRemove", link, object); }

}  // namespace tarn::areas
