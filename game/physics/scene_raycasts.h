// Rays into the kit scene: whether a ray hits anything, the nearest game shape along a ray or a
// segment, and the first of a segment's sorted hits; and the game's 68-byte record of one kit hit.
// Every cast runs under the calling thread's physics lock, so it never meets a step completion.
//
// The last-hit record, the first-result record and the ray and sphere reports (scene_queries.h)
// are single globals: each fill holds their lock (QueryRecordLock), and a caller that reads one
// while other threads query holds the lock across its query and its reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"
#include "orvix/physics/kit.h"
#include "orvix/physics/kit_records.h"

namespace tarn::physics {

using orvix::be;

inline constexpr float kRayMinLength = 1.0e-4f;       // shorter segments are not cast
inline constexpr float kRayCoordinateLimit = 1.0e6f;  // nor those reaching this far along an axis

inline constexpr uint32_t kRaycastResultIds = 8;
inline constexpr uint16_t kRaycastNoId = 0xFFFF;

struct RaycastResultFlags {
  static constexpr uint8_t kFilled = 0x1;
  static constexpr uint8_t kNoFace = 0x2;  // ids from the shape's tag, not the face
  static constexpr uint8_t kNormal = 0x4;
};

// One kit hit as the game reads it (68 bytes).
struct RaycastResult {
  be<float> impact[3];
  be<float> normal[3];
  be<uint32_t> object;  // the GameObject of the hit shape
  be<uint32_t> face_id;           // face path only
  be<uint32_t> internal_face_id;  // face path only
  be<float> distance;
  be<float> u, v;  // face path only
  uint8_t tag;     // the shape's tag (no face) or key (face)
  uint8_t flags;   // RaycastResultFlags
  uint8_t shape_entry;
  uint8_t byte51;  // not written
  be<uint16_t> ids[kRaycastResultIds];  // material ids of the hit point
};
static_assert(offsetof(RaycastResult, normal) == 12 && offsetof(RaycastResult, object) == 24);
static_assert(offsetof(RaycastResult, face_id) == 28 && offsetof(RaycastResult, distance) == 36);
static_assert(offsetof(RaycastResult, u) == 40 && offsetof(RaycastResult, tag) == 48);
static_assert(offsetof(RaycastResult, flags) == 49 && offsetof(RaycastResult, shape_entry) == 50);
static_assert(offsetof(RaycastResult, ids) == 52 && sizeof(RaycastResult) == 68);

// The owner's list of face material records that a mesh shape's key selects: u16 count +2, array
// of record addresses +8.
struct FaceMaterialList {
  be<uint16_t> word0;
  be<uint16_t> count;
  be<uint32_t> word4;
  be<uint32_t> records;
};
static_assert(offsetof(FaceMaterialList, count) == 2 && offsetof(FaceMaterialList, records) == 8);

// A mesh's face materials: each face names a set of 8 ids.
struct FaceMaterialRecord {
  be<uint32_t> word0;
  be<uint16_t> word4;
  be<uint16_t> face_count;
  be<uint32_t> words8[2];
  be<uint32_t> face_sets;  // face_count u16 set indices
  be<uint32_t> words20[2];
  be<uint32_t> set_table;  // FaceMaterialSetTable
};
static_assert(offsetof(FaceMaterialRecord, face_count) == 6 && offsetof(FaceMaterialRecord, face_sets) == 16);
static_assert(offsetof(FaceMaterialRecord, set_table) == 28 && sizeof(FaceMaterialRecord) == 32);

struct FaceMaterialSetTable {
  be<uint32_t> sets;  // count sets of kRaycastResultIds u16
  be<uint16_t> word4;
  be<uint16_t> count;
};
static_assert(offsetof(FaceMaterialSetTable, count) == 6 && sizeof(FaceMaterialSetTable) == 8);

extern bridge::PlacedGuestGlobal<orvix::physics::KitRaycastHitRecord> g_last_ray_hit;
extern bridge::PlacedGuestGlobal<RaycastResult> g_first_ray_result;

// The lock of the shared query records (recursive). Queries hold it while they fill a record; a
// waiter that does not get it within a bound (two seconds) gives up its query (logged).
std::recursive_mutex& QueryRecordLock();
// Takes QueryRecordLock within the bound; false (logged with call) when it could not.
bool QueryRecordLockTake(std::unique_lock<std::recursive_mutex>& lock, const char* call);

// The kit ray along vector from origin (Vec3 addresses): the unit direction and *length; a
// vector shorter than kRayMinLength is the direction itself.
orvix::physics::KitRay RaySetUp(uint32_t origin, uint32_t vector, float* length);

// The segment from a to b (Vec3 addresses) as its start, *d = b - a and *length = |d|; false when
// it is not cast: a component of d not below kRayCoordinateLimit (NaN included) or a length
// below kRayMinLength.
bool SegmentMeasure(uint32_t a, uint32_t b, orvix::physics::KitVec3* start, orvix::physics::KitVec3* d,
                    float* length);

// Whether any shape of mask word 2 lies on the ray from origin along vector (Vec3 addresses).
// state is not read.
uint32_t PhysicsRaycastAny(uint32_t state, uint32_t origin, uint32_t vector, uint32_t unused, uint32_t mask);

// The nearest shape along the ray from origin along vector whose kit shape has a
// PhysicsShapeRecord: its record, with the impact written to impact (a Vec3 address, 0 for none;
// zeroed first) and the kit's hit copied into g_last_ray_hit. 0 when none.
uint32_t PhysicsRaycastClosestObject(uint32_t state, uint32_t origin, uint32_t vector, uint32_t unused_a,
                                     uint32_t unused_b, uint32_t unused_c, uint32_t impact);

// The nearest shape with a PhysicsShapeRecord on the segment a to b (Vec3 addresses) among mask
// word 2: 1 with its impact and normal written, else 0 with neither written. Segments too short,
// too long or not finite are not cast. state is not read.
uint32_t PhysicsSegmentHit(uint32_t state, uint32_t a, uint32_t b, uint32_t unused, uint32_t mask, uint32_t impact,
                           uint32_t normal);

// PhysicsSegmentRaycast, then its nearest result copied into g_first_ray_result (flags and object
// cleared when there is none); the number of results.
uint32_t PhysicsRaycastAllFirst(uint32_t state, uint32_t a, uint32_t b, uint32_t mask_a, uint32_t mask_b,
                                uint32_t ignore_list, uint8_t ignore_count);

// Fills out from the kit hit at hit: the hit shape's PhysicsShapeRecord when the result is
// usable, 0 when the hit has no game shape or its object is kept out of queries.
uint32_t RaycastResultFromHit(uint32_t hit, uint32_t out);

}  // namespace tarn::physics
