/*
 * Moves the character controllers, then starts a kit step that may still be running on return.
 * Both passes work on the global system whatever argument they get, and do nothing when there is
 * none. The controller pass refreshes a record's position, drops the record if it is too low, and
 * otherwise turns its target into a displacement for the move.
 */
#include "game/physics/physics_step.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/controllers.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_system.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using core::GuestRef;

bridge::PlacedGuestGlobal<uint8_t> g_physics_fixed_step{"physics.fixed_step"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_physics_step_count{"physics.step_count"};

namespace {

constexpr uint32_t kKitFixedMethod = 0;
constexpr uint32_t kKitVariableMethod = 1;

bool Finite(const math::Vec3& v) {
  return std::isfinite(float(v.x)) && std::isfinite(float(v.y)) && std::isfinite(float(v.z));
}

bool MovesThisStep(const ControllerRecord& r) {
  if (r.game_object == 0 || (r.flags & ControllerFlags::kActive) == 0) return false;
  return (GuestRef<objects::GameObject>(r.game_object).flags8 & objects::ObjectFlagBits::kBoundsEligible) != 0;
}

// Walks the used list rather than an index range: a slot given back early (PoolFree6) leaves the
// slots in use scattered, and a range walk would return free slots and miss used ones.
void SmallPoolEmpty(uint32_t pool) {
  if (pool == 0) return;
  FixedPool& p = GuestRef<FixedPool>(pool);
  // Each pass frees the current head, so used_head has to be read anew. The slot count bounds the
  // loop: no more slots than that can be in use.
  for (uint32_t n = p.slot_count; n > 0 && p.used_head != kPoolNoSlot; --n) {
    PoolFree6(pool, FixedPoolElement(pool, kSmallPoolSlotBytes, p.used_head));
  }
}

}  // namespace

void ControllerMovePass(uint32_t /*system*/, float step) {
  const uint32_t system = *g_physics_system;
  if (system == 0) return;
  PhysicsSystem& s = GuestRef<PhysicsSystem>(system);
  if (s.record_table == 0) return;
  // The clamp keeps the walk within kControllerCount records even if record_count is larger.
  const uint32_t count = std::min<uint32_t>(s.record_count, kControllerCount);
  bridge::GuestStackFrame frame;
  auto displacement = frame.Local<math::Vec3>();
  auto factor = frame.Local<be<float>>();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t address = s.record_table + i * uint32_t(sizeof(ControllerRecord));
    ControllerRecord& r = GuestRef<ControllerRecord>(address);
    if (!MovesThisStep(r)) continue;
    // Writes the current position into the record first, since the floor test below reads it from
    // there.
    ControllerGetPosition(system, i, address + uint32_t(offsetof(ControllerRecord, reference_position)));
    // Written as "not at or above" so that a NaN height deactivates too.
    if (!(float(r.reference_position.z) >= kControllerFloorHeight)) {
      r.flags = r.flags & ~ControllerFlags::kActive;
      continue;
    }
    PhysicsRecordTarget(address, displacement.address(), factor.address(), step, s.step_length);
    // A displacement with a NaN or infinite part becomes zero as a whole. The move is still made,
    // so word48 gets a fresh result.
    if (!Finite(*displacement)) math::Store(*displacement, {0, 0, 0});
    r.word48 = PhysicsRecordMove(system, i, displacement.address(), *factor);
  }
}
TARN_GUEST_FUNCTION(ControllerMovePass);

void PhysicsSimulateStep(uint32_t /*system*/, float step) {
  const uint32_t system = *g_physics_system;
  if (system == 0) return;
  PhysicsSystem& s = GuestRef<PhysicsSystem>(system);
  const uint32_t scene = s.scene;
  const float largest = s.step_threshold;
  const uint32_t count = *g_physics_step_count != 0 ? uint32_t(*g_physics_step_count) : kPhysicsDefaultSubSteps;
  if (*g_physics_fixed_step != 0) {
    kit::KitSceneSetTiming(scene, kPhysicsFixedStepLength, kPhysicsFixedStepSubSteps, kKitFixedMethod);
  } else if (step < largest) {
    kit::KitSceneSetTiming(scene, step * kPhysicsTimeScale, count, kKitVariableMethod);
  } else {
    kit::KitSceneSetTiming(scene, largest * kPhysicsTimeScale, count, kKitFixedMethod);
  }
  // The scene gets the whole step; the timing set above only governs how it is cut up, so it has
  // to be set first.
  kit::KitSceneSimulate(scene, step);
  s.simulation_running = 1;
  kit::KitSceneFlushStream(scene);
  SmallPoolEmpty(s.small_pool);
}
TARN_GUEST_FUNCTION(PhysicsSimulateStep);

void PhysicsSceneFlush(uint32_t scene) { kit::KitSceneFlushStream(scene); }
TARN_GUEST_FUNCTION(PhysicsSceneFlush);

uint32_t PhysicsScenePoll(uint32_t scene, uint32_t status) {
  return kit::KitSceneCheckResults(scene, status, false) ? 1 : 0;
}
TARN_GUEST_FUNCTION(PhysicsScenePoll);

}  // namespace tarn::physics
