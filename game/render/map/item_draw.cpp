#include "game/render/map/item_draw.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

void ItemDrawBegin(uint32_t renderer, uint32_t item, uint32_t scratch) {
  orvix::console::GuestMemset(scratch, 0, kItemScratchBytes);
  core::LeastFormCallRecord("ItemDrawBegin", renderer, item, core::GuestRef<CellDrawItem>(item).render_object);
}

void ItemDraw(uint32_t renderer, uint32_t item, uint32_t) {
  core::LeastFormCallRecord("ItemDraw", renderer, item, core::GuestRef<CellDrawItem>(item).buffer_a);
}

void ItemStatesRestore(uint32_t) {
  const uint32_t record = *g_device_record_pointer;
  if (record == 0) return;
  for (const uint32_t s : kItemSavedStates) RenderStateSavePop(record, s);
}

}  // namespace tarn::render
