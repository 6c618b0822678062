// The wall span list around a point: the pieces of an outline's edges that the centre sees within
// a radius, sorted by angle, the nearest wall winning in every direction. Edges count as walls when
// the centre lies on their left (or on their line): from inside a counter-clockwise outer contour,
// and the sides of a clockwise hole that face the centre. All planar but for the carried z.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/outline.h"

namespace tarn::math {

struct WallSpanEntry {
  Vec3 point;                  // relative to the centre
  orvix::be<float> angle;      // atan2(y, x), in [−π, π]
  orvix::be<float> distance;   // planar, from the centre
  uint8_t end;                 // the entry ends a span
  uint8_t start;               // the entry starts a span
  uint8_t padding[2];
};
static_assert(sizeof(WallSpanEntry) == 24);
static_assert(offsetof(WallSpanEntry, angle) == 12 && offsetof(WallSpanEntry, end) == 20 &&
              offsetof(WallSpanEntry, start) == 21);

inline constexpr uint32_t kWallSpanCapacity = 128;

// While spans are merged the entries come in (start, end) pairs of increasing, non-overlapping
// angle intervals; after WallSpanListFinish a point where one span ends and the next begins is one
// entry with both flags. A pair that does not fit is silently left out.
struct WallSpanList {
  Vec3 centre;
  orvix::be<float> radius;
  orvix::be<float> radius_sq;
  orvix::be<uint32_t> count;
  WallSpanEntry entries[kWallSpanCapacity];
};
static_assert(sizeof(WallSpanList) == 3096);
static_assert(offsetof(WallSpanList, radius_sq) == 16 && offsetof(WallSpanList, count) == 20 &&
              offsetof(WallSpanList, entries) == 24);

// The list's entry count, at most its capacity: the count of a list handed in is not trusted.
uint32_t WallSpanListCount(const WallSpanList* list);

// The list of every edge of every contour of the block, finished.
void WallSpanListBuild(WallSpanList* list, const OutlineInfo* info, const Vec3* centre, float radius);
// Merges the walls of edge a → b (absolute points) into the list.
void WallSpanListAddEdge(WallSpanList* list, const Vec3* a, const Vec3* b);
// 1 when part of a → b lies in the list's disc (merely touching the circle is not enough); out_a
// and out_b get that part relative to the centre. They get a − c and b − c in any case.
uint32_t WallSpanClipToCircle(const WallSpanList* list, Vec3* out_a, Vec3* out_b, const Vec3* a, const Vec3* b);
// Writes the count (2, or 4 for a piece that passes the −x axis behind the centre, split there) and
// the entries of the spans of the relative piece a → b into a record laid out as a WallSpanList.
void WallSpanFromSegment(WallSpanList* spans, const Vec3* a, const Vec3* b);
// Inserts e1, e2 at entry k when there is room for both, else does nothing.
void WallSpanListInsertPair(WallSpanList* list, uint32_t k, const WallSpanEntry* e1, const WallSpanEntry* e2);
// Drops empty pairs, sets the flags, joins an end and the next start where they are one point, and
// joins the spans that meet at ±π.
void WallSpanListFinish(WallSpanList* list);

}  // namespace tarn::math
