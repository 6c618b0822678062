/*
 * Answers actor, controller, static box and scene step calls from plain state in memory, with no
 * physics simulated. Actors are found by handle through Find, and rays and spheres are tested
 * against the flat list of boxes by the two geometric helpers. Queries and step calls are also
 * logged, and the logs are handed back by value. Functions that touch the kit take its mutex
 * themselves; the mutex is not recursive, so none of them may be called while it is already held.
 */
#include "orvix/physics/physics_kit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kit_state.h"

namespace orvix::physics {

namespace {

// Bit number group of the mask decides: group 3 passes mask 8 but not mask 4. The group must stay
// below 32, since a wider shift is undefined; KitSceneAddStaticBox bounds it on entry.
bool GroupInMask(uint32_t group, uint32_t mask) { return ((mask >> group) & 1u) != 0; }

// Where the segment from a to b enters the box, as a fraction of the segment, with the outward
// normal of the face it enters by; nothing when it misses, only grazes the box or starts inside it.
std::optional<std::pair<float, KitVec3>> SegmentEntersBox(const KitBox& box, KitVec3 a, KitVec3 b) {
  // Each axis cuts the segment to the fractions lying between two faces, and the box is entered at
  // the latest of the three entries. For a unit box at the origin, a segment from (-1, 0.5, 0.5)
  // to (3, 0.5, 0.5) has x fractions 0.25 to 0.5, so it enters at 0.25 with normal (-1, 0, 0).
  const float o[3] = {a.x, a.y, a.z};
  const float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  float enter = -INFINITY, leave = INFINITY;
  int enter_axis = -1;
  for (int k = 0; k < 3; ++k) {
    // A segment that does not move along this axis cannot be divided by d[k]; it is either between
    // the two faces for its whole length or misses the box.
    if (d[k] == 0.0f) {
      if (!(o[k] >= box.min[k] && o[k] <= box.max[k])) return std::nullopt;
      continue;
    }
    float t0 = (box.min[k] - o[k]) / d[k], t1 = (box.max[k] - o[k]) / d[k];
    // Travelling towards lower coordinates meets the max face first, so the pair is put in order
    // of travel.
    if (t0 > t1) std::swap(t0, t1);
    if (t0 > enter) {
      enter = t0;
      enter_axis = k;
    }
    leave = std::min(leave, t1);
  }
  // No axis was entered if the segment has no length. The strict comparison drops a touch at a
  // single edge or corner point, where enter equals leave, and a negative enter means the start is
  // already past the entry face.
  if (enter_axis < 0 || !(enter < leave) || enter < 0.0f || enter > 1.0f) return std::nullopt;
  float n[3] = {0, 0, 0};
  // The outward normal points against the direction of travel.
  n[enter_axis] = d[enter_axis] > 0.0f ? -1.0f : 1.0f;
  return std::pair{enter, KitVec3{n[0], n[1], n[2]}};
}

// Measures from the centre to the nearest point of the box, which is the centre itself when that
// lies inside. Squares are compared to avoid a root, and exact contact counts: 2 units from a face
// with radius 2 gives 4 <= 4.
bool SphereTouchesBox(const KitBox& box, KitVec3 centre, float radius) {
  const float c[3] = {centre.x, centre.y, centre.z};
  float squared = 0;
  for (int k = 0; k < 3; ++k) {
    const float nearest = std::clamp(c[k], box.min[k], box.max[k]);
    squared += (c[k] - nearest) * (c[k] - nearest);
  }
  return squared <= radius * radius;
}

}  // namespace

uint32_t KitActorCreate(const KitActorDesc& desc) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const uint32_t handle = kit.next_handle++;
  // The pose keeps its identity default until KitActorSetGlobalPose is called. Handles count up
  // from 1, which leaves 0 free to mean no actor.
  kit.actors[handle] = KitActor{desc, false};
  return handle;
}

void KitActorRelease(uint32_t actor) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  if (kit.actors.erase(actor) == 0) return;
  // Shapes refer to their actor by handle, so they go with it. Meshes stay, because shapes of
  // other actors may share them.
  std::erase_if(kit.shapes, [actor](const auto& entry) { return entry.second.actor == actor; });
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
  // Only the kinematic bit is answered; a flag without it reads as false whatever the actor.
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
  // An actor that is not dynamic reports zero, even if a velocity has been stored for it.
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

void KitActorSetGlobalPose(uint32_t actor, const KitPose& pose) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  KitActor* a = Find(kit, actor);
  if (a == nullptr) return;
  const auto& r = pose.rotation;
  // Both sides index as row, then column, and KitActorGlobalPose reads back in the same order;
  // transposing one side alone would invert the rotation.
  a->pose.setBasis(btMatrix3x3(r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]));
  a->pose.setOrigin(btVector3(pose.position.x, pose.position.y, pose.position.z));
}

bool KitActorGlobalPose(uint32_t actor, KitPose* out) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  const KitActor* a = Find(kit, actor);
  // On failure *out is left as it was.
  if (a == nullptr) return false;
  const btMatrix3x3& basis = a->pose.getBasis();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out->rotation[i][j] = basis[i][j];
  }
  const btVector3& origin = a->pose.getOrigin();
  out->position = {origin.x(), origin.y(), origin.z()};
  return true;
}

bool KitControllerMove(uint32_t index, double x, double y, double z) {
  if (index >= kKitControllerCount) return false;
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  // Stores an absolute position, not an offset; the first call is what makes KitControllerPosition
  // succeed for this index.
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

uint32_t KitSceneAddStaticBox(KitVec3 min, KitVec3 max, uint32_t group) {
  const KitBox box{{min.x, min.y, min.z}, {max.x, max.y, max.z}, group};
  for (int k = 0; k < 3; ++k) {
    // The comparison demands a positive size on each axis, so flat and inverted boxes are refused
    // with 0.
    if (!std::isfinite(box.min[k]) || !std::isfinite(box.max[k]) || !(box.min[k] < box.max[k])) return 0;
  }
  if (group >= kKitGroupCount) return 0;
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.boxes.push_back(box);
  // The handle is the position in the list plus one, so taking a single box out would renumber
  // those after it.
  return uint32_t(kit.boxes.size());
}

uint32_t KitSceneRaycastAll(KitVec3 a, KitVec3 b, uint32_t mask) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  // Logged before any test, so a ray that hits nothing is recorded too.
  kit.queries.push_back({KitQueryKind::kRay, a, b, 0.0f, mask});
  uint32_t found = 0;
  for (const KitBox& box : kit.boxes) {
    if (GroupInMask(box.group, mask) && SegmentEntersBox(box, a, b)) ++found;
  }
  return found;
}

bool KitSceneRaycastClosest(KitVec3 a, KitVec3 b, uint32_t mask, KitRayHit* hit) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.queries.push_back({KitQueryKind::kRay, a, b, 0.0f, mask});
  std::optional<std::pair<float, KitVec3>> nearest;
  uint32_t nearest_box = 0;
  for (size_t i = 0; i < kit.boxes.size(); ++i) {
    if (!GroupInMask(kit.boxes[i].group, mask)) continue;
    const auto entry = SegmentEntersBox(kit.boxes[i], a, b);
    // The strict comparison keeps the earlier added box when two are entered at the same fraction.
    if (entry && (!nearest || entry->first < nearest->first)) {
      nearest = entry;
      nearest_box = uint32_t(i + 1);
    }
  }
  if (!nearest) return false;
  const float t = nearest->first;
  const KitVec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  hit->point = {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
  hit->normal = nearest->second;
  // Turns the fraction into length: 0.25 of a segment 4 long is a distance of 1.
  hit->distance = t * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  hit->box = nearest_box;
  return true;
}

uint32_t KitSceneSphereOverlap(KitVec3 centre, float radius, uint32_t shape_kinds) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  // The kinds are kept in the log only; the count below takes in boxes of every group.
  kit.queries.push_back({KitQueryKind::kSphere, centre, {}, radius, shape_kinds});
  uint32_t found = 0;
  for (const KitBox& box : kit.boxes) {
    if (SphereTouchesBox(box, centre, radius)) ++found;
  }
  return found;
}

std::vector<KitQuery> KitSceneQueries() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  return kit.queries;
}

void KitSceneSimulate(uint32_t scene, float elapsed) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  // One flag serves all scenes. Two simulate calls followed by two fetches give true, then false,
  // because the first fetch clears it.
  kit.step_started = true;
  kit.calls.push_back({"SceneSimulate", scene, {double(elapsed)}});
}

bool KitSceneFetchResults(uint32_t scene, uint32_t status, bool block) {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  kit.calls.push_back({"SceneFetchResults", scene, {double(status), block ? 1.0 : 0.0}});
  const bool started = kit.step_started;
  kit.step_started = false;
  return started;
}

std::vector<KitCall> KitCalls() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  return kit.calls;
}

void KitCallsClear() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  // Drops the call log alone; the query log lasts until KitReset.
  kit.calls.clear();
}

void KitReset() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.mutex);
  // Shapes go along with the meshes and actors they name, under one lock, so no shape is ever seen
  // with a dangling handle. The handle counters are not rewound, so an actor, shape or mesh handle
  // from before the reset finds nothing instead of a newer object; box handles do start again at
  // 1.
  kit.shapes.clear();
  kit.meshes.clear();
  kit.actors.clear();
  kit.controllers = {};
  kit.boxes.clear();
  kit.queries.clear();
  kit.calls.clear();
  kit.step_started = false;
}

}  // namespace orvix::physics
