// A new physics representation made from another record of a representation's kind (a loaded
// description, or the representation of the object being copied). A hook until the physics
// interface builds representations: it answers 0 and records its call
// (game/core/least_form_calls.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

// A representation of source's kind for object (0 when no object is known yet); 0 for none.
uint32_t PhysicsRepCreate(uint32_t source, uint32_t object);

}  // namespace tarn::physics
