/*
 * Recursively walks a tree of batch bindings and zeroes the parent link of each slot that names a
 * given slot. A binding leads to an instance, and the instance holds both its own slot array and
 * the child bindings the walk descends into. Depth is counted from 0 at the entry point and
 * capped, and a walk that reaches the cap reports through BindingTreeTooDeep.
 */
#include <atomic>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/batch_instance.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"

namespace tarn::scene {

namespace {

constexpr uint32_t kBindingTreeReports = 8;

// Child bindings are cleared before the instance's own slots, so an instance without slots still
// has its subtree visited.
void ClearParentAt(uint32_t binding, uint32_t slot, uint32_t depth) {
  const BatchBinding& b = core::GuestRef<BatchBinding>(binding);
  if (b.source == 0 || b.instance == 0) return;
  const uint32_t instance = b.instance;
  // This follows the empty test, so an unbound binding at the limit ends quietly. The limit also
  // ends the recursion should a binding lead back to itself.
  if (depth >= kBindingTreeDepthLimit) {
    BindingTreeTooDeep("InstanceTreeClearParent", binding);
    return;
  }
  for (uint32_t k = 0; k < render::kBatchChildBindings; ++k) {
    const uint32_t child = core::GuestRef<render::BatchInstance>(instance).child_bindings[k];
    if (child != 0) ClearParentAt(child, slot, depth + 1);
  }
  const render::BatchInstance& in = core::GuestRef<render::BatchInstance>(instance);
  const uint32_t slots = in.slots;
  const int32_t count = in.slot_count;
  if (slots == 0 || count < 1) return;
  for (int32_t i = 0; i < count; ++i) {
    BatchSlot& s = core::GuestRef<BatchSlot>(slots + uint32_t(i) * uint32_t(sizeof(BatchSlot)));
    if (s.parent_slot == slot) s.parent_slot = 0;
  }
}

}  // namespace

void BindingTreeTooDeep(const char* walk, uint32_t binding_or_instance) {
  // Such a tree stops every walk at many places each frame: the first reports say enough.
  static std::atomic<uint32_t> reported{0};
  // fetch_add returns the old value, so calls that see 0 to 7 report and later ones return.
  // Relaxed order is enough because the counter guards no other data.
  if (reported.fetch_add(1, std::memory_order_relaxed) >= kBindingTreeReports) return;
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                           "{}: the effect tree at {:#x} is deeper than {} levels; the walk stops there", walk,
                           binding_or_instance, kBindingTreeDepthLimit);
}

void InstanceTreeClearParent(uint32_t binding, uint32_t slot) { ClearParentAt(binding, slot, 0); }

}  // namespace tarn::scene
