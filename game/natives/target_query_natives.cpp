#include "game/natives/target_query_natives.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <mutex>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/natives/current_body.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_reports.h"
#include "game/physics/scene_queries.h"
#include "game/physics/scene_raycasts.h"
#include "game/physics/shape_record_settings.h"
#include "game/physics/variant_accessors.h"
#include "game/script/script_array.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using physics::RaycastResult;

constexpr uint32_t kAimPoints = 3;
// Where a hit record keeps the two codes the pass rule reads.
constexpr uint32_t kHitCodeA = 0, kHitCodeB = 1;

bool CodeIn(uint16_t code, std::initializer_list<uint16_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The aim points of one candidate, in guest memory for the rays; a point not present has no test.
struct AimPoints {
  uint32_t at[kAimPoints] = {};
  bool present[kAimPoints] = {};
};

// Fills the aim points of w; false when the candidate is skipped. A slot2 or slot3 past the slot
// count ORs kMissingAimPoint into the working flags.
bool AimPointsOf(const QueryRecord& q, uint32_t w, uint8_t& working, AimPoints& aim) {
  if (q.slot1 == QueryRecord::kOwnPosition) {
    Vec3f p;
    if (!ObjectPositionRead(w, p)) return false;
    math::Store(core::GuestRef<math::Vec3>(aim.at[0]), p);
    aim.present[0] = true;
    return true;
  }
  if (!GuestReadable(w, sizeof(objects::GameObject))) return false;
  const uint32_t rep = objects::GetLinkedObjectIfIdle(w);
  const uint8_t count = rep != 0 ? physics::GetVariantSlotCountB(rep) : 0;
  if (q.slot1 >= count) return false;
  // A slot without an actor gives no position: no aim point.
  aim.present[0] = physics::ShapeRecordGetPosition(physics::GetVariantSlotB(rep, q.slot1), aim.at[0]);
  if (!aim.present[0]) return false;
  const uint8_t more[2] = {q.slot2, q.slot3};
  for (uint32_t k = 0; k < 2; ++k) {
    if (more[k] < count) {
      aim.present[k + 1] = physics::ShapeRecordGetPosition(physics::GetVariantSlotB(rep, more[k]), aim.at[k + 1]);
    } else {
      working |= TargetQueryFlags::kMissingAimPoint;
    }
  }
  return true;
}

// Whether the segment from origin to aim (Vec3 addresses) reaches target: its first stopping hit,
// skipping unusable ones, is on the target. No hits, or none that stops the ray: not seen.
bool SightTest(uint32_t origin, uint32_t aim, uint32_t self_word, uint32_t mask, bool permissive, uint32_t target) {
  std::unique_lock<std::recursive_mutex> records;
  if (!physics::QueryRecordLockTake(records, "NativeTargetObjects")) return false;
  const uint32_t n = physics::PhysicsSegmentRaycast(PhysicsState(), origin, aim, 0, mask, self_word, 1);
  const physics::RayReportRecord& report = *physics::g_ray_report;
  const uint32_t kept = std::min<uint32_t>(n, report.hits.count);
  if (kept == 0 || !GuestReadable(report.hits.data, kept * uint32_t(sizeof(RaycastResult)))) return false;
  for (uint32_t i = 0; i < kept; ++i) {
    const RaycastResult& hit = core::GuestRef<RaycastResult>(report.hits.data + i * uint32_t(sizeof(RaycastResult)));
    if ((hit.flags & physics::RaycastResultFlags::kFilled) == 0) continue;
    const bool is_target = hit.object == target;
    if (RayHitPasses(hit.ids[kHitCodeA], hit.ids[kHitCodeB], permissive, is_target) == 0) return is_target;
  }
  return false;
}

// Tests towards aim points 1, 2 and 3 as the working flags ask, each only when present.
bool InSight(uint32_t query, const QueryRecord& q, uint8_t working, const AimPoints& aim, uint32_t w) {
  if ((working & TargetQueryFlags::kSightTest1) == 0) return true;
  const bool permissive = (q.flags & TargetQueryFlags::kPermissive) != 0;
  const uint32_t mask = permissive ? kTargetRayMaskPermissive : kTargetRayMask;
  const uint32_t origin = query + uint32_t(offsetof(QueryRecord, origin));
  const uint32_t self_word = query + uint32_t(offsetof(QueryRecord, self));
  const uint8_t bits[kAimPoints] = {TargetQueryFlags::kSightTest1, TargetQueryFlags::kSightTest2,
                                    TargetQueryFlags::kSightTest3};
  for (uint32_t k = 0; k < kAimPoints; ++k) {
    if ((working & bits[k]) == 0 || !aim.present[k]) continue;
    if (SightTest(origin, aim.at[k], self_word, mask, permissive, w)) return true;
  }
  return false;
}

// The common frame of both natives: geometry to aim point 1, then the sight tests, then the
// result arrays as the proximity queries fill them.
template <typename Test>
void RunTargetQuery(uint32_t query, bool by_distance, Test test) {
  if (!GuestReadable(query, sizeof(QueryRecord))) return;
  const QueryRecord& q = core::GuestRef<QueryRecord>(query);
  QueryArrays a;
  if (!QueryArraysResolve(q, a)) return;
  const float range = q.range;
  float best = by_distance ? range : float(q.cone_slope);
  uint8_t working = q.flags;
  bridge::GuestStackFrame frame;
  AimPoints aim;
  for (uint32_t k = 0; k < kAimPoints; ++k) aim.at[k] = frame.Local<math::Vec3>().address();
  const int32_t start_count = script::ArrayRecord(a.candidates).count;
  for (int32_t i = 0; i < QueryCandidateLimit(a, start_count); ++i) {
    const uint32_t w = script::ArrayGet(a.candidates, i);
    if (w == q.self) continue;
    std::fill(std::begin(aim.present), std::end(aim.present), false);
    if (!AimPointsOf(q, w, working, aim)) continue;
    const Vec3f p = math::Load(core::GuestRef<math::Vec3>(aim.at[0]));
    const Vec3f d{p.x - float(q.origin[0]), p.y - float(q.origin[1]), p.z - float(q.origin[2])};
    const float dist = FusedLength(d.x, d.y, d.z);
    float score = kSphereScore;
    if (!(dist < range) || !test(q, d, dist, score)) continue;
    if (!InSight(query, q, working, aim, w)) continue;
    QueryResultStore(a, best, by_distance ? dist : score, w, dist, score);
  }
}

}  // namespace

uint32_t RayHitPasses(uint16_t code_a, uint16_t code_b, bool permissive, bool is_target) {
  if (code_b == 156) return 1;
  if (code_b == 157) return 0;
  if (is_target && code_a == 96) return 0;
  if (permissive && CodeIn(code_a, {109, 110, 117})) return 1;
  return CodeIn(code_a, {96, 111, 116, 118, 119, 120, 125, 130, 140}) ? 1 : 0;
}

void NativeTargetObjectsInCone(uint32_t query) {
  const bool by_distance =
      GuestReadable(query, sizeof(QueryRecord)) && (core::GuestRef<QueryRecord>(query).flags & QueryRecord::kRankByDistance);
  RunTargetQuery(query, by_distance, [](const QueryRecord& q, const Vec3f& d, float dist, float& score) {
    return QueryConeTest(q, d, dist, float(q.radius), score);
  });
}
TARN_GUEST_FUNCTION(NativeTargetObjectsInCone);

void NativeTargetObjectsInSphere(uint32_t query) {
  RunTargetQuery(query, true, [](const QueryRecord&, const Vec3f&, float, float&) { return true; });
}
TARN_GUEST_FUNCTION(NativeTargetObjectsInSphere);

}  // namespace tarn::natives
