// The physics side's share of a heap compaction: the roots routine that the world's collector hook
// runs once per collection, the physics system's mark, and the relocation of a vector of 12-byte
// records that each start with a heap reference. They take no lock: they run inside the
// collector's pass, which holds the heap for its whole run.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The physics globals: the system (and all it holds), the query reports' result storage, the
// command list with its storage and replay cursor, and the controller table.
void PhysicsGcRoots();
// Marks the system record once and relocates its scene word, auxiliary vector, the four pools
// (and the records on their used lists) and the controller record table with each record's object.
void PhysicsGcMark(uint32_t system);
// The vector's data pointer and the first word of each of its count elements.
void RecordVector12Relocate(uint32_t vector);

}  // namespace tarn::physics
