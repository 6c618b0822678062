#include "game/areas/outline_entry.h"

#include <optional>
#include <vector>

#include "game/areas/area_connections.h"
#include "game/areas/area_vectors.h"
#include "game/areas/link_tables.h"
#include "game/areas/merge_records.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/object_area.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kRunSize = sizeof(PieceRun);
constexpr uint32_t kPiecesOffset = offsetof(PieceRun, pieces);

uint32_t RunAt(uint32_t chain, uint32_t i) { return GuestRef<OutlineChain>(chain).runs.data + kRunSize * i; }
uint32_t PieceAt(uint32_t run, uint32_t i) {
  return GuestRef<PieceRun>(run).pieces.data + uint32_t(sizeof(OutlinePiece)) * i;
}

uint32_t ContourLength(uint32_t outline, uint32_t c) {
  return GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(outline).polygon_sizes.data + 2 * c);
}

math::Vec3 RayAt(uint32_t outline, uint32_t v) {
  return GuestRef<math::Vec3>(GuestRef<AreaOutline>(outline).vertex_rays.data + uint32_t(sizeof(math::Vec3)) * v);
}

// Whether vertices first .. last have vertices and rays in the outline.
bool HasVertices(uint32_t outline, uint32_t last) {
  const AreaOutline& o = GuestRef<AreaOutline>(outline);
  return last < o.vertices.count && last < o.vertex_rays.count;
}

// A connection's edge as one side's outline sees it.
struct LinkEdge {
  uint32_t area = 0;     // the TableRecord of that side
  uint32_t outline = 0;  // its outline source
  uint32_t contour = 0, first = 0, last = 0;  // the contour holding start, and its vertex range
  uint32_t start = 0, end = 0;
  math::Vec3 start_ray{}, end_ray{};
};

// The vertex where a run's connection starts on the run's side.
uint32_t RunStart(uint32_t run) {
  const PieceRun& r = GuestRef<PieceRun>(run);
  const AreaConnection& c = GuestRef<AreaConnection>(r.connection);
  return r.side != 0 ? c.own_first : c.other_first;
}

// Fails for an edge the outline cannot hold: no area on that side, no partner to take the
// directions from, a start vertex in no contour, or an end vertex outside the start's contour.
std::optional<LinkEdge> LinkEdgeOf(uint32_t connection, uint8_t side) {
  AreaConnection& c = GuestRef<AreaConnection>(connection);
  LinkEdge e;
  uint32_t rays = connection;
  if (side != 0) {
    e.area = c.area;
    e.start = c.own_first;
    e.end = c.own_second;
  } else {
    e.area = objects::GetOwnerLink(c.other_side);
    e.start = c.other_first;
    e.end = c.other_second;
    ConnectionFindPartner(connection);
    rays = GuestRef<AreaConnection>(connection).partner;
  }
  if (e.area == 0 || rays == 0) return std::nullopt;
  e.start_ray = GuestRef<AreaConnection>(rays).first_point;
  e.end_ray = GuestRef<AreaConnection>(rays).second_point;
  e.outline = ForwardOrSelf(e.area);
  be<uint32_t> first = 0;
  e.contour = FindCumulativeIndex(e.outline, e.start, &first);
  if (e.contour == kNoPolygon) return std::nullopt;
  e.first = first;
  e.last = e.first + ContourLength(e.outline, e.contour) - 1;
  if (e.end < e.first || e.end > e.last || !HasVertices(e.outline, e.last)) return std::nullopt;
  return e;
}

OutlinePiece Piece(uint32_t area, uint32_t first, uint32_t last, const math::Vec3& first_ray,
                   const math::Vec3& last_ray) {
  OutlinePiece p;
  p.area = area;
  p.first = uint16_t(first);
  p.last = uint16_t(last);
  p.first_ray = first_ray;
  p.last_ray = last_ray;
  return p;
}

bool PushPiece(uint32_t run, const OutlinePiece& piece) {
  const uint32_t slot = Item32VectorEmplace(run + kPiecesOffset);
  if (slot == 0) return false;
  GuestRef<OutlinePiece>(slot) = piece;
  return true;
}

// The chain of contour c in the entry, or 0. The chains are kept in ascending contour order (see
// InsertChain), so *position receives where a missing one belongs.
uint32_t FindChain(uint32_t entry, uint32_t c, uint32_t* position) {
  const AreaVector& chains = GuestRef<MergeAreaEntry>(entry).chains;
  uint32_t i = 0;
  for (; i < chains.count; ++i) {
    const uint32_t chain = chains.data + uint32_t(sizeof(OutlineChain)) * i;
    const uint32_t contour = GuestRef<OutlineChain>(chain).contour;
    if (contour == c) return chain;
    if (contour > c) break;
  }
  *position = i;
  return 0;
}

// Inserts an empty chain of contour c at position. The merged record and the merged vertex
// numbering walk an entry's chains as ascending contours; appending in the order the links come
// would drop and repeat contours there.
uint32_t InsertChain(uint32_t entry, uint32_t position, uint32_t c) {
  const uint32_t chains = entry + uint32_t(offsetof(MergeAreaEntry, chains));
  if (U32VectorPush128(chains) == 0) return 0;
  const AreaVector& v = GuestRef<AreaVector>(chains);
  const uint32_t at = v.data + uint32_t(sizeof(OutlineChain)) * position;
  orvix::console::GuestMemmove(at + uint32_t(sizeof(OutlineChain)), at,
                               uint32_t(sizeof(OutlineChain)) * (v.count - 1 - position));
  OutlineChain& chain = GuestRef<OutlineChain>(at);
  chain.runs = {0, 0, 0};
  chain.contour = c;
  return at;
}

// The seed of contour 0: one run without a connection over the whole contour (no piece for an
// empty contour).
bool AddSeedChain(uint32_t entry) {
  const uint32_t area = GuestRef<MergeAreaEntry>(entry).area;
  const uint32_t outline = ForwardOrSelf(area);
  const uint32_t chain = InsertChain(entry, 0, 0);
  if (chain == 0 || !U32VectorEnsure160(chain, 1)) return false;
  const uint32_t run = AreaVectorEmplace(chain, kRunSize);
  GuestRef<PieceRun>(run) = PieceRun{};
  if (GuestRef<AreaOutline>(outline).polygon_sizes.count == 0) return true;
  const uint32_t length = ContourLength(outline, 0);
  if (length == 0 || !HasVertices(outline, length - 1)) return true;
  return PushPiece(run, Piece(area, 0, length - 1, RayAt(outline, 0), RayAt(outline, length - 1)));
}

// The pieces of a run that is the only one of its contour: from the edge's end on to its start.
std::vector<OutlinePiece> OnlyRunPieces(const LinkEdge& e) {
  if (e.end < e.start) return {Piece(e.area, e.end, e.start, e.end_ray, e.start_ray)};
  return {Piece(e.area, e.end, e.last, e.end_ray, RayAt(e.outline, e.last)),
          Piece(e.area, e.first, e.start, RayAt(e.outline, e.first), e.start_ray)};
}

// The cut of the predecessor's portion at the new edge: the new run's pieces and the
// predecessor's pieces after the cut.
struct Cut {
  std::vector<OutlinePiece> added, predecessor;
};

Cut CutPredecessor(const LinkEdge& e, std::vector<OutlinePiece> p) {
  Cut cut;
  if (p.size() != 2) {
    if (p.empty()) return cut;
    OutlinePiece& r = p[0];
    cut.added.push_back(Piece(e.area, e.end, r.last, e.end_ray, r.last_ray));
    r.last = uint16_t(e.start);
    r.last_ray = e.start_ray;
    p.resize(1);
  } else if (e.end >= p[0].first) {
    OutlinePiece& r0 = p[0];
    cut.added.push_back(Piece(e.area, e.end, r0.last, e.end_ray, RayAt(e.outline, r0.last)));
    cut.added.push_back(p[1]);
    r0.last = uint16_t(e.start);
    r0.last_ray = e.start_ray;
    p.resize(1);
  } else if (e.start <= e.end) {
    OutlinePiece& r1 = p[1];
    cut.added.push_back(Piece(e.area, e.end, r1.last, e.end_ray, r1.last_ray));
    r1.last = uint16_t(e.start);
    r1.last_ray = e.start_ray;
  } else {
    OutlinePiece moved = p[1];
    moved.first = uint16_t(e.end);
    moved.first_ray = e.end_ray;
    cut.added.push_back(moved);
    p[0].last = uint16_t(e.start);
    p[0].last_ray = e.start_ray;
    p.resize(1);
  }
  cut.predecessor = std::move(p);
  return cut;
}

bool PiecesOrdered(const std::vector<OutlinePiece>& pieces) {
  for (const OutlinePiece& p : pieces) {
    if (p.last < p.first) return false;
  }
  return true;
}

std::vector<OutlinePiece> PiecesOf(uint32_t run) {
  std::vector<OutlinePiece> pieces;
  for (uint32_t i = 0; i < GuestRef<PieceRun>(run).pieces.count; ++i) {
    pieces.push_back(GuestRef<OutlinePiece>(PieceAt(run, i)));
  }
  return pieces;
}

bool SetPieces(uint32_t run, const std::vector<OutlinePiece>& pieces) {
  GuestRef<PieceRun>(run).pieces.count = 0;
  for (const OutlinePiece& p : pieces) {
    if (!PushPiece(run, p)) return false;
  }
  return true;
}

// Inserts a cleared run at position i of the chain.
uint32_t InsertRun(uint32_t chain, uint32_t i) {
  if (AreaVectorEmplace(chain, kRunSize) == 0) return 0;
  const AreaVector& runs = GuestRef<OutlineChain>(chain).runs;
  const uint32_t at = RunAt(chain, i);
  orvix::console::GuestMemmove(at + kRunSize, at, kRunSize * (runs.count - 1 - i));
  GuestRef<PieceRun>(at) = PieceRun{};
  return at;
}

}  // namespace

uint32_t OutlineEntryFindOrAdd(uint32_t entries, uint32_t area) {
  const AreaVector& v = GuestRef<AreaVector>(entries);
  for (uint32_t i = 0; i < v.count; ++i) {
    const uint32_t entry = v.data + uint32_t(sizeof(MergeAreaEntry)) * i;
    if (GuestRef<MergeAreaEntry>(entry).area == area) return entry;
  }
  const uint32_t entry = U32VectorPush128(entries);
  if (entry == 0) return 0;
  MergeAreaEntry& e = GuestRef<MergeAreaEntry>(entry);
  e.area = area;
  e.chains = {0, 0, 0};
  return entry;
}

uint32_t AreaLinkContourRange(uint32_t connection, be<uint32_t>* first, be<uint32_t>* last) {
  const AreaConnection& c = GuestRef<AreaConnection>(connection);
  const uint32_t outline = ForwardOrSelf(c.area);
  const uint32_t contour = FindCumulativeIndex(outline, c.own_first, first);
  if (contour == kNoPolygon) return contour;
  *last = *first + ContourLength(outline, contour) - 1;
  return contour;
}

void OutlineEntryAddLink(uint32_t entry, uint32_t connection, uint8_t side) {
  const std::optional<LinkEdge> edge = LinkEdgeOf(connection, side);
  if (!edge) {
    ORVIX_LOG_WARN(core::CoreLog(), "OutlineEntryAddLink: connection {:#010x} has no edge on side {}", connection,
                   side);
    return;
  }
  const LinkEdge& e = *edge;
  uint32_t position = 0;
  uint32_t chain = FindChain(entry, e.contour, &position);
  // Work out the pieces before anything changes: a new edge that does not fall inside its
  // predecessor's portion (links that overlap) would leave a piece running backwards.
  uint32_t index = 0;
  bool only = true;
  Cut cut;
  if (chain != 0) {
    const uint32_t count = GuestRef<OutlineChain>(chain).runs.count;
    const bool seed = count == 1 && GuestRef<PieceRun>(RunAt(chain, 0)).connection == 0;
    if (!seed && count != 0) {
      only = false;
      while (index < count && RunStart(RunAt(chain, index)) <= e.start) ++index;
      cut = CutPredecessor(e, PiecesOf(RunAt(chain, index > 0 ? index - 1 : count - 1)));
      if (!PiecesOrdered(cut.added) || !PiecesOrdered(cut.predecessor)) {
        ORVIX_LOG_WARN(core::CoreLog(), "OutlineEntryAddLink: the edge {}..{} of {:#010x} overlaps another", e.start,
                       e.end, connection);
        return;
      }
    }
  }
  const bool fresh = GuestRef<MergeAreaEntry>(entry).chains.count == 0;
  if (chain == 0) {
    if (fresh && e.contour != 0) {
      if (!AddSeedChain(entry)) return;
      position += 1;
    }
    chain = InsertChain(entry, position, e.contour);
    if (chain == 0) return;
  }
  uint32_t run = 0;
  const uint32_t count = GuestRef<OutlineChain>(chain).runs.count;
  if (count == 1 && GuestRef<PieceRun>(RunAt(chain, 0)).connection == 0) {
    run = RunAt(chain, 0);
    GuestRef<PieceRun>(run).pieces.count = 0;
  } else {
    run = InsertRun(chain, index);
    if (run == 0) return;
  }
  GuestRef<PieceRun>(run).connection = connection;
  GuestRef<PieceRun>(run).side = side;
  if (only) {
    SetPieces(run, OnlyRunPieces(e));
    return;
  }
  const uint32_t n = GuestRef<OutlineChain>(chain).runs.count;
  const uint32_t predecessor = RunAt(chain, index > 0 ? index - 1 : n - 1);
  if (!SetPieces(RunAt(chain, index), cut.added)) return;
  SetPieces(predecessor, cut.predecessor);
}

void OutlinePieceMoveRuns(uint32_t dst, uint32_t src) {
  if (PieceRunAppendPieces(dst, src)) GuestRef<PieceRun>(src).pieces.count = 0;
}

}  // namespace tarn::areas
