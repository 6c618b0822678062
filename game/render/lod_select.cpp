#include "game/render/lod_select.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

int32_t LodSelectByDistance(uint32_t resource, uint32_t entry, uint32_t) {
  core::LeastFormCallRecord("LodSelectByDistance", resource, entry);
  return 0;
}

}  // namespace tarn::render
