/*
 * Loads, copies, releases and relocates a spline path, a counted block with four arrays attached:
 * point references, inline points, tangents and lengths. Reading fills the inline points, and the
 * tangents only if the stream carries them. It computes nothing itself, so otherwise the tangents
 * stay empty until SplinePathComputeTangents runs, and the lengths until SplinePathComputeLengths
 * does.
 */
#include "game/math/curves/spline_path.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/math_log.h"
#include "game/math/types.h"

namespace tarn::math {

using core::GuestRef;

namespace {

constexpr uint32_t kStreamVec3Size = 12;

SplinePath& Path(uint32_t path) { return GuestRef<SplinePath>(path); }

void FreeArrays(uint32_t path) {
  for (uint32_t array : {SplinePositionRefs(path), SplinePositions(path), SplineTangents(path), SplineLengths(path)}) {
    ShortArrayFree(array);
  }
}

// Appends the next three stream floats to a Vec3 array.
void ReadVec3Into(core::LoadStream& s, uint32_t array) {
  Vec3f v;
  v.x = s.F32();
  v.y = s.F32();
  v.z = s.F32();
  if (const uint32_t slot = ShortArrayEmplace96(array); slot != 0) Store(GuestRef<Vec3>(slot), v);
}

}  // namespace

void SplinePathRead(uint32_t path) {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t n = s.U32();
  s.U8();  // the stream's position mode: its points are kept inline whatever it says
  Path(path).position_mode = uint8_t(SplinePositionMode::kInline);
  FreeArrays(path);
  Path(path).steps = kSplineStepsPerSegment;
  const uint8_t computed = s.U8();
  Path(path).tangents_computed = computed;
  Path(path).tangent_method = s.U8();
  // A point takes 24 bytes when its tangent is stored too, and 12 when tangents are to be
  // computed.
  const uint32_t per_point = computed == 0 ? 2 * kStreamVec3Size : kStreamVec3Size;
  if (!s.Holds(n, per_point, "a spline path's points")) {
    s.Commit();
    return;
  }
  if (n > core::kShortArrayCapacityLimit) {
    ORVIX_LOG_ERROR(MathLog(), "SplinePathRead: {} points are more than a path holds; skipped", n);
    // Moves past the points, so that whatever reads the stream next starts behind this path.
    s.Skip(n * per_point);
    s.Commit();
    return;
  }
  // All positions come before all tangents in the stream, hence two loops instead of one.
  for (uint32_t i = 0; i < n; ++i) ReadVec3Into(s, SplinePositions(path));
  if (computed == 0) {
    for (uint32_t i = 0; i < n; ++i) ReadVec3Into(s, SplineTangents(path));
  }
  s.Commit();
}

void SplinePathCopy(uint32_t dst, uint32_t src) {
  if (dst == src) return;
  ShortArrayCopy32(SplinePositionRefs(dst), SplinePositionRefs(src));
  ShortArrayCopy32(SplineLengths(dst), SplineLengths(src));
  ShortArrayCopy96(SplinePositions(dst), SplinePositions(src));
  ShortArrayCopy96(SplineTangents(dst), SplineTangents(src));
  SplinePath& d = Path(dst);
  const SplinePath& s = Path(src);
  // reference_count is not copied, since it counts the holders of the dst block.
  d.steps = s.steps;
  d.total_length = s.total_length;
  d.tangents_computed = s.tangents_computed;
  d.position_mode = s.position_mode;
  d.tension = s.tension;
  d.continuity = s.continuity;
  d.bias = s.bias;
}

void SplinePathRelease(uint32_t path) {
  SplinePath& p = Path(path);
  p.reference_count = uint16_t(p.reference_count - 1);
  if (p.reference_count != 0) return;
  // The arrays go first, because their addresses are stored in the block freed next.
  FreeArrays(path);
  core::HeapFreeLocked(path);
}

void SplinePathRelocate(uint32_t path) {
  SplinePath& p = Path(path);
  if (p.position_mode != uint8_t(SplinePositionMode::kReferences)) {
    core::GcRelocateField(p.positions.data);
  } else {
    // The array is relocated before its entries, which are then reached through the returned
    // address.
    const uint32_t refs = core::GcRelocateField(p.position_refs.data);
    // A data field below the limit is not an address, so there are no entries to visit. Otherwise
    // the smaller of count and capacity keeps the loop inside the array.
    const uint32_t count =
        refs < core::kGcPlainNumberLimit ? 0 : std::min<uint32_t>(p.position_refs.count, p.position_refs.capacity);
    for (uint32_t i = 0; i < count; ++i) {
      core::GcRelocateField(GuestRef<orvix::be<uint32_t>>(refs + 4 * i));
    }
  }
  core::GcRelocateField(p.tangents.data);
  core::GcRelocateField(p.lengths.data);
}

}  // namespace tarn::math
