/*
 * Turns the active links of an area's link tables into connections between stretches of outline.
 * The outline is rebuilt first, because vertex numbers are read from it. Then each table's links
 * become entries in one scratch vector, are sorted by vertex, paired, and written out two at a
 * time. That vector is passed by guest address and reused from table to table.
 */
#include "game/areas/area_update.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/area_connections.h"
#include "game/areas/area_constants.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/outline_rebuild.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/object_transform.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/search.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// The largest 16-bit value, so it survives the uint16_t casts when a connection stores its
// vertices.
constexpr uint32_t kNoVertex = 0xFFFF;

uint32_t Word(uint32_t address) { return GuestRef<be<uint32_t>>(address); }

// A corner's planar position; an object without a transform stands at the origin.
math::Vec3f CornerPosition(uint32_t object) {
  if (object == 0 || GuestRef<objects::GameObject>(object).transform == 0) return {0.0f, 0.0f, 0.0f};
  return math::Load(GuestRef<math::Vec3>(math::ObjectPositionPtr(object)));
}

// The index of the edge record whose corner is end in the table's edge list, or kNoVertex.
uint32_t EdgeIndexOf(uint32_t table, uint32_t end) {
  if (table == 0) return kNoVertex;
  const core::ShortArray& edges = GuestRef<LinkTable>(table).edges;
  for (uint32_t k = 0; k < edges.count; ++k) {
    const uint32_t edge = Word(edges.data + 4 * k);
    if (edge != 0 && GuestRef<EdgeRecord>(edge).end == end) return k;
  }
  return kNoVertex;
}

// The first vertex of polygon e in the area's derived outline, kNoVertex for kNoContour.
uint32_t PolygonBase(uint32_t area, uint32_t e) {
  if (e == kNoContour) return kNoVertex;
  const AreaOutline& o = GuestRef<AreaOutline>(ForwardOrSelf(area));
  // An index past the last polygon is cut to the count and yields the total of the sizes. With
  // sizes 4, 6 and 5, polygon 2 starts at vertex 4 + 6 = 10.
  const uint32_t n = std::min<uint32_t>(e, o.polygon_sizes.count);
  uint32_t base = 0;
  for (uint32_t p = 0; p < n; ++p) base += GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * p);
  return base;
}

// The other side's vertex of a link whose other table shares an enclosing table's area: its place
// in that area's outline.
uint32_t SharedAreaVertex(uint32_t there_table, uint32_t there) {
  const uint32_t area = objects::GetOwnerLink(there_table);
  if (area == 0) return kNoVertex;
  const AreaVector& tables = GuestRef<TableRecord>(area).link_tables;
  for (uint32_t j = 0; j < tables.count; ++j) {
    if (Word(tables.data + 4 * j) != there_table) continue;
    const uint32_t base = PolygonBase(area, ContourOfLinkTable(area, j));
    const uint32_t k = EdgeIndexOf(there_table, there);
    return base == kNoVertex || k == kNoVertex ? kNoVertex : base + k;
  }
  return kNoVertex;
}

// Describes the link as seen from table. If both corners belong to table, end A counts as this
// side; if end A does not, end B is taken without a test.
void FillEntry(LinkEntry& e, uint32_t area, uint32_t table, uint32_t contour, uint32_t link) {
  const LinkRecord& l = GuestRef<LinkRecord>(link);
  const bool a_here = CornerLinkTable(l.end_a) == table;
  e.link = link;
  e.a_is_here = a_here ? 1 : 0;
  e.here = a_here ? l.end_a : l.end_b;
  e.there = a_here ? l.end_b : l.end_a;
  const uint32_t there_table = CornerLinkTable(e.there);
  e.there_table = there_table;
  const uint32_t k = EdgeIndexOf(table, e.here);
  // The caller has already passed over kNoContour, so only the corner lookup can fail here. A
  // polygon that starts at 10 with the corner on edge 2 gives vertex 12.
  e.here_vertex = k == kNoVertex ? kNoVertex : PolygonBase(area, contour) + k;
  const uint8_t there_flags = there_table != 0 ? GuestRef<LinkTable>(there_table).flags : 0;
  e.there_owns_area = (there_flags & LinkTableBits::kOwnArea) ? 1 : 0;
  if (e.there_owns_area) {
    e.there_vertex = EdgeIndexOf(there_table, e.there);
  } else if (there_flags & LinkTableBits::kSharedArea) {
    e.there_vertex = SharedAreaVertex(there_table, e.there);
  } else {
    e.there_vertex = kNoVertex;
  }
}

LinkEntry& Entry(uint32_t entries, uint32_t i) {
  return GuestRef<LinkEntry>(GuestRef<AreaVector>(entries).data + i * uint32_t(sizeof(LinkEntry)));
}

uint32_t EntryAddress(uint32_t entries, uint32_t i) {
  return GuestRef<AreaVector>(entries).data + i * uint32_t(sizeof(LinkEntry));
}

bool SameSide(const LinkEntry& a, const LinkEntry& b) {
  return a.a_is_here == b.a_is_here && a.there_table == b.there_table;
}

// Orders the entries so that entry 2i and entry 2i + 1 make one connection.
void PairEntries(uint32_t entries) {
  const uint32_t n = GuestRef<AreaVector>(entries).count;
  if (n == 2) {
    // Two links form one connection in either order, so the test only decides which leads.
    if (LinkPairSideTest(EntryAddress(entries, 0), EntryAddress(entries, 1)) == 0) {
      std::swap(Entry(entries, 0), Entry(entries, 1));
    }
    return;
  }
  if (n < 3) return;
  // The first pair wraps round the end of the sorted list when the last entry belongs with the
  // first and every pair between the even ones holds together.
  if (!SameSide(Entry(entries, n - 1), Entry(entries, 0)) ||
      LinkPairSideTest(EntryAddress(entries, n - 1), EntryAddress(entries, 0)) == 0) {
    return;
  }
  // Tests the pairs that the rotated order would give. For n = 4 these are (3, 0) above and (1, 2)
  // here, and success turns 0, 1, 2, 3 into 3, 0, 1, 2; one failure keeps the sorted order.
  for (uint32_t i = 1; i + 1 <= n - 2; i += 2) {
    if (!SameSide(Entry(entries, i), Entry(entries, i + 1)) ||
        LinkPairSideTest(EntryAddress(entries, i), EntryAddress(entries, i + 1)) == 0) {
      return;
    }
  }
  const LinkEntry last = Entry(entries, n - 1);
  const uint32_t data = GuestRef<AreaVector>(entries).data;
  orvix::console::GuestMemmove(data + uint32_t(sizeof(LinkEntry)), data, (n - 1) * uint32_t(sizeof(LinkEntry)));
  Entry(entries, 0) = last;
}

// Sets kEdgeInConnection on the edges of the table that the connection's stretch spans, only on
// edges that the table has.
void MarkEdges(uint32_t area, uint32_t table, uint32_t p, uint32_t q) {
  be<uint32_t> first = 0;
  FindCumulativeIndex(ForwardOrSelf(area), p, &first);
  const core::ShortArray& edges = GuestRef<LinkTable>(table).edges;
  // Signed 64-bit, so a vertex before first becomes a negative index that mark clamps to 0 instead
  // of wrapping to a huge one.
  const int64_t f = first, count = edges.count;
  const auto mark = [&](int64_t from, int64_t to) {
    for (int64_t k = std::max<int64_t>(from, 0); k < std::min(to, count); ++k) {
      const uint32_t edge = Word(edges.data + 4 * uint32_t(k));
      if (edge != 0) GuestRef<EdgeRecord>(edge).flags |= kEdgeInConnection;
    }
  };
  // A stretch running past the polygon's end wraps to its start: with first 4, six edges, p 8 and
  // q 5, it marks edges 4 and 5, then 0. Equal p and q mark all the table's edges.
  if (p >= q) {
    mark(int64_t(p) - f, count);
    mark(0, int64_t(q) - f);
  } else {
    mark(int64_t(p) - f, int64_t(q) - f);
  }
}

// Expects the order that PairEntries settled; a alone supplies the flags and the other side.
// Without a slot the pair is dropped and its edges are not marked.
void AddConnection(uint32_t area, uint32_t table, const LinkEntry& a, const LinkEntry& b) {
  const uint32_t slot = ShortArrayPush448(area + uint32_t(offsetof(TableRecord, connections)));
  if (slot == 0) return;
  orvix::console::GuestMemset(slot, 0, sizeof(AreaConnection));
  AreaConnection& c = GuestRef<AreaConnection>(slot);
  c.area = area;
  c.partner = 0;
  c.flags = a.a_is_here ? ConnectionBits::kStandsForPassage : 0;
  c.own_first = uint16_t(a.here_vertex);
  c.own_second = uint16_t(b.here_vertex);
  const uint32_t there_table = a.there_table;
  if (a.there_owns_area) {
    c.other_side = there_table;
  } else if (there_table != 0 && (GuestRef<LinkTable>(there_table).flags & LinkTableBits::kSharedArea)) {
    c.other_side = GuestRef<LinkTable>(there_table).area_link;
  } else {
    c.other_side = 0;
  }
  c.first_link = a.link;
  c.second_link = b.link;
  const math::Vec3f ta = CornerPosition(a.here), tb = CornerPosition(b.here);
  const math::Vec3f oa = CornerPosition(a.there), ob = CornerPosition(b.there);
  // Planar dot product of the two directions from a to b. For (0, 0) to (2, 0) here and (0, 3) to
  // (2, 3) there it is 4, and with the far stretch reversed it is -4.
  const float s = (tb.x - ta.x) * (ob.x - oa.x) + (tb.y - ta.y) * (ob.y - oa.y);
  // The other side runs the stretch the other way round when the two directions agree.
  const bool agree = s > kFiller;
  c.other_first = uint16_t(agree ? b.there_vertex : a.there_vertex);
  c.other_second = uint16_t(agree ? a.there_vertex : b.there_vertex);
  MarkEdges(area, table, c.own_first, c.own_second);
}

void RebuildForTable(uint32_t area, uint32_t table, uint32_t contour, uint32_t entries) {
  const core::ShortArray& links = GuestRef<LinkTable>(table).links;
  for (uint32_t i = 0; i < GuestRef<LinkTable>(table).links.count; ++i) {
    const uint32_t link = Word(links.data + 4 * i);
    if (link == 0 || !(GuestRef<LinkRecord>(link).flags & kLinkActive)) continue;
    const uint32_t slot = Item32VectorEmplace(entries);
    // Leaves before sorting, so this table gets no connections, while the caller goes on to the
    // next.
    if (slot == 0) return;
    FillEntry(GuestRef<LinkEntry>(slot), area, table, contour, link);
  }
  const uint32_t n = GuestRef<AreaVector>(entries).count;
  if (n == 0) return;
  orvix::console::GuestQsort(GuestRef<AreaVector>(entries).data, n, sizeof(LinkEntry),
                             TARN_GUEST_ADDRESS(LinkEntryCompare));
  PairEntries(entries);
  // Stops short of a lone last entry: five links make two connections and the fifth entry none.
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    const LinkEntry a = Entry(entries, i), b = Entry(entries, i + 1);
    AddConnection(area, table, a, b);
  }
}

}  // namespace

void TableRecordRebuildForObject(uint32_t record, uint32_t object, uint32_t flag) {
  if (record == 0) return;
  const uint32_t tables = record + uint32_t(offsetof(TableRecord, link_tables));
  if (flag != 0) {
    // Only the count is reset, so the list's storage is reused for the single object. Connections
    // are not touched on this path.
    GuestRef<TableRecord>(record).link_tables.count = 0;
    if (const uint32_t slot = AreaVectorEmplace(tables, 4); slot != 0) GuestRef<be<uint32_t>>(slot) = object;
    TableRecordRebuildOutline(record, object, tables, record);
    return;
  }
  TableRecordRebuildOutline(record, object, tables, record);
  AreaConnectionsRebuild(record);
  objects::FlagByteSetExclusive(object, LinkTableBits::kUpdated);
}

void AreaConnectionsRebuild(uint32_t area) {
  GuestRef<TableRecord>(area).connection_count = 0;
  const uint32_t count = GuestRef<TableRecord>(area).link_tables.count;
  if (count == 0) return;
  // The vector functions take guest addresses, so the header sits in a guest stack frame; its
  // elements come from the heap and need the free below.
  bridge::GuestStackFrame frame;
  const auto entries = frame.Local<AreaVector>();
  *entries = {0, 0, 0};
  for (uint32_t e = 0; e < count; ++e) {
    const uint32_t table = Word(GuestRef<TableRecord>(area).link_tables.data + 4 * e);
    // A table the outline left out has no edges in it to join.
    const uint32_t contour = ContourOfLinkTable(area, e);
    if (table == 0 || contour == kNoContour) continue;
    entries->count = 0;
    RebuildForTable(area, table, contour, entries.address());
  }
  U32VectorFree(entries.address());
}

// Takes the sign of a planar cross product. With this side's ends at (0, 0) and (2, 0) and the
// other's at (0, -3) and (2, -3), dx is 2, my is -3 and the product is 6; at y = 3 it is -6.
// Exchanging a and b flips the sign, which PairEntries relies on for two entries.
uint8_t LinkPairSideTest(uint32_t a, uint32_t b) {
  const LinkEntry& ea = GuestRef<LinkEntry>(a);
  const LinkEntry& eb = GuestRef<LinkEntry>(b);
  const math::Vec3f a8 = CornerPosition(ea.here), b8 = CornerPosition(eb.here);
  const math::Vec3f a12 = CornerPosition(ea.there), b12 = CornerPosition(eb.there);
  const auto mid = [](float p, float q) { return q + (p - q) * kHalfSize; };
  const float dx = b8.x - a8.x, dy = b8.y - a8.y;
  const float mx = mid(a12.x, b12.x) - mid(a8.x, b8.x);
  const float my = mid(a12.y, b12.y) - mid(a8.y, b8.y);
  return mx * dy - my * dx > kFiller ? 1 : 0;
}

// Keys are small vertex numbers or kNoVertex, so the difference fits the signed result; links
// without a vertex sort behind the lower numbers.
int32_t LinkEntryCompare(uint32_t a, uint32_t b) {
  return int32_t(uint32_t(GuestRef<LinkEntry>(a).here_vertex) - uint32_t(GuestRef<LinkEntry>(b).here_vertex));
}
TARN_GUEST_FUNCTION(LinkEntryCompare);

}  // namespace tarn::areas
