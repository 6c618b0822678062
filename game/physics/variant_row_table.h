// The row table of a variant record (characters::VariantRowTable) as the physics command list
// frees and marks it.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Clears the table's fields, frees its rows block (when it has one) and then the table, each under
// the heap lock. owner: the variant record that held it.
void VariantRowTableFree(uint32_t table, uint32_t owner);
// Visits the table once and relocates its rows pointer.
void VariantRowTableGcMark(uint32_t table);

}  // namespace tarn::physics
