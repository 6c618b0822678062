// The resource side's release of a counted particle system definition.
#pragma once

#include <cstdint>

namespace tarn::render {

// Drops one count of the definition; the last one is recorded (the registry keeps the record
// until its resource code releases the texture or mesh set and the registry entry).
void ParticleSystemDefRelease(uint32_t definition);

}  // namespace tarn::render
