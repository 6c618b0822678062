/*
 * Keeps action objects in per-category lists inside one handler and runs a category's actions when
 * its event slot is called. A list pointer stays 0 until the first add or reserve makes the list,
 * so counting or running an unused category costs nothing and allocates nothing. The event entry
 * points share one template that forwards a fixed category to the common run function. The object
 * also has a second class table at offset 12, whose operations step back to the object's start
 * before doing their work. Both tables must be filled by the static init before calls go through
 * them, and destruction takes the lists together with their entries.
 */
#include "game/ui/element_object_lists.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_actions.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_binary_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_word_vector.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_element_object_lists_table{"ui.element_object_lists_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_element_object_lists_reader_table{
    "ui.element_object_lists_reader_table"};

namespace {

ElementObjectLists& L(uint32_t lists) { return GuestRef<ElementObjectLists>(lists); }
// The address of the category's pointer word, not of the list: category 3 lies at 16 + 4 * 3 = 28
// bytes into the object. The category must have been checked already.
uint32_t ListField(uint32_t lists, uint32_t category) {
  return lists + uint32_t(offsetof(ElementObjectLists, lists)) + 4 * category;
}
// Readers take the category from a name index, which may be -1.
bool CategoryOk(uint32_t lists, uint32_t category, const char* what) {
  // One unsigned comparison covers both ends: -1 arrives as 0xFFFFFFFF and fails it. The log casts
  // it back, so that it reads -1 there.
  if (category < kObjectListCategories) return true;
  ORVIX_LOG_ERROR(core::CoreLog(), "Object lists {:08X}: {} refused for category {}", lists, what, int32_t(category));
  return false;
}
// Takes off the 12 bytes before reader_table: a reader at 0x100C belongs to the object at 0x1000.
uint32_t WholeObject(uint32_t reader) { return reader - uint32_t(offsetof(ElementObjectLists, reader_table)); }

}  // namespace

uint32_t ElementOwnedListEnsure(uint32_t field) {
  if (const uint32_t list = GuestRef<be<uint32_t>>(field); list != 0) return list;
  // The list header has its own allocation, so the list's address stays the same when its entry
  // storage grows.
  const uint32_t list = MallocThunk(sizeof(ElementPtrVector));
  if (list == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "Owned list at {:08X}: no room for it", field);
    // The word at field is still 0 here, so a later call tries the allocation again.
    return 0;
  }
  GuestRef<ElementPtrVector>(list) = ElementPtrVector{};
  GuestRef<be<uint32_t>>(field) = list;
  return list;
}

// Takes the list itself, not the field holding its address, so callers get it from
// ElementOwnedListEnsure and check it for 0 first. The object's address passes through a guest
// stack word because the append reads its value from guest memory.
void ElementOwnedListAppend(uint32_t list, uint32_t object) {
  bridge::GuestStackFrame frame;
  const uint32_t word = frame.Local<be<uint32_t>>().address();
  GuestRef<be<uint32_t>>(word) = object;
  StdVectorPushBack32B(list, word);
}

void ElementOwnedListDestroy(uint32_t field) {
  const uint32_t list = GuestRef<be<uint32_t>>(field);
  if (list == 0) return;
  // The bounds are taken once, before the first entry goes, unlike in ElementObjectListsRun. An
  // entry's destructor must therefore not add to or remove from this list.
  const ElementPtrVector v = GuestRef<ElementPtrVector>(list);
  const uint32_t n = WordVectorSize(list);
  for (uint32_t i = 0; i < n; ++i) {
    if (const uint32_t entry = GuestRef<be<uint32_t>>(v.begin + 4 * i); entry != 0) ElementCallSlot(entry, 0, uint32_t{1});
  }
  // A list that was made but never given room has no entry storage to free.
  if (v.begin != 0u) orvix::console::GuestOperatorDelete(v.begin);
  GuestRef<ElementPtrVector>(list) = ElementPtrVector{};
  orvix::console::GuestOperatorDelete(list);
  // Cleared so that a second destroy does nothing and a later ElementOwnedListEnsure makes a fresh
  // list.
  GuestRef<be<uint32_t>>(field) = 0;
}

uint32_t ElementObjectListsCtor(uint32_t lists, uint8_t enabled) {
  ElementObjectLists& o = L(lists);
  o.base = ElementHandler{g_element_object_lists_table.address(), 0, enabled, {}};
  o.reader_table = g_element_object_lists_reader_table.address();
  // Construction allocates no lists, so it cannot fail for lack of room.
  for (auto& list : o.lists) list = 0;
  return lists;
}

void ElementObjectListsDtor(uint32_t lists) {
  // Both tables are set to this class's own again before the entries are destroyed, so calls made
  // back into the object meanwhile reach this class's operations.
  L(lists).base.class_table = g_element_object_lists_table.address();
  L(lists).reader_table = g_element_object_lists_reader_table.address();
  for (uint32_t k = 0; k < kObjectListCategories; ++k) ElementOwnedListDestroy(ListField(lists, k));
  // Only the secondary interface goes back to the scripted base's table; the first table word
  // keeps the value stored above.
  L(lists).reader_table = g_scripted_object_base_table.address();
}

uint32_t ElementObjectListsDeletingDtor(uint32_t lists, uint32_t flags) {
  ElementObjectListsDtor(lists);
  if (flags & 1) orvix::console::GuestOperatorDelete(lists);
  return lists;
}
TARN_GUEST_FUNCTION(ElementObjectListsDeletingDtor);

uint32_t ElementObjectListsCount(uint32_t lists, uint32_t category) {
  // A refused category and a list never made both answer 0; only the log tells them apart.
  if (!CategoryOk(lists, category, "count")) return 0;
  const uint32_t list = L(lists).lists[category];
  return list != 0 ? WordVectorSize(list) : 0;
}

uint32_t ElementObjectListsAt(uint32_t lists, uint32_t index, uint32_t category) {
  // The count also checks the category: a refused one yields 0, so every index fails the next test
  // and the list pointer is never read. In a list of 3, index 2 is read at begin + 8 and index 3
  // is refused.
  const uint32_t n = ElementObjectListsCount(lists, category);
  if (index >= n) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "Object lists {:08X}: entry {} of category {} past its {}", lists, index,
                             category, n);
    return 0;
  }
  return GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(L(lists).lists[category]).begin + 4 * index);
}

// Makes the list even when n is 0; its count stays 0 until something is added.
void ElementObjectListsReserve(uint32_t lists, uint32_t n, uint32_t category) {
  if (!CategoryOk(lists, category, "reserve")) return;
  if (const uint32_t list = ElementOwnedListEnsure(ListField(lists, category)); list != 0) PtrVectorReserve(list, n);
}

// A stored object belongs to the list and is destroyed with it. The same object must not be added
// twice, because destruction calls the destructor once per entry. When the category is refused or
// the list cannot be made, the object is neither stored nor destroyed.
void ElementObjectListsAdd(uint32_t lists, uint32_t object, uint32_t category) {
  if (!CategoryOk(lists, category, "add")) return;
  if (const uint32_t list = ElementOwnedListEnsure(ListField(lists, category)); list != 0) {
    ElementOwnedListAppend(list, object);
  }
}

void ElementObjectListsRun(uint32_t lists, uint32_t category) {
  if (!CategoryOk(lists, category, "run")) return;
  // The list's address is read once, so an action may add entries but must not destroy the list
  // itself while it runs.
  const uint32_t list = L(lists).lists[category];
  if (list == 0) return;
  // An action may change the list: its bounds are read again before each step.
  for (uint32_t i = 0; i < WordVectorSize(list); ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(GuestRef<ElementPtrVector>(list).begin + 4 * i);
    ElementActionRun(entry);
  }
}

namespace {
// An event slot receives only the object, so the category has to be part of the function, and
// every category needs a function address of its own.
template <uint32_t K>
uint32_t RunCategory(uint32_t lists) {
  ElementObjectListsRun(lists, K);
  // The answer is 0 whether or not any action ran, so a filled list does not stop the event from
  // reaching older handlers.
  return 0;
}
}  // namespace
uint32_t ElementObjectListsRun0(uint32_t lists) { return RunCategory<0>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun0);
uint32_t ElementObjectListsRun1(uint32_t lists) { return RunCategory<1>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun1);
uint32_t ElementObjectListsRun2(uint32_t lists) { return RunCategory<2>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun2);
uint32_t ElementObjectListsRun3(uint32_t lists) { return RunCategory<3>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun3);
uint32_t ElementObjectListsRun4(uint32_t lists) { return RunCategory<4>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun4);
uint32_t ElementObjectListsRun5(uint32_t lists) { return RunCategory<5>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun5);
uint32_t ElementObjectListsRun6(uint32_t lists) { return RunCategory<6>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun6);
uint32_t ElementObjectListsRun7(uint32_t lists) { return RunCategory<7>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun7);
uint32_t ElementObjectListsRun8(uint32_t lists) { return RunCategory<8>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun8);
uint32_t ElementObjectListsRun9(uint32_t lists) { return RunCategory<9>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun9);
uint32_t ElementObjectListsRun10(uint32_t lists) { return RunCategory<10>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun10);
uint32_t ElementObjectListsRun11(uint32_t lists) { return RunCategory<11>(lists); }
TARN_GUEST_FUNCTION(ElementObjectListsRun11);

// The secondary interface sits after the enabled byte: its operations adjust to the whole object.
uint32_t ElementObjectListsRead(uint32_t reader, uint32_t serializer) {
  // The serializer chooses what to do with the object through its own slot for this class, and its
  // answer is passed back unchanged.
  return ElementCallSlot<uint32_t>(serializer, kVisitorSlotObjectLists, WholeObject(reader));
}
TARN_GUEST_FUNCTION(ElementObjectListsRead);
uint32_t ElementObjectListsReaderDeletingDtor(uint32_t reader, uint32_t flags) {
  // Freeing has to start from the whole object's address, since the reader's address lies inside
  // the allocation.
  return ElementObjectListsDeletingDtor(WholeObject(reader), flags);
}
TARN_GUEST_FUNCTION(ElementObjectListsReaderDeletingDtor);

void ElementObjectListsTablesStaticInit() {
  ElementClassTable& t = *g_element_object_lists_table;
  t.slots[0] = TARN_GUEST_ADDRESS(ElementObjectListsDeletingDtor);
  // The position in this array is the category, so the order must match the template numbers.
  const uint32_t runs[kObjectListCategories] = {
      TARN_GUEST_ADDRESS(ElementObjectListsRun0), TARN_GUEST_ADDRESS(ElementObjectListsRun1),
      TARN_GUEST_ADDRESS(ElementObjectListsRun2), TARN_GUEST_ADDRESS(ElementObjectListsRun3),
      TARN_GUEST_ADDRESS(ElementObjectListsRun4), TARN_GUEST_ADDRESS(ElementObjectListsRun5),
      TARN_GUEST_ADDRESS(ElementObjectListsRun6), TARN_GUEST_ADDRESS(ElementObjectListsRun7),
      TARN_GUEST_ADDRESS(ElementObjectListsRun8), TARN_GUEST_ADDRESS(ElementObjectListsRun9),
      TARN_GUEST_ADDRESS(ElementObjectListsRun10), TARN_GUEST_ADDRESS(ElementObjectListsRun11)};
  // Category 0 lands in slot 2 and category 11 in slot 13.
  for (uint32_t k = 0; k < kObjectListCategories; ++k) t.slots[kObjectListFirstRunSlot + k] = runs[k];
  ElementClassTable& r = *g_element_object_lists_reader_table;
  // The secondary table needs the adjusting destructor: the plain one would take the reader's
  // address for the object's start.
  r.slots[0] = TARN_GUEST_ADDRESS(ElementObjectListsReaderDeletingDtor);
  r.slots[kClassSlotAccept] = TARN_GUEST_ADDRESS(ElementObjectListsRead);
}
TARN_GUEST_FUNCTION(ElementObjectListsTablesStaticInit);

}  // namespace tarn::ui
