#include "game/ui/element_colour.h"

#include "game/core/guest_ref.h"
#include "game/ui/interface_draw_state.h"

namespace tarn::ui {

void ElementColorToFloat4(uint32_t out, uint32_t colour) {
  InterfaceColourVector& c = core::GuestRef<InterfaceColourVector>(out);
  for (uint32_t i = 0; i < 4; ++i) c.v[i] = float((colour >> (8 * i)) & 0xFF) * kElementColourByteScale;
}

}  // namespace tarn::ui
