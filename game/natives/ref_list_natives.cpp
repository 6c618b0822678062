/*
 * Works on the current object: one pair of natives changes a single state bit, the others count,
 * select and search the list reached through the object's owner address, which is read as a
 * reference slot. Slot() and List() turn a missing link at any step into nullptr, so their callers
 * need one test. Counting and searching ask for the owner-link type bit first.
 */
#include "game/natives/ref_list_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/objects/object_services.h"

namespace tarn::natives {

namespace {

using objects::OwnerElementList;
using objects::RefSlot;

RefSlot* Slot(uint32_t object) {
  if (object == 0 || Object(object).owner == 0) return nullptr;
  return &core::GuestRef<RefSlot>(Object(object).owner);
}

// The list the slot holds, or nullptr.
const OwnerElementList* List(const RefSlot* slot) {
  if (slot == nullptr || slot->held == 0) return nullptr;
  const OwnerElementList& list = core::GuestRef<OwnerElementList>(slot->held);
  // A list without element storage counts as no list, so its count is never used to index
  // elements.
  return list.elements != 0 ? &list : nullptr;
}

uint32_t CountIfTyped(uint32_t object) {
  if (object == 0 || !(Object(object).type & objects::ObjectTypeBits::kOwnerLink)) return 0;
  const OwnerElementList* list = List(Slot(object));
  return list != nullptr ? uint32_t(list->count) : 0;
}

// Builds the whole state word from the current one and hands it to the flag setter, so the other
// bits are passed on as they were: clearing turns 0x0201 into 0x0001.
void ChangeStateBit9(bool on) {
  const uint32_t object = CurrentObject();
  if (object == 0) return;
  const uint16_t state = Object(object).state;
  objects::SetObjectFlags(object, on ? uint16_t(state | kStateBit9) : uint16_t(state & ~kStateBit9));
}

}  // namespace

void NativeObjectClearStateBit9() { ChangeStateBit9(false); }
TARN_GUEST_FUNCTION(NativeObjectClearStateBit9);

void NativeObjectSetStateBit9() { ChangeStateBit9(true); }
TARN_GUEST_FUNCTION(NativeObjectSetStateBit9);

uint32_t NativeConstant255() { return 255; }
TARN_GUEST_FUNCTION(NativeConstant255);

uint32_t NativeRefListCount() { return CountIfTyped(CurrentObject()); }
TARN_GUEST_FUNCTION(NativeRefListCount);

void NativeRefListSelect(uint32_t index) {
  RefSlot* slot = Slot(CurrentObject());
  const OwnerElementList* list = List(slot);
  if (list == nullptr || index >= list->count) return;
  // The slot keeps the element itself, not its index; the index has to be found again by searching
  // the list.
  slot->selected = objects::OwnerElementAt(*list, index);
}
TARN_GUEST_FUNCTION(NativeRefListSelect);

uint32_t NativeRefSlotIndex() {
  const uint32_t object = CurrentObject();
  return object != 0 ? objects::RefSlotSelectedIndex(object) : 0;
}
TARN_GUEST_FUNCTION(NativeRefSlotIndex);

uint32_t NativeRefListFindByte(uint8_t value) {
  const uint32_t object = CurrentObject();
  // 255 means "none", so the highest index that may be returned is 254: of 300 entries, 0 to 254
  // are searched.
  const uint32_t n = std::min(CountIfTyped(object), kNoListEntry);
  if (n == 0) return kNoListEntry;
  // A count above 0 proves that the slot and the list exist, since CountIfTyped went through the
  // same two helpers; hence no null test.
  const OwnerElementList& list = *List(Slot(object));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = objects::OwnerElementAt(list, i);
    // An empty entry is passed over but still counts towards the index.
    if (entry != 0 && core::GuestRef<RefListEntryHead>(entry).key == value) return i;
  }
  return kNoListEntry;
}
TARN_GUEST_FUNCTION(NativeRefListFindByte);

}  // namespace tarn::natives
