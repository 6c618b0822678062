// The scene's segment and sphere queries. A segment query leaves the game shapes it passes through
// in the ray report (g_ray_report), nearest first; a sphere query leaves the objects that touch the
// sphere in the sphere report (g_sphere_report). Both reports are single globals that the callers
// read after the query: see QueryRecordLock (scene_raycasts.h) for queries from several threads.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Casts the segment from start to end (Vec3 addresses) and keeps in the ray report every hit of a
// game shape that passes the masks and whose object is not among the first ignore_count words at
// ignore_list: the number kept, sorted by distance. A shape passes when (mask_b AND its mask word
// 0) or (mask_a AND its mask word 1) is non-zero. Segments too long along an axis, not finite or
// too short are refused (0, the report empty) before the kit is asked, and so is every segment
// without a system.
uint32_t PhysicsSegmentRaycast(uint32_t system, uint32_t start, uint32_t end, uint32_t mask_a, uint32_t mask_b,
                               uint32_t ignore_list, uint8_t ignore_count);

// The ray report's hit routine, called by the kit once per hit during a segment query: keeps or
// drops the hit; always 1 (go on).
uint32_t RayReportOnHit(uint32_t report, uint32_t kit_hit);

// Sorts the RecordVector of 68-byte hit records at hits by distance, nearest first; equal
// distances keep their order.
void HitListSort(uint32_t hits);

// Asks the scene for the shapes touching the sphere around centre (a Vec3 address) whose groups
// mask passes {mask_a, mask_b, 0, 0}; the sphere report collects them (mode 0: one entry per game
// object). The report's result count; 0 before start-up. No physics lock is taken; system is not
// read: the scene is g_physics_system's.
uint32_t PhysicsSceneSphereQuery(uint32_t system, uint32_t centre, float radius, uint32_t mask_b, uint32_t mask_a,
                                 uint8_t mode);

}  // namespace tarn::physics
