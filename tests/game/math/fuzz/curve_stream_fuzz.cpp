// Any bytes as the load stream of a curve: reading it, evaluating it (a track also solved for a
// time, a path also given tangents and lengths), copying and freeing it must stay inside the
// block and the heap's blocks, and end.
#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_storage.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_geometry.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/data_archive_environment.h"

namespace {

// Paths up to this many points also get tangents and lengths, which makes their evaluation scan.
constexpr uint32_t kMeasuredPathLimit = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using core::GuestRef;
  if (size > (1u << 20)) return 0;
  test::DataArchiveEnvironment env;
  math::CurveWaveStaticInit();
  const uint32_t block = core::NewLocked(uint32_t(size) + 1);
  const uint32_t records = core::NewLocked(2 * sizeof(math::CurveRecord));
  const uint32_t out = core::NewLocked(4);
  if (block == 0 || records == 0 || out == 0) return 0;
  for (size_t i = 0; i < size; ++i) GuestRef<uint8_t>(block + uint32_t(i)) = data[i];
  core::IdRegistry& d = GuestRef<core::IdRegistry>(*core::g_object_directory);
  d.payload_start = block;
  d.block_remainder = uint32_t(size);
  d.block_cursor = block;
  orvix::console::GuestMemset(records, 0, 2 * sizeof(math::CurveRecord));
  const uint32_t record = records, copy = records + sizeof(math::CurveRecord);
  GuestRef<math::CurveRecord>(record).owned = 1;
  GuestRef<math::CurveRecord>(copy).owned = 1;
  math::CurveReadFromStream(record, 0);
  const math::CurveRecord& r = GuestRef<math::CurveRecord>(record);
  if (r.kind == uint8_t(math::CurveKind::kSplinePath) && math::SplinePathPointCount(r.data) <= kMeasuredPathLimit) {
    math::SplinePathComputeTangents(r.data);
    math::SplinePathComputeLengths(r.data);
  }
  for (float t : {-1.0f, 0.0f, 0.5f, 3.0f}) math::CurveEvaluate(record, t);
  if (r.kind == uint8_t(math::CurveKind::kTrack)) math::CurveTrackSolveTime(r.data, out, 0.5f, -2.0f, 2.0f);
  math::CurveCopy(copy, record);
  math::CurveFreeData(record);
  math::CurveEvaluate(copy, 0.25f);
  math::CurveFreeData(copy);
  return 0;
}
