// The interface batcher's state as the frame draw uses it: whether an overlay is to be drawn, the
// vertex stream whose buffer the pass unlocks, and four batch slots. Until the batcher comes, its
// three calls record themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

inline constexpr uint32_t kInterfaceBatchSlots = 4;

struct InterfaceVertexStream {
  orvix::be<uint32_t> vertex_buffer;  // GPU vertex buffer, locked while the pass fills it
};

struct InterfaceBatchState {
  orvix::be<uint32_t> overlay;  // not 0: the overlay is drawn this frame
  InterfaceVertexStream stream;
  orvix::be<uint32_t> batch_slots[kInterfaceBatchSlots];  // 0 when the slot holds no batches
};
static_assert(offsetof(InterfaceBatchState, stream) == 4 && offsetof(InterfaceBatchState, batch_slots) == 8);
static_assert(sizeof(InterfaceBatchState) == 24);

extern bridge::PlacedGuestGlobal<InterfaceBatchState> g_interface_batch_state;

void InterfaceDrawBegin(uint32_t state);
void OverlayDraw(uint32_t state);
// Records each slot that holds batches.
void InterfaceBatchFlush(uint32_t state);

}  // namespace tarn::ui
