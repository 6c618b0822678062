/*
 * Keeps spline paths in a shared slot table and lets scripts create, move, measure, evaluate and
 * release them by slot number. Creation takes a free slot, gathers the addresses of the objects'
 * positions in a temporary list and hands that list to the build step, which fills the points and
 * then derives tangents and lengths. The other natives turn the slot into a record address through
 * PathRecordAt, where 0 means there is no path. Allocation and release keep the table's count in
 * step with its filled slots.
 */
#include "game/natives/path_natives.h"

#include "bridge/guest_function.h"
#include "game/core/core_math.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/curves/spline_geometry.h"
#include "game/math/curves/spline_path.h"
#include "game/math/object_transform.h"
#include "game/natives/guest_range.h"
#include "game/natives/spline_path_reset.h"
#include "game/objects/game_object.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using math::SplinePath;
using math::Vec3f;

constexpr uint32_t kVec3Bytes = sizeof(math::Vec3);
constexpr uint32_t kPathModeTcb = uint32_t(math::SplineTangentMethod::kTensionContinuityBias);

core::CurveSlotTable* PathTable() {
  const uint32_t table = *core::g_curve_slot_table;
  return table != 0 ? &GuestRef<core::CurveSlotTable>(table) : nullptr;
}

// Does no check, so the address must already be known to be nonzero.
SplinePath& Path(uint32_t path) { return GuestRef<SplinePath>(path); }

// The address of point j's three floats, 0 when the path has no such point.
uint32_t PathPointAddress(uint32_t path, uint32_t j) {
  // Any mode other than kReferences counts as inline. In reference mode the array element holds
  // the address of the point, so one more read is needed to reach the floats.
  if (Path(path).position_mode != uint8_t(math::SplinePositionMode::kReferences)) {
    return math::ShortArrayElement(math::SplinePositions(path), j, kVec3Bytes);
  }
  const uint32_t ref = math::ShortArrayElement(math::SplinePositionRefs(path), j, math::kShortArray32ElementSize);
  return ref != 0 ? uint32_t(GuestRef<orvix::be<uint32_t>>(ref)) : 0;
}

}  // namespace

uint32_t PathRecordAt(uint32_t slot) {
  const core::CurveSlotTable* table = PathTable();
  // Only the low 16 bits name a slot: 0x10003 means slot 3, while kNoPathSlot stays 0xFFFF and
  // fails the range test.
  slot &= 0xFFFF;
  return table != nullptr && slot < kPathSlotCount ? uint32_t(table->slots[slot]) : 0;
}

uint16_t PathPointCount(uint32_t path) { return uint16_t(math::SplinePathPointCount(path)); }

uint16_t PathRecordAlloc() {
  core::CurveSlotTable* table = PathTable();
  if (table == nullptr || table->header.count >= kPathSlotCount) return kNoPathSlot;
  uint32_t k = 0;
  while (k < kPathSlotCount && table->slots[k] != 0) ++k;
  // Guards the index even if the header's count is lower than the number of filled slots.
  if (k == kPathSlotCount) return kNoPathSlot;
  const uint32_t path = core::NewLockedZeroed(sizeof(SplinePath));
  if (path == 0) return kNoPathSlot;
  SplinePath& p = Path(path);
  p.reference_count = 0;
  p.position_mode = 0;
  p.tension = kZero;
  p.continuity = kZero;
  p.bias = kZero;
  p.steps = math::kSplineStepsPerSegment;
  p.tangents_computed = 1;
  SplinePathReset(path);
  p.tangent_method = 0;
  p.reference_count = uint16_t(p.reference_count + 1);
  p.position_mode = uint8_t(math::SplinePositionMode::kInline);
  // The table changes only here, after the record is complete, so a failed allocation leaves both
  // slots and count as they were.
  table->slots[k] = path;
  table->header.count = uint16_t(table->header.count + 1);
  return uint16_t(k);
}

void PathRecordBuild(uint32_t slot, uint16_t count, uint32_t points) {
  const uint32_t path = PathRecordAt(slot);
  if (path == 0) return;
  SplinePathReset(path);
  const bool copies = Path(path).position_mode != uint8_t(math::SplinePositionMode::kReferences);
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t entry = points + 4 * j;
    // An unreadable list entry ends the whole list, whereas a readable entry with an unreadable
    // point is skipped and the loop goes on.
    if (!GuestReadable(entry, 4)) break;
    const uint32_t point = GuestRef<orvix::be<uint32_t>>(entry);
    if (!GuestReadable(point, kVec3Bytes)) continue;
    if (copies) {
      math::ShortArrayAppend96(math::SplinePositions(path), point);
    } else {
      math::ShortArrayAppend32(math::SplinePositionRefs(path), entry);
    }
  }
  // The order matters: the points must be in place before the tangents, and the sum below takes
  // its segment count from the lengths array.
  math::SplinePathComputeTangents(path);
  math::SplinePathComputeLengths(path);
  float total = kZero;
  const uint32_t lengths = math::SplineLengths(path);
  for (uint32_t s = 0; s < GuestRef<core::ShortArray>(lengths).count; ++s) {
    total = total + math::SplinePathSegmentLength(path, s);
  }
  Path(path).total_length = total;
}

Vec3f PathEvaluate(uint32_t slot, int32_t seg, float t) {
  if (t < kZero) t = kZero;
  if (t > kPathParameterEnd) t = kPathParameterEnd;
  const uint32_t path = PathRecordAt(slot);
  const uint32_t n = path != 0 ? PathPointCount(path) : 0;
  // Without two points there is no segment to clamp to: one point is its own path, none is zero.
  if (n == 0) return math::Load(GuestRef<math::Vec3>(core::GlobalZeroAddress()));
  // Signed on purpose, since one point gives -1. With four points the last segment is 2, so
  // segment 5 becomes segment 2 at t = 1, the fourth point. With one point, segment 0 becomes
  // segment -1 at t = 1.
  const int32_t last = int32_t(n) - 2;
  if (seg > last) {
    seg = last;
    t = kPathParameterEnd;
  }
  math::Vec3 out;
  math::Store(out, Vec3f{});
  math::SplinePathPointAt(&out, path, seg, t);
  return math::Load(out);
}

int32_t NativePathCreate(uint32_t count, uint32_t objects, uint32_t steps, uint32_t tangents_computed) {
  const uint16_t k = PathRecordAlloc();
  // Also catches kNoPathSlot, which lies above the slot range.
  if (k >= kPathSlotCount) return -1;
  const uint32_t path = PathRecordAt(k);
  SplinePath& p = Path(path);
  // These settings go in before PathRecordBuild, which computes the tangents and lengths.
  p.steps = uint16_t(steps);
  p.tangents_computed = uint8_t(tangents_computed);
  p.tangent_method = kPathModeTcb;
  const uint16_t n = uint16_t(count);
  const uint32_t points = n != 0 ? core::NewLocked(4u * n) : 0;
  // Zero objects, or no room for the list, still yields a valid slot whose path has no points. The
  // count is cut to 16 bits, so 0x10002 means 2.
  if (points == 0) {
    PathRecordBuild(k, 0, 0);
    return k;
  }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t entry = objects + 4 * j;
    const uint32_t object = GuestReadable(entry, 4) ? uint32_t(GuestRef<orvix::be<uint32_t>>(entry)) : 0;
    const bool known = GuestReadable(object, sizeof(objects::GameObject));
    // An object that cannot be read keeps its place in the list as 0, so later entries do not
    // shift.
    GuestRef<orvix::be<uint32_t>>(points + 4 * j) = known ? math::ObjectPositionPtr(object) : 0;
  }
  PathRecordBuild(k, n, points);
  core::HeapFreeLocked(points);
  return k;
}
TARN_GUEST_FUNCTION(NativePathCreate);

// In reference mode this moves the floats the references point at, not a private copy. Tangents
// and lengths are not recomputed, since moving all points by one offset leaves the differences
// between them unchanged.
void NativePathTranslate(uint32_t slot, uint32_t offset) {
  const uint32_t path = PathRecordAt(slot);
  if (path == 0 || !GuestReadable(offset, kVec3Bytes)) return;
  for (uint32_t j = 0; j < PathPointCount(path); ++j) {
    const uint32_t point = PathPointAddress(path, j);
    if (!GuestWritable(point, kVec3Bytes)) continue;
    // Read again for each point, so an offset stored inside one of the path's own points changes
    // once that point has moved.
    const Vec3f o = math::Load(GuestRef<math::Vec3>(offset));
    math::Vec3& v = GuestRef<math::Vec3>(point);
    v.x = float(v.x) + o.x;
    v.y = float(v.y) + o.y;
    v.z = float(v.z) + o.z;
  }
}
TARN_GUEST_FUNCTION(NativePathTranslate);

float NativePathSegmentLength(uint32_t slot, int32_t seg) {
  const uint32_t path = PathRecordAt(slot);
  // Segment seg needs points seg and seg + 1: with four points, segment 2 passes and segment 3
  // gives 0. The 64-bit sum keeps a very large seg from overflowing.
  if (path == 0 || seg < 0 || int64_t(seg) + 2 > int64_t(PathPointCount(path))) return kZero;
  return math::SplinePathSegmentLength(path, uint32_t(seg));
}
TARN_GUEST_FUNCTION(NativePathSegmentLength);

void NativePathPoint(uint32_t out, uint32_t slot, int32_t seg, float t) {
  const Vec3f point = PathEvaluate(slot, seg, t);
  if (GuestWritable(out, kVec3Bytes)) math::Store(GuestRef<math::Vec3>(out), point);
}
TARN_GUEST_FUNCTION(NativePathPoint);

uint32_t NativePathRelease(uint32_t slot) {
  const uint32_t path = PathRecordAt(slot);
  if (path == 0) return 0;
  math::SplinePathRelease(path);
  core::CurveSlotTable* table = PathTable();
  // Needs the same 16-bit mask as PathRecordAt, or a slot such as 0x10003 would index past the
  // table. The table exists here because the lookup above found a path in it.
  table->slots[slot & 0xFFFF] = 0;
  table->header.count = uint16_t(table->header.count - 1);
  return 1;
}
TARN_GUEST_FUNCTION(NativePathRelease);

}  // namespace tarn::natives
