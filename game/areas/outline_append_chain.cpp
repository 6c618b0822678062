/*
 * Turns chains of outline pieces into contours of an AreaOutline, and uses the same conversion to
 * choose which chain of a list comes first. Appending walks the pieces in order, resolves each to
 * its source outline, copies vertices and rays in step, then records the contour's length and
 * circle. The choice builds chain 0 in a scratch outline, tests one vertex of each later chain
 * against it, and rebuilds the scratch after a swap.
 */
#include "game/areas/outline_append_chain.h"

#include <cstddef>

#include "game/areas/area_vectors.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_read.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/outline.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;

namespace {

// Byte offsets, because the vector helpers take the guest address of the array header itself:
// outline + kVertices is the header of outline's vertices.
constexpr uint32_t kVertices = offsetof(AreaOutline, vertices);
constexpr uint32_t kPolygonSizes = offsetof(AreaOutline, polygon_sizes);
constexpr uint32_t kVertexRays = offsetof(AreaOutline, vertex_rays);
constexpr uint32_t kPolygonCircles = offsetof(AreaOutline, polygon_circles);

// Whether the piece's vertices and inner rays all lie in its source outline.
bool PieceFitsSource(const OutlinePiece& piece, const AreaOutline& src) {
  const uint32_t first = piece.first, last = piece.last;
  // The order test comes first so that last - first cannot wrap. One or two vertices have no inner
  // rays; otherwise the last one read is last - 1.
  return first <= last && last < src.vertices.count && (last - first < 2 || last - 1 < src.vertex_rays.count);
}

// Appends one piece's vertices and rays to outline.
void AppendPiece(uint32_t piece_address, uint32_t outline) {
  const OutlinePiece piece = GuestRef<OutlinePiece>(piece_address);
  const uint32_t src = ForwardOrSelf(piece.area);
  if (!PieceFitsSource(piece, GuestRef<AreaOutline>(src))) {
    // Appending a part of it would leave the vertices and rays out of step.
    ORVIX_LOG_WARN(core::CoreLog(), "OutlineAppendChain: piece {:#010x} names vertices {} to {} past outline {:#010x}",
                   piece_address, uint32_t(piece.first), uint32_t(piece.last), src);
    return;
  }
  const uint32_t len = uint32_t(piece.last) - piece.first + 1;
  const uint32_t rays = outline + kVertexRays;
  // Leaving before any ray is pushed keeps the two arrays equally long when the vertices cannot be
  // added.
  if (!Vec3VectorAppendRange(outline + kVertices, src + kVertices, piece.first, len)) return;
  Vec3VectorPush(rays, &piece.first_ray);
  // A piece 4..7 has len 4: its rays are first_ray, the source's rays 5 and 6, then last_ray. A
  // single vertex takes first_ray alone.
  if (len >= 3) Vec3VectorAppendRange(rays, src + kVertexRays, piece.first + 1u, len - 2);
  if (len >= 2) Vec3VectorPush(rays, &piece.last_ray);
}

// The point that stands for the chain in the enclosure test: its first piece's first vertex; false
// for a chain without pieces.
bool ChainFirstVertex(uint32_t chain, math::Vec3* point) {
  const AreaVector& runs = GuestRef<OutlineChain>(chain).runs;
  // Only the first run is looked at, so an empty first run also gives false, whatever the later
  // runs hold.
  if (runs.count == 0) return false;
  const AreaVector& pieces = GuestRef<PieceRun>(runs.data).pieces;
  if (pieces.count == 0) return false;
  const OutlinePiece& piece = GuestRef<OutlinePiece>(pieces.data);
  const AreaOutline& src = GuestRef<AreaOutline>(ForwardOrSelf(piece.area));
  if (piece.first >= src.vertices.count) return false;
  *point = GuestRef<math::Vec3>(src.vertices.data + piece.first * uint32_t(sizeof(math::Vec3)));
  return true;
}

void RebuildFromChain(uint32_t outline, uint32_t chain) {
  TableRecordInit(outline, 0, 0);
  OutlineAppendChain(chain, outline);
}

}  // namespace

void OutlineAppendChain(uint32_t chain, uint32_t outline) {
  const uint32_t v0 = GuestRef<AreaOutline>(outline).vertices.count;
  const uint32_t c0 = GuestRef<AreaOutline>(outline).polygon_sizes.count;
  const uint32_t total = OutlineChainVertexCount(chain);
  // Both arrays make room for the whole chain at once.
  Vec3VectorReserve(outline + kVertexRays, v0 + total);
  Vec3VectorReserve(outline + kVertices, GuestRef<AreaOutline>(outline).vertex_rays.count + total);
  ForEachChainPiece(chain, [&](uint32_t piece) { AppendPiece(piece, outline); });
  // Measured rather than taken from total, since AppendPiece may have skipped pieces.
  const uint32_t length = GuestRef<AreaOutline>(outline).vertices.count - v0;
  if (!U16VectorPush(outline + kPolygonSizes, uint16_t(length))) return;
  // The circle of the new contour sits at its contour index.
  const uint32_t circles = outline + kPolygonCircles;
  if (!AreaVectorGrow(circles, c0 + 1, sizeof(math::ContourCircle))) return;
  // With 2 contours and 9 vertices before the call, c0 is 2 and v0 is 9: the count becomes 3 and
  // circle 2 is computed from vertex 9 on.
  GuestRef<AreaVector>(circles).count = c0 + 1;
  OutlinePolygonCircle(outline, c0, v0);
}

void ChainsPickOuter(uint32_t chains) {
  if (GuestRef<AreaVector>(chains).count < 2) return;
  const uint32_t scratch = core::NewLockedZeroed(sizeof(AreaOutline));
  if (scratch == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ChainsPickOuter: no room for the scratch outline");
    return;
  }
  const auto chain_at = [&](uint32_t i) {
    return GuestRef<AreaVector>(chains).data + i * uint32_t(sizeof(OutlineChain));
  };
  RebuildFromChain(scratch, chain_at(0));
  for (uint32_t i = 1; i < GuestRef<AreaVector>(chains).count; ++i) {
    math::Vec3 p;
    // A chain with no usable first vertex keeps its place.
    if (!ChainFirstVertex(chain_at(i), &p)) continue;
    math::OutlineInfo info;
    // Read again for every test, since a swap replaces the scratch arrays.
    TableRecordGetInfo(scratch, &info, ChangeTable::kWithout);
    if (math::OutlineContainsPoint(&info, &p) != 0) continue;
    // Earlier chains are not tested again. From A, B, C, with B outside A, the list becomes B, A,
    // C, and C is then tested against B alone.
    const OutlineChain first = GuestRef<OutlineChain>(chain_at(0));
    GuestRef<OutlineChain>(chain_at(0)) = GuestRef<OutlineChain>(chain_at(i));
    GuestRef<OutlineChain>(chain_at(i)) = first;
    FreeRecordArrays(scratch);
    RebuildFromChain(scratch, chain_at(0));
  }
  FreeRecordArrays(scratch);
  core::HeapFreeLocked(scratch);
}

}  // namespace tarn::areas
