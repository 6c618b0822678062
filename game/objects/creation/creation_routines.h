// The one table of the creation routines that the engine start-up registers for the registered
// record types built in this folder and no other start-up part registers: one row per type, run
// in the start-up's handler step (app::FurtherHandlersRegister). Types that another start-up part
// already registers (the sequences and sets, track sets, small-record lists, and the parameter
// records and entry arrays of the physics world's set-up) stay with that part: a second entry of
// the same type would never be found.
#pragma once

#include <cstdint>

namespace tarn::objects {

struct CreationRoutineRow {
  uint16_t type;
  uint32_t routine;  // guest address
};

// Registers every row in the load table of the registry in g_resource_registry, in the table's
// order; false when a registration was refused (logged by the registration).
bool CreationRoutinesRegister();

}  // namespace tarn::objects
