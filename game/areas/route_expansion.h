// What the route node expansions share: the mover's radius, the current point of the node being
// expanded, the blocking-vertex lookup, and the temporary outline merged from several areas.
#pragma once

#include <cstdint>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/areas/table_record.h"
#include "game/math/outline.h"
#include "game/math/outline_corridor.h"
#include "game/math/outline_silhouette.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

// The sign the expansions hand the corner candidates: the side word names the neighbour that lies
// to the right of the corner's line of sight.
inline constexpr float kCornerCandidateSign = -1.0f;

// The mover's radius (the context's), and whether it has one.
float ExpansionRadius(uint32_t context);
bool ExpansionHasRadius(uint32_t context);
// A copy of the node's current point (RouteNodePoint).
math::Vec3 ExpansionPoint(uint32_t node);
// A corner-turn node leaves by sample 3 when pinned or entered there, else by sample 2; other
// kinds are left as they are.
void ExpansionSetLeavingIndex(uint32_t node);
// Fills a plain point node at position in area, linked after predecessor.
void ExpansionPlainNode(uint32_t node, uint32_t area, const math::Vec3& position, uint32_t predecessor);

// The vertex a blocking lookup leaves out: none, or a given vertex.
class IgnoredVertex {
 public:
  IgnoredVertex() = default;
  explicit IgnoredVertex(uint32_t vertex) : vertex_(vertex), set_(true) {}
  const orvix::be<uint32_t>* get() const { return set_ ? &vertex_ : nullptr; }

 private:
  orvix::be<uint32_t> vertex_ = 0;
  bool set_ = false;
};
// The corner vertex of a corner-turn node in its own area, else none.
IgnoredVertex OwnCornerVertex(uint32_t node);

// How far along the move a crossing must lie to count without a radius: a start snapped onto the
// outline touches it.
inline constexpr float kMoveStartSlack = 1.0e-3f;

// Whether the mover's straight move from a to b is blocked by the outline of record (its outline
// source, as the planar tests read it), and the corner to turn around instead in *out (found 0 when
// there is none to turn around). With a radius (the context's) the move is blocked by the corridor
// test at it (TableRecordRadiusSegmentQuery). Without one the turns still stand at the default
// clearance, so that the move to a turn's entry can cut a wall corner that its vertex clears: the
// move is blocked where it crosses the outline, and the corner is the end of the first edge crossed
// that lies nearer to the move's line. skip never blocks with a radius; without one a crossing at
// skip (the turn being left) leaves no corner to turn around.
bool ExpansionMoveBlocked(uint32_t record, math::CorridorCornerResult* out, const math::Vec3& a, const math::Vec3& b,
                          const IgnoredVertex& skip, uint32_t context);

// One corner candidate record per vertex of the outline, in host scratch storage (outlines can
// hold more vertices than a stack frame should).
std::vector<math::SilhouetteRecord>& CornerScratch(const math::OutlineInfo& info);
// The corners of the outline visible from p that a route could turn around, at the front of
// records; their number.
uint32_t VisibleCorners(const math::OutlineInfo& info, const math::Vec3& p, std::vector<math::SilhouetteRecord>& records);

// The outline merged from the areas that a chain list's flagged connections join, with its merge
// area list and merged chain list; released when it goes out of scope. only_area as for
// OutlineAssembleRecord.
class MergedOutline {
 public:
  MergedOutline(bridge::GuestStackFrame& frame, uint32_t chain_list, uint32_t only_area);
  ~MergedOutline();
  MergedOutline(const MergedOutline&) = delete;
  MergedOutline& operator=(const MergedOutline&) = delete;

  uint32_t record() const { return record_; }
  uint32_t chains() const { return chains_; }
  uint32_t areas() const { return areas_; }
  const math::OutlineInfo& info() const { return info_; }
  // The merged index of (area, vertex), or none.
  IgnoredVertex Find(uint32_t area, uint32_t vertex) const;
  // The merged vertex of a corner-turn node, or none.
  IgnoredVertex OwnCornerVertex(uint32_t node) const;
  // The area owning merged vertex m (0 when none) with its own index in *own.
  uint32_t Owner(uint32_t m, orvix::be<uint32_t>* own) const;

 private:
  uint32_t areas_;
  uint32_t chains_;
  uint32_t record_;
  uint32_t only_area_;
  math::OutlineInfo info_;
};

}  // namespace tarn::areas
