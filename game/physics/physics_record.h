// The world controller's record of the physics command side, before that side is built: its
// release at teardown holds nothing to let go, and the caller frees the record itself.
#pragma once

#include <cstdint>

namespace tarn::physics {

void PhysicsRecordRelease(uint32_t record);

}  // namespace tarn::physics
