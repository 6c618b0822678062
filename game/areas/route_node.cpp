/*
 * Interprets a route node by its kind: where it stands, which area it continues in, whether it is
 * the same waypoint as another, and how far it is from the goal. The functions take guest
 * addresses and keep no state. The kind has to be read first, because it decides which layout the
 * sample bytes hold; the distance estimate and the search's goal test both build on
 * RouteNodePoint.
 */
#include "game/areas/route_node.h"

#include <cmath>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

// Works for a RouteNode and for a RouteSearch alike, since each begins with a PathPoint.
const PathPoint& Point(uint32_t node) { return GuestRef<PathPoint>(node); }

// No range check: the caller vouches for sample. A Vec3 takes 12 bytes, so sample 2 lies 24 bytes
// past the first.
uint32_t SampleAddress(uint32_t node, uint32_t sample) {
  return node + uint32_t(offsetof(PathPoint, samples)) + sample * uint32_t(sizeof(math::Vec3));
}

// The object chain record a link node passes through: its link object's extension's counted
// record; 0 when the object or its extension is missing.
uint32_t LinkChain(const PathPoint& p) {
  const objects::GameObject* object = core::GuestRecordOrNull<objects::GameObject>(p.samples.link.object);
  if (object == nullptr) return 0;
  const objects::ObjectExtension* ext = core::GuestRecordOrNull<objects::ObjectExtension>(object->ext);
  return ext != nullptr ? uint32_t(ext->counted_record) : 0u;
}

}  // namespace

uint32_t RouteNodeArea(uint32_t node) {
  const PathPoint& p = Point(node);
  return p.kind == kPathLink ? p.samples.link.target_area : p.area;
}

uint32_t RouteNodePoint(uint32_t node) {
  const PathPoint& p = Point(node);
  switch (uint32_t(p.kind)) {
    case kPathCorner:
      return SampleAddress(node, p.exit_index);
    case kPathLink:
      return node + uint32_t(offsetof(PathPoint, samples) + offsetof(PathLinkSamples, exit));
    default:
      return SampleAddress(node, 0);
  }
}

void RouteNodeCopy(uint32_t dst, uint32_t src) {
  PathPoint& d = GuestRef<PathPoint>(dst);
  const PathPoint s = Point(src);
  // The assignment below writes the whole 128-byte point, so dst's bytes after the pinned byte are
  // saved first and put back. Copying the source by value lets src and dst be the same node.
  uint8_t kept[sizeof(d.padding125)];
  std::memcpy(kept, d.padding125, sizeof(kept));
  d = s;
  std::memcpy(d.padding125, kept, sizeof(kept));
}

uint32_t RouteNodeEquals(uint32_t a, uint32_t b) {
  const PathPoint& x = Point(a);
  const PathPoint& y = Point(b);
  if (x.kind != y.kind) return 0;
  switch (uint32_t(x.kind)) {
    case kPathPlain: {
      // Bit for bit: +0 and -0 are different positions here.
      const math::Vec3& p = x.samples.at[0];
      const math::Vec3& q = y.samples.at[0];
      return x.area == y.area && std::memcmp(&p, &q, sizeof(math::Vec3)) == 0 ? 1 : 0;
    }
    case kPathCorner:
      // The entry and exit samples do not count: two turns around one vertex are one waypoint,
      // even when they leave by different samples.
      return x.area == y.area && x.vertex == y.vertex ? 1 : 0;
    case kPathLink: {
      // Both ends of one chain are one waypoint.
      const uint32_t chain = LinkChain(x);
      // A link without a chain equals nothing, not even itself.
      return chain != 0 && chain == LinkChain(y) ? 1 : 0;
    }
    default:
      return 0;
  }
}

float RouteNodeHeuristic(uint32_t node, const math::Vec3* goal, uint32_t /*context*/) {
  const math::Vec3& p = GuestRef<math::Vec3>(RouteNodePoint(node));
  const float dx = float(goal->x) - float(p.x);
  const float dy = float(goal->y) - float(p.y);
  const float dz = float(goal->z) - float(p.z);
  float sum = dx * dx;
  sum = std::fma(dy, dy, sum);
  sum = std::fma(dz, dz, sum);
  const float d = std::sqrt(sum);
  const PathPoint& n = Point(node);
  // The distance starts at the link's exit, and the link's length is not yet in the node's cost,
  // so it is added here. An exit 5 from the goal on a link of length 2 gives 7.
  return d + (n.kind == kPathLink ? float(n.samples.link.length) : kRouteNullThreshold);
}

void RouteNodeRelocate(uint32_t node) {
  PathPoint& p = GuestRef<PathPoint>(node);
  core::GcRelocateField(p.area);
  // Other kinds keep positions in these bytes, which must not be relocated as pointers.
  if (p.kind != kPathLink) return;
  core::GcRelocateField(p.samples.link.target_area);
  core::GcRelocateField(p.samples.link.object);
}

}  // namespace tarn::areas
