// One cycle of the processing worker's steps over 64 sources in two geometries (a room with a
// square pillar, with every source behind it routed around it, and a room of its own, where
// they keep the direct path) against the same steps written plainly over host copies of the
// geometries and sources: the line check, the route search over the corner sets and the pair
// table, the path built and resolved. Both timed in one run so that the ratio holds on any machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kSources = 64;

uint32_t Zeroed(uint32_t size) {
  const uint32_t at = orvix::console::GuestMalloc(size);
  orvix::console::GuestMemset(at, 0, size);
  return at;
}

struct Setup {
  test::GuestProgram program{"sound proc step bench"};
  uint32_t engine = 0;
  uint32_t listener = 0;  // the thread listener's position
  std::vector<uint32_t> works;

  uint32_t Geometry(uint32_t id, bool pillar) {
    const uint32_t nodes = Zeroed(4 * sizeof(sound::SoundGeometryDescNode));
    const float corners[4][2] = {{1, -1}, {3, -1}, {3, 1}, {1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
      GuestRef<sound::SoundGeometryDescNode>(nodes + 16 * i) = {corners[i][0], corners[i][1], i, 0.0f};
    }
    const uint32_t anchor = Zeroed(sizeof(sound::SoundGeometryDescAnchor));
    GuestRef<sound::SoundGeometryDescAnchor>(anchor) = {1, 0, 4};
    const uint32_t desc = Zeroed(sizeof(sound::SoundGeometryDesc));
    GuestRef<sound::SoundGeometryDesc>(desc) = {id, pillar ? 4u : 0u, nodes, pillar ? 1u : 0u, anchor, 0, 0, 0,
                                                0.0f, 4.0f, sound::kSoundGeometryNoId, sound::kSoundGeometryNoId};
    const uint32_t list = engine + uint32_t(offsetof(sound::SoundProcEngine, geometries));
    const uint32_t g = sound::SoundGeometryCreate(sound::SoundHeapAlloc(sizeof(sound::PathRegion)));
    if (sound::SoundGeometryInit(g, desc, list) != 1 || sound::SoundListAppendB(list, g) == 0) program.Fail("no room");
    sound::SoundPairTableFill(g);
    return g;
  }

  Setup() {
    sound::PathClassTablesStaticInit();
    engine = Zeroed(sizeof(sound::SoundProcEngine));
    for (const size_t at : {offsetof(sound::SoundProcEngine, listener_a), offsetof(sound::SoundProcEngine, listener_b)}) {
      sound::SoundPlacedInit(engine + uint32_t(at));
    }
    sound::SoundProcEngine& e = GuestRef<sound::SoundProcEngine>(engine);
    e.enabled = 1;
    e.bend_scale = sound::kSoundProcBendScale;
    const uint32_t room = Geometry(1, true), other = Geometry(2, false);
    e.listener_b.geometry = room;
    e.listener_b.placed.position.x = 4.0f;
    e.listener_b.placed.position.owner = room;
    listener = engine + uint32_t(offsetof(sound::SoundProcEngine, listener_b.placed.position));
    for (uint32_t i = 0; i < kSources; ++i) {
      const uint32_t w = sound::SoundSourceInit(Zeroed(sizeof(sound::SoundSource)));
      sound::SoundSource& s = GuestRef<sound::SoundSource>(w);
      const uint32_t g = i % 2 == 0 ? room : other;
      s.geometry = g;
      s.placed.position.owner = g;
      s.placed.position.x = -float(i % 8);  // those in the room stand behind the pillar
      s.placed.position.y = float(i / 8) - 3.5f;
      works.push_back(w);
    }
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// The plain step: the same routines' arithmetic over host floats and host arrays.
struct Point {
  float x, y;
};

float DistanceSquared(Point p, Point q) {
  const float dy = q.y - p.y;
  const float dx = q.x - p.x;
  return std::fma(dx, dx, dy * dy);
}
float Distance(Point p, Point q) { return float(std::sqrt(double(DistanceSquared(p, q)))); }
float Cross(Point p, Point q) { return p.x * q.y - p.y * q.x; }
Point Minus(Point p, Point q) { return {p.x - q.x, p.y - q.y}; }
bool Same(Point p, Point q) { return p.x == q.x && p.y == q.y; }

struct Outline {
  uint32_t first, count;
  bool closed;
};

// A geometry as the step reads it: its corners by node index, their outlines, the pair table.
struct PlainGeometry {
  uint32_t address = 0;
  std::vector<Point> corners;
  std::vector<Outline> outlines;
  std::vector<float> route_length;  // [from * n + to]
  std::vector<uint32_t> route_next;
};

// A point's visible corners and their distances, kept while the point stays where it is.
struct CornerSet {
  bool filled = false;
  std::vector<uint32_t> corners;
  std::vector<float> distances;
};

struct PlainSource {
  Point at;
  uint32_t geometry;  // an index into the plain geometries
  float range;
  CornerSet set;
  std::vector<Point> path_a, path_b;
  float length_a = 0, length_b = 0, bend_a = 0, bend_b = 0, level = 0;
  Point pair_a{}, pair_b{};
};

struct Plain {
  std::vector<PlainGeometry> geometries;
  std::vector<PlainSource> sources;
  Point listener{};
  uint32_t listener_geometry = 0;
  CornerSet listener_set;
  float bend_scale = 0;
};

bool WallBlocks(Point a, Point b, Point p, Point q) {
  if (Same(a, p) || Same(a, q) || Same(b, p) || Same(b, q)) return false;
  const Point d = Minus(b, a), e = Minus(q, p);
  const float s1 = Cross(d, Minus(p, a)), s2 = Cross(d, Minus(q, a));
  const float s3 = Cross(e, Minus(a, p)), s4 = Cross(e, Minus(b, p));
  if (s1 * s2 > 0.0f || s3 * s4 > 0.0f) return false;
  if (s1 != 0.0f || s2 != 0.0f) return true;
  // Collinear: blocked where the extents overlap.
  return std::max(std::min(a.x, b.x), std::min(p.x, q.x)) <= std::min(std::max(a.x, b.x), std::max(p.x, q.x)) &&
         std::max(std::min(a.y, b.y), std::min(p.y, q.y)) <= std::min(std::max(a.y, b.y), std::max(p.y, q.y));
}

bool LineClear(const PlainGeometry& g, Point a, Point b) {
  for (const Outline& o : g.outlines) {
    for (uint32_t j = 0; j < o.count; ++j) {
      if (j + 1 == o.count && !o.closed) break;
      const uint32_t k = j + 1 == o.count ? 0 : j + 1;
      if (WallBlocks(a, b, g.corners[o.first + j], g.corners[o.first + k])) return false;
    }
  }
  return true;
}

// Whether the corner j of the outline bounds what the point sees: an open outline's ends always do.
bool Silhouette(const PlainGeometry& g, const Outline& o, uint32_t j, Point point) {
  if (!o.closed && (j == 0 || j + 1 == o.count)) return true;
  const Point v = g.corners[o.first + j];
  const Point u = Minus(v, point);
  const Point to_prev = Minus(g.corners[o.first + (j == 0 ? o.count - 1 : j - 1)], v);
  const Point to_next = Minus(g.corners[o.first + (j + 1 == o.count ? 0 : j + 1)], v);
  const float side_prev = Cross(u, to_prev);
  if (-side_prev * Cross(u, to_next) <= 0.0f) return true;
  return Cross(to_prev, to_next) * side_prev <= 0.0f;
}

const CornerSet& Corners(const PlainGeometry& g, Point point, float range, CornerSet& set) {
  if (set.filled) return set;
  set.corners.clear();
  set.distances.clear();
  for (const Outline& o : g.outlines) {
    for (uint32_t j = 0; j < o.count; ++j) {
      const Point v = g.corners[o.first + j];
      if (!(DistanceSquared(point, v) < range) || !Silhouette(g, o, j, point) || !LineClear(g, point, v)) continue;
      set.corners.push_back(o.first + j);
      set.distances.push_back(Distance(point, v));
    }
  }
  set.filled = true;
  return set;
}

// The route around the walls: the best pair of corners by total length, traced through the table.
float Around(const PlainGeometry& g, const CornerSet& from, const CornerSet& to, std::vector<Point>& corners) {
  if (from.corners.empty()) return sound::kSoundUnreached;
  const uint32_t n = uint32_t(g.corners.size());
  float best = sound::kSoundUnreached;
  uint32_t bi = 0, bj = 0;
  for (uint32_t i = 0; i < from.corners.size(); ++i) {
    for (uint32_t j = 0; j < to.corners.size(); ++j) {
      const float total = from.distances[i] + (g.route_length[from.corners[i] * n + to.corners[j]] + to.distances[j]);
      if (total < best) {
        best = total;
        bi = i;
        bj = j;
      }
    }
  }
  if (best == sound::kSoundUnreached) return best;
  const uint32_t a = from.corners[bi], b = to.corners[bj];
  corners.push_back(g.corners[a]);
  uint32_t last = a;
  uint32_t m = g.route_next[a * n + b];
  for (uint32_t steps = n; m != b && steps-- > 0 && m < n; m = g.route_next[m * n + b]) {
    last = m;
    corners.push_back(g.corners[m]);
  }
  if (last != b) corners.push_back(g.corners[b]);
  return best;
}

float SegmentsDot(Point a, Point b, Point c) {
  const Point d1 = Minus(b, a), d2 = Minus(c, b);
  const float l1 = float(std::sqrt(double(d1.x * d1.x + d1.y * d1.y)));
  const float l2 = float(std::sqrt(double(d2.x * d2.x + d2.y * d2.y)));
  if (l2 == 0.0f) return 0.0f;
  if (l1 == 0.0f) return 1.0f;
  const float u1 = 1.0f / l1, u2 = 1.0f / l2;
  return (d1.x * u1) * (d2.x * u2) + (d1.y * u1) * (d2.y * u2);
}

// The path's bend: each corner's turn, a short leg's weighted by its squared length, capped at 1.
float Bend(const std::vector<Point>& p, float scale) {
  float sum = 0.0f;
  for (size_t k = 2; k < p.size(); ++k) {
    const float t = std::fabs(SegmentsDot(p[k - 2], p[k - 1], p[k]) - 1.0f);
    const float d2 = DistanceSquared(p[k - 1], p[k]);
    sum += d2 < 1.0f ? t * (d2 * sound::kSoundProcPositionTolerance) : t;
  }
  const float bend = sum / scale;
  return bend < 1.0f ? bend : 1.0f;
}

Point Apparent(Point q, Point x, float length, float d2) {
  const float scale = float(std::sqrt(double((length * length) / d2)));
  return {q.x + (x.x - q.x) * scale, q.y + (x.y - q.y) * scale};
}

// The point the path is heard from: at its length from the listener toward its last corner, a short
// last leg blended with the corner before.
void Resolve(const std::vector<Point>& p, float length, Point own, Point& pair, float& bend, float scale) {
  const size_t n = p.size();
  if (n < 3) {
    pair = own;
    bend = 0.0f;
    return;
  }
  bend = Bend(p, scale);
  const Point q = p[n - 1];
  size_t xi = n - 1;
  while (xi-- > 0 && DistanceSquared(p[xi], q) == 0.0f) {
  }
  if (xi >= n) return;
  const float d2 = DistanceSquared(p[xi], q);
  Point at = Apparent(q, p[xi], length, d2);
  if (d2 < 1.0f && xi > 0) {
    const float e2 = DistanceSquared(p[xi - 1], q);
    if (e2 != 0.0f) {
      const Point y = Apparent(q, p[xi - 1], length, e2);
      const float w = d2;
      at = {w * at.x + (1.0f - w) * y.x, w * at.y + (1.0f - w) * y.y};
    }
  }
  pair = at;
}

void PlainStep(Plain& plain, PlainSource& s) {
  const PlainGeometry& g = plain.geometries[s.geometry];
  s.path_a.clear();
  s.path_b.clear();
  s.length_b = sound::kSoundUnreached;
  s.level = 0.0f;
  s.path_a.push_back(s.at);
  const bool same = s.geometry == plain.listener_geometry;
  if (same && DistanceSquared(plain.listener, s.at) < s.range && !LineClear(g, s.at, plain.listener)) {
    s.length_a = Around(g, Corners(g, s.at, s.range, s.set),
                        Corners(g, plain.listener, sound::kSoundUnreached, plain.listener_set), s.path_a);
  } else {
    // In sight, out of range, or in a geometry without a portal to the listener's: the direct path.
    s.length_a = Distance(s.at, plain.listener);
  }
  s.path_a.push_back(plain.listener);
  Resolve(s.path_a, s.length_a, s.at, s.pair_a, s.bend_a, plain.bend_scale);
  Resolve(s.path_b, s.length_b, s.at, s.pair_b, s.bend_b, plain.bend_scale);
}

Point At(uint32_t node) {
  const sound::PathNode& n = GuestRef<sound::PathNode>(node);
  return {n.x, n.y};
}

// Host copies of what the step reads; the plain step has no links, portals or stacks, so a
// fixture with any ends the bench.
PlainGeometry CopyGeometry(test::GuestProgram& program, uint32_t address) {
  const sound::PathRegion& r = GuestRef<sound::PathRegion>(address);
  PlainGeometry g;
  g.address = address;
  if (r.link_count != 0 || r.stacked != 0 || r.portals.count != 0) program.Fail("a geometry the plain step lacks");
  const uint32_t n = r.node_count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t node = r.nodes + i * uint32_t(sizeof(sound::PathNode));
    if (GuestRef<sound::PathNode>(node).edge_id != sound::kPathNodeNoEdge) program.Fail("a corner with a link");
    g.corners.push_back(At(node));
  }
  for (uint32_t i = 0; r.polygons.data != 0 && i < r.polygons.count; ++i) {
    const sound::PathPolygon& p = GuestRef<sound::PathPolygon>(GuestRef<orvix::be<uint32_t>>(r.polygons.data + 4 * i));
    g.outlines.push_back({(p.first_corner - r.nodes) / uint32_t(sizeof(sound::PathNode)), p.corner_count, p.closed != 0});
  }
  const uint32_t table = address + uint32_t(offsetof(sound::PathRegion, pair_table));
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t at = sound::SoundPairTableAt(table, i, j);
      g.route_length.push_back(at == 0 ? sound::kSoundUnreached : float(GuestRef<sound::SoundPairElement>(at).distance));
      g.route_next.push_back(sound::SoundPairTableNext(table, i, j));
    }
  }
  return g;
}

Plain& SharedPlain() {
  static Plain plain = [] {
    Setup& s = Shared();
    Plain p;
    const sound::SoundProcEngine& e = GuestRef<sound::SoundProcEngine>(s.engine);
    for (uint32_t n = e.geometries.head; n != 0; n = GuestRef<sound::SoundListNode>(n).next) {
      p.geometries.push_back(CopyGeometry(s.program, GuestRef<sound::SoundListNode>(n).payload));
    }
    const auto index_of = [&](uint32_t geometry) {
      uint32_t i = 0;
      while (i < p.geometries.size() && p.geometries[i].address != geometry) ++i;
      if (i == p.geometries.size()) s.program.Fail("a source outside the listed geometries");
      return i;
    };
    p.listener = At(s.listener);
    p.listener_geometry = index_of(e.listener_b.geometry);
    p.bend_scale = e.bend_scale;
    for (const uint32_t w : s.works) {
      const sound::SoundSource& src = GuestRef<sound::SoundSource>(w);
      p.sources.push_back({At(w + uint32_t(offsetof(sound::SoundSource, placed.position))), index_of(src.geometry),
                           src.placed.range, {}, {}, {}});
    }
    return p;
  }();
  return plain;
}

void Prepare() {
  Shared();
  SharedPlain();
}

void Steps() {
  const Setup& s = Shared();
  for (const uint32_t w : s.works) sound::SoundProcSourceStep(s.engine, w);
}

void PlainSteps() {
  Plain& p = SharedPlain();
  for (PlainSource& s : p.sources) PlainStep(p, s);
}

BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, Steps, kSources>)->Name("BM_SourceSteps");
BENCHMARK(orvix::bench::ItemsBenchmark<Prepare, PlainSteps, kSources>)->Name("BM_PlainSourceSteps");

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Every output the step stores, to the bit: the paths' points, lengths, bends, apparent points
// and the level.
uint64_t Differing() {
  uint64_t differing = 0;
  const auto differ = [&](float a, float b) { differing += Bits(a) != Bits(b) ? 1 : 0; };
  const Setup& setup = Shared();
  const Plain& plain = SharedPlain();
  for (uint32_t i = 0; i < kSources; ++i) {
    const sound::SoundSource& w = GuestRef<sound::SoundSource>(setup.works[i]);
    const PlainSource& s = plain.sources[i];
    const auto path = [&](const sound::SoundWordArray& a, const std::vector<Point>& p) {
      if (a.count != p.size()) {
        ++differing;
        return;
      }
      for (uint32_t k = 0; k < p.size(); ++k) {
        const Point q = At(GuestRef<orvix::be<uint32_t>>(a.data + 4 * k));
        differ(q.x, p[k].x);
        differ(q.y, p[k].y);
      }
    };
    path(w.path_a, s.path_a);
    path(w.path_b, s.path_b);
    differ(w.path_length_a, s.length_a);
    differ(w.path_length_b, s.length_b);
    differ(w.path_float_a, s.bend_a);
    differ(w.path_float_b, s.bend_b);
    differ(w.output_level, s.level);
    for (const auto& [word, value] : {std::pair{w.pair_a[0], s.pair_a.x}, std::pair{w.pair_a[1], s.pair_a.y},
                                      std::pair{w.pair_b[0], s.pair_b.x}, std::pair{w.pair_b[1], s.pair_b.y}}) {
      differing += uint32_t(word) != Bits(value) ? 1 : 0;
    }
  }
  return differing;
}

// Both sides read the same geometries and keep each point's corner set while it stays put; the
// step's own cost over the plain one is its guest records: big-endian fields behind checked
// references, paths as heap-backed word arrays of node addresses, lists freed and rebuilt, scratch
// records on the guest stack. A step written over those records well stays within a few times
// the host loop.
constexpr double kRatioGoal = 4.0;

void ReportRatios() {
  Prepare();
  Steps();
  PlainSteps();
  orvix::bench::RequireSameResult("sound proc step bench", "the step's outputs against the plain step's", Differing());
  uint32_t routed = 0;
  for (const uint32_t w : Shared().works) routed += GuestRef<sound::SoundSource>(w).path_a.count > 2 ? 1 : 0;
  std::printf("sound proc step bench: %u of %u sources routed around the pillar\n", routed, kSources);
  // About 8 us a cycle of steps and 1.3 us a plain one: rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians t = orvix::bench::AlternatedSecondsPerCall(Steps, 128, PlainSteps, 800);
  orvix::bench::ReportGoal("a worker step over 64 sources in two rooms, against the same steps written plainly",
                           t.first / t.second, orvix::bench::Goal::kAtMost, kRatioGoal);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
