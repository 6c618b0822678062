#include "game/areas/outline_assemble_record.h"

#include <algorithm>

#include "game/areas/area_vectors.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_append_chain.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/outline.h"

namespace tarn::areas {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kVertices = offsetof(AreaOutline, vertices);
constexpr uint32_t kSizes = offsetof(AreaOutline, polygon_sizes);
constexpr uint32_t kRays = offsetof(AreaOutline, vertex_rays);
constexpr uint32_t kCircles = offsetof(AreaOutline, polygon_circles);

// Appends contours n .. end - 1 of source, whose vertices start at v and number count, to target:
// vertices, vertex rays, lengths and circles. Each array copies only what source holds.
void AppendContours(uint32_t target, uint32_t source, uint32_t n, uint32_t end, uint32_t v, uint32_t count) {
  if (n >= end) return;
  AreaVectorAppendRange(target + kVertices, source + kVertices, v, count, sizeof(math::Vec3));
  AreaVectorAppendRange(target + kRays, source + kRays, v, count, sizeof(math::Vec3));
  AreaVectorAppendRange(target + kSizes, source + kSizes, n, end - n, sizeof(uint16_t));
  AreaVectorAppendRange(target + kCircles, source + kCircles, n, end - n, sizeof(math::ContourCircle));
}

uint32_t ContourLength(uint32_t outline, uint32_t c) {
  return GuestRef<be<uint16_t>>(GuestRef<AreaOutline>(outline).polygon_sizes.data + 2 * c);
}

// Appends the contours of the entry's area that none of its chains replaces.
void AppendUntouchedContours(uint32_t target, const MergeAreaEntry& entry) {
  const uint32_t source = ForwardOrSelf(entry.area);
  const uint32_t contours = uint16_t(GuestRef<AreaOutline>(source).polygon_sizes.count);
  uint32_t n = 0, v = 0;
  for (uint32_t i = 0; i < entry.chains.count; ++i) {
    const uint32_t c = GuestRef<OutlineChain>(entry.chains.data + uint32_t(sizeof(OutlineChain)) * i).contour;
    // A contour past the area's (a split chain's marker) replaces nothing.
    if (c >= contours) break;
    uint32_t s = 0;
    if (n < c) {
      for (uint32_t k = n; k < c; ++k) s += ContourLength(source, k);
      AppendContours(target, source, n, c, v, s);
    }
    v += s + ContourLength(source, c);
    n = std::max(n, c + 1);
  }
  const uint32_t vertices = uint16_t(GuestRef<AreaOutline>(source).vertices.count);
  AppendContours(target, source, n, contours, v, vertices > v ? vertices - v : 0);
}

}  // namespace

void OutlineAssembleRecord(uint32_t chains, uint32_t target, uint32_t entries, uint32_t only_area) {
  for (uint32_t i = 0; i < GuestRef<AreaVector>(chains).count; ++i) {
    OutlineAppendChain(GuestRef<AreaVector>(chains).data + uint32_t(sizeof(OutlineChain)) * i, target);
  }
  for (uint32_t i = 0; i < GuestRef<AreaVector>(entries).count; ++i) {
    const MergeAreaEntry& entry =
        GuestRef<MergeAreaEntry>(GuestRef<AreaVector>(entries).data + uint32_t(sizeof(MergeAreaEntry)) * i);
    if (only_area != 0 && entry.area != only_area) continue;
    AppendUntouchedContours(target, entry);
    if (only_area != 0) return;
  }
}

}  // namespace tarn::areas
