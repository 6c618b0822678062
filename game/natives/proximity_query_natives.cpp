/*
 * Both queries run one loop that walks the candidate array, drops the self word, objects without a
 * readable position and those out of range, and leaves the final choice to a test passed in. The
 * cone test also computes a score, while the sphere test accepts everything and keeps the preset
 * one. Results go into three arrays that grow in step, so one index names the same object in each.
 * A running best decides between front and end, which means that the entries behind the front are
 * not sorted.
 */
#include "game/natives/proximity_query_natives.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/objects/game_object.h"
#include "game/script/script_array.h"

namespace tarn::natives {
namespace {

using math::Vec3f;

struct Measure {
  float dist = 0.0f, score = 0.0f;
};

// The common frame: every candidate that test accepts, with its distance and score, added to the
// result arrays by key (distance or score), the best so far at the front.
template <typename Test>
void RunQuery(uint32_t query, bool by_distance, Test test) {
  if (!GuestReadable(query, sizeof(QueryRecord))) return;
  const QueryRecord& q = core::GuestRef<QueryRecord>(query);
  QueryArrays a;
  if (!QueryArraysResolve(q, a)) return;
  const float range = q.range;
  // The start value is the acceptance limit. When ranking by distance, the first accepted
  // candidate is thus sure to beat it and goes to the front, even if the arrays still hold older
  // results.
  float best = by_distance ? range : float(q.cone_slope);
  const int32_t start_count = script::ArrayRecord(a.candidates).count;
  for (int32_t i = 0; i < QueryCandidateLimit(a, start_count); ++i) {
    const uint32_t w = script::ArrayGet(a.candidates, i);
    if (w == q.self) continue;
    Vec3f p;
    if (!ObjectPositionRead(w, p)) continue;
    const Vec3f d{p.x - float(q.origin[0]), p.y - float(q.origin[1]), p.z - float(q.origin[2])};
    Measure m{FusedLength(d.x, d.y, d.z), kSphereScore};
    // Written as a negation so that a NaN distance is dropped as well.
    if (!(m.dist < range)) continue;
    if (!test(q, w, d, m)) continue;
    QueryResultStore(a, best, by_distance ? m.dist : m.score, w, m.dist, m.score);
  }
}

}  // namespace

bool QueryArraysResolve(const QueryRecord& q, QueryArrays& out) {
  out = {NativeArrayOf(q.candidates), NativeArrayOf(q.out_objects), NativeArrayOf(q.out_distances),
         NativeArrayOf(q.out_scores)};
  return out.candidates != 0 && out.objects != 0 && out.distances != 0 && out.scores != 0;
}

// Example: axis (0, 0, 1), d (3, 0, 4), dist 5, radius 1 and slope 0.6 give along 4, off_axis 3
// and gap 2. The margin 2 - 2.4 is below 0, so the candidate is in, with score 2 / 4 = 0.5. The
// score is negative when the axis passes through the candidate's sphere.
bool QueryConeTest(const QueryRecord& q, const Vec3f& d, float dist, float radius, float& score) {
  const float yy = float(q.direction[1]) * d.y;
  const float along = std::fma(float(q.direction[0]), d.x, std::fma(float(q.direction[2]), d.z, yy));
  // Drops what lies behind the origin or beside it, and keeps the division by along away from 0.
  if (along < kQueryAheadLimit) return false;
  // This is the root of dist² - along² in factored form. Rounding can leave along slightly above
  // dist, and fabs then keeps the root from becoming NaN.
  const float off_axis = std::sqrt(std::fabs((dist - along) * (dist + along)));
  const float gap = off_axis - radius;
  const float margin = std::fma(-float(q.cone_slope), along, gap);
  if (!(margin < kZero)) return false;
  score = gap / along;
  return true;
}

void QueryResultStore(const QueryArrays& a, float& best, float key, uint32_t w, float dist, float score) {
  const uint32_t dist_bits = std::bit_cast<uint32_t>(dist), score_bits = std::bit_cast<uint32_t>(score);
  // A tie goes to the end, so the earlier of two equal candidates stays in front.
  if (key < best) {
    best = key;
    script::ArrayInsert(a.objects, 0, w, 0);
    script::ArrayInsert(a.distances, 0, dist_bits, 0);
    script::ArrayInsert(a.scores, 0, score_bits, 0);
  } else {
    script::ArrayPush(a.objects, script::ArrayRecord(a.objects).count, w);
    script::ArrayPush(a.distances, script::ArrayRecord(a.distances).count, dist_bits);
    script::ArrayPush(a.scores, script::ArrayRecord(a.scores).count, score_bits);
  }
}

// If 3 candidates grow to 4 during the walk the limit stays 3; if they shrink to 2 it drops to 2.
int32_t QueryCandidateLimit(const QueryArrays& a, int32_t start_count) {
  return std::min(start_count, int32_t(script::ArrayRecord(a.candidates).count));
}

void NativeQueryObjectsInCone(uint32_t query) {
  // The flags are read before RunQuery makes its own check, so the record has to be tested here
  // too.
  const bool by_distance =
      GuestReadable(query, sizeof(QueryRecord)) && (core::GuestRef<QueryRecord>(query).flags & QueryRecord::kRankByDistance);
  RunQuery(query, by_distance, [](const QueryRecord& q, uint32_t w, const Vec3f& d, Measure& m) {
    return QueryConeTest(q, d, m.dist, float(q.radius) * math::ObjectMaxScaleB(w), m.score);
  });
}
TARN_GUEST_FUNCTION(NativeQueryObjectsInCone);

void NativeQueryObjectsInSphere(uint32_t query) {
  RunQuery(query, true, [](const QueryRecord&, uint32_t, const Vec3f&, Measure&) { return true; });
}
TARN_GUEST_FUNCTION(NativeQueryObjectsInSphere);

}  // namespace tarn::natives
