#include "game/types/draw_record_compare.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/draw_record.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/search.h"
#include "orvix/memory/memory.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

namespace {

// The plane's column of the view matrix.
constexpr int kPlaneColumn = 1;

struct Plane {
  float x, y, z, w;
};

Plane LocalPlane(uint32_t object, uint32_t matrix) {
  const math::Matrix44& view = GuestRef<math::Matrix44>(matrix);
  const float c0 = view.m[0][kPlaneColumn], c1 = view.m[1][kPlaneColumn];
  const float c2 = view.m[2][kPlaneColumn], c3 = view.m[3][kPlaneColumn];
  const render::RenderObject& o = GuestRef<render::RenderObject>(object);
  if (o.flags & render::RenderObjectFlags::kPositionOnly) {
    const math::Vec3& p = GuestRef<math::Vec3>(o.transform);
    return {c0, c1, c2, c3 + c0 * p.x + c1 * p.y + c2 * p.z};
  }
  const math::Matrix44& m = GuestRef<math::Matrix44>(o.transform);
  float out[4];
  for (int i = 0; i < 4; ++i) out[i] = m.m[i][0] * c0 + m.m[i][1] * c1 + m.m[i][2] * c2 + m.m[i][3] * c3;
  return {out[0], out[1], out[2], out[3]};
}

float Larger(float a, float b) { return a < b ? b : a; }

// How far the box of the record's part reaches along the view plane: the plane's value at the
// box corner that lies farthest along it. A part the set does not hold, or one without a mesh,
// is measured at the object's origin.
float Reach(const scene::DrawRecord& record, uint32_t matrix) {
  const uint32_t object = record.entry;
  const uint32_t set = GuestRef<render::RenderObject>(object).mesh_set;
  const Plane p = LocalPlane(object, matrix);
  float reach = p.w;
  if (set == 0 || record.part >= GuestRef<scene::MeshSet>(set).part_count) return reach;
  const uint32_t resource = GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, record.part)).resource;
  if (resource == 0) return reach;
  const scene::MeshResource& box = GuestRef<scene::MeshResource>(resource);
  reach += Larger(p.x * box.low_x, p.x * box.high_x);
  reach += Larger(p.y * box.low_y, p.y * box.high_y);
  reach += Larger(p.z * box.low_z, p.z * box.high_z);
  return reach;
}

int32_t Priority(const scene::DrawRecord& record) {
  return int8_t(GuestRef<render::RenderObject>(record.entry).held_byte);
}

}  // namespace

void ViewPlaneToObject(uint32_t object, uint32_t out, uint32_t matrix) {
  const Plane p = LocalPlane(object, matrix);
  be<float>* const o = &GuestRef<be<float>>(out);
  o[0] = p.x;
  o[1] = p.y;
  o[2] = p.z;
  o[3] = p.w;
}

namespace {

// What DrawRecordCompare reads of a record, measured once.
struct SortKey {
  int32_t priority;
  float reach;
  uint32_t index;  // the record's place before the sort
};

// DrawRecordCompare(a, b) < 0 on the measured keys.
bool Before(const SortKey& a, const SortKey& b) {
  if (a.priority != b.priority) return b.priority < a.priority;
  return !(a.reach <= b.reach);
}

// The same order as one unsigned number when no reach is NaN: a comes before b exactly when its
// number is the larger. The priority is the high word, biased to compare unsigned; the reach the
// low word, its bits turned so that they compare as the floats do, the two zeros made one.
struct PackedKey {
  uint64_t order;
  uint32_t index;
};
uint32_t OrderedBits(float reach) {
  const uint32_t bits = std::bit_cast<uint32_t>(reach == 0.0f ? 0.0f : reach);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}
PackedKey Packed(const SortKey& k) {
  return {uint64_t(uint32_t(k.priority) ^ 0x80000000u) << 32 | OrderedBits(k.reach), k.index};
}

// The library's own heap sort of the keys, so that records the comparison does not tell apart end
// where GuestQsort would leave them.
template <typename Key, typename Less>
void HeapSortKeys(std::vector<Key>& keys, Less before) {
  orvix::console::HeapSortIndexed(
      uint32_t(keys.size()), [&](uint32_t a, uint32_t b) { return before(keys[a], keys[b]); },
      [&](uint32_t a, uint32_t b) { std::swap(keys[a], keys[b]); });
}

}  // namespace

void DrawRecordsSort(uint32_t base, uint32_t count) {
  if (count < 2) return;
  constexpr uint32_t kSize = sizeof(scene::DrawRecord);
  if (!orvix::console::GuestRangeOk(*orvix::memory::Memory::active(), base, uint64_t(count) * kSize,
                                    orvix::memory::kProtectReadWrite)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DrawRecordsSort: {} records from {:#010x} are not one run of writable guest "
                    "memory; refused", count, base);
    return;
  }
  scene::DrawRecord* const records = &GuestRef<scene::DrawRecord>(base);
  const uint32_t renderer = *render::g_renderer;
  const uint32_t view = renderer + uint32_t(offsetof(render::SceneRenderer, view_matrix));
  std::vector<SortKey> keys(count);
  bool any_nan = false;
  for (uint32_t i = 0; i < count; ++i) {
    // Without a view every reach ties, as the comparison has them.
    keys[i] = {Priority(records[i]), renderer != 0 ? Reach(records[i], view) : 0.0f, i};
    any_nan = any_nan || std::isnan(keys[i].reach);
  }
  std::vector<uint32_t> order(count);
  if (any_nan) {
    HeapSortKeys(keys, Before);
    for (uint32_t i = 0; i < count; ++i) order[i] = keys[i].index;
  } else {
    // One comparison of numbers in place of two of fields: the answers, and so the moves, are the same.
    std::vector<PackedKey> packed(count);
    for (uint32_t i = 0; i < count; ++i) packed[i] = Packed(keys[i]);
    HeapSortKeys(packed, [](const PackedKey& a, const PackedKey& b) { return a.order > b.order; });
    for (uint32_t i = 0; i < count; ++i) order[i] = packed[i].index;
  }
  std::vector<scene::DrawRecord> sorted(count);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&sorted[i], &records[order[i]], kSize);
  std::memcpy(records, sorted.data(), size_t(count) * kSize);
}

int32_t DrawRecordCompare(uint32_t a, uint32_t b) {
  const scene::DrawRecord& ra = GuestRef<scene::DrawRecord>(a);
  const scene::DrawRecord& rb = GuestRef<scene::DrawRecord>(b);
  const int32_t pa = Priority(ra), pb = Priority(rb);
  if (pa != pb) return pb - pa;
  if (*render::g_renderer == 0) return 1;  // no view to measure along: every reach ties
  const uint32_t view = *render::g_renderer + uint32_t(offsetof(render::SceneRenderer, view_matrix));
  return Reach(ra, view) <= Reach(rb, view) ? 1 : -1;
}
TARN_GUEST_FUNCTION(DrawRecordCompare);

}  // namespace tarn::types
