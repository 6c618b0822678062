/*
 * Creates, runs, frees and marks a few long-lived guest records whose addresses sit in global
 * words, where 0 means absent. Start-up fills the words, the binding pass reads them each time it
 * runs, and shutdown frees the three records declared here and zeroes their words. The collector
 * mark works from the same words, so a word must not go on naming a freed block.
 */
#include "game/characters/object_services.h"

#include "bridge/guest_function.h"
#include "game/characters/engine_setup.h"
#include "game/physics/entry_handle_table.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/short_array.h"
#include "game/objects/binding_lists.h"
#include "game/objects/creation/binding_groups.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "game/physics/lookup_lists.h"
#include "game/physics/object_entry_lists.h"
#include "orvix/console/critical_section.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_binding_list_record{"characters.binding_list_record"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_lookup_lists{"characters.lookup_lists"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pending_list{"characters.pending_list"};

namespace {

using core::GuestRef;
using core::ShortArray;

// Forgets the storage without freeing it, so it suits an array that was never filled or whose
// storage is already gone.
void ArrayClear(ShortArray& array) {
  array.data = 0;
  array.capacity = 0;
  array.count = 0;
}

// The clear leaves data at 0, so a second call on the same array frees nothing.
void ArrayFree(ShortArray& array) {
  if (array.data != 0) core::HeapFreeLocked(array.data);
  ArrayClear(array);
}

// The block does not come from the zeroing allocator, so the pointers, entries and list are set by
// hand before the address is returned. A field added to the record needs a line here too.
uint32_t BindingListRecordCreate() {
  const uint32_t record = core::NewLocked(sizeof(objects::BindingListRecord));
  if (record == 0) return 0;
  objects::BindingListRecord& r = GuestRef<objects::BindingListRecord>(record);
  for (auto& pointer : r.entry_pointers) pointer = 0;
  for (objects::BindingEntry& e : r.entries) {
    e.first = 0;
    for (auto& word : e.words) word = 0;
    e.count_a = 0;
    e.count_b = 0;
  }
  ArrayClear(r.list);
  return record;
}

uint32_t LookupListsCreate() {
  const uint32_t record = core::NewLocked(sizeof(physics::LookupListsRecord));
  if (record == 0) return 0;
  physics::LookupListsRecord& r = GuestRef<physics::LookupListsRecord>(record);
  {
    // The lock covers first and word; binding_lists is cleared after it is released.
    physics::LookupLockScope lock;
    ArrayClear(r.first);
    r.word = 0;
  }
  ArrayClear(r.binding_lists);
  return record;
}

uint32_t PendingListCreate() {
  const uint32_t list = core::NewLocked(sizeof(ShortArray));
  // A failed allocation is returned as 0, which the pass and the shutdown below take as no list.
  if (list != 0) ArrayClear(GuestRef<ShortArray>(list));
  return list;
}

// A root word by the collector-root rule, then its mark.
template <typename Mark>
void RootMark(orvix::be<uint32_t>& root, Mark mark) {
  // A value below the limit is a plain number and not an address, so there is nothing to mark.
  if (root < core::kGcPlainNumberLimit) return;
  // The relocation gets the root word itself, and the mark follows the address it returns, not the
  // one read above.
  mark(core::GcRelocateField(root));
}

}  // namespace

// The three record words are overwritten without a look at their old values, so a second start-up
// needs a shutdown before it.
void ObjectServicesStartup() {
  objects::BindingTypeTablesFill();
  LoadHandlerRegister(objects::kParamDefKind, TARN_GUEST_ADDRESS(ParamDefLoad));
  *g_binding_list_record = BindingListRecordCreate();
  *g_lookup_lists = LookupListsCreate();
  *g_pending_list = PendingListCreate();
  // Created just when absent: the shutdown below leaves this table in place, so a later start-up
  // keeps using it.
  if (*physics::g_entry_handle_table == 0u) *physics::g_entry_handle_table = core::NewLockedZeroed(sizeof(physics::EntryHandleTable));
  objects::ParamSlotPoolCreate();
  objects::ObjectIdTableCreate();
}

void BindingListsPass() {
  const uint32_t lookup = *g_lookup_lists;
  const uint32_t binding = *g_binding_list_record;
  if (lookup != 0) {
    physics::LookupListsFlush(lookup);
    // A dispatch may shorten the list: the bound is read again before every step.
    for (uint16_t i = 0; i < GuestRef<physics::LookupListsRecord>(lookup).binding_lists.count; ++i) {
      const physics::LookupListsRecord& l = GuestRef<physics::LookupListsRecord>(lookup);
      // Guards against a count larger than the storage: with count 5 and capacity 4, the step at i
      // = 4 ends the loop.
      if (i >= l.binding_lists.capacity || l.binding_lists.data == 0) break;
      // Zeroing the count keeps the storage, and what one dispatch gathered is not seen by the
      // next.
      if (binding != 0) GuestRef<objects::BindingListRecord>(binding).list.count = 0;
      objects::BindingListDispatch(GuestRef<orvix::be<uint32_t>>(l.binding_lists.data + 4u * i));
    }
  }
  // The pending list is emptied even when there are no lookup lists, and its storage stays for
  // reuse.
  if (const uint32_t pending = *g_pending_list; pending != 0) GuestRef<ShortArray>(pending).count = 0;
}

void ObjectServicesShutdown() {
  if (const uint32_t pending = *g_pending_list; pending != 0) {
    ArrayFree(GuestRef<ShortArray>(pending));
    core::HeapFreeLocked(pending);
    *g_pending_list = 0;
  }
  if (const uint32_t lookup = *g_lookup_lists; lookup != 0) {
    // Flushed while the global word still names the record and its arrays are intact.
    physics::LookupListsFlush(lookup);
    ArrayFree(GuestRef<physics::LookupListsRecord>(lookup).binding_lists);
    core::HeapFreeLocked(lookup);
    *g_lookup_lists = 0;
  }
  if (const uint32_t binding = *g_binding_list_record; binding != 0) {
    // Held across the release of all entries, and left before the record that contains them is
    // freed.
    orvix::console::RtlEnterCriticalSection(objects::g_binding_entry_lock.address());
    for (uint32_t i = 0; i < objects::kBindingEntryCount; ++i) {
      // The release takes a guest address, so entry i is found by its byte offset within the
      // record.
      objects::BindingEntryRelease(binding + uint32_t(offsetof(objects::BindingListRecord, entries)) +
                                   i * uint32_t(sizeof(objects::BindingEntry)));
    }
    orvix::console::RtlLeaveCriticalSection(objects::g_binding_entry_lock.address());
    ArrayFree(GuestRef<objects::BindingListRecord>(binding).list);
    core::HeapFreeLocked(binding);
    *g_binding_list_record = 0;
  }
}

void ObjectServicesGcMark() {
  RootMark(*g_binding_list_record, objects::BindingListRecordGcMark);
  RootMark(*g_lookup_lists, physics::LookupListsGcMark);
  RootMark(*g_pending_list, physics::GcMarkPhysicsRecord);
  RootMark(*physics::g_entry_handle_table, physics::EntryHandleTableGcMark);
}

}  // namespace tarn::characters
