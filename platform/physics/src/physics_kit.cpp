#include "orvix/physics/physics_kit.h"

#include <array>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace orvix::physics {

namespace {

struct KitActor {
  KitActorDesc desc;
  bool collision_off = false;
};

struct Kit {
  std::mutex mutex;
  uint32_t next_handle = 1;
  std::unordered_map<uint32_t, KitActor> actors;
  std::array<std::optional<std::array<double, 3>>, kKitControllerCount> controllers;
  std::vector<KitQuery> queries;
};

Kit& TheKit() {
  static Kit kit;
  return kit;
}

// The actor of handle, or null; the caller holds the kit's mutex.
KitActor* Find(Kit& kit, uint32_t actor) {
  const auto it = kit.actors.find(actor);
  return it != kit.actors.end() ? &it->second : nullptr;
}

}  // namespace

uint32_t KitActorCreate(const KitActorDesc& desc) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const uint32_t handle = kit.next_handle++;
  kit.actors[handle] = KitActor{desc, false};
  return handle;
}

void KitActorRelease(uint32_t actor) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.actors.erase(actor);
}

bool KitActorIsDynamic(uint32_t actor) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitActor* a = Find(kit, actor);
  return a != nullptr && a->desc.dynamic;
}

bool KitActorReadBodyFlag(uint32_t actor, uint32_t flag) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitActor* a = Find(kit, actor);
  return a != nullptr && (flag & kKitKinematicFlag) != 0 && a->desc.kinematic;
}

float KitActorMass(uint32_t actor) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitActor* a = Find(kit, actor);
  return a != nullptr ? a->desc.mass : 0.0f;
}

KitVec3 KitActorLinearVelocity(uint32_t actor) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitActor* a = Find(kit, actor);
  return a != nullptr && a->desc.dynamic ? a->desc.linear_velocity : KitVec3{};
}

void KitActorSetLinearVelocity(uint32_t actor, KitVec3 v) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  if (KitActor* a = Find(kit, actor)) a->desc.linear_velocity = v;
}

void KitActorSetCollisionOff(uint32_t actor, bool off) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  if (KitActor* a = Find(kit, actor)) a->collision_off = off;
}

bool KitActorCollisionOff(uint32_t actor) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitActor* a = Find(kit, actor);
  return a != nullptr && a->collision_off;
}

bool KitControllerMove(uint32_t index, double x, double y, double z) {
  if (index >= kKitControllerCount) return false;
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.controllers[index] = std::array<double, 3>{x, y, z};
  return true;
}

bool KitControllerPosition(uint32_t index, double out[3]) {
  if (index >= kKitControllerCount) return false;
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  if (!kit.controllers[index]) return false;
  for (int i = 0; i < 3; ++i) out[i] = (*kit.controllers[index])[i];
  return true;
}

uint32_t KitSceneRaycastAll(KitVec3 a, KitVec3 b, uint32_t mask) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.queries.push_back({KitQueryKind::kRay, a, b, 0.0f, mask});
  return 0;
}

uint32_t KitSceneSphereOverlap(KitVec3 centre, float radius, uint32_t shape_kinds) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.queries.push_back({KitQueryKind::kSphere, centre, {}, radius, shape_kinds});
  return 0;
}

std::vector<KitQuery> KitSceneQueries() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  return kit.queries;
}

void KitReset() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.actors.clear();
  kit.controllers = {};
  kit.queries.clear();
}

}  // namespace orvix::physics
