/*
 * Turns guest Vec3 addresses into kit rays, casts them into the scene of g_physics_system and
 * translates the answer into shape record addresses or RaycastResult fields. The single-shape
 * casts take their ray from RaySetUp or SegmentMeasure and call the kit between TimedLockEnter and
 * TimedLockLeave. PhysicsRaycastAllFirst goes through PhysicsSegmentRaycast instead and copies the
 * head of the ray report. The two globals are shared between threads, so they are written under
 * QueryRecordLock. RaycastResultFromHit picks the material ids by face or by tag, depending on
 * what the kit reported.
 */
#include "game/physics/scene_raycasts.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/physics/kit_vectors.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/scene_queries.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"

namespace tarn::physics {

namespace kit = orvix::physics;
using core::GuestRecordOrNull;
using core::GuestRef;

// PhysicsRaycastClosestObject writes this on a hit only; after a miss it still holds the previous
// hit.
bridge::PlacedGuestGlobal<kit::KitRaycastHitRecord> g_last_ray_hit{"physics.last_ray_hit"};
// With no result, PhysicsRaycastAllFirst clears just flags and object, so the other fields can be
// left over from an earlier query.
bridge::PlacedGuestGlobal<RaycastResult> g_first_ray_result{"physics.first_ray_result"};

namespace {

// A waiter gives up after this: a holder keeps the lock for one query of the scene.
constexpr auto kQueryRecordLockWait = std::chrono::seconds(2);
constexpr auto kQueryRecordLockPoll = std::chrono::microseconds(50);

// The closest-shape casts ask for these hit fields; the all-shapes cast for kRayReportHints.
constexpr uint32_t kClosestObjectHints = 0x7F;
constexpr uint32_t kSegmentHitHints = 0x47;
// The only mask word the closest-object cast passes.
constexpr uint32_t kClosestObjectMask = 1;

// The casts call this after entering the physics lock, so the system is looked up afresh for each
// one.
uint32_t Scene() {
  const PhysicsSystem* system = GuestRecordOrNull<PhysicsSystem>(*g_physics_system);
  return system != nullptr ? uint32_t(system->scene) : 0;
}

// The kit's hit as the game's 56-byte record.
void StoreKitHit(kit::KitRaycastHitRecord& r, const kit::KitRaycastHit& hit, uint32_t hints) {
  // Reset first, so that a field not assigned below cannot keep data from the previous hit.
  r = kit::KitRaycastHitRecord{};
  r.shape = hit.shape;
  for (int k = 0; k < 3; ++k) {
    // Indexing from x relies on KitVec3 holding x, y and z as adjacent floats.
    r.world_impact[k] = (&hit.world_impact.x)[k];
    r.world_normal[k] = (&hit.world_normal.x)[k];
  }
  r.face_id = hit.face_id;
  r.internal_face_id = hit.face_id;
  r.distance = hit.distance;
  r.u = hit.u;
  r.v = hit.v;
  r.material_index = hit.material_index;
  // Keeps the bits that were both asked for and reported: hints 0x7F with hit flags 0x85 store
  // 0x05.
  r.flags = hints & hit.flags;
}

// The nearest shape along ray under the calling thread's lock; 0 when none.
uint32_t ClosestShape(const kit::KitRay& ray, float length, uint32_t hints, uint32_t mask, uint8_t timed,
                      kit::KitRaycastHit* hit) {
  // The mask goes into word 2, while PhysicsSegmentRaycast matches on words 0 and 1, so a mask
  // value for one is not interchangeable with the other.
  const kit::KitGroupsMask groups_mask{0, 0, mask, 0};
  const uint32_t lock = PhysicsLockRecordAddress(PhysicsThreadSlot());
  // Enter and leave must get the same lock address and the same timed value, hence the one local
  // for both calls.
  TimedLockEnter(lock, timed);
  const uint32_t shape = kit::KitSceneRaycastClosestShape(Scene(), ray, kit::KitShapesType::kAll, hit, 0xFFFFFFFF,
                                                          length, hints, &groups_mask);
  TimedLockLeave(lock, timed);
  return shape;
}

// The kit shape's user data is the address of its PhysicsShapeRecord, so 0 covers both a miss and
// a shape without a record.
uint32_t ShapeRecordOf(uint32_t shape) { return shape != 0 ? kit::KitShapeGetUserData(shape) : 0; }

void FillIds(RaycastResult& r, uint16_t id) {
  for (auto& i : r.ids) i = id;
}

void CopyIds(RaycastResult& r, uint32_t ids) {
  for (uint32_t i = 0; i < kRaycastResultIds; ++i) r.ids[i] = GuestRef<be<uint16_t>>(ids + 2 * i);
}

// Ids of a hit without a face: the object's shape-list entry of the shape's tag.
void IdsFromTag(RaycastResult& r, uint32_t object, uint8_t tag) {
  // A missing list and a missing entry end alike: all eight ids become kRaycastNoId, never a
  // partly filled set.
  const uint32_t list = ObjectShapeList(object);
  const uint32_t entry = list != 0 ? ShapeListEntry(list, tag) : 0;
  if (entry == 0) {
    FillIds(r, kRaycastNoId);
    return;
  }
  CopyIds(r, entry + uint32_t(offsetof(ShapeEntry, ids)));
}

// The face material record of a mesh shape's key, found through the object's owner link; 0 when
// the object has none.
uint32_t FaceMaterialRecordOf(const objects::GameObject& object, uint8_t key) {
  const objects::RefSlot* link = GuestRecordOrNull<objects::RefSlot>(object.owner);
  if (link == nullptr) return 0;
  const FaceMaterialList* list = GuestRecordOrNull<FaceMaterialList>(link->held);
  if (list == nullptr) return 0;
  // With a single record the owner's selected one wins and the key is not checked: key 3 with
  // count 1 still gets link->selected, where an object without the type bit would get 0.
  if ((object.type & objects::ObjectTypeBits::kOwnerLink) != 0 && list->count == 1) return link->selected;
  if (key >= list->count || list->records == 0) return 0;
  return GuestRef<be<uint32_t>>(list->records + 4 * uint32_t(key));
}

// Ids of a face hit: the set its face names in the face material record, the last set for a set
// index past the table; none for a face past the record's faces or a record without sets.
void IdsFromFace(RaycastResult& r, uint32_t record_address, uint32_t face_id) {
  const FaceMaterialRecord* record = GuestRecordOrNull<FaceMaterialRecord>(record_address);
  // The low 16 bits alone index the faces, so 0x10005 reads as face 5. 0xFFFF is refused for any
  // record, since face_count is itself a u16.
  const uint32_t f = face_id & 0xFFFF;
  if (record == nullptr || f >= record->face_count || record->face_sets == 0) {
    FillIds(r, kRaycastNoId);
    return;
  }
  const FaceMaterialSetTable* table = GuestRecordOrNull<FaceMaterialSetTable>(record->set_table);
  // The count test has to precede the clamp below: with count 0, count - 1u would wrap to
  // 0xFFFFFFFF and clamp nothing.
  if (table == nullptr || table->count == 0 || table->sets == 0) {
    FillIds(r, kRaycastNoId);
    return;
  }
  // For example, set index 9 in a table of 4 is clamped to 3, and its ids start 3 * 8 * 2 = 48
  // bytes into sets.
  const uint32_t m = std::min<uint32_t>(GuestRef<be<uint16_t>>(record->face_sets + 2 * f), table->count - 1u);
  CopyIds(r, table->sets + m * kRaycastResultIds * 2);
}

}  // namespace

// Recursive, so a caller already holding it to read a report can still call
// PhysicsRaycastAllFirst, which takes it again.
std::recursive_mutex& QueryRecordLock() {
  static std::recursive_mutex lock;
  return lock;
}

// On success the caller's unique_lock owns the mutex and frees it at the end of its scope; on
// failure it owns nothing. Anything the passed lock held before is released by the assignment.
bool QueryRecordLockTake(std::unique_lock<std::recursive_mutex>& lock, const char* call) {
  lock = std::unique_lock(QueryRecordLock(), std::defer_lock);
  // Polled: the library's timed lock goes through a call the thread checker does not see, which
  // then reports every unlock as foreign.
  const auto deadline = std::chrono::steady_clock::now() + kQueryRecordLockWait;
  // The first attempt comes before any deadline test or sleep, so a free lock costs no wait.
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ORVIX_LOG_REPEATED_ERROR(PhysicsLog(), "{}: the shared ray records stayed locked; the query is given up", call);
      return false;
    }
    std::this_thread::sleep_for(kQueryRecordLockPoll);
  }
  return true;
}

kit::KitRay RaySetUp(uint32_t origin, uint32_t vector, float* length) {
  const kit::KitVec3 v = KitVecAt(vector);
  *length = std::sqrt(v.y * v.y + v.x * v.x + v.z * v.z);
  // Avoids dividing by a length near zero. Nothing is refused here, unlike in SegmentMeasure: the
  // cast still runs. Otherwise {0, 3, 4} gives length 5 and direction {0, 0.6, 0.8}.
  if (std::fabs(*length) < kRayMinLength) return {KitVecAt(origin), v};
  const float k = 1.0f / *length;
  return {KitVecAt(origin), {v.x * k, v.y * k, v.z * k}};
}

// After false the outputs must not be used: *start and *d are already written, but *length is not
// when an axis was refused.
bool SegmentMeasure(uint32_t a, uint32_t b, kit::KitVec3* start, kit::KitVec3* d, float* length) {
  *start = KitVecAt(a);
  const kit::KitVec3 end = KitVecAt(b);
  *d = {end.x - start->x, end.y - start->y, end.z - start->z};
  for (const float c : {d->x, d->y, d->z}) {
    // The negated less-than is deliberate: comparisons with NaN are false, so testing for >= the
    // limit would let NaN through.
    if (!(std::fabs(c) < kRayCoordinateLimit)) return false;
  }
  *length = std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z);
  return !(*length < kRayMinLength);
}

// Any kit shape counts here, even one without a PhysicsShapeRecord. No shared record is written,
// so QueryRecordLock is not needed.
uint32_t PhysicsRaycastAny(uint32_t /*state*/, uint32_t origin, uint32_t vector, uint32_t /*unused*/, uint32_t mask) {
  float length;
  const kit::KitRay ray = RaySetUp(origin, vector, &length);
  const kit::KitGroupsMask groups_mask{0, 0, mask, 0};
  const uint32_t lock = PhysicsLockRecordAddress(PhysicsThreadSlot());
  TimedLockEnter(lock, 1);
  const bool any =
      kit::KitSceneRaycastAnyShape(Scene(), ray, kit::KitShapesType::kAll, 0xFFFFFFFF, length, &groups_mask);
  TimedLockLeave(lock, 1);
  return any ? 1 : 0;
}
TARN_GUEST_FUNCTION(PhysicsRaycastAny);

uint32_t PhysicsRaycastClosestObject(uint32_t /*state*/, uint32_t origin, uint32_t vector, uint32_t /*unused_a*/,
                                     uint32_t /*unused_b*/, uint32_t /*unused_c*/, uint32_t impact) {
  // This happens before RaySetUp reads its inputs, so impact must not overlap origin or vector.
  if (impact != 0) KitVecStore(impact, kit::KitVec3{0, 0, 0});
  float length;
  const kit::KitRay ray = RaySetUp(origin, vector, &length);
  kit::KitRaycastHit hit;
  // The record is looked up after the cast: a nearest shape without one gives 0, even if a game
  // shape lies behind it.
  const uint32_t record = ShapeRecordOf(ClosestShape(ray, length, kClosestObjectHints, kClosestObjectMask, 1, &hit));
  if (record == 0) return 0;
  if (impact != 0) KitVecStore(impact, hit.world_impact);
  std::unique_lock<std::recursive_mutex> lock;
  // The physics lock has already been left here, so the two locks are not nested. If this one
  // times out, the record and impact are still returned and g_last_ray_hit keeps its old content.
  if (QueryRecordLockTake(lock, "PhysicsRaycastClosestObject")) StoreKitHit(*g_last_ray_hit, hit, kClosestObjectHints);
  return record;
}
TARN_GUEST_FUNCTION(PhysicsRaycastClosestObject);

uint32_t PhysicsSegmentHit(uint32_t /*state*/, uint32_t a, uint32_t b, uint32_t /*unused*/, uint32_t mask,
                           uint32_t impact, uint32_t normal) {
  kit::KitVec3 start, d;
  float length;
  if (!SegmentMeasure(a, b, &start, &d, &length)) return 0;
  // SegmentMeasure has ruled out tiny lengths, so the division is bounded. From {0, 0, 0} to {0,
  // 0, 10}, k is 0.1 and the direction {0, 0, 1}.
  const float k = 1.0f / length;
  const kit::KitRay ray{start, {d.x * k, d.y * k, d.z * k}};
  kit::KitRaycastHit hit;
  if (ShapeRecordOf(ClosestShape(ray, length, kSegmentHitHints, mask, 0, &hit)) == 0) return 0;
  // Neither output address is tested for 0, so the caller must pass both.
  KitVecStore(impact, hit.world_impact);
  KitVecStore(normal, hit.world_normal);
  return 1;
}
TARN_GUEST_FUNCTION(PhysicsSegmentHit);

uint32_t PhysicsRaycastAllFirst(uint32_t state, uint32_t a, uint32_t b, uint32_t mask_a, uint32_t mask_b,
                                uint32_t ignore_list, uint8_t ignore_count) {
  std::unique_lock<std::recursive_mutex> lock;
  // Held across the query and the copy; otherwise another thread's query could replace the
  // report's head in between. A timeout returns 0 like an empty result, but leaves
  // g_first_ray_result untouched.
  if (!QueryRecordLockTake(lock, "PhysicsRaycastAllFirst")) return 0;
  const uint32_t n = PhysicsSegmentRaycast(state, a, b, mask_a, mask_b, ignore_list, ignore_count);
  RaycastResult& first = *g_first_ray_result;
  first.flags = 0;
  first.object = 0;
  // The report is sorted nearest first, so the record at the start of its data is the nearest hit.
  if (n > 0) first = GuestRef<RaycastResult>(g_ray_report->hits.data);
  return n;
}
TARN_GUEST_FUNCTION(PhysicsRaycastAllFirst);

uint32_t RaycastResultFromHit(uint32_t hit_address, uint32_t out) {
  const kit::KitRaycastHitRecord& hit = GuestRef<kit::KitRaycastHitRecord>(hit_address);
  RaycastResult& r = GuestRef<RaycastResult>(out);
  r.flags = 0;
  const uint32_t record_address = ShapeRecordOf(hit.shape);
  const PhysicsShapeRecord* record = GuestRecordOrNull<PhysicsShapeRecord>(record_address);
  if (record == nullptr) return 0;
  r.flags = RaycastResultFlags::kFilled;
  r.distance = hit.distance;
  for (int k = 0; k < 3; ++k) {
    r.impact[k] = hit.world_impact[k];
    r.normal[k] = hit.world_normal[k];
  }
  r.object = record->object;
  const objects::GameObject* object = GuestRecordOrNull<objects::GameObject>(record->object);
  if (object == nullptr) {
    // A shape without an object answers nothing the game can act on.
    r.flags = 0;
    return 0;
  }
  // The result is already partly filled and kFilled stays set, so callers must go by the return
  // value and not by the flags.
  if (object->flags8 & objects::ObjectFlagBits::kMarked) return 0;
  // Without a face the fields face_id, internal_face_id, u and v are left as out had them; kNoFace
  // tells readers not to use them. The tag also changes meaning: list entry here, mesh index
  // below.
  if ((hit.flags & kit::KitRaycastBit::kFaceIndex) == 0) {
    r.flags = r.flags | RaycastResultFlags::kNoFace;
    r.tag = record->list_entry;
    IdsFromTag(r, record->object, record->list_entry);
  } else {
    r.face_id = hit.face_id;
    r.internal_face_id = hit.internal_face_id;
    r.u = hit.u;
    r.v = hit.v;
    r.tag = record->mesh_index;
    IdsFromFace(r, FaceMaterialRecordOf(*object, record->mesh_index), hit.face_id);
  }
  // The normal was copied above in any case; this bit says whether the kit actually reported one.
  if (hit.flags & kit::KitRaycastBit::kNormal) r.flags = r.flags | RaycastResultFlags::kNormal;
  r.shape_entry = record->slot_index;
  return record_address;
}
TARN_GUEST_FUNCTION(RaycastResultFromHit);

}  // namespace tarn::physics
