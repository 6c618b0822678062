#include "game/math/outline_corridor.h"

namespace tarn::math {
namespace {

// No corner farther from a than this (squared) is reported.
constexpr float kCorridorSearchLimit = 1.0e30f;

}  // namespace

// Every contour is searched (none is passed over by its bounding circle), so the result is exactly
// the corner that the conditions define.
uint32_t OutlineCorridorNearestCorner(const OutlineInfo* info, CorridorCornerResult* out, const Vec3* a_in,
                                      const Vec3* b_in, const void* /*unused*/, const orvix::be<uint32_t>* skip,
                                      float width) {
  const float w = width > kCorridorWidthMargin ? width - kCorridorWidthMargin : width;
  const Vec3f a = Load(*a_in), b = Load(*b_in);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = dx * dx + dy * dy;
  uint32_t vertex = 0, found = 0, prev = 0, next = 0;
  if (len - kGeometrySmallTolerance > 0.0f) {
    const OutlineView outline(info);
    // t: position along the path (scaled by len); c: signed offset from its line (scaled by |d|).
    const auto along = [&](const Vec3f& x) { return (x.x - a.x) * dx + (x.y - a.y) * dy; };
    const auto across = [&](const Vec3f& x) { return dx * (x.y - a.y) - dy * (x.x - a.x); };
    const float reach = (w * w) * len;
    float best = kCorridorSearchLimit;
    outline.ForEachContour([&](uint32_t contour, uint32_t first, uint32_t count) {
      if (outline.SwitchedOff(contour)) return;
      ForEachContourCorner(first, count, [&](uint32_t u, uint32_t v, uint32_t x) {
        if (skip && v == *skip) return;
        const Vec3f pv = outline.Vertex(v);
        const float cv = across(pv);
        // One of v's edges crosses the path line, or else v's direction points across it.
        const auto direction_across = [&] {
          const Vec3f r = outline.Direction(v);
          return dx * r.y - dy * r.x;
        };
        const bool crosses = across(outline.Vertex(u)) * cv < 0.0f || cv * across(outline.Vertex(x)) < 0.0f ||
                             cv * direction_across() < 0.0f;
        if (!crosses) return;
        const float t = along(pv);
        if (!(0.0f < t && t < len)) return;
        if (!(cv * cv < reach)) return;
        const float dist = (pv.x - a.x) * (pv.x - a.x) + (pv.y - a.y) * (pv.y - a.y);
        if (!(dist < best)) return;
        best = dist;
        vertex = v;
        found = 1;
        prev = u;
        next = x;
      });
    });
  }
  out->vertex = vertex;
  out->found = found;
  out->prev = prev;
  out->next = next;
  return 1;
}

}  // namespace tarn::math
