// Planar outlines: one or more closed contours of vertices in the x-y plane (z is the height),
// described by an OutlineInfo block that the caller builds and every outline routine only reads.
// This file holds the block, the contour conventions that all outline routines share and the
// point tests with the signed area.
//
// Contour c of N vertices owns the global vertex indices base(c) to base(c) + N − 1, base(c) being
// the sum of the earlier contours' counts; indices that outline routines report are global. The
// edges of a contour are, in this order, v[N−1] → v[0], v[0] → v[1], …, v[N−2] → v[N−1]. A contour
// of positive signed area (counter-clockwise, y up) is an outer boundary, any other one a hole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/memory.h"

namespace tarn::math {

// An entry of the contour status table; only the first word is read.
struct OutlineContourStatus {
  orvix::be<uint32_t> state;
  orvix::be<uint32_t> data;
};
static_assert(sizeof(OutlineContourStatus) == 8);
// The state of a contour that the segment and corridor searches pass over.
inline constexpr uint32_t kContourSwitchedOff = 2;

struct ContourCircle {
  orvix::be<float> x, y, radius;
};
static_assert(sizeof(ContourCircle) == 12);

struct OutlineInfo {
  orvix::be<uint16_t> contour_count;
  orvix::be<uint16_t> vertex_count;  // copied from the area record; no outline routine reads it
  orvix::guest_ptr<Vec3> vertices;   // every contour's vertices, contour 0 first
  orvix::guest_ptr<orvix::be<uint16_t>> contour_sizes;  // vertices per contour
  orvix::guest_ptr<Vec3> vertex_records;                // per vertex; x and y a planar direction
  orvix::guest_ptr<ContourCircle> contour_circles;      // a bounding circle per contour
  orvix::guest_ptr<OutlineContourStatus> status_table;  // 0: none
  orvix::be<uint32_t> status_first;                     // the contour of the table's entry 0
};
static_assert(sizeof(OutlineInfo) == 28);
static_assert(offsetof(OutlineInfo, vertices) == 4 && offsetof(OutlineInfo, contour_sizes) == 8 &&
              offsetof(OutlineInfo, vertex_records) == 12 && offsetof(OutlineInfo, contour_circles) == 16 &&
              offsetof(OutlineInfo, status_table) == 20 && offsetof(OutlineInfo, status_first) == 24);

// The arrays of a block in guest memory.
class OutlineView {
 public:
  explicit OutlineView(const OutlineInfo* info)
      : info_(*info), memory_(*orvix::memory::Memory::active()) {}

  uint32_t contour_count() const { return info_.contour_count; }
  uint32_t ContourSize(uint32_t contour) const { return Element<orvix::be<uint16_t>>(info_.contour_sizes, contour); }
  const Vec3& VertexRef(uint32_t index) const { return Element<Vec3>(info_.vertices, index); }
  Vec3f Vertex(uint32_t index) const { return Load(VertexRef(index)); }
  // A vertex's per-vertex record; its x and y are a planar direction.
  Vec3f Direction(uint32_t index) const { return Load(Element<Vec3>(info_.vertex_records, index)); }
  // A contour that the status table marks as switched off.
  bool SwitchedOff(uint32_t contour) const {
    const uint32_t first = info_.status_first;
    if (info_.status_table == 0 || contour < first) return false;
    return Element<OutlineContourStatus>(info_.status_table, contour - first).state == kContourSwitchedOff;
  }

  // f(contour, first vertex, vertex count) for every contour in order.
  template <typename F>
  void ForEachContour(F&& f) const {
    uint32_t first = 0;
    const uint32_t n = contour_count();
    for (uint32_t c = 0; c < n; ++c) {
      const uint32_t count = ContourSize(c);
      f(c, first, count);
      first += count;
    }
  }

 private:
  template <typename T>
  const T& Element(uint32_t array, uint32_t index) const {
    return *memory_.At<T>(array + index * uint32_t(sizeof(T)));
  }

  const OutlineInfo& info_;
  orvix::memory::Memory& memory_;
};

// f(start, end) with the global indices of a contour's edges, in edge order.
template <typename F>
void ForEachContourEdge(uint32_t first, uint32_t count, F&& f) {
  if (count == 0) return;
  uint32_t start = first + count - 1;
  for (uint32_t i = 0; i < count; ++i) {
    f(start, first + i);
    start = first + i;
  }
}

// f(prev, v, next) for the vertices of a contour as the edge order reaches them as start
// vertices: the last vertex, then 0, 1, …, N−2; prev and next are v's cyclic neighbours.
template <typename F>
void ForEachContourCorner(uint32_t first, uint32_t count, F&& f) {
  if (count == 0) return;
  uint32_t prev = count >= 2 ? first + count - 2 : first;
  uint32_t v = first + count - 1;
  for (uint32_t i = 0; i < count; ++i) {
    f(prev, v, first + i);
    prev = v;
    v = first + i;
  }
}

// 1 inside or on the boundary of any contour, 0 outside; a point strictly inside a hole is outside
// even where it lies on another contour's boundary. Only x and y are read.
uint32_t OutlineContainsPoint(const OutlineInfo* info, const Vec3* p);
// The even-odd count of the edges that OutlineEdgeRayHit reports: 1 inside, 0 outside.
uint32_t OutlineContainsPointRay(const OutlineInfo* info, const Vec3* p);
// 1 when the ray from p towards +x meets the edge a → b, both ends included.
uint32_t OutlineEdgeRayHit(const Vec3* p, const Vec3* a, const Vec3* b);
// Positive for counter-clockwise contours; holes subtract; contours under three vertices add 0.
float OutlineSignedArea(const OutlineInfo* info);

}  // namespace tarn::math
