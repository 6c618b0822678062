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

// The box of a record's part; a part the set does not hold, or one without a mesh, has none and
// measures at the object's origin.
struct PartBox {
  bool present;
  float low[3], high[3];
};

PartBox BoxOf(const scene::DrawRecord& record) {
  const uint32_t set = GuestRef<render::RenderObject>(record.entry).mesh_set;
  if (set == 0 || record.part >= GuestRef<scene::MeshSet>(set).part_count) return {};
  const uint32_t resource = GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, record.part)).resource;
  if (resource == 0) return {};
  const scene::MeshResource& b = GuestRef<scene::MeshResource>(resource);
  return {true, {b.low_x, b.low_y, b.low_z}, {b.high_x, b.high_y, b.high_z}};
}

// How far the box reaches along the plane: the plane's value at the box corner that lies
// farthest along it, added w, x, y, z in that order.
float Reach(const Plane& p, const PartBox& box) {
  float reach = p.w;
  if (!box.present) return reach;
  reach += Larger(p.x * box.low[0], p.x * box.high[0]);
  reach += Larger(p.y * box.low[1], p.y * box.high[1]);
  reach += Larger(p.z * box.low[2], p.z * box.high[2]);
  return reach;
}

int32_t Priority(const scene::DrawRecord& record) {
  return int8_t(GuestRef<render::RenderObject>(record.entry).held_byte);
}

uint32_t ViewMatrix() { return *render::g_renderer + uint32_t(offsetof(render::SceneRenderer, view_matrix)); }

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
  float reach;  // on its own box: the record's reach whenever it is the first of a comparison
  Plane plane;
  PartBox box;
  uint32_t index;  // the record's place before the sort
};

// Both records are measured on the first one's box, so the answer is not one key per record.
// Without a view every reach ties (a plane of zeros gives 0 everywhere).
bool Before(const SortKey& a, const SortKey& b) {
  if (a.priority != b.priority) return b.priority < a.priority;
  return a.reach > Reach(b.plane, a.box);
}

// The places of the records after the library's heap sort with Before.
std::vector<uint32_t> HeapOrder(std::vector<SortKey>& keys) {
  const uint32_t count = uint32_t(keys.size());
  orvix::console::HeapSortIndexed(
      count, [&](uint32_t a, uint32_t b) { return Before(keys[a], keys[b]); },
      [&](uint32_t a, uint32_t b) { std::swap(keys[a], keys[b]); });
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = keys[i].index;
  return order;
}

bool SameBox(const PartBox& a, const PartBox& b) {
  if (a.present != b.present) return false;
  return !a.present ||
         (std::memcmp(a.low, b.low, sizeof(a.low)) == 0 && std::memcmp(a.high, b.high, sizeof(a.high)) == 0);
}

// With one box for every record Before measures both records on their own boxes, and without a
// reach that is not a number it compares (priority, reach) alone.
bool KeysOrderAlone(const std::vector<SortKey>& keys) {
  for (const SortKey& k : keys) {
    if (std::isnan(k.reach) || !SameBox(k.box, keys[0].box)) return false;
  }
  return true;
}

// The low bits of a sorted value hold the record's index; the order key lies above them.
constexpr uint32_t kIndexBits = 24;
constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;

// Ascending as Before orders: the higher priority first, then the farther reach, both zeros alike.
uint64_t OrderKey(const SortKey& k) {
  const uint32_t bits = k.reach == 0.0f ? 0u : std::bit_cast<uint32_t>(k.reach);
  const uint32_t ascending = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return (uint64_t(uint32_t(127 - k.priority)) << 32) | ~ascending;
}

// The places of the records after the same heap sort over their order keys: where KeysOrderAlone
// holds, Before(a, b) is OrderKey(a) < OrderKey(b), so the sort makes the same moves, here of 8-byte
// values in place of 56-byte keys; empty where it does not hold.
std::vector<uint32_t> KeyHeapOrder(const std::vector<SortKey>& keys) {
  const uint32_t count = uint32_t(keys.size());
  if (count > kIndexMask + 1 || !KeysOrderAlone(keys)) return {};
  std::vector<uint64_t> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = OrderKey(keys[i]) << kIndexBits | i;
  orvix::console::HeapSortIndexed(
      count, [&](uint32_t a, uint32_t b) { return values[a] >> kIndexBits < values[b] >> kIndexBits; },
      [&](uint32_t a, uint32_t b) { std::swap(values[a], values[b]); });
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = uint32_t(values[i] & kIndexMask);
  return order;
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
  const uint32_t view = ViewMatrix();
  std::vector<SortKey> keys(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Plane plane = renderer != 0 ? LocalPlane(records[i].entry, view) : Plane{};
    const PartBox box = BoxOf(records[i]);
    keys[i] = {Priority(records[i]), Reach(plane, box), plane, box, i};
  }
  // The library's own heap sort, so that records the comparison does not tell apart end where
  // GuestQsort would leave them.
  std::vector<uint32_t> order = KeyHeapOrder(keys);
  if (order.empty()) order = HeapOrder(keys);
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
  // Both on a's box; unordered reaches give 1.
  const PartBox box = BoxOf(ra);
  return Reach(LocalPlane(ra.entry, ViewMatrix()), box) > Reach(LocalPlane(rb.entry, ViewMatrix()), box) ? -1 : 1;
}
TARN_GUEST_FUNCTION(DrawRecordCompare);

}  // namespace tarn::types
