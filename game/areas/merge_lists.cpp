/*
 * Builds the list of areas taking part in a merge, joins their boundary chains into one list,
 * marks connections at piece ends, and translates vertex numbers between an area and the merged
 * outline. Both translations rest on one layout: the first merged contours are the chains in
 * order, followed by the contours that no chain replaced, entry by entry. The chains and entries
 * must therefore keep the order in which the merged outline was assembled for as long as either
 * translation is used.
 */
#include "game/areas/merge_lists.h"

#include "game/areas/area_connections.h"
#include "game/areas/area_vectors.h"
#include "game/areas/edge_chain_merge.h"
#include "game/areas/link_tables.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_entry.h"
#include "game/areas/piece_list_free.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/object_area.h"
#include "orvix/console/memory_routines.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

template <typename T>
uint32_t ElementAt(const AreaVector& v, uint32_t i) {
  return v.data + uint32_t(sizeof(T)) * i;
}

// Both ends count, so 3 to 6 is 4 vertices and 5 to 5 is 1.
uint32_t PieceLength(const OutlinePiece& p) { return uint32_t(p.last) - p.first + 1; }

// Calls f(piece) for every piece of every run of the chain, in order, until it answers true.
template <typename F>
bool ForEachPiece(uint32_t chain, F&& f) {
  const AreaVector& runs = GuestRef<OutlineChain>(chain).runs;
  for (uint32_t i = 0; i < runs.count; ++i) {
    const AreaVector& pieces = GuestRef<PieceRun>(ElementAt<PieceRun>(runs, i)).pieces;
    for (uint32_t j = 0; j < pieces.count; ++j) {
      if (f(GuestRef<OutlinePiece>(ElementAt<OutlinePiece>(pieces, j)))) return true;
    }
  }
  return false;
}

uint32_t ContourCount(uint32_t outline) { return uint16_t(GuestRef<AreaOutline>(outline).polygon_sizes.count); }

// The first vertex of contour k: the sum of the lengths of the contours before it.
uint32_t ContourStart(uint32_t outline, uint32_t k) {
  // A k past the last contour gives the total: sizes 4, 3 and 5 give 7 for k = 2 and 12 for k = 9.
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  uint32_t start = 0;
  for (uint32_t i = 0; i < k && i < o.polygon_sizes.count; ++i) start += GuestRef<be<uint16_t>>(o.polygon_sizes.data + 2 * i);
  return start;
}

// The connection's own area and the area on its other side, the near one first: the own area
// when the connection stands for its passage, else the other.
struct ConnectionAreas {
  uint32_t near = 0, far = 0;
};
ConnectionAreas AreasOf(uint32_t connection) {
  const AreaConnection& c = GuestRef<AreaConnection>(connection);
  const uint32_t own = c.area, other = objects::GetOwnerLink(c.other_side);
  if (c.flags & ConnectionBits::kStandsForPassage) return {own, other};
  return {other, own};
}

// Sets a merge mark of e when a piece starts at its second vertex or ends at its first.
void MarkPieceEnd(uint32_t connection, const OutlinePiece& piece) {
  AreaConnection& e = GuestRef<AreaConnection>(connection);
  // Only indices are compared, so the caller must have matched the piece's area. A piece that fits
  // both tests sets only kMergeMarkA, and no mark is cleared here.
  if (e.own_second == piece.first) {
    e.flags = uint16_t(e.flags | ConnectionBits::kMergeMarkA);
  } else if (e.own_first == piece.last) {
    e.flags = uint16_t(e.flags | ConnectionBits::kMergeMarkB);
  }
}

}  // namespace

void MergeAreasFromChainList(uint32_t areas, uint32_t chain_list) {
  for (uint32_t i = 0; i < GuestRef<AreaVector>(chain_list).count; ++i) {
    const ChainListElement& element =
        GuestRef<ChainListElement>(ElementAt<ChainListElement>(GuestRef<AreaVector>(chain_list), i));
    const uint32_t c = element.connection;
    if (element.leads_to_target == 0) continue;
    // The chain search lists a missing partner as 0, and either side may have no area.
    if (c == 0) continue;
    const ConnectionAreas a = AreasOf(c);
    if (a.near == 0 || a.far == 0) continue;
    if (const uint32_t entry = OutlineEntryFindOrAdd(areas, a.near)) OutlineEntryAddLink(entry, c, 1);
    if (const uint32_t entry = OutlineEntryFindOrAdd(areas, a.far)) OutlineEntryAddLink(entry, c, 0);
  }
}

void MergeChainsCollect(uint32_t chains, uint32_t areas) {
  if (GuestRef<AreaVector>(areas).count == 0) return;
  const uint32_t first_chains = GuestRef<AreaVector>(areas).data + uint32_t(offsetof(MergeAreaEntry, chains));
  for (uint32_t i = 0; i < GuestRef<AreaVector>(first_chains).count; ++i) {
    const uint32_t record = U32VectorPush128(chains);
    if (record == 0) return;
    const uint32_t old = ElementAt<OutlineChain>(GuestRef<AreaVector>(first_chains), i);
    OutlineChain& fresh = GuestRef<OutlineChain>(record);
    fresh.runs = {0, 0, 0};
    fresh.contour = GuestRef<OutlineChain>(old).contour;
    const uint32_t n = GuestRef<OutlineChain>(old).runs.count;
    if (n != 0) {
      if (!Item20VectorSetCapacity(record, n)) return;
      GuestRef<OutlineChain>(record).runs.count = n;
      // The runs are copied as raw bytes, the headers of their piece vectors included, so the
      // piece storage changes hands without being copied.
      orvix::console::GuestMemcpy(GuestRef<OutlineChain>(record).runs.data, GuestRef<OutlineChain>(old).runs.data,
                                  uint32_t(sizeof(PieceRun)) * n);
    }
    // The runs' pieces now belong to the new record.
    PieceVectorFree(old, 0);
  }
  const uint32_t count = GuestRef<AreaVector>(areas).count;
  // Each round looks for one entry from i on that can join, as an entry that shares nothing yet
  // may do so once another has joined. With entries A, B and C, where C touches A and B touches
  // only C, round 1 fails on B, merges C and swaps it up, and round 2 merges B.
  for (uint32_t i = 1; i < count; ++i) {
    for (uint32_t j = i; j < count; ++j) {
      const AreaVector& list = GuestRef<AreaVector>(areas);
      if (EdgeChainMerge(chains, ElementAt<MergeAreaEntry>(list, j)) == 0) continue;
      if (j != i) {
        MergeAreaEntry& a = GuestRef<MergeAreaEntry>(ElementAt<MergeAreaEntry>(list, i));
        MergeAreaEntry& b = GuestRef<MergeAreaEntry>(ElementAt<MergeAreaEntry>(list, j));
        std::swap(a, b);
      }
      break;
    }
  }
}

void ChainListMarkPieceEnds(uint32_t chains, uint32_t chain_list) {
  if (GuestRef<AreaVector>(chains).count == 0) return;
  // Only the chain at index 0 is searched, and leads_to_target is not looked at, unlike in
  // MergeAreasFromChainList.
  const uint32_t first = GuestRef<AreaVector>(chains).data;
  for (uint32_t i = 0; i < GuestRef<AreaVector>(chain_list).count; ++i) {
    const uint32_t c =
        GuestRef<ChainListElement>(ElementAt<ChainListElement>(GuestRef<AreaVector>(chain_list), i)).connection;
    if (c == 0) continue;
    const bool stands = GuestRef<AreaConnection>(c).flags & ConnectionBits::kStandsForPassage;
    const ConnectionAreas a = AreasOf(c);
    // The near area's pieces test c, the far area's test the connection seen from there.
    uint32_t far_side = c;
    // own_first and own_second are numbered in the outline of the connection's own area. When c
    // stands for its passage that is the near area, so the far pieces need the partner's numbers;
    // without a partner they are skipped.
    if (stands) {
      ConnectionFindPartner(c);
      far_side = GuestRef<AreaConnection>(c).partner;
    }
    ForEachPiece(first, [&](const OutlinePiece& piece) {
      if (piece.area == a.near) MarkPieceEnd(c, piece);
      if (piece.area == a.far && far_side != 0) MarkPieceEnd(far_side, piece);
      return false;
    });
  }
}

uint32_t MergedVertexOf(uint32_t chains, uint32_t area, uint32_t vertex, uint32_t merged, uint32_t areas,
                        uint8_t check_area) {
  be<uint32_t> first = 0;
  const uint32_t c = FindCumulativeIndex(ForwardOrSelf(area), vertex, &first);
  if (c == kNoPolygon) return kNoPolygon;
  const AreaVector& list = GuestRef<AreaVector>(chains);
  // s counts the merged vertices before the current piece and runs on across chains. With pieces 3
  // to 6 and then 8 to 10 of area, vertex 9 gives 4 + (9 - 8) = 5.
  uint32_t s = 0;
  uint32_t found = 0;
  for (uint32_t k = 0; k < list.count; ++k) {
    const bool hit = ForEachPiece(ElementAt<OutlineChain>(list, k), [&](const OutlinePiece& p) {
      if (p.area == area && p.first <= vertex && vertex <= p.last) {
        found = s + (vertex - p.first);
        return true;
      }
      s += PieceLength(p);
      return false;
    });
    if (hit) return found;
  }
  uint32_t n = list.count;
  const AreaVector& entries = GuestRef<AreaVector>(areas);
  for (uint32_t i = 0; i < entries.count; ++i) {
    const MergeAreaEntry& entry = GuestRef<MergeAreaEntry>(ElementAt<MergeAreaEntry>(entries, i));
    if (check_area != 0 && entry.area != area) {
      // Another area's entry is stepped over by the contours it has left, its total less one for
      // each of its chains.
      n += ContourCount(ForwardOrSelf(entry.area)) - entry.chains.count;
      continue;
    }
    n += c;
    for (uint32_t j = 0; j < entry.chains.count; ++j) {
      // Replaced contours before c close the numbering up: with 2 merged chains, c = 3 and
      // contours 0 and 2 replaced, n is 2 + 3 - 2 = 3. kSplitChain is the largest value, so it is
      // never below c.
      if (GuestRef<OutlineChain>(ElementAt<OutlineChain>(entry.chains, j)).contour < c) n -= 1;
    }
    if (n < ContourCount(merged)) return (vertex - first) + ContourStart(merged, n);
  }
  return 0;
}

uint32_t MergedVertexOwner(uint32_t chains, uint32_t m, be<uint32_t>* out, uint32_t merged, uint32_t areas,
                           uint32_t only_area) {
  be<uint32_t> first = 0;
  const uint32_t d = FindCumulativeIndex(merged, m, &first);
  if (d == kNoPolygon) return 0;
  const uint32_t f = m - first;
  const AreaVector& list = GuestRef<AreaVector>(chains);
  if (d < list.count) {
    uint32_t t = 0, owner = 0;
    ForEachPiece(ElementAt<OutlineChain>(list, d), [&](const OutlinePiece& p) {
      // t counts the chain's vertices before this piece. With pieces 3 to 6 and 8 to 10, f = 5
      // passes the first, t becomes 4, and the second gives 8 + (5 - 4) = 9.
      if (f < t + PieceLength(p)) {
        *out = p.first + (f - t);
        owner = p.area;
        return true;
      }
      t += PieceLength(p);
      return false;
    });
    return owner;
  }
  // From here t counts contours, no longer vertices.
  uint32_t t = list.count;
  const AreaVector& entries = GuestRef<AreaVector>(areas);
  for (uint32_t i = 0; i < entries.count; ++i) {
    const MergeAreaEntry& entry = GuestRef<MergeAreaEntry>(ElementAt<MergeAreaEntry>(entries, i));
    // A skipped entry adds nothing to t, whereas MergedVertexOf with check_area set adds the
    // contours of the entries it passes over.
    if (only_area != 0 && entry.area != only_area) continue;
    const uint32_t source = ForwardOrSelf(entry.area);
    const uint32_t b = t + ContourCount(source) - entry.chains.count;
    if (d < b) {
      const uint32_t untouched = d - t;
      uint32_t j = 0;
      // Turns the rank among untouched contours into the area's own contour number by stepping
      // over one replaced contour per turn, which needs the chains in rising contour order. With
      // contours 0 and 2 of 4 replaced, untouched = 1 moves on to 2 and then 3, the second contour
      // left.
      while (j < entry.chains.count &&
             untouched + j >= GuestRef<OutlineChain>(ElementAt<OutlineChain>(entry.chains, j)).contour) {
        ++j;
      }
      *out = f + ContourStart(source, untouched + j);
      return entry.area;
    }
    t = b;
  }
  return 0;
}

}  // namespace tarn::areas
