// Objects of the interface owner that register themselves in one of two global lists of object
// addresses when they are constructed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct RegisteredObject {
  orvix::be<uint32_t> class_table;
  uint8_t bytes4[16];
  orvix::be<uint32_t> word20;
  orvix::be<uint32_t> word24;
};
static_assert(offsetof(RegisteredObject, word20) == 20 && sizeof(RegisteredObject) == 28);

struct LargeRegisteredObject {
  orvix::be<uint32_t> class_table;
  uint8_t bytes4[1140];
  orvix::be<uint32_t> word1144;
};
static_assert(offsetof(LargeRegisteredObject, word1144) == 1144 && sizeof(LargeRegisteredObject) == 1148);

extern bridge::PlacedGuestGlobal<ElementClassTable> g_registered_object_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_large_registered_object_table;
extern bridge::PlacedGuestGlobal<core::ShortArray> g_registered_objects;        // object addresses
extern bridge::PlacedGuestGlobal<core::ShortArray> g_large_registered_objects;  // object addresses

// Construct the object on its block and append it to its list; the object. An object the list
// cannot take (full, or no room in the heap) is constructed all the same (logged).
uint32_t RegisteredObjectCtor(uint32_t object);
uint32_t LargeRegisteredObjectCtor(uint32_t object);

}  // namespace tarn::ui
