/*
 * Chooses which objects can be drawn as one and records each such set as a MeshGroup. Each
 * accepted object is matched to a key made of its mesh set and draw settings, then stored twice:
 * in the builder's candidate list and in the one grid cell its box fits. The build step gives
 * compatible keys a shared number, copies that number into both stores, and makes a group wherever
 * a cell holds two or more candidates with the same number. The grid must be initialised before
 * the first object is considered, and the build comes after the last one.
 */
#include "game/scene/meshgroups/mesh_group_builder.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "game/math/float_util.h"
#include "game/math/oriented_box.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_body.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "game/scene/meshgroups/mesh_resource.h"

namespace tarn::scene {

using core::GuestRef;
using orvix::be;

namespace {

// The bounds record's oriented box: its matrix and the three sizes after it.
constexpr uint32_t kOrientedBoxOffset = offsetof(objects::ObjectBounds, matrix);
// MeshGroupGridPlace reads the record's tail in place as an OrientedBox, so the two must stay the
// same size.
static_assert(sizeof(objects::ObjectBounds) - kOrientedBoxOffset == sizeof(math::OrientedBox));

// Grid bounds are whole multiples of this, one step outside the world's.
constexpr int64_t kGridStep = 128;
// Clamping both ends to this keeps a grid's extent within 65,534 units; a clamped edge need not be
// a multiple of the step.
constexpr int64_t kGridCoordinateLimit = 32767;
constexpr float kCellFactor = 1.0f / float(kMeshGroupGridSide);
constexpr float kOne = 1.0f;
constexpr float kHalf = 0.5f;
constexpr int32_t kLastCell = int32_t(kMeshGroupGridSide) - 1;

// Draw-bit pairs of the key.
constexpr uint8_t kObjectBitsLowShift = 2;
constexpr uint8_t kObjectBitsHighShift = 6;
constexpr uint8_t kObjectBitsPair = 0x3;

MeshGroupBuilder& Builder(uint32_t builder) { return GuestRef<MeshGroupBuilder>(builder); }
MeshGroupGrid& Grid(uint32_t grid) { return GuestRef<MeshGroupGrid>(grid); }
objects::GameObject& Object(uint32_t object) { return GuestRef<objects::GameObject>(object); }

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

// Cells run row by row: row 2, column 5 is cell 2 × 32 + 5 = 69, whose vector starts 69 × 12 = 828
// bytes into `buckets`.
uint32_t BucketAddress(uint32_t grid, uint32_t cell) {
  return Field(grid, offsetof(MeshGroupGrid, buckets)) + uint32_t(sizeof(core::U32Vector)) * cell;
}

uint32_t KeyAddress(uint32_t builder, uint32_t i) {
  return Builder(builder).keys.data + uint32_t(sizeof(MeshGroupKey)) * i;
}

uint32_t CandidateAddress(uint32_t vector, uint32_t i) {
  return GuestRef<core::U32Vector>(vector).data + uint32_t(sizeof(MeshGroupCandidate)) * i;
}

// A vector with no storage, or a count of zero or less, reads as empty, so the loops here need no
// check of their own.
uint32_t Count(const core::U32Vector& v) { return v.data != 0 && v.count > 0 ? uint32_t(int32_t(v.count)) : 0; }

// With draw bits 0xC4 the low pair is (0xC4 >> 2) & 3 = 1 and the high pair is 0xC4 >> 6 = 3.
uint8_t BitsLow(uint32_t object) { return (Object(object).draw_bits >> kObjectBitsLowShift) & kObjectBitsPair; }
uint8_t BitsHigh(uint32_t object) { return (Object(object).draw_bits >> kObjectBitsHighShift) & kObjectBitsPair; }

// The first part's resource of a mesh set, 0 when it has none.
uint32_t FirstResource(uint32_t set) {
  if (set == 0 || GuestRef<render::MeshSet>(set).part_count == 0) return 0;
  return GuestRef<render::MeshPart>(render::MeshPartAddress(set, 0)).resource;
}

// Linear search of the sets MeshGroupAddKey refused, so further objects using such a set are
// turned away without inspecting its resource again.
bool Excluded(uint32_t builder, uint32_t set) {
  const core::U32Vector& excluded = Builder(builder).excluded;
  for (uint32_t i = 0; i < Count(excluded); ++i) {
    if (GuestRef<be<uint32_t>>(excluded.data + 4 * i) == set) return true;
  }
  return false;
}

// Both ends of each limit are accepted. A set that passes has exactly one part with a non-zero
// resource, which MeshGroupsBuild relies on when it reads the resource flags of a key's set.
bool Mergeable(uint32_t set) {
  const render::MeshSet& s = GuestRef<render::MeshSet>(set);
  if (s.part_count != 1) return false;
  const render::MeshPart& part = GuestRef<render::MeshPart>(render::MeshPartAddress(set, 0));
  if (part.element_count < 1 || part.element_count > kMeshGroupMaxPartObjects || part.resource == 0) return false;
  const MeshResource& r = GuestRef<MeshResource>(part.resource);
  if ((r.flags & kMeshGroupResourceForbids) != 0 || r.vertex_count > kMeshGroupMaxVertices) return false;
  // A resource without an index buffer passes; the index limit applies only where there is one.
  return r.index_buffer == 0 || GuestRef<render::GpuBufferRecord>(r.index_buffer).extra <= kMeshGroupMaxIndices;
}

// The draw settings two keys must share to fall into one group (the mesh set aside).
bool SameSettings(const MeshGroupKey& a, const MeshGroupKey& b) {
  // The floats are compared by value, so a key with a NaN draw float matches no other key and gets
  // a group number of its own.
  return a.blend_bits == b.blend_bits && a.draw_word_a == b.draw_word_a && a.draw_word_b == b.draw_word_b &&
         float(a.draw_float) == float(b.draw_float) && a.object_bits_low == b.object_bits_low &&
         a.object_bits_high == b.object_bits_high;
}

// Origin and limit of one axis from the world's extent along it.
int32_t GridOrigin(float minimum) {
  // The mask rounds down for negative values too. 300.7 truncates to 300, drops to 256 and gives
  // 128; -5 drops to -128 and gives -256.
  const int64_t low = int64_t(math::TruncateToInt32Saturated(minimum));
  return int32_t(std::max(low - (low & (kGridStep - 1)) - kGridStep, -kGridCoordinateLimit));
}
int32_t GridLimit(float maximum) {
  // The step is added even when the value is already a multiple: 256 gives 384, and 300 also gives
  // 384. Unless clamped, the limit therefore lies beyond the world's edge.
  const int64_t high = int64_t(math::TruncateToInt32Saturated(maximum));
  return int32_t(std::min(high - (high & (kGridStep - 1)) + kGridStep, kGridCoordinateLimit));
}

// The cell of one axis for a box from low to high: false when it spans more than a cell and a
// half-cell overhang.
bool AxisCell(float low, float high, int32_t origin, float cell_size, int32_t* cell) {
  const float scale = kOne / cell_size;
  const int32_t c0 = math::TruncateToInt32Saturated((low - float(origin)) * scale);
  const float far = (high - float(origin)) * scale;
  const int32_t c1 = math::TruncateToInt32Saturated(far);
  // Truncation goes toward zero, so a box starting 0.4 of a cell before the origin still gets cell
  // 0 here. The caller's test against the grid's edges is what rejects it.
  if (c0 < 0) return false;
  // A box on the limit reaches the 33rd column's edge: it belongs to the last one.
  *cell = std::min(c0, kLastCell);
  if (c1 == *cell) return true;
  // With origin 0 and cells of 128, a box from 130 to 310 ends at 2.42 cells: it starts in cell 1,
  // overhangs by 0.42 and is kept there. Ending at 330 (2.58) it would be refused.
  return int64_t(c1) == int64_t(*cell) + 1 && far - float(c1) <= kHalf;
}

}  // namespace

void MeshGroupGridInit(uint32_t grid, uint32_t bounds) {
  const math::Aabb& box = GuestRef<math::Aabb>(bounds);
  MeshGroupGrid& g = Grid(grid);
  g.origin_x = GridOrigin(box.min.x);
  g.origin_y = GridOrigin(box.min.y);
  g.limit_x = GridLimit(box.max.x);
  g.limit_y = GridLimit(box.max.y);
  // In 64 bits: an empty world's box (min above max, both near the int32 range's ends) would wrap.
  g.cell_width = float(int64_t(int32_t(g.limit_x)) - int64_t(int32_t(g.origin_x))) * kCellFactor;
  // A world from 0 to 4,000 gets the edges -128 and 4,096, so a cell is 4,224 / 32 = 132 units.
  g.cell_height = float(int64_t(int32_t(g.limit_y)) - int64_t(int32_t(g.origin_y))) * kCellFactor;
  // The buckets are overwritten without freeing their storage, so the grid must be new or already
  // emptied.
  for (core::U32Vector& bucket : g.buckets) bucket = core::U32Vector{};
}

// True only when the object ends up in both the candidate list and the grid. The tests on the
// object and its render object come first; the mesh itself is inspected only when a new key is
// needed.
bool MeshGroupConsiderObject(uint32_t builder, uint32_t object) {
  const objects::GameObject& o = Object(object);
  // Every bit of the needed type mask must be set, whereas for the render flags below one bit of
  // the needed mask is enough.
  if ((o.type & kMeshGroupObjectNeeds) != kMeshGroupObjectNeeds || (o.type & kMeshGroupObjectForbids) != 0) {
    return false;
  }
  if ((o.state & kMeshGroupStateForbids) != 0) return false;
  if ((o.type & objects::ObjectTypeBits::kPhysicsRep) != 0) {
    const uint32_t linked = objects::GetLinkedObjectIfIdle(object);
    if (linked != 0 && physics::GetVariantSlotA0(linked) != 0) return false;
  }
  const uint32_t render = Object(object).render;
  if (render == 0) return false;
  const render::RenderObject& r = GuestRef<render::RenderObject>(render);
  if ((r.flags & kMeshGroupRenderForbids) != 0 || (r.flags & kMeshGroupRenderNeeds) == 0) return false;
  const uint32_t set = r.mesh_set;
  if (set == 0 || GuestRef<render::MeshSet>(set).flags != 0) return false;
  if (Excluded(builder, set)) return false;
  // Only render objects that keep their fade are told apart by it. Two others with fades 0.3 and
  // 0.7 both use the default and can share a key.
  const bool own_float = (r.flags & render::RenderObjectFlags::kKeepFade) != 0;
  return MeshGroupAddCandidate(builder, object, set, r.flags & kMeshGroupBlendBits, r.draw_word_a,
                               r.map_channel_mask, own_float ? float(r.fade) : kMeshGroupDefaultDrawFloat);
}

bool MeshGroupAddCandidate(uint32_t builder, uint32_t object, uint32_t mesh_set, uint32_t blend_bits,
                           uint16_t draw_word_a, uint16_t draw_word_b, float draw_float) {
  const uint8_t low = BitsLow(object);
  const uint8_t high = BitsHigh(object);
  // The key count serves as "not found": it is one past the last valid index, and a match replaces
  // it.
  uint32_t key = Count(Builder(builder).keys);
  for (uint32_t i = 0; i < Count(Builder(builder).keys); ++i) {
    const MeshGroupKey& k = GuestRef<MeshGroupKey>(KeyAddress(builder, i));
    // Exact float equality: a NaN draw float matches no key.
    if (k.mesh_set == mesh_set && k.blend_bits == blend_bits && k.draw_word_a == draw_word_a &&
        k.draw_word_b == draw_word_b && float(k.draw_float) == draw_float && k.object_bits_low == low &&
        k.object_bits_high == high) {
      key = i;
      break;
    }
  }
  if (key == Count(Builder(builder).keys)) {
    if (!MeshGroupAddKey(builder, object, mesh_set, blend_bits, draw_word_a, draw_word_b, draw_float)) return false;
    // A new key is appended at the end, so its index is the new count less one.
    key = Count(Builder(builder).keys) - 1;
  }
  const uint32_t candidates = Field(builder, offsetof(MeshGroupBuilder, candidates));
  const uint32_t candidate = core::Vector12Emplace(candidates);
  if (candidate == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "mesh groups: no room for object {:#010x} as a candidate", object);
    return false;
  }
  // The key is held as an index, which stays right if the key array moves as it grows. Group 0
  // means not numbered yet.
  GuestRef<MeshGroupCandidate>(candidate) = MeshGroupCandidate{object, key, 0};
  if (!MeshGroupGridPlace(Builder(builder).grid, candidate)) {
    // The candidate just added is the last entry, so lowering the count removes exactly that one.
    // A key made for it stays, and with no candidates it yields no group.
    GuestRef<core::U32Vector>(candidates).count = GuestRef<core::U32Vector>(candidates).count - 1;
    return false;
  }
  return true;
}

// The mesh is checked here, once per new key, not once per object. A refused set goes on the
// excluded list and the object is dropped with it.
bool MeshGroupAddKey(uint32_t builder, uint32_t object, uint32_t mesh_set, uint32_t blend_bits,
                     uint16_t draw_word_a, uint16_t draw_word_b, float draw_float) {
  if (!Mergeable(mesh_set)) {
    bridge::GuestStackFrame frame;
    // The push takes the address of its value in guest memory, so the set's address is first put
    // in a guest stack slot.
    const bridge::GuestLocal<be<uint32_t>> value = frame.Local<be<uint32_t>>();
    *value = mesh_set;
    core::VectorPush32(Field(builder, offsetof(MeshGroupBuilder, excluded)), value.address());
    return false;
  }
  const uint32_t key = core::Vector28Emplace(Field(builder, offsetof(MeshGroupBuilder, keys)));
  if (key == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "mesh groups: no room for the key of mesh set {:#010x}", mesh_set);
    return false;
  }
  MeshGroupKey& k = GuestRef<MeshGroupKey>(key);
  k = MeshGroupKey{};
  k.first_object = object;
  // MeshGroupsBuild takes 0 to mean that the key still needs a number.
  k.group = 0;
  k.mesh_set = mesh_set;
  k.blend_bits = blend_bits;
  k.draw_word_a = draw_word_a;
  k.draw_word_b = draw_word_b;
  k.draw_float = draw_float;
  k.object_bits_low = BitsLow(object);
  k.object_bits_high = BitsHigh(object);
  return true;
}

// Works on x and y only; height plays no part in choosing the cell. An object without a bounds
// record is refused.
bool MeshGroupGridPlace(uint32_t grid, uint32_t candidate) {
  const uint32_t object = GuestRef<MeshGroupCandidate>(candidate).object;
  const uint32_t bounds = Object(object).bounds;
  if (bounds == 0) return false;
  math::Aabb box = GuestRef<objects::ObjectBounds>(bounds).world;
  if ((Object(object).type & objects::ObjectTypeBits::kOrientedBounds) != 0) {
    math::OrientedBoxBounds(&box, &GuestRef<math::OrientedBox>(bounds + kOrientedBoxOffset));
  }
  const MeshGroupGrid& g = Grid(grid);
  const float min_x = box.min.x, min_y = box.min.y, max_x = box.max.x, max_y = box.max.y;
  // The box must be strictly smaller than a cell on both axes. Written as negated comparisons,
  // this test and the next also refuse a box with NaN coordinates.
  if (!(max_x - min_x < g.cell_width) || !(max_y - min_y < g.cell_height)) return false;
  if (!(min_x >= float(g.origin_x) && min_y >= float(g.origin_y) && max_x <= float(g.limit_x) &&
        max_y <= float(g.limit_y))) {
    return false;
  }
  int32_t column = 0, row = 0;
  if (!AxisCell(min_x, max_x, g.origin_x, g.cell_width, &column)) return false;
  if (!AxisCell(min_y, max_y, g.origin_y, g.cell_height, &row)) return false;
  // The entry is copied before the bucket grows, so nothing is read through the candidate's
  // address after that allocation.
  const MeshGroupCandidate copy = GuestRef<MeshGroupCandidate>(candidate);
  const uint32_t slot = core::Vector12Emplace(BucketAddress(grid, uint32_t(row) * kMeshGroupGridSide + uint32_t(column)));
  if (slot == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "mesh groups: no room in the grid for object {:#010x}", object);
    return false;
  }
  GuestRef<MeshGroupCandidate>(slot) = copy;
  return true;
}

// Call it once per builder: keys that already have a number are skipped, so a repeat with the same
// keys would create nothing. Returns true if at least one group was made.
bool MeshGroupsBuild(uint32_t builder, uint32_t list) {
  Builder(builder).list = list;
  const uint32_t keys = Count(Builder(builder).keys);
  uint32_t next = 1;
  for (uint32_t i = 0; i < keys; ++i) {
    MeshGroupKey& ki = GuestRef<MeshGroupKey>(KeyAddress(builder, i));
    if (ki.group != 0) continue;
    ki.group = next;
    // Resource flags must be equal as well as the settings. If keys 0 and 2 agree and key 1
    // differs, the numbers become 1, 2, 1 and `next` ends at 3.
    const uint32_t flags_i = GuestRef<MeshResource>(FirstResource(ki.mesh_set)).flags;
    for (uint32_t j = i + 1; j < keys; ++j) {
      MeshGroupKey& kj = GuestRef<MeshGroupKey>(KeyAddress(builder, j));
      if (kj.group != 0 || !SameSettings(ki, kj)) continue;
      if (GuestRef<MeshResource>(FirstResource(kj.mesh_set)).flags == flags_i) kj.group = next;
    }
    ++next;
  }
  // The grid holds copies of the candidates, so the number has to be written to the list and to
  // every bucket separately.
  auto number = [&](uint32_t vector) {
    for (uint32_t c = 0; c < Count(GuestRef<core::U32Vector>(vector)); ++c) {
      MeshGroupCandidate& candidate = GuestRef<MeshGroupCandidate>(CandidateAddress(vector, c));
      candidate.group = GuestRef<MeshGroupKey>(KeyAddress(builder, candidate.key)).group;
    }
  };
  number(Field(builder, offsetof(MeshGroupBuilder, candidates)));
  const uint32_t grid = Builder(builder).grid;
  for (uint32_t cell = 0; cell < kMeshGroupGridCells; ++cell) number(BucketAddress(grid, cell));

  bool created = false;
  for (uint32_t group = 1; group < next; ++group) {
    for (uint32_t cell = 0; cell < kMeshGroupGridCells; ++cell) {
      // The call stands left of the ||, so it runs for every cell. The other way round, the first
      // group created would stop all later ones from being made.
      created = MeshGroupCreateInCell(BucketAddress(grid, cell), list, group, list) || created;
    }
  }
  MeshGroupListSort(list);
  return created;
}

// Only candidates of the same cell are joined: two matching objects in neighbouring cells stay
// apart. Members keep the bucket's order.
bool MeshGroupCreateInCell(uint32_t bucket, uint32_t list, uint32_t group, uint32_t owner) {
  const uint32_t n = Count(GuestRef<core::U32Vector>(bucket));
  uint32_t matching = 0;
  for (uint32_t c = 0; c < n; ++c) matching += GuestRef<MeshGroupCandidate>(CandidateAddress(bucket, c)).group == group;
  // One object alone gains nothing from merging, so this is settled before any record is
  // allocated.
  if (matching < 2) return false;

  const uint32_t record = core::NewLockedZeroed(sizeof(MeshGroup));
  if (record == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "mesh groups: no room for group {} of a cell; its objects stay apart", group);
    return false;
  }
  MeshGroup& g = GuestRef<MeshGroup>(record);
  g.owner = owner;
  // The record arrives zeroed, and 0 is not the "no slot" value, so this must be set explicitly.
  // The merged mesh set stays 0.
  g.slot_index = kMeshGroupNoSlot;
  g.value = 0u;
  const uint32_t members = Field(record, offsetof(MeshGroup, members));
  bool complete = true;
  for (uint32_t c = 0; c < n && complete; ++c) {
    const MeshGroupCandidate& candidate = GuestRef<MeshGroupCandidate>(CandidateAddress(bucket, c));
    if (candidate.group == group) complete = core::ShortArrayPushWord(members, candidate.object);
  }
  // The record is listed last, and only once all members are in, so the world's list never holds a
  // partly filled group and a failed record can be freed without unlinking it.
  if (!complete || !core::ShortArrayPushWord(Field(list, offsetof(MeshGroupList, groups)), record)) {
    ORVIX_LOG_WARN(core::CoreLog(), "mesh groups: no room to list group {} of a cell; its objects stay apart", group);
    MeshGroupFree(record);
    return false;
  }
  return true;
}

// Leaves the builder record all zero but does not free it, so a second call finds nothing to
// release. The created groups are untouched, since they belong to the world's list.
void MeshGroupBuilderFree(uint32_t builder) {
  for (const size_t offset : {offsetof(MeshGroupBuilder, keys), offsetof(MeshGroupBuilder, candidates),
                              offsetof(MeshGroupBuilder, excluded)}) {
    core::U32Vector& v = GuestRef<core::U32Vector>(Field(builder, offset));
    if (v.data != 0) core::HeapFreeLocked(v.data);
    v = core::U32Vector{};
  }
  Builder(builder).list = 0;
  const uint32_t grid = Builder(builder).grid;
  if (grid == 0) return;
  // The bucket vectors live inside the grid record, so their storage must be freed before the grid
  // itself.
  for (core::U32Vector& bucket : Grid(grid).buckets) {
    if (bucket.data != 0) core::HeapFreeLocked(bucket.data);
    bucket = core::U32Vector{};
  }
  core::HeapFreeLocked(grid);
  Builder(builder).grid = 0;
}

}  // namespace tarn::scene
