// The class factory: the only way definition objects are made.
#pragma once

#include <cstdint>

namespace tarn::types {

// A new object of class id registered in list (or in none for 0), or 0 for an id above 102 or
// when the heap has no room.
uint32_t CreateObjectByType(uint32_t list, uint32_t id);

}  // namespace tarn::types
