#include "game/ui/natives/interface_controller.h"

#include "game/core/guest_ref.h"
#include "game/input/input_manager.h"
#include "game/input/input_records.h"

namespace tarn::ui {

using core::GuestRef;
using input::InputControlKind;

float ControllerInputValue(uint8_t controller, uint8_t input) {
  const uint32_t control = input::InputControlAt(controller, input);
  if (control == 0) return 0.0f;
  const input::InputControl& c = GuestRef<input::InputControl>(control);
  switch (InputControlKind(c.kind)) {
    case InputControlKind::kAxis: return c.value.axis;
    case InputControlKind::kByte: return float(c.value.byte.value) * kControllerByteScale;
    case InputControlKind::kButton: return c.value.byte.value != 0 ? 1.0f : 0.0f;
    default: return 0.0f;
  }
}

}  // namespace tarn::ui
