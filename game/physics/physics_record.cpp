/*
 * Does nothing: the release takes a record's address and ignores it.
 */
#include "game/physics/physics_record.h"


namespace tarn::physics {

void PhysicsRecordRelease(uint32_t) {}

}  // namespace tarn::physics
