/*
 * Advances a driven body by one simulation step and reads two bytes of its element nodes. The
 * overlap flag is refreshed first, then the current state's routines run, and a request for the
 * simulated state is honoured last. Actors built here therefore get their first simulated step on
 * a later call.
 */
#include "game/physics/driven_body.h"

#include "game/core/guest_ref.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/shape_entry.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

DrivenBodyRecord& Record(uint32_t record) { return GuestRef<DrivenBodyRecord>(record); }

// The four routines that run every step while the body is simulated.
void SimulatedStep(uint32_t record, uint32_t object) {
  DrivenBodyWritePose(record, object);
  DrivenBodyDriveOwner(record, object);
  // Clamping precedes the impulse, so speed the impulse adds is not limited until a later step.
  DrivenBodyClampVelocity(record);
  DrivenBodyApplyImpulse(record);
}

}  // namespace

uint8_t DrivenNodeElementId(uint32_t node) { return GuestRef<ShapeEntry>(node).variant; }
uint8_t DrivenNodeBoneIndex(uint32_t node) { return GuestRef<ShapeEntry>(node).node; }

void DrivenBodyPostStep(uint32_t record, uint32_t object) {
  DrivenBodyRecord& r = Record(record);
  if ((r.flags & DrivenBodyFlags::kOverlapWanted) != 0) {
    const bool found = DrivenBodyOverlapMask(record, object) != 0;
    // The mask is 0 in states 3 and 4, which clears the flag there.
    r.flags = uint8_t(found ? r.flags | DrivenBodyFlags::kOverlapFound : r.flags & ~DrivenBodyFlags::kOverlapFound);
  }
  // The state byte is read afresh at each step: the routines before may have written a request.
  const uint8_t current = DrivenStateCurrent(r.state);
  if (current == DrivenBodyState::kSimulated) {
    SimulatedStep(record, object);
  } else if (current == DrivenBodyState::kSettling) {
    SimulatedStep(record, object);
    // Only the request changes: 0x22 becomes 0x23.
    if (DrivenBodySettleTest(record) != 0) r.state = DrivenStateByte(DrivenStateCurrent(r.state), DrivenBodyState::kSettled);
  }
  const uint8_t state = r.state;
  // 0x01 goes on to the build; 0x11 and 0x23 return.
  if (DrivenStateRequested(state) == DrivenStateCurrent(state) ||
      DrivenStateRequested(state) != DrivenBodyState::kSimulated) {
    return;
  }
  // Actors come first because the joints connect them.
  DrivenBodyBuildActors(record, object);
  DrivenBodyBuildJoints(record, object);
  const uint8_t requested = DrivenStateRequested(r.state);
  // 0x01 becomes 0x11, so the build does not repeat.
  r.state = DrivenStateByte(requested, requested);
}

}  // namespace tarn::physics
