// Where a class-level field lives: classes derive from one another, and an offset below a base's
// extent (class_data_size, its own bases included) belongs to that base's class data.
#pragma once

#include <cstdint>

namespace tarn::script {

// Starting at the class, moves to its base while offset lies below the base's extent; returns
// the class data of the class reached plus offset; 0 when that class has no class data. A base
// chain longer than the class table is a loop: 0 (logged).
uint32_t ChainedFieldAddress(uint32_t descriptor, uint32_t offset);

}  // namespace tarn::script
