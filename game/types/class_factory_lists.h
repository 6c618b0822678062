// A class-factory object's two manager lists, which object creation enters game objects into.
// Nothing reads the lists yet: a caller may rely on neither the factory nor the object changing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::types {

// The fields of a class-factory object that object creation reads.
struct ClassFactoryListHead {
  uint8_t unread0[24];
  orvix::be<uint32_t> list_word;  // handed to ManagerListRemoveEntries
  uint8_t unread28;
  uint8_t listed;  // 1 once an object creation has entered the lists
};
static_assert(offsetof(ClassFactoryListHead, list_word) == 24 && offsetof(ClassFactoryListHead, listed) == 29);

void ManagerListAddA(uint32_t factory, uint32_t object);
void ManagerListAddB(uint32_t factory, uint32_t object);
// Takes the factory's entries out of its manager list (not the layer's ManagerListRemoveObject).
void ManagerListRemoveEntries(uint32_t factory, uint32_t word);

}  // namespace tarn::types
