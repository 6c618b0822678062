/*
 * Records the interface pass's three calls instead of drawing: begin and overlay pass on the state
 * address, while the flush reads the guest state and records every non-zero batch slot with its
 * index and value.
 */
#include "game/ui/interface_batch.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::ui {

bridge::PlacedGuestGlobal<InterfaceBatchState> g_interface_batch_state{"ui.interface_batch_state"};

void InterfaceDrawBegin(uint32_t state) { core::LeastFormCallRecord("InterfaceDrawBegin", state); }

void OverlayDraw(uint32_t state) { core::LeastFormCallRecord("OverlayDraw", state); }

void InterfaceBatchFlush(uint32_t state) {
  const InterfaceBatchState& s = core::GuestRef<InterfaceBatchState>(state);
  for (uint32_t i = 0; i < kInterfaceBatchSlots; ++i) {
    if (s.batch_slots[i] != 0) core::LeastFormCallRecord("InterfaceBatchFlush", state, i, s.batch_slots[i]);
  }
}

}  // namespace tarn::ui
