// A variant record's physics-side record, before that side is built: its release holds nothing to
// let go, and the caller frees the record itself. The world controller's physics-side record is
// its material list, released by MaterialListDestroy.
#pragma once

#include <cstdint>

namespace tarn::physics {

void PhysicsRecordRelease(uint32_t record);

}  // namespace tarn::physics
