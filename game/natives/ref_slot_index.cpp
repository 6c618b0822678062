/*
 * Follows the object's owner address to its slot and the list held there, then compares the
 * elements in order with the selected one.
 */
#include "game/natives/ref_slot_index.h"

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"

namespace tarn::natives {

// The owner field is read at once, so the caller must rule out object 0. If an element is listed
// twice, the first index is returned.
uint32_t RefSlotSelectedIndex(uint32_t object) {
  const uint32_t slot = core::GuestRef<objects::GameObject>(object).owner;
  if (slot == 0) return 0;
  const objects::RefSlot& s = core::GuestRef<objects::RefSlot>(slot);
  if (s.held == 0) return 0;
  const objects::OwnerElementList& list = core::GuestRef<objects::OwnerElementList>(s.held);
  // A held list without elements answers "not found", whereas a slot that holds nothing answers 0.
  if (list.elements == 0) return kNoSelectedIndex;
  for (uint32_t i = 0; i < list.count; ++i) {
    if (objects::OwnerElementAt(list, i) == s.selected) return i;
  }
  return kNoSelectedIndex;
}

}  // namespace tarn::natives
