/*
 * Follows the connections between areas, from the link behind a single edge to the list of
 * connections that lead out of an area. A connection lies in the array of one area and names the
 * other side; its partner is the matching connection in that other area's array, found by a search
 * and cached in the connection. The chain search completes its list first and then walks it to
 * cache partners one area further on.
 */
#include "game/areas/area_connections.h"

#include <cmath>

#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/outline_rebuild.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

// An absent end and an end without an extension both give 0, so callers have one value to test.
uint32_t CornerLinkTable(uint32_t end) {
  if (end == 0) return 0;
  const uint32_t ext = GuestRef<objects::GameObject>(end).ext;
  return ext != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(ext).counted_record) : 0;
}

namespace {

AreaConnection& Connection(uint32_t connection) { return GuestRef<AreaConnection>(connection); }

// The area on the other side of a connection, or 0.
uint32_t OtherArea(uint32_t connection) { return objects::GetOwnerLink(Connection(connection).other_side); }

uint32_t ConnectionAt(const TableRecord& area, uint32_t i) {
  return area.connections + i * uint32_t(sizeof(AreaConnection));
}

}  // namespace

uint32_t AreaEdgeLink(uint32_t area, uint32_t vertex) {
  be<uint32_t> first = 0;
  const uint32_t p = FindCumulativeIndex(ForwardOrSelf(area), vertex, &first);
  const uint32_t table = OutlineObjectOfContour(area, p);
  if (table == 0) return 0;
  const core::ShortArray& edges = GuestRef<LinkTable>(table).edges;
  // The edge's index within its contour: vertex 6 in a contour that starts at 4 is edge 2, read at
  // byte 8 of the edge storage.
  const uint32_t k = uint16_t(vertex - first);
  // A derived polygon may hold more vertices than its link table has edges.
  if (k >= edges.count) return 0;
  return GuestRef<be<uint32_t>>(edges.data + 4 * k);
}

void ConnectionFindPartner(uint32_t connection) {
  AreaConnection& c = Connection(connection);
  // Cleared first, so a search that finds nothing leaves 0 and not an earlier partner.
  c.partner = 0;
  const uint32_t other = OtherArea(connection);
  if (other == 0) return;
  const TableRecord& o = GuestRef<TableRecord>(other);
  for (uint32_t i = 0; i < o.connection_count; ++i) {
    const uint32_t candidate = ConnectionAt(o, i);
    // The first match ends the search: with other_first 5, the partner is the first connection of
    // the other area whose own_first is 5.
    if (Connection(candidate).own_first == c.other_first) {
      c.partner = candidate;
      return;
    }
  }
}

bool ConnectionApproachPoint(uint32_t connection, math::Vec3* out) {
  const AreaConnection& c = Connection(connection);
  const AreaOutline& o = GuestRef<AreaOutline>(ForwardOrSelf(c.area));
  const uint32_t ia = c.own_first, ib = c.own_second;
  const uint32_t n = o.vertices.count, rays = o.vertex_rays.count;
  // The rays are an array with a count of their own, so both vertices are checked against both
  // counts; on failure out is left untouched.
  if (ia >= n || ib >= n || ia >= rays || ib >= rays) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "ConnectionApproachPoint: connection {:#010x} names vertices {} and {} of {}", connection,
                            ia, ib, n);
    return false;
  }
  const auto vec = [](uint32_t data, uint32_t i) { return math::Load(GuestRef<math::Vec3>(data + 12 * i)); };
  const math::Vec3f a = vec(o.vertices.data, ia), b = vec(o.vertices.data, ib);
  const math::Vec3f ra = vec(o.vertex_rays.data, ia), rb = vec(o.vertex_rays.data, ib);
  const float t = kHalfSquare;
  math::Vec3f p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
  // Dividing by the ray's length below makes the shift equally long for rays of different lengths:
  // an interpolated ray of (3, 4) has length 5 and gives the direction (0.6, 0.8). The height is
  // not shifted.
  const float nx = ra.x + t * (rb.x - ra.x), ny = ra.y + t * (rb.y - ra.y);
  // Rays that met nothing hold the filler: without a direction the point stays on the edge.
  const float f = kHeightFloor * std::sqrt(kApproachDistanceSquared / (nx * nx + ny * ny));
  if (std::isfinite(f)) {
    p.x += nx * f;
    p.y += ny * f;
  }
  *out = {p.x, p.y, p.z};
  return true;
}

uint8_t AreaChainSearch(uint32_t chain, uint32_t target, uint32_t area) {
  uint8_t result = 0;
  for (uint32_t i = 0; i < GuestRef<TableRecord>(area).connection_count; ++i) {
    const uint32_t c = ConnectionAt(GuestRef<TableRecord>(area), i);
    const uint32_t e = U32VectorPush64(chain);
    // Without room for another element the search ends with the result so far, and the partner
    // pass below does not run.
    if (e == 0) return result;
    // A connection that stands for a passage is listed itself; another is listed as its partner,
    // which can be 0.
    uint32_t listed = c;
    if (!(Connection(c).flags & ConnectionBits::kStandsForPassage)) {
      ConnectionFindPartner(c);
      listed = Connection(c).partner;
    }
    ChainListElement& element = GuestRef<ChainListElement>(e);
    element.connection = listed;
    element.leads_to_target = OtherArea(c) == target && target != 0 ? 1 : 0;
    result |= element.leads_to_target;
  }
  // The elements that do not lead into target: their far areas' connections into target get their
  // partners cached for the route search that follows.
  const AreaVector& list = GuestRef<AreaVector>(chain);
  for (uint32_t i = 0; i < list.count; ++i) {
    const ChainListElement& element = GuestRef<ChainListElement>(list.data + 8 * i);
    if (element.leads_to_target != 0 || element.connection == 0) continue;
    uint32_t far = OtherArea(element.connection);
    // When the listed connection leads back into area, as a partner does, the far area is the one
    // that holds it. A passage's connection is listed from this side, so its other side already is
    // the far area.
    if (far == area) far = Connection(element.connection).area;
    if (far == 0) continue;
    for (uint32_t j = 0; j < GuestRef<TableRecord>(far).connection_count; ++j) {
      const uint32_t d = ConnectionAt(GuestRef<TableRecord>(far), j);
      if (OtherArea(d) == target && !(Connection(d).flags & ConnectionBits::kStandsForPassage)) {
        ConnectionFindPartner(d);
      }
    }
  }
  return result;
}

}  // namespace tarn::areas
