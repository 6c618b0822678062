#include "tests/game/sound/fuzz/slab_map_input.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <limits>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/slab_map.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::test {
namespace {

using core::GuestRef;
using sound::OutlineEdge;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  float Coordinate() {
    const uint8_t code = Byte();
    if (code < 240) return float(code % 24) * 0.5f - 2.0f;
    if (code == 240) return std::numeric_limits<float>::quiet_NaN();
    if (code == 241) return std::numeric_limits<float>::infinity();
    if (code == 242) return -std::numeric_limits<float>::infinity();
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | Byte();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const OutlineEdge& EdgeAt(uint32_t edges, uint32_t i) {
  return GuestRef<OutlineEdge>(edges + i * uint32_t(sizeof(OutlineEdge)));
}

bool SameEnd(float ax, float ay, float bx, float by) { return ax == bx && ay == by; }

bool Shares(const OutlineEdge& e, const OutlineEdge& q) {
  return SameEnd(e.x1, e.y1, q.x1, q.y1) || SameEnd(e.x1, e.y1, q.x2, q.y2) || SameEnd(e.x2, e.y2, q.x1, q.y1) ||
         SameEnd(e.x2, e.y2, q.x2, q.y2);
}

// A vertical query at x from y1 up to y2, by the rules of the lines: verticals on x overlap it
// openly without a shared end; an edge passing x meets it in the closed range, an edge ending on
// x in the open range.
bool VerticalQueryMeets(const OutlineEdge& e, const OutlineEdge& q) {
  const float x = q.x1, y1 = q.y1, y2 = q.y2;
  if (e.x1 == e.x2) {
    if (!(e.x1 == x)) return false;
    const float lo = e.y2 < e.y1 ? float(e.y2) : float(e.y1);
    const float hi = e.y2 < e.y1 ? float(e.y1) : float(e.y2);
    return lo < y2 && hi > y1 && !Shares(e, q);
  }
  if (x == e.x1) return y1 < e.y1 && e.y1 < y2;
  if (x == e.x2) return y1 < e.y2 && e.y2 < y2;
  if (e.x1 < x && x < e.x2) {
    const float y = std::fma(float(e.slope), x, float(e.intercept));
    return y1 <= y && y <= y2;
  }
  return false;
}

uint32_t NewQuery(float x1, float y1, float x2, float y2) {
  const uint32_t q = orvix::console::GuestMalloc(sizeof(OutlineEdge));
  const float slope = (y2 - y1) / (x2 - x1);
  GuestRef<OutlineEdge>(q) = OutlineEdge{sound::g_outline_edge_table.address(), x1, y1, x2, y2, slope,
                                         -std::fma(x1, slope, -y1), 0, 0, 0};
  return q;
}

bool AllFinite(const std::vector<SlabEdgeInput>& edges) {
  for (const SlabEdgeInput& e : edges) {
    if (!std::isfinite(e.x1) || !std::isfinite(e.y1) || !std::isfinite(e.x2) || !std::isfinite(e.y2)) return false;
  }
  return true;
}

// What a ray tests of an edge on the lines it visits: a vertical by y alone; another edge when the
// point's row passes strictly between its ends and crosses it on the ray's side.
bool RayHits(const OutlineEdge& e, float px, float py, bool left) {
  if (e.x1 == e.x2) {
    const float lo = e.y2 < e.y1 ? float(e.y2) : float(e.y1);
    const float hi = e.y2 < e.y1 ? float(e.y1) : float(e.y2);
    return lo < py && py < hi;
  }
  if (!((e.y1 < py && py < e.y2) || (e.y2 < py && py < e.y1))) return false;
  const float slope = e.slope;
  const float s = -(slope * std::fma(slope, px, -(py - float(e.intercept))));
  return left ? s < 0.0f : s > 0.0f;
}

// For a point strictly inside the map's lines the rays visit exactly the edges on their side:
// those starting (left) or ending (right) beyond the point's x.
bool RayQualifies(const OutlineEdge& e, float px, float py, bool left) {
  const bool side = e.x1 == e.x2 ? (left ? e.x1 < px : e.x1 > px) : (left ? e.x1 < px : e.x2 > px);
  return side && RayHits(e, px, py, left);
}

// A non-vertical wall's y at a cut, as the lines hold it: its own end's y at its ends.
float WallYAtCut(const OutlineEdge& w, float x) {
  if (x == w.x1) return w.y1;
  if (x == w.x2) return w.y2;
  return std::fma(float(w.slope), x, float(w.intercept));
}
float LineY(const OutlineEdge& e, float x) { return std::fma(float(e.slope), x, float(e.intercept)); }

// The wall against the query in the slab [l, r] that the wall spans: across it whole when the
// query spans it, else within the query's own extent in the slab of its end (or ends).
bool MeetsInSlab(const OutlineEdge& w, const OutlineEdge& q, float l, float r) {
  const float x1 = q.x1, x2 = q.x2;
  if (x1 <= l && r <= x2) return (WallYAtCut(w, l) - LineY(q, l)) * (WallYAtCut(w, r) - LineY(q, r)) <= 0.0f;
  if (l < x1 && x1 < r && r <= x2) {
    const float d_ref = WallYAtCut(w, r) - LineY(q, r);
    return d_ref * (LineY(w, l) - LineY(q, l)) <= 0.0f && d_ref * (LineY(w, x1) - LineY(q, x1)) <= 0.0f;
  }
  if (l < x2 && x2 < r && x1 < r) {
    const float d_ref = WallYAtCut(w, l) - LineY(q, l);
    const float d_m = x1 < l ? d_ref : LineY(w, x1) - LineY(q, x1);
    return d_ref * (LineY(w, r) - LineY(q, r)) <= 0.0f && d_m * (LineY(w, x2) - LineY(q, x2)) <= 0.0f;
  }
  return false;
}

}  // namespace

bool SlabBruteForceBlocked(uint32_t edges, uint32_t edge_count, uint32_t query) {
  const OutlineEdge& q = GuestRef<OutlineEdge>(query);
  std::vector<float> cuts;
  for (uint32_t i = 0; i < edge_count; ++i) {
    cuts.push_back(EdgeAt(edges, i).x1);
    cuts.push_back(EdgeAt(edges, i).x2);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  if (q.x1 == q.x2) {
    for (uint32_t i = 0; i < edge_count; ++i) {
      if (VerticalQueryMeets(EdgeAt(edges, i), q)) return true;
    }
    return false;
  }
  for (uint32_t i = 0; i < edge_count; ++i) {
    const OutlineEdge& w = EdgeAt(edges, i);
    if (Shares(w, q)) continue;
    if (w.x1 == w.x2) {
      const float y = LineY(q, w.x1);
      const float lo = std::min(float(w.y1), float(w.y2)), hi = std::max(float(w.y1), float(w.y2));
      if (q.x1 <= w.x1 && w.x1 <= q.x2 && lo <= y && y <= hi) return true;
      continue;
    }
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      if (w.x1 <= cuts[k] && cuts[k + 1] <= w.x2 && MeetsInSlab(w, q, cuts[k], cuts[k + 1])) return true;
    }
  }
  return false;
}

std::string SlabMapInputRun(const uint8_t* data, size_t size) {
  GuestProgram program("slab_map_fuzz");
  sound::PathClassTablesStaticInit();
  *sound::g_sound_heap_bytes = 0;
  Reader in(data, size);
  const size_t n = in.Byte() % (kSlabMapInputMaxEdges + 1);
  std::vector<SlabEdgeInput> input;
  for (size_t i = 0; i < n && in.more(); ++i) {
    const uint8_t shape = in.Byte();
    SlabEdgeInput e{in.Coordinate(), in.Coordinate(), 0, 0};
    e.x2 = shape % 4 == 1 ? e.x1 : in.Coordinate();  // equal x: a vertical edge
    e.y2 = shape % 4 == 2 && e.x2 == e.x1 ? e.y1 : in.Coordinate();  // zero length
    input.push_back(e);
  }
  // Refuse one engine heap allocation of the build when asked.
  const uint8_t fail = in.Byte();
  uint32_t calls = 0;
  if (fail >= 128) sound::SoundHeapSetFailureFilter([&calls, fail](uint32_t) { return calls++ == uint32_t(fail - 128); });

  const uint32_t set = orvix::console::GuestMalloc(sizeof(sound::OutlineEdgeSet));
  const uint32_t edge = orvix::console::GuestMalloc(sizeof(OutlineEdge));
  const uint32_t count = orvix::console::GuestMalloc(4);
  const uint32_t region = orvix::console::GuestMalloc(sizeof(sound::PathRegion));
  orvix::console::GuestMemset(region, 0, sizeof(sound::PathRegion));
  sound::OutlineEdgeSetCtor(set);
  for (const SlabEdgeInput& e : input) {
    GuestRef<OutlineEdge>(edge) = OutlineEdge{0, e.x1, e.y1, e.x2, e.y2, 0, 0, 0, 0, 0};
    sound::OutlineEdgeSetPush(set, edge);
  }
  const uint32_t sorted = sound::OutlineEdgeSetTakeSorted(set, count, 1);
  const uint32_t sorted_count = GuestRef<orvix::be<uint32_t>>(count);
  sound::OutlineEdgeSetDtor(set);
  const uint32_t built = sound::SlabMapBuild(region, sorted, sorted_count);
  sound::SoundHeapSetFailureFilter({});

  std::string failure;
  const sound::SlabMap& map = GuestRef<sound::SlabMap>(region);
  if (built == 0 && map.block != 0) failure = "a failed build kept its block";
  if (built != 0 && sorted_count != 0) {
    const bool finite = AllFinite(input);
    while (in.more() && failure.empty()) {
      const uint8_t kind = in.Byte();
      const float x1 = in.Coordinate(), y1 = in.Coordinate();
      if (kind % 3 == 0) {
        GuestRef<sound::SlabMap>(region).point_x = x1;
        GuestRef<sound::SlabMap>(region).point_y = y1;
        sound::SlabMapLocatePoint(region);
        const int32_t hits[2] = {sound::SlabMapRayLeft(region), sound::SlabMapRayRight(region)};
        const bool inside = finite && map.line_count > 1 && x1 > float(GuestRef<sound::SlabLine>(map.lines).x) &&
                            x1 < float(GuestRef<sound::SlabLine>(map.lines + (map.line_count - 1) * uint32_t(sizeof(sound::SlabLine))).x);
        for (int side = 0; side < 2 && failure.empty(); ++side) {
          const bool left = side == 0;
          if (hits[side] != -1) {
            if (hits[side] < 0 || uint32_t(hits[side]) >= sorted_count ||
                !RayHits(EdgeAt(sorted, hits[side]), x1, y1, left)) {
              failure = "a ray gave an edge it does not meet";
            }
            continue;
          }
          if (!inside) continue;
          for (uint32_t i = 0; i < sorted_count; ++i) {
            if (RayQualifies(EdgeAt(sorted, i), x1, y1, left)) failure = "a ray missed an edge it meets";
          }
        }
        continue;
      }
      const float x2 = kind % 3 == 1 ? x1 : in.Coordinate();  // vertical queries
      const float y2 = in.Coordinate();
      const uint32_t q = NewQuery(x1, y1, x2, y2);
      const uint32_t blocked = sound::SlabMapSegmentBlocked(region, q);  // orders the ends
      // Walls or queries without finite ends are only walked, for memory safety.
      const bool comparable =
          finite && std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
      if (comparable && (blocked != 0) != SlabBruteForceBlocked(sorted, sorted_count, q)) {
        failure = "segment (" + std::to_string(x1) + ", " + std::to_string(y1) + ")-(" + std::to_string(x2) + ", " +
                  std::to_string(y2) + "): the map says " + std::to_string(blocked);
      }
      orvix::console::GuestFree(q);
    }
  }
  sound::SlabMapReset(region);
  if (sorted != 0) sound::OutlineEdgeArrayRelease(sorted);
  if (failure.empty() && *sound::g_sound_heap_bytes != 0) {
    failure = std::to_string(uint32_t(*sound::g_sound_heap_bytes)) + " engine heap bytes left";
  }
  for (const uint32_t block : {set, edge, count, region}) orvix::console::GuestFree(block);
  return failure;
}

}  // namespace tarn::test
