#include "game/render/device_state_ids.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

uint32_t RenderStateIdConvert(uint32_t stored_id) {
  core::LeastFormCallRecord("RenderStateIdConvert", stored_id);
  return stored_id;
}

}  // namespace tarn::render
