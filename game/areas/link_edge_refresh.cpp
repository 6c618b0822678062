/*
 * Rewrites the end directions of an area's links, one neighbour at a time. A first pass refreshes
 * the partners and gathers the neighbours; then, for each neighbour, the links between the two
 * areas are collected, both outlines are joined along them and each link end is measured at its
 * corner of the joined outline. The lists sit in one zeroed heap block. Vertex positions come from
 * the chains while corners are read from the merged record, so both must describe the same layout
 * until the measuring is over.
 */
#include "game/areas/link_edge_refresh.h"

#include <cstddef>

#include "game/areas/area_connections.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/merge_lists.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_append_chain.h"
#include "game/areas/outline_assemble_record.h"
#include "game/areas/piece_list_free.h"
#include "game/areas/table_record.h"
#include "game/areas/vertex_rays.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/object_area.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

// The working lists of one pass, in one heap block.
struct RefreshLists {
  AreaVector neighbours;  // u32 areas
  AreaVector links;       // ChainListElement
  AreaVector entries;     // MergeAreaEntry
  AreaVector chains;      // OutlineChain
  TableRecord merged;
};
// The lists are passed on as the block's address plus offsetof; an AreaVector takes 12 bytes, so
// the four stand at 0, 12, 24 and 36 and the record at 48.
static_assert(offsetof(RefreshLists, links) == 12 && offsetof(RefreshLists, entries) == 24 &&
              offsetof(RefreshLists, chains) == 36 && offsetof(RefreshLists, merged) == 48);

AreaConnection& Link(uint32_t link) { return GuestRef<AreaConnection>(link); }

uint32_t LinkAt(uint32_t area, uint32_t i) {
  return GuestRef<TableRecord>(area).connections + i * uint32_t(sizeof(AreaConnection));
}

// The area across the link: the owner of its link object.
uint32_t FarArea(uint32_t link) { return objects::GetOwnerLink(Link(link).other_side); }

// End A is the link's own area when it stands for the passage, else the far area; end B the other.
uint32_t EndA(uint32_t link) {
  return (Link(link).flags & ConnectionBits::kStandsForPassage) ? uint32_t(Link(link).area) : FarArea(link);
}
uint32_t EndB(uint32_t link) {
  return (Link(link).flags & ConnectionBits::kStandsForPassage) ? FarArea(link) : uint32_t(Link(link).area);
}

// A value that finds no room is dropped without a sign, so that neighbour is left out of the pass.
void PushUnique(uint32_t vector, uint32_t value) {
  const AreaVector& v = GuestRef<AreaVector>(vector);
  for (uint32_t i = 0; i < v.count; ++i) {
    if (GuestRef<be<uint32_t>>(v.data + 4 * i) == value) return;
  }
  const uint32_t slot = AreaVectorEmplace(vector, 4);
  if (slot != 0) GuestRef<be<uint32_t>>(slot) = value;
}

// Refreshes every link's partner and lists the areas its ends reach other than owner. A link
// without a mirror, or an end without an area, names no neighbour.
void CollectNeighbours(uint32_t neighbours, uint32_t area, uint32_t owner) {
  for (uint32_t i = 0; i < GuestRef<TableRecord>(area).connection_count; ++i) {
    const uint32_t link = LinkAt(area, i);
    ConnectionFindPartner(link);
    const uint32_t partner = Link(link).partner;
    if (partner == 0) continue;
    ConnectionFindPartner(partner);
    for (const uint32_t end : {EndA(link), EndB(link)}) {
      if (end != 0 && end != owner) PushUnique(neighbours, end);
    }
  }
}

// Destroys the chains of every entry and empties the list, keeping its storage.
void EmptyEntries(uint32_t entries) {
  AreaVector& v = GuestRef<AreaVector>(entries);
  // The chains go first, because once count is 0 nothing tells which elements still own storage.
  // An entry takes 16 bytes with its chains at 4, so entry 2's vector is at data + 36.
  for (uint32_t i = 0; i < v.count; ++i) {
    PieceGroupVectorFree(v.data + i * uint32_t(sizeof(MergeAreaEntry)) + uint32_t(offsetof(MergeAreaEntry, chains)));
  }
  v.count = 0;
}

// Writes into out the corner direction of merged vertex p between its contour neighbours.
void CornerDirection(uint32_t merged, math::Vec3* out, uint32_t p, uint32_t area) {
  be<uint32_t> first = 0;
  const uint32_t c = FindCumulativeIndex(merged, p, &first);
  // out keeps its earlier value in this case, so the link goes on with the direction it had.
  if (c == kNoPolygon) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "TableRecordRefreshLinkEdges: position {} lies in no contour of the merged outline", p);
    return;
  }
  const AreaOutline& o = GuestRef<AreaOutline>(merged);
  const uint32_t start = first;
  const uint32_t last = start + GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * c) - 1;
  // The contour is closed, so its ends wrap: with start 10 and 4 vertices last is 13, vertex 10
  // lies between 13 and 11, and vertex 13 between 12 and 10.
  const uint32_t prev = p == start ? last : p - 1;
  const uint32_t next = p == last ? start : p + 1;
  const auto vertex = [&](uint32_t i) { return &GuestRef<math::Vec3>(o.vertices.data + i * uint32_t(sizeof(math::Vec3))); };
  math::Vec3 direction;
  VertexRayCompute(merged, &direction, p, vertex(prev), vertex(next), area);
  *out = direction;
}

// The link of the item to write: the item's own when it belongs to area, else its mirror in area
// (looked up afresh and stored as the item's partner); 0 when there is none.
uint32_t LinkToUpdate(uint32_t item_link, uint32_t area) {
  if (Link(item_link).area == area) return item_link;
  ConnectionFindPartner(item_link);
  return Link(item_link).partner;
}

void RefreshNeighbour(uint32_t lists, uint32_t area, uint32_t neighbour) {
  RefreshLists& l = GuestRef<RefreshLists>(lists);
  const uint32_t links = lists + uint32_t(offsetof(RefreshLists, links));
  const uint32_t entries = lists + uint32_t(offsetof(RefreshLists, entries));
  const uint32_t chains = lists + uint32_t(offsetof(RefreshLists, chains));
  const uint32_t merged = lists + uint32_t(offsetof(RefreshLists, merged));
  l.links.count = 0;
  EmptyEntries(entries);
  CollectLinksBetweenAreas(links, neighbour, area);
  MergeAreasFromChainList(entries, links);
  MergeChainsCollect(chains, entries);
  ChainsPickOuter(chains);
  // Only the first chain is read for the marks, so which chain stands first must be settled by
  // now.
  ChainListMarkPieceEnds(chains, links);
  TableRecordInit(merged, 0, 0);
  OutlineAssembleRecord(chains, merged, entries, 0);

  for (uint32_t i = 0; i < GuestRef<AreaVector>(links).count; ++i) {
    const ChainListElement item = GuestRef<ChainListElement>(GuestRef<AreaVector>(links).data + 8 * i);
    if (item.leads_to_target == 0) continue;
    // The list may hold the neighbour's side of a passage. own_first and own_second number
    // vertices of the link's own area, so the search for area's vertices needs area's side.
    const uint32_t link = LinkToUpdate(item.connection, area);
    if (link == 0) continue;
    const uint32_t p1 = ChainFindVertexPosition(chains, area, Link(link).own_first);
    const uint32_t p2 = ChainFindVertexPosition(chains, area, Link(link).own_second);
    CornerDirection(merged, &Link(link).first_point, p1, area);
    CornerDirection(merged, &Link(link).second_point, p2, area);
  }
  // The entries are not released here: the next call empties them first, and after the last one
  // TableRecordRefreshLinkEdges frees them.
  FreeRecordArrays(merged);
  PieceGroupVectorFree(chains);
}

}  // namespace

void TableRecordRefreshLinkEdges(uint32_t area, uint32_t object) {
  if (area == 0 || GuestRef<TableRecord>(area).connection_count == 0) return;
  // Zeroed memory makes each list an empty vector, so none needs setting up before its first push.
  const uint32_t lists = core::NewLockedZeroed(sizeof(RefreshLists));
  if (lists == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "TableRecordRefreshLinkEdges: no room for the lists of area {:#010x}", area);
    return;
  }
  const uint32_t neighbours = lists + uint32_t(offsetof(RefreshLists, neighbours));
  CollectNeighbours(neighbours, area, objects::GetOwnerLink(object));
  for (uint32_t i = 0; i < GuestRef<AreaVector>(neighbours).count; ++i) {
    RefreshNeighbour(lists, area, GuestRef<be<uint32_t>>(GuestRef<AreaVector>(neighbours).data + 4 * i));
  }
  PieceListFree(lists + uint32_t(offsetof(RefreshLists, entries)));
  U32VectorFree(lists + uint32_t(offsetof(RefreshLists, links)));
  U32VectorFree(neighbours);
  // The list headers lie inside the block, so it goes last.
  core::HeapFreeLocked(lists);
}

void CollectLinksBetweenAreas(uint32_t list, uint32_t area_b, uint32_t area_a) {
  for (uint32_t i = 0; i < GuestRef<TableRecord>(area_a).connection_count; ++i) {
    const uint32_t link = LinkAt(area_a, i);
    const uint32_t end_a = EndA(link);
    if (end_a == 0 || EndB(link) == 0) continue;  // the merge would read an outline at 0
    // With end A at area_a the other end must be area_b; with end A at area_b, end B is not
    // compared.
    if (!((end_a == area_a && EndB(link) == area_b) || end_a == area_b)) continue;
    uint32_t listed = link;
    // A link that does not stand for its passage is listed by its mirror, and not at all when it
    // has none.
    if (!(Link(link).flags & ConnectionBits::kStandsForPassage)) {
      ConnectionFindPartner(link);
      listed = Link(link).partner;
      if (listed == 0) continue;
    }
    const uint32_t slot = U32VectorPush64(list);
    if (slot == 0) return;
    // The 1 sets leads_to_target; MergeAreasFromChainList and RefreshNeighbour skip elements where
    // it is 0.
    GuestRef<ChainListElement>(slot) = {listed, 1, {0, 0, 0}};
  }
}

// Counts the vertices of the pieces passed so far, across chains without a restart, and adds the
// offset inside the piece that matches. With pieces 3 to 6 of another area and 8 to 10 of area,
// vertex 8 is at 4 and vertex 10 at 4 + 2 = 6. Vertex 9 is not found, since only piece ends are
// compared.
uint32_t ChainFindVertexPosition(uint32_t chains, uint32_t area, uint32_t vertex) {
  const AreaVector& list = GuestRef<AreaVector>(chains);
  uint32_t position = 0;
  for (uint32_t c = 0; c < list.count; ++c) {
    bool found = false;
    uint32_t at = 0;
    ForEachChainPiece(list.data + c * uint32_t(sizeof(OutlineChain)), [&](uint32_t piece_address) {
      // Pieces visited after a hit must not change the result.
      if (found) return;
      const OutlinePiece& piece = GuestRef<OutlinePiece>(piece_address);
      if (piece.area == area && piece.first == vertex) {
        found = true;
        at = position;
      } else if (piece.area == area && piece.last == vertex) {
        found = true;
        at = position + (piece.last - piece.first);
      } else {
        position += uint32_t(piece.last) - piece.first + 1;
      }
    });
    if (found) return at;
  }
  return 0;
}

}  // namespace tarn::areas
