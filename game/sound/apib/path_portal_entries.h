// The portal entries of the processing engine: a portal made from its description and listed in
// the engine's and its two geometries' portal arrays, and its removal and destruction.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Under the API group's critical section: a portal set up from the description (a
// PathPortalDesc) and registered; 0 (logged) without the section, an engine or storage, for a
// geometry that is not on the engine's list, or when the set-up refuses it (nothing of it is kept
// then).
uint32_t PathPortalCreate(uint32_t engine, uint32_t desc);
// Appends the portal to the engine's portal array and to the portal array of each of its two
// geometries; a missing geometry is logged instead.
void PathPortalRegister(uint32_t engine, uint32_t portal);
// Under the section: takes the portal out of the engine's array, then of its home and linked
// geometries' arrays (the later portals keep their order), each only when the one before had it; when all three had it the portal is
// destroyed and freed: 1. Otherwise 0, the portal kept.
uint32_t PathPortalDestroy(uint32_t engine, uint32_t portal);

}  // namespace tarn::sound
