#include "game/script/state_layers.h"

#include "game/core/guest_ref.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_state_layer_pool{"script.state_layer_pool"};

void PoolRecordFree(uint32_t pool, uint32_t record) {
  StateLayerPool& p = core::GuestRef<StateLayerPool>(pool);
  const uint32_t handlers = pool + uint32_t(offsetof(StateLayerPool, handlers));
  const uint32_t offset = record - handlers;
  if (record < handlers || offset % sizeof(StateHandlerRecord) != 0 ||
      offset / sizeof(StateHandlerRecord) >= kStateHandlerCount) {
    ORVIX_LOG_ERROR(ScriptLog(), "{:#x} is no handler record of the state layer pool at {:#x}", record, pool);
    return;
  }
  const uint16_t index = uint16_t(offset / sizeof(StateHandlerRecord));
  StateHandlerRecord& h = p.handlers[index];
  if (const uint16_t top = h.top; top < kStateLayerCount) {
    StateLayerRecord& layer = p.layers[top];
    layer.below = uint16_t(p.free_layer);
    layer.flags = uint8_t(layer.flags & ~kRecordInUse);
    p.free_layer = top;
  }
  orvix::console::GuestMemset(record, 0, sizeof(StateHandlerRecord));
  h.slot_mask = uint16_t(p.free_handler);
  p.free_handler = index;
}

}  // namespace tarn::script
