// The create entry of a region of the processing engine: a geometry from a caller's description,
// listed on the engine's geometries with its pair table filled.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Under the API group's critical section: a new geometry from the description, listed on the
// engine's geometries, with the routes between its corners searched into its pair table. 0
// (logged) without the section, when its block cannot be had or the description is refused;
// nothing of it is kept then.
uint32_t PathRegionCreate(uint32_t engine, uint32_t desc);

}  // namespace tarn::sound
