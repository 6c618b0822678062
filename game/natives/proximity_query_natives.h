// The proximity queries: a script fills a QueryRecord and the native walks the script array of
// candidate objects it names, keeps those nearer than the range (and, for the cone query, inside
// the cone in front of the origin) and adds each to three parallel result arrays: the object, its
// distance and its score (float bits). A new best (nearest, or lowest score) goes to index 0 and
// pushes the former front element to the end; the others are appended. The result arrays are
// never cleared here. A handle of the four that does not name an array leaves the query without
// effect; a candidate word that is not a readable object with a readable transform is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

struct QueryRecord {
  static constexpr uint8_t kRankByDistance = 0x10;  // else by score
  static constexpr uint8_t kOwnPosition = 0xFF;     // in slot1: aim at the object itself

  orvix::be<float> origin[3];
  orvix::be<float> direction[3];  // the cone axis, a unit vector
  orvix::be<float> range;         // candidates at this distance or farther are out
  orvix::be<float> cone_slope;    // largest accepted (off-axis - radius) / along-axis
  orvix::be<float> radius;
  orvix::be<uint32_t> self;       // a candidate word equal to this is skipped
  orvix::be<uint32_t> candidates;  // ScriptHandle of the candidate words
  orvix::be<uint32_t> out_objects;
  orvix::be<uint32_t> out_distances;
  orvix::be<uint32_t> out_scores;
  uint8_t slot1, slot2, slot3;
  uint8_t flags;
};
static_assert(offsetof(QueryRecord, direction) == 12 && offsetof(QueryRecord, range) == 24);
static_assert(offsetof(QueryRecord, cone_slope) == 28 && offsetof(QueryRecord, radius) == 32);
static_assert(offsetof(QueryRecord, self) == 36 && offsetof(QueryRecord, candidates) == 40);
static_assert(offsetof(QueryRecord, out_objects) == 44 && offsetof(QueryRecord, out_scores) == 52);
static_assert(offsetof(QueryRecord, slot1) == 56 && offsetof(QueryRecord, flags) == 59);
static_assert(sizeof(QueryRecord) == 60);

// The cone test needs at least this distance along the axis.
inline constexpr float kQueryAheadLimit = 1.0e-4f;
// The score of every sphere-query result.
inline constexpr float kSphereScore = 0.0f;

// The four arrays of a query, resolved from its handles; false when one names no array.
struct QueryArrays {
  uint32_t candidates = 0, objects = 0, distances = 0, scores = 0;
};
bool QueryArraysResolve(const QueryRecord& q, QueryArrays& out);
// Whether the candidate at d (from the origin, dist away) lies inside the cone of q for a radius;
// its score when it does.
bool QueryConeTest(const QueryRecord& q, const math::Vec3f& d, float dist, float radius, float& score);
// Adds w with its distance and score to the result arrays: at the front when key beats best (which
// then becomes key), else at the end.
void QueryResultStore(const QueryArrays& a, float& best, float key, uint32_t w, float dist, float score);
// The number of candidates a query walks at round i: the count now, never past the one at the
// start, so that a candidate array that is also a result array ends.
int32_t QueryCandidateLimit(const QueryArrays& a, int32_t start_count);

// Score (off-axis - radius · largest scale) / along-axis; ranked by distance with flag 0x10, else
// by score starting from the cone slope.
void NativeQueryObjectsInCone(uint32_t query);
// Every candidate nearer than the range, ranked by distance, score kSphereScore.
void NativeQueryObjectsInSphere(uint32_t query);

}  // namespace tarn::natives
