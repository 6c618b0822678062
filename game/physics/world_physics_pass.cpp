#include "game/physics/world_physics_pass.h"

#include <mutex>
#include <thread>

#include "bridge/guest_function.h"
#include "game/app/world_list_entries.h"
#include "game/core/guest_ref.h"
#include "game/objects/object_services.h"
#include "game/physics/body_build.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_system.h"
#include "game/physics/scene_raycasts.h"

namespace tarn::physics {

using core::GuestRef;

bridge::PlacedGuestGlobal<SettlingRay> g_settling_ray{"physics.settling_ray"};

namespace {

constexpr uint32_t kPassEnter = 0;
constexpr uint32_t kPassLeave = 1;

// The thread that holds the six locks between the passes, and which locks (a new lock table is a
// new set, free); none while they are free. The locks are recursive, so only their owner may
// leave them, and only once.
struct PassLockOwner {
  std::mutex mutex;
  std::thread::id thread;
  uint32_t locks = 0;
};
PassLockOwner g_pass_lock_owner;

bool HeldBy(std::thread::id self) {
  std::lock_guard lock(g_pass_lock_owner.mutex);
  return g_pass_lock_owner.thread == self && g_pass_lock_owner.locks == PhysicsLockRecordAddress(0);
}

void SetOwner(std::thread::id thread) {
  std::lock_guard lock(g_pass_lock_owner.mutex);
  g_pass_lock_owner.thread = thread;
  g_pass_lock_owner.locks = PhysicsLockRecordAddress(0);
}

// The next live word of the list from index on: its index, or count.
uint32_t NextLive(uint32_t data, uint32_t index, uint32_t count) {
  for (; index < count; ++index) {
    const uint32_t word = GuestRef<be<uint32_t>>(data + index * app::kWordEntry);
    if (word != 0 && (word & app::kWorldListTag) == 0) return index;
  }
  return count;
}

void ListStep(uint32_t list, uint32_t pass) {
  const uint32_t count = app::WorldListReadableCount(list);
  if (count == 0) return;
  const uint32_t data = GuestRef<app::WorldListRecord>(list).data;
  const auto word = [data](uint32_t i) { return uint32_t(GuestRef<be<uint32_t>>(data + i * app::kWordEntry)); };
  uint32_t i = NextLive(data, 0, count);
  uint32_t object = i < count ? word(i) : 0;
  while (i < count) {
    // One entry of lookahead: an object whose slot is freed while the one before it is stepped
    // is still stepped.
    const uint32_t next = NextLive(data, i + 1, count);
    const uint32_t next_object = next < count ? word(next) : 0;
    PhysicsRepListStep(objects::GetLinkedObjectIfIdle(object), object, pass);
    i = next;
    object = next_object;
  }
}

}  // namespace

void WorldPhysicsListPass(uint32_t world, uint32_t pass) {
  const std::thread::id self = std::this_thread::get_id();
  if (pass == kPassEnter && !HeldBy(self)) {
    PhysicsLocksEnterAll();
    SetOwner(self);
  }
  if (world != 0 && pass < app::kWorldKindListCount - app::kKindListPhysicsFirst) {
    ListStep(app::WorldKindListAddress(world, app::kKindListPhysicsFirst + pass), pass);
  }
  if (pass != kPassLeave) return;
  // Checked before the ray: on another thread the ray would wait on a lock the owner holds.
  if (!HeldBy(self)) {
    ORVIX_LOG_REPEATED_ERROR(PhysicsLog(), "WorldPhysicsListPass: pass 1 on a thread that did not take the locks: kept");
    return;
  }
  const uint32_t system = *g_physics_system;
  if (system != 0 && GuestRef<PhysicsSystem>(system).world_changed != 0) {
    PhysicsRaycastAny(system, g_settling_ray.address() + uint32_t(offsetof(SettlingRay, start)),
                      g_settling_ray.address() + uint32_t(offsetof(SettlingRay, vector)), 0, 0);
    GuestRef<PhysicsSystem>(system).world_changed = 0;
  }
  SetOwner(std::thread::id{});
  PhysicsLocksLeaveAll();
}
TARN_GUEST_FUNCTION(WorldPhysicsListPass);

}  // namespace tarn::physics
