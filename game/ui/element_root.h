// The element framework's root class and global slots as the element owner uses them: the root's
// constructor and destructor (its circular list, child list, screen size and lock), the service
// record, the object slot, the set-up object and global slot B, each holding one of the owner's
// service objects, and the small framework objects the service classes create.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// The four services of the framework's service record, in its argument order.
struct ElementServiceRecord {
  orvix::be<uint32_t> services[4];
};
static_assert(sizeof(ElementServiceRecord) == 16);

// A small framework object: a class table and one word.
struct ElementSmallObject {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> word;
};
static_assert(sizeof(ElementSmallObject) == 8);

extern bridge::PlacedGuestGlobal<ElementServiceRecord> g_element_service_record;  // the service slot
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_object_slot;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_setup_object;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_element_global_slot_b;  // ElementGlobalSlotBGet
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_root_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_small_object_table;

// Root part of an owner: root class table, an empty circular list (its sentinel allocated
// through MallocThunk; 0 when that fails), child list empty, screen 640 x 480, lock initialised.
void ElementRootCtor(uint32_t root);
// Frees the list's sentinel; the root's class table stays the root's.
void ElementRootDtor(uint32_t root);
// The framework's slots take the objects; a slot's tear-down deletes what it holds (class
// operation 0 with flags 1) and clears it; slot B's also frees the named entries of its registry.
void ElementServiceRecordSet(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth);
void ElementServiceTeardown();
void ElementServiceRecordTeardown();
void ElementGlobalSlotBTeardown();
void ElementSetupObjectSet(uint32_t object);
uint32_t ElementGlobalSlotBGet();
// The framework's small object (class table, word cleared) and its destructor.
void ElementSmallObjectCtor(uint32_t object);
void ElementSmallObjectDtor(uint32_t object);

}  // namespace tarn::ui
