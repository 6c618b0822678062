#include "game/render/device_values.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<DeviceRegisterSlots> g_device_register_slots{"render.device_register_slots"};

uint32_t RenderStateValueConvert(uint32_t value, uint32_t kind) {
  core::LeastFormCallRecord("RenderStateValueConvert", value, kind);
  return value;
}

}  // namespace tarn::render
