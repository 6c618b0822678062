// The walkable region of a generated layout as GEOS sees it (the rooms less their pillars, with the
// passages of their doors, and optionally less their obstacles' boxes), the judge of route searches: whether two points are joined for a mover
// of some clearance, whether a segment stays inside, and the shortest way between two points by a
// brute-force search over the visibility graph of the region's vertices.
#pragma once

#include <geos_c.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

#include "tests/support/area_layout.h"

namespace tarn::areas::test {

class WalkableRegion {
 public:
  struct P {
    double x, y;
  };
  // Segments may leave the region by this much (the region's own rounding).
  static constexpr double kSlack = 1e-3;

  // With obstacles, the boxes of the layout's obstacles are left out of their rooms too (those that
  // stand in their rooms' outlines as obstacle polygons).
  explicit WalkableRegion(const tarn::test::AreaLayout& l, bool obstacles = false) : geos_(GEOS_init_r()) {
    for (uint32_t i = 0; i < l.rooms.size(); ++i) {
      GEOSGeometry* room = Polygon(l.rooms[i].outline);
      if (!l.rooms[i].hole.empty()) room = Take(room, Polygon(l.rooms[i].hole), GEOSDifference_r);
      for (const tarn::test::LayoutObstacle& o : l.obstacles) {
        if (!obstacles || o.room != i) continue;
        const float x0 = o.x - o.half, y0 = o.y - o.half, x1 = o.x + o.half, y1 = o.y + o.half;
        room = Take(room, Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}), GEOSDifference_r);
      }
      Add(room);
    }
    for (const tarn::test::LayoutDoor& d : l.doors) {
      const tarn::test::LayoutRoom& a = l.rooms[d.room_a];
      const tarn::test::LayoutRoom& b = l.rooms[d.room_b];
      Add(d.east_west ? Polygon({{a.x1, d.lo}, {b.x0, d.lo}, {b.x0, d.hi}, {a.x1, d.hi}})
                      : Polygon({{d.lo, a.y1}, {d.hi, a.y1}, {d.hi, b.y0}, {d.lo, b.y0}}));
    }
    loose_ = GEOSBuffer_r(geos_, region_, kSlack, 4);
    prepared_ = GEOSPrepare_r(geos_, loose_);
    CollectVertices(region_);
    seen_.assign(vertices_.size() * vertices_.size(), kUnknown);
  }
  ~WalkableRegion() {
    GEOSPreparedGeom_destroy_r(geos_, prepared_);
    GEOSGeom_destroy_r(geos_, loose_);
    GEOSGeom_destroy_r(geos_, region_);
    GEOS_finish_r(geos_);
  }
  WalkableRegion(const WalkableRegion&) = delete;
  WalkableRegion& operator=(const WalkableRegion&) = delete;

  bool Covers(P a, P b) const {
    GEOSGeometry* line = Line(a, b);
    const bool inside = GEOSPreparedCovers_r(geos_, prepared_, line) == 1;
    GEOSGeom_destroy_r(geos_, line);
    return inside;
  }
  // Both points lie in one piece of the region shrunk by clearance.
  bool Joined(P a, P b, double clearance) const {
    GEOSGeometry* shrunk = GEOSBuffer_r(geos_, region_, -clearance, 8);
    bool joined = false;
    for (int i = 0, n = GEOSGetNumGeometries_r(geos_, shrunk); i < n && !joined; ++i) {
      const GEOSGeometry* piece = GEOSGetGeometryN_r(geos_, shrunk, i);
      joined = Contains(piece, a) && Contains(piece, b);
    }
    GEOSGeom_destroy_r(geos_, shrunk);
    return joined;
  }
  // The shortest way from a to b inside the region: Dijkstra over a, b and the region's vertices,
  // joined where the straight segment stays inside (between two vertices, tested once and kept).
  // Infinity when there is none. visited counts the nodes settled.
  double ShortestPath(P a, P b, uint32_t* visited = nullptr) const {
    std::vector<P> nodes{a, b};
    nodes.insert(nodes.end(), vertices_.begin(), vertices_.end());
    const size_t n = nodes.size();
    std::vector<double> dist(n, std::numeric_limits<double>::infinity());
    std::vector<bool> done(n, false);
    using Item = std::pair<double, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    dist[0] = 0;
    open.push({0, 0});
    uint32_t settled = 0;
    while (!open.empty()) {
      const auto [d, i] = open.top();
      open.pop();
      if (done[i]) continue;
      done[i] = true;
      ++settled;
      if (i == 1) break;
      for (size_t j = 0; j < n; ++j) {
        if (done[j]) continue;
        const double step = std::hypot(nodes[j].x - nodes[i].x, nodes[j].y - nodes[i].y);
        if (d + step >= dist[j] || !Visible(nodes, i, j)) continue;
        dist[j] = d + step;
        open.push({dist[j], j});
      }
    }
    if (visited != nullptr) *visited = settled;
    return dist[1];
  }

 private:
  static constexpr int8_t kUnknown = -1;

  bool Visible(const std::vector<P>& nodes, size_t i, size_t j) const {
    if (i < 2 || j < 2) return Covers(nodes[i], nodes[j]);
    int8_t& seen = seen_[(i - 2) * vertices_.size() + (j - 2)];
    if (seen == kUnknown) seen = seen_[(j - 2) * vertices_.size() + (i - 2)] = Covers(nodes[i], nodes[j]) ? 1 : 0;
    return seen == 1;
  }
  GEOSGeometry* Polygon(const tarn::test::LayoutPolygon& p) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(geos_, uint32_t(p.size() + 1), 2);
    for (uint32_t i = 0; i <= p.size(); ++i) GEOSCoordSeq_setXY_r(geos_, s, i, p[i % p.size()].x, p[i % p.size()].y);
    return GEOSGeom_createPolygon_r(geos_, GEOSGeom_createLinearRing_r(geos_, s), nullptr, 0);
  }
  GEOSGeometry* Line(P a, P b) const {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(geos_, 2, 2);
    GEOSCoordSeq_setXY_r(geos_, s, 0, a.x, a.y);
    GEOSCoordSeq_setXY_r(geos_, s, 1, b.x, b.y);
    return GEOSGeom_createLineString_r(geos_, s);
  }
  bool Contains(const GEOSGeometry* g, P p) const {
    GEOSGeometry* point = GEOSGeom_createPointFromXY_r(geos_, p.x, p.y);
    const bool in = GEOSContains_r(geos_, g, point) == 1;
    GEOSGeom_destroy_r(geos_, point);
    return in;
  }
  GEOSGeometry* Take(GEOSGeometry* a, GEOSGeometry* b,
                     GEOSGeometry* (*op)(GEOSContextHandle_t, const GEOSGeometry*, const GEOSGeometry*)) {
    GEOSGeometry* r = op(geos_, a, b);
    GEOSGeom_destroy_r(geos_, a);
    GEOSGeom_destroy_r(geos_, b);
    return r;
  }
  void Add(GEOSGeometry* g) { region_ = region_ == nullptr ? g : Take(region_, g, GEOSUnion_r); }
  void CollectRing(const GEOSGeometry* ring) {
    const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(geos_, ring);
    unsigned int size = 0;
    GEOSCoordSeq_getSize_r(geos_, s, &size);
    for (unsigned int i = 0; i + 1 < size; ++i) {  // the ring repeats its first point
      P p{};
      GEOSCoordSeq_getXY_r(geos_, s, i, &p.x, &p.y);
      vertices_.push_back(p);
    }
  }
  void CollectVertices(const GEOSGeometry* g) {
    for (int i = 0, n = GEOSGetNumGeometries_r(geos_, g); i < n; ++i) {
      const GEOSGeometry* polygon = GEOSGetGeometryN_r(geos_, g, i);
      CollectRing(GEOSGetExteriorRing_r(geos_, polygon));
      for (int k = 0, m = GEOSGetNumInteriorRings_r(geos_, polygon); k < m; ++k) {
        CollectRing(GEOSGetInteriorRingN_r(geos_, polygon, k));
      }
    }
  }

  GEOSContextHandle_t geos_;
  GEOSGeometry* region_ = nullptr;
  GEOSGeometry* loose_ = nullptr;
  const GEOSPreparedGeometry* prepared_ = nullptr;
  std::vector<P> vertices_;
  mutable std::vector<int8_t> seen_;  // vertex pairs: kUnknown, 0 or 1
};

}  // namespace tarn::areas::test
