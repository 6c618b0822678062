/*
 * Each constructor runs the base initialiser on a block of guest memory, stamps the object's class
 * table, zeroes the type's own words and then appends the address to the global list for that
 * type. The append comes last, so the list receives an object that is already set up. A refused
 * append is only logged, and the address is returned either way.
 */
#include "game/ui/registered_objects.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_registered_object_table{"ui.registered_object_table"};
bridge::PlacedGuestGlobal<ElementClassTable> g_large_registered_object_table{"ui.large_registered_object_table"};
bridge::PlacedGuestGlobal<core::ShortArray> g_registered_objects{"ui.registered_objects"};
bridge::PlacedGuestGlobal<core::ShortArray> g_large_registered_objects{"ui.large_registered_objects"};

namespace {

void Register(uint32_t list, uint32_t object) {
  if (!core::ShortArrayPushWord(list, object)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "registered objects: list {:#010x} cannot take {:#010x}", list, object);
  }
}

}  // namespace

uint32_t RegisteredObjectCtor(uint32_t object) {
  ElementBaseInit(object);
  RegisteredObject& o = GuestRef<RegisteredObject>(object);
  // Written after ElementBaseInit, so this table is the one that stays.
  o.class_table = g_registered_object_table.address();
  o.word20 = 0;
  o.word24 = 0;
  Register(g_registered_objects.address(), object);
  return object;
}

uint32_t LargeRegisteredObjectCtor(uint32_t object) {
  ElementBaseInit(object);
  LargeRegisteredObject& o = GuestRef<LargeRegisteredObject>(object);
  o.word1144 = 0;
  o.class_table = g_large_registered_object_table.address();
  Register(g_large_registered_objects.address(), object);
  return object;
}

}  // namespace tarn::ui
