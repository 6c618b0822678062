/*
 * Returns each stored id unchanged, with no table or range check.
 */
#include "game/render/device_state_ids.h"


namespace tarn::render {

uint32_t RenderStateIdConvert(uint32_t stored_id) {
  return stored_id;
}

}  // namespace tarn::render
