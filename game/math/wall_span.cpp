#include "game/math/wall_span.h"

#include <cmath>
#include <cstring>

#include "game/math/math_log.h"
#include "game/math/outline_corridor.h"
#include "game/math/trig.h"
#include "orvix/console/crt_math.h"

namespace tarn::math {
namespace {

float Angle(float y, float x) { return float(orvix::console::GuestAtan2(y, x)); }
float PlanarLength(float x, float y) { return std::sqrt(x * x + y * y); }
float Cross(float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; }

WallSpanEntry MakeEntry(const Vec3f& p, float angle, float distance, bool is_start) {
  WallSpanEntry e{};
  Store(e.point, p);
  e.angle = angle;
  e.distance = distance;
  e.end = is_start ? 0 : 1;
  e.start = is_start ? 1 : 0;
  return e;
}
WallSpanEntry MakeEntry(const Vec3f& p, bool is_start) {
  return MakeEntry(p, Angle(p.y, p.x), PlanarLength(p.x, p.y), is_start);
}

// The point of the line through x0 and x1 in the direction of y's point: it takes y's angle.
WallSpanEntry PointAt(const WallSpanEntry& x0, const WallSpanEntry& x1, const WallSpanEntry& y, bool is_start) {
  const Vec3f a = Load(x0.point), b = Load(x1.point);
  Vec3f dir = Load(y.point);
  if (dir.x == 0.0f && dir.y == 0.0f) {
    // y lies at the centre: its angle is the only direction it has.
    const SinCos sc = SinCosValues(y.angle);
    dir = {sc.cos, sc.sin, dir.z};
  }
  const float ux = b.x - a.x, uy = b.y - a.y;
  // A wall whose line runs through the centre (a span lying at the centre itself included) is met
  // at the centre in every direction; along that line the quotient would be 0/0.
  const float offset = Cross(ux, uy, a.x, a.y);
  const float s = offset == 0.0f ? 0.0f : offset / Cross(ux, uy, dir.x, dir.y);
  const Vec3f q = {s * dir.x, s * dir.y, s * dir.z};
  return MakeEntry(q, y.angle, PlanarLength(q.x, q.y), is_start);
}

// Whether the list has room for that many more pairs. A merge step that cuts an existing span
// checks first: a cut whose inserts then failed would lose the rest of the existing wall.
bool HasRoomFor(const WallSpanList* list, uint32_t pairs) { return list->count + 2 * pairs <= kWallSpanCapacity; }

bool InsertPair(WallSpanList* list, uint32_t k, const WallSpanEntry& e1, const WallSpanEntry& e2) {
  const uint32_t before = list->count;
  WallSpanListInsertPair(list, k, &e1, &e2);
  return list->count != before;
}

void RemoveEntries(WallSpanList* list, uint32_t k, uint32_t n) {
  const uint32_t count = list->count;
  std::memmove(&list->entries[k], &list->entries[k + n], (count - k - n) * sizeof(WallSpanEntry));
  list->count = count - n;
}

// Appends new spans at the end while there is room.
void AppendSpans(WallSpanList* list, const WallSpanEntry* spans, uint32_t n) {
  for (uint32_t j = 0; j + 1 < n && list->count <= kWallSpanCapacity - 1; j += 2)
    InsertPair(list, list->count, spans[j], spans[j + 1]);
}

// Merges the new spans into the list, walking both from their first span. Walls of one outline do
// not cross, so the wall that is nearer in the one direction tested wins the whole overlap; a tie
// keeps the existing wall.
void MergeSpans(WallSpanList* list, const WallSpanList& fresh) {
  const uint32_t fresh_count = fresh.count;
  uint32_t k = 0;  // the start entry of the current existing span E
  for (uint32_t j = 0; j + 1 < fresh_count; j += 2) {
    WallSpanEntry ns = fresh.entries[j];
    const WallSpanEntry ne = fresh.entries[j + 1];
    bool next_span = false;
    while (!next_span) {
      if (k + 1 >= list->count) {  // no existing span left: append this one and the rest
        WallSpanEntry rest[4];
        uint32_t n = 0;
        rest[n++] = ns;
        rest[n++] = ne;
        for (uint32_t i = j + 2; i + 1 < fresh_count; i += 2) {
          rest[n++] = fresh.entries[i];
          rest[n++] = fresh.entries[i + 1];
        }
        AppendSpans(list, rest, n);
        return;
      }
      const WallSpanEntry es = list->entries[k], ee = list->entries[k + 1];
      const float ns_a = ns.angle, ne_a = ne.angle, es_a = es.angle, ee_a = ee.angle;
      if (ne_a <= ns_a) {  // N is empty
        next_span = true;
      } else if (ne_a <= es_a) {  // N lies before E
        if (InsertPair(list, k, ns, ne)) k += 2;
        next_span = true;
      } else if (ns_a >= ee_a) {  // N lies after E
        k += 2;
      } else if (ns_a <= es_a && ne_a >= ee_a) {  // N covers E
        const WallSpanEntry q1 = PointAt(ns, ne, es, false);
        if (float(es.distance) <= float(q1.distance)) {
          const WallSpanEntry rest_start = PointAt(ns, ne, ee, true);
          if (InsertPair(list, k, ns, q1)) k += 2;
          ns = rest_start;
          k += 2;
        } else {
          RemoveEntries(list, k, 2);
        }
      } else if (es_a <= ns_a && ne_a <= ee_a) {  // N inside E
        const WallSpanEntry q1 = PointAt(es, ee, ns, false);
        // Without room for N and E's rest, N is lost as a pair that does not fit would be.
        if (float(q1.distance) > float(ns.distance) && HasRoomFor(list, 2)) {
          const WallSpanEntry q2 = PointAt(es, ee, ne, true);
          list->entries[k + 1] = q1;
          InsertPair(list, k + 2, ns, ne);
          InsertPair(list, k + 4, q2, ee);
          k += 4;
        }
        next_span = true;
      } else if (ns_a < es_a && ne_a < ee_a) {  // N overlaps the start of E
        const WallSpanEntry q2 = PointAt(es, ee, ne, true);
        if (float(q2.distance) <= float(ne.distance) || !HasRoomFor(list, 1)) {
          if (InsertPair(list, k, ns, PointAt(ns, ne, es, false))) k += 2;
        } else {
          list->entries[k] = q2;
          InsertPair(list, k, ns, ne);
          k += 2;
        }
        next_span = true;
      } else {  // N overlaps the end of E
        const WallSpanEntry q1 = PointAt(es, ee, ns, false);
        // N, which goes on, needs room for its insert later.
        if (float(q1.distance) <= float(ns.distance) || !HasRoomFor(list, 1)) {
          ns = PointAt(ns, ne, ee, true);
        } else {
          list->entries[k + 1] = q1;
        }
        k += 2;
      }
    }
  }
}

void UniteFlags(WallSpanEntry& into, const WallSpanEntry& from) {
  into.end |= from.end;
  into.start |= from.start;
}

}  // namespace

uint32_t WallSpanListCount(const WallSpanList* list) {
  const uint32_t count = list->count;
  if (count <= kWallSpanCapacity) return count;
  ORVIX_LOG_WARN(MathLog(), "wall span list: count {} is past its {} entries; only those are read", count,
                 kWallSpanCapacity);
  return kWallSpanCapacity;
}

void WallSpanListBuild(WallSpanList* list, const OutlineInfo* info, const Vec3* centre, float radius) {
  list->centre = *centre;
  list->radius = radius;
  list->radius_sq = radius * radius;
  list->count = 0;
  const OutlineView outline(info);
  outline.ForEachContour([&](uint32_t, uint32_t first, uint32_t count) {
    ForEachContourEdge(first, count, [&](uint32_t start, uint32_t end) {
      WallSpanListAddEdge(list, &outline.VertexRef(start), &outline.VertexRef(end));
    });
  });
  WallSpanListFinish(list);
}

uint32_t WallSpanClipToCircle(const WallSpanList* list, Vec3* out_a, Vec3* out_b, const Vec3* a_in, const Vec3* b_in) {
  const Vec3f c = Load(list->centre);
  const Vec3f a = Load(*a_in), b = Load(*b_in);
  const Vec3f ra = {a.x - c.x, a.y - c.y, a.z - c.z}, rb = {b.x - c.x, b.y - c.y, b.z - c.z};
  Store(*out_a, ra);
  Store(*out_b, rb);
  const Vec3f d = {rb.x - ra.x, rb.y - ra.y, rb.z - ra.z};
  const float qa = d.x * d.x + d.y * d.y;
  const float qb = 2.0f * (ra.x * d.x + ra.y * d.y);
  const float qc = (ra.x * ra.x + ra.y * ra.y) - float(list->radius_sq);
  const float disc = qb * qb - 4.0f * qa * qc;
  if (disc < kGeometrySmallTolerance) return 0;
  const float root = std::sqrt(disc);
  const float t0 = (-qb - root) / (2.0f * qa);
  const float t1 = (-qb + root) / (2.0f * qa);
  if (!(t0 < 1.0f && t1 > 0.0f)) return 0;
  if (t1 < 1.0f) Store(*out_b, {ra.x + t1 * d.x, ra.y + t1 * d.y, ra.z + t1 * d.z});
  if (t0 > 0.0f) Store(*out_a, {ra.x + t0 * d.x, ra.y + t0 * d.y, ra.z + t0 * d.z});
  return 1;
}

void WallSpanFromSegment(WallSpanList* spans, const Vec3* a_in, const Vec3* b_in) {
  const Vec3f a = Load(*a_in), b = Load(*b_in);
  const WallSpanEntry ea = MakeEntry(a, true), eb = MakeEntry(b, false);
  if (float(ea.angle) <= float(eb.angle)) {
    spans->entries[0] = ea;
    spans->entries[1] = eb;
    spans->count = 2;
    return;
  }
  // Split where the piece crosses the −x axis: [−π, b] and [a, +π]. A piece along the x axis
  // (the split would be 0/0) runs through the centre: the centre is the split point.
  Vec3f split = {0.0f, 0.0f, a.z};
  if (a.y != 0.0f || b.y != 0.0f) {
    float s = a.y / (a.y - b.y);
    if (s < 0.0f) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    split = {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
  }
  const float split_distance = PlanarLength(split.x, split.y);
  spans->entries[0] = MakeEntry(split, -kPi, split_distance, true);
  spans->entries[1] = eb;
  spans->entries[2] = ea;
  spans->entries[3] = MakeEntry(split, kPi, split_distance, false);
  spans->count = 4;
}

void WallSpanListInsertPair(WallSpanList* list, uint32_t k, const WallSpanEntry* e1, const WallSpanEntry* e2) {
  const uint32_t count = list->count;
  if (count + 2 > kWallSpanCapacity) return;
  std::memmove(&list->entries[k + 2], &list->entries[k], (count - k) * sizeof(WallSpanEntry));
  list->entries[k] = *e1;
  list->entries[k + 1] = *e2;
  list->count = count + 2;
}

void WallSpanListAddEdge(WallSpanList* list, const Vec3* a, const Vec3* b) {
  Vec3 ca, cb;
  if (!WallSpanClipToCircle(list, &ca, &cb, a, b)) return;
  const Vec3f p = Load(ca), q = Load(cb);
  if (p.x * (q.y - p.y) - (q.x - p.x) * p.y < 0.0f) return;  // the centre lies on the edge's right
  if (list->count == 0) {
    WallSpanFromSegment(list, &ca, &cb);
    return;
  }
  WallSpanList fresh;
  WallSpanFromSegment(&fresh, &ca, &cb);
  MergeSpans(list, fresh);
}

void WallSpanListFinish(WallSpanList* list) {
  list->count = WallSpanListCount(list);
  for (uint32_t i = 0; i + 1 < list->count;) {
    WallSpanEntry& s = list->entries[i];
    WallSpanEntry& e = list->entries[i + 1];
    if (float(s.angle) < float(e.angle)) {
      s.end = 0;
      s.start = 1;
      e.end = 1;
      e.start = 0;
      i += 2;
    } else {
      RemoveEntries(list, i, 2);
    }
  }
  for (uint32_t i = 1; i < list->count;) {
    WallSpanEntry& prev = list->entries[i - 1];
    const WallSpanEntry& cur = list->entries[i];
    if (float(prev.angle) == float(cur.angle) && float(prev.distance) == float(cur.distance)) {
      UniteFlags(prev, cur);
      RemoveEntries(list, i, 1);
    } else {
      ++i;
    }
  }
  const uint32_t count = list->count;
  if (count > 2) {
    WallSpanEntry& first = list->entries[0];
    const WallSpanEntry& last = list->entries[count - 1];
    if (float(last.angle) == kPi && float(first.angle) == -kPi && float(first.distance) == float(last.distance)) {
      UniteFlags(first, last);
      list->count = count - 1;
    }
  }
}

}  // namespace tarn::math
