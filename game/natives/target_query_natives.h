// The targeting queries: the proximity queries (proximity_query_natives.h) where a candidate counts
// only when a segment from the origin reaches it through the physics world. The point aimed at is
// the candidate's position or, with slot indices, up to three shape slots of its physics
// representation; each segment's hits, nearest first, are judged by RayHitPasses.
#pragma once

#include <cstdint>

#include "game/natives/proximity_query_natives.h"

namespace tarn::natives {

struct TargetQueryFlags {
  static constexpr uint8_t kSightTest1 = 0x01;  // test towards aim point 1; without it every candidate is seen
  static constexpr uint8_t kSightTest2 = 0x02;  // then towards aim point 2
  static constexpr uint8_t kSightTest3 = 0x04;  // then towards aim point 3
  static constexpr uint8_t kPermissive = 0x08;  // filter mask 1, and codes 109, 110 and 117 let a ray pass
  // ORed into the query's working flags once slot2 or slot3 lies past a candidate's slot count;
  // the copy keeps them for the remaining candidates.
  static constexpr uint8_t kMissingAimPoint = 0xFD;
};

inline constexpr uint32_t kTargetRayMask = 513;
inline constexpr uint32_t kTargetRayMaskPermissive = 1;

// 1 when a ray goes on through a hit with these codes, 0 when it stops there: codeB 156 passes and
// 157 stops; a hit on the target with codeA 96 stops; with permissive, codeA 109, 110 and 117 pass;
// codeA 96, 111, 116, 118, 119, 120, 125, 130 and 140 pass; all else stops.
uint32_t RayHitPasses(uint16_t code_a, uint16_t code_b, bool permissive, bool is_target);

// The cone query of NativeQueryObjectsInCone with the plain radius, measured to aim point 1, for
// the candidates in sight.
void NativeTargetObjectsInCone(uint32_t query);
// The sphere query of NativeQueryObjectsInSphere, measured to aim point 1, for the candidates in
// sight.
void NativeTargetObjectsInSphere(uint32_t query);

}  // namespace tarn::natives
