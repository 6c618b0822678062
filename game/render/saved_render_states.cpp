/*
 * Saves render states on the device record's stacks and keeps one bit per state for whether the
 * save went in, so an object should pop or drop a state before pushing it again.
 */
#include "game/render/saved_render_states.h"

#include "game/core/guest_ref.h"
#include "game/render/device_state.h"

namespace tarn::render {

uint32_t StateObjectTableEntry(const DeviceRecord& r, uint32_t index) {
  if (r.vertex_declarations == 0 || index >= r.vertex_declaration_count) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(r.vertex_declarations + index * 4);
}

uint32_t ScreenQuadStateObject(const DeviceRecord& r) { return StateObjectTableEntry(r, kScreenQuadStateObject); }

void SavedRenderStates::Push(uint32_t s) {
  const bool pushed = SaveStackPush(record_, s);  // a state past the stacks is refused there, logged
  if (s < kSaveStackCount) pushed_[s] = pushed;
}

void SavedRenderStates::Pop(uint32_t s) {
  if (s < kSaveStackCount && pushed_[s]) RenderStateSavePop(record_, s);
  if (s < kSaveStackCount) pushed_[s] = false;
}

void SavedRenderStates::Drop(uint32_t s) {
  if (s >= kSaveStackCount || !pushed_[s]) return;
  RenderStateSaveStack& stack = core::GuestRef<DeviceRecord>(record_).save_stacks[s];
  // The count is lowered only when it is within the stack's range, as taking 1 from 0 would wrap
  // around.
  if (stack.count != 0 && stack.count <= kSaveStackDepth) stack.count = stack.count - 1;
  pushed_[s] = false;
}

}  // namespace tarn::render
