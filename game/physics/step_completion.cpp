#include "game/physics/step_completion.h"

#include "bridge/guest_function.h"
#include "game/app/world_list_entries.h"
#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/core/vectors.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/body_build.h"
#include "game/physics/body_pose_sync.h"
#include "game/physics/controllers.h"
#include "game/physics/driven_body.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_system.h"
#include "game/physics/report_blocks.h"
#include "game/physics/scene_raycasts.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<WorldChangedRay> g_world_changed_ray{"physics.world_changed_ray"};

namespace {

constexpr uint16_t kNoReadBack = objects::ObjectStateBits::kListReset;
constexpr uint8_t kSkipPostStep = objects::ObjectFlagBits::kMarked;

void ReportListEmpty(uint32_t list) {
  if (list != 0) GuestRef<core::ByteArray>(list).count = 0;
}

void BodyStepReset(PhysicsBody& b) {
  ReportListEmpty(b.contacts);
  ReportListEmpty(b.word32);
  b.report_marker = kReportMarkerNone;
  if (const uint32_t events = b.trigger_events; events != 0) GuestRef<core::U32Vector>(events).count = 0;
}

template <typename Visit>
void ForEachPhysicsObject(uint32_t world, Visit&& visit) {
  if (world == 0) return;
  app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListPhysics), [&](uint32_t object) {
    if (const uint32_t body = objects::GetLinkedObjectIfIdle(object); body != 0) visit(body, object);
  });
}

}  // namespace

void PhysicsBodyPostStep(uint32_t body, uint32_t object) {
  if (body == 0 || object == 0) return;
  if ((GuestRef<objects::GameObject>(object).state & kNoReadBack) != 0) return;
  const PhysicsBody& b = GuestRef<PhysicsBody>(body);
  const bool built = b.actor_slots != 0 || b.shape_slots != 0 || b.joint_slots != 0;
  if (built && b.definition != 0 && (b.flags & PhysicsBodyFlags::kJointsPending) == 0) {
    PhysicsBodyReadBack(body + kBodyVariantSlotsOffset, object, b.definition);
  }
  if (const uint32_t part = b.part; part != 0) DrivenBodyPostStep(part, object);
}
TARN_GUEST_FUNCTION(PhysicsBodyPostStep);

void PhysicsStepComplete(uint32_t world, float step_length) {
  if (const uint32_t list = *g_physics_command_list; list != 0) {
    PhysicsCommandList& l = GuestRef<PhysicsCommandList>(list);
    l.recording = l.saved_recording;
  }
  const uint32_t system = *g_physics_system;
  PhysicsLocksEnterAll();
  ForEachPhysicsObject(world, [](uint32_t body, uint32_t) { BodyStepReset(GuestRef<PhysicsBody>(body)); });
  if (system != 0) {
    EnterLockArray(system);
    PhysicsRecordsApply(system, step_length);
  }
  PhysicsCommandReplay(0);
  ForEachPhysicsObject(world, [](uint32_t body, uint32_t object) {
    if ((GuestRef<objects::GameObject>(object).flags8 & kSkipPostStep) != 0) return;
    PhysicsBodyPostStep(body, object);
    if ((GuestRef<PhysicsBody>(body).flags & PhysicsBodyFlags::kRebuild) != 0) BodyEnsureBuilt(body, object);
  });
  if (system != 0 && GuestRef<PhysicsSystem>(system).world_changed != 0) {
    PhysicsRaycastClosestObject(system, g_world_changed_ray.address() + uint32_t(offsetof(WorldChangedRay, origin)),
                                g_world_changed_ray.address() + uint32_t(offsetof(WorldChangedRay, direction)), 0, 0,
                                0, 0);
    GuestRef<PhysicsSystem>(system).world_changed = 0;
  }
  PhysicsLocksLeaveAll();
  if (system != 0) GuestRef<PhysicsSystem>(system).step_length = step_length;
}
TARN_GUEST_FUNCTION(PhysicsStepComplete);

}  // namespace tarn::physics
