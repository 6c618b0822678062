// The edge query over a counted record's area outline.
#include <algorithm>
#include <cmath>
#include <optional>

#include "game/areas/area_agent.h"
#include "game/areas/link_tables.h"
#include "game/areas/record_geometry.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/counted_record40.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/physics/physics_shape_pose.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

// The game data's zero and one of the identity pose: the normal's height and its squared length.
constexpr float kEdgeNormalHeight = physics::kPoseColumnAxes;
constexpr float kEdgeNormalLengthSquared = physics::kPoseColumnTranslation;

// An object needs both bits, not just one of them, to count as a linked neighbour.
constexpr uint32_t kAreaSideBits = ObjectTypeBits::kAreaQuery | ObjectTypeBits::kExtension;

// Elements readable from an area vector: none without storage, never past its capacity.
uint32_t ReadableCount(const areas::AreaVector& v) {
  return v.data == 0 ? 0u : std::min<uint32_t>(v.count, v.capacity);
}

struct Neighbour {
  uint32_t value;      // AreaEdgeInfo::neighbour
  uint8_t byte;        // AreaEdgeInfo::neighbour_byte
  uint32_t occupant;   // the record whose entry states the edge reports, or 0
};

// The neighbour that outline k stands for, or none.
std::optional<Neighbour> FindNeighbour(uint32_t record, const areas::TableRecord& area, uint32_t k) {
  const uint32_t occupants = ReadableCount(area.link_tables);
  // Outline 0 is accepted even when there are no occupants, and a null occupant slot falls back to
  // the queried record in the same way. With 3 occupants, k = 2 reads the third slot.
  if (k == 0 || k < occupants) {
    uint32_t n = k < occupants ? uint32_t(GuestRef<be<uint32_t>>(area.link_tables.data + 4 * k)) : 0u;
    if (n == 0) n = record;
    return Neighbour{k, GuestRef<CountedRecord40>(n).current_byte, n};
  }
  // Outlines past the occupants continue into the change entries, 8 bytes each: with 3 occupants,
  // k = 4 gives j = 1, the entry at byte 8.
  const uint32_t j = k - occupants;
  if (j >= ReadableCount(area.change_entries)) return std::nullopt;
  const uint32_t object = GuestRef<areas::AreaChangeEntry>(area.change_entries.data + j * 8).object;
  if (object == 0) return std::nullopt;
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & kAreaSideBits) != kAreaSideBits || o.ext == 0) return std::nullopt;
  const uint32_t side = GuestRef<ObjectExtension>(o.ext).area_side;
  if (side == 0) return std::nullopt;
  // The zero occupant tells the query that there is no counted record to take an entry state from.
  return Neighbour{object, GuestRef<areas::AreaAgent>(side).parameter_byte, 0};
}

// The first vertex of outline k of outline, when outline k holds both local vertices a and b.
std::optional<uint32_t> OutlineStart(const areas::AreaOutline& outline, uint32_t k, uint32_t a, uint32_t b) {
  const uint32_t outlines = ReadableCount(outline.polygon_sizes);
  if (k >= outlines) return std::nullopt;
  uint32_t start = 0;
  // The outlines' vertices lie one after another, so the start is the sum of the sizes before k.
  // Sizes {4, 3, 5} with k = 2 give start 7; a and b must then be below 5, and at least 12
  // vertices must be readable.
  for (uint32_t i = 0; i < k; ++i) start += GuestRef<be<uint16_t>>(outline.polygon_sizes.data + 2 * i);
  const uint32_t size = GuestRef<be<uint16_t>>(outline.polygon_sizes.data + 2 * k);
  if (a >= size || b >= size || start + size > ReadableCount(outline.vertices)) return std::nullopt;
  return start;
}

uint16_t EntryState(uint32_t record, uint32_t index) {
  const core::ShortArray& entries = GuestRef<CountedRecord40>(record).edges;
  const uint16_t i = uint16_t(index);
  // An index past the entries or a null entry yields state 0, so a vertex without an entry does
  // not fail the query.
  if (entries.data == 0 || i >= std::min<uint16_t>(entries.count, entries.capacity)) return 0;
  const uint32_t entry = GuestRef<be<uint32_t>>(entries.data + 4u * i);
  return entry != 0 ? uint16_t(GuestRef<CountedRecord40Entry>(entry).current_state) : uint16_t(0);
}

}  // namespace

uint32_t CountedRecord40EdgeQuery(uint32_t record, uint32_t k, uint32_t a, uint32_t b, uint32_t out) {
  AreaEdgeInfo& info = GuestRef<AreaEdgeInfo>(out);
  // Cleared before the first test, so each early return below leaves the result marked as not
  // filled.
  info.valid = 0;
  info.from_occupant = 0;
  const uint32_t area = objects::GetOwnerLink(record);
  if (area == 0) return 0;
  const std::optional<Neighbour> neighbour = FindNeighbour(record, GuestRef<areas::TableRecord>(area), k);
  if (!neighbour) return 0;
  // The neighbour is looked up in the area itself, but the vertices come from the record that
  // ForwardOrSelf gives, which may be another one.
  const uint32_t outline = areas::ForwardOrSelf(area);
  const areas::AreaOutline& o = GuestRef<areas::AreaOutline>(outline);
  const std::optional<uint32_t> start = OutlineStart(o, k, a, b);
  if (!start) return 0;
  const uint32_t va = *start + a;
  const uint32_t vb = *start + b;
  be<uint32_t> previous = 0, next = 0;
  areas::TableRecordAdjacentVertices(outline, va, &previous, &next);
  // Only the next vertex is compared. Any other b is taken to be the one before a, so the caller
  // must pass ring neighbours.
  const bool forward = next == vb;
  const math::Vec3& pa = GuestRef<math::Vec3>(o.vertices.data + 12 * va);
  const math::Vec3& pb = GuestRef<math::Vec3>(o.vertices.data + 12 * vb);
  // The direction of travel along the outline, whichever order the indices came in.
  const float dx = forward ? pb.x - pa.x : pa.x - pb.x;
  const float dy = forward ? pb.y - pa.y : pa.y - pb.y;
  const float length_squared = dx * dx + dy * dy;
  // Coinciding points have no direction, and the division below would be by zero.
  if (length_squared == 0.0f) return 0;
  // This is the inverse of the edge's length: dx = 3 and dy = 4 give 25 and s = 0.2, which makes
  // the normal (-0.8, 0.6).
  const float s = std::sqrt(kEdgeNormalLengthSquared / length_squared);

  info.neighbour_byte = neighbour->byte;
  info.neighbour = neighbour->value;
  info.record = record;
  info.vertex = uint16_t(a);
  info.byte44 = 0;
  info.valid = 1;
  // Copying words instead of floats keeps the position's bits exactly as stored.
  const be<uint32_t>* words = &GuestRef<be<uint32_t>>(o.vertices.data + 12 * va);
  std::copy(words, words + 3, info.position);
  // The direction is turned a quarter to the left, so travel along +x gives a normal along +y.
  // Since dx and dy follow the outline, swapping a and b does not flip it.
  info.normal[0] = -dy * s;
  info.normal[1] = dx * s;
  info.normal[2] = kEdgeNormalHeight * s;
  info.normal_w = kEdgeNormalHeight;
  if (neighbour->occupant != 0) {
    // An edge's state is kept at the vertex where it begins in outline order, which is b when the
    // indices came in reversed. The local index serves here, as entries are counted per outline.
    info.entry_state = EntryState(neighbour->occupant, forward ? a : b);
    info.from_occupant = 1;
  } else {
    info.entry_state = 0;
    info.from_occupant = 0;
  }
  return 1;
}

}  // namespace tarn::objects
