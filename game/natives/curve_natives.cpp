#include "game/natives/curve_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/curves/curve.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/curves/curve_track.h"
#include "game/math/curves/spline_path.h"
#include "game/natives/guest_range.h"

namespace tarn::natives {
namespace {

using core::GuestRef;
using math::CurveKind;

// The size of the head of a kind's data block, which the kind's evaluation reads (a track also
// writes its search cache); 0 for a kind without data.
uint32_t CurveDataHeadSize(uint8_t kind) {
  switch (CurveKind(kind)) {
    case CurveKind::kWave: return sizeof(math::CurveWave);
    case CurveKind::kKeyTable: return sizeof(math::CurveKeyTable);
    case CurveKind::kSplinePath: return sizeof(math::SplinePath);
    case CurveKind::kTrack: return sizeof(math::CurveTrack);
    case CurveKind::kConstant: break;
  }
  return 0;
}

// The resource's CurveRecord, or 0 when the resource or its data's head is not in guest memory.
uint32_t CheckedCurve(uint32_t resource) {
  if (!GuestReadable(resource, sizeof(math::CurveResource))) return 0;
  const uint32_t record = resource + offsetof(math::CurveResource, curve);
  const math::CurveRecord& r = GuestRef<math::CurveRecord>(record);
  const uint32_t head = CurveDataHeadSize(r.kind);
  return head == 0 || GuestWritable(r.data, head) ? record : 0;
}

float CurveValue(uint32_t resource, float x) {
  const uint32_t record = CheckedCurve(resource);
  if (record == 0) return kZero;
  const math::CurveRecord& r = GuestRef<math::CurveRecord>(record);
  if (r.kind == uint8_t(CurveKind::kConstant)) return GuestRef<orvix::be<float>>(record + offsetof(math::CurveRecord, data));
  return math::CurveEvaluate(record, x);
}

}  // namespace

float NativeCurveEvaluate(uint32_t resource, float x) { return CurveValue(resource, x); }
TARN_GUEST_FUNCTION(NativeCurveEvaluate);

float NativeCurveSolve(uint32_t resource, float target, float lower, float upper) {
  const uint32_t record = CheckedCurve(resource);
  if (record == 0) return kZero;
  const math::CurveRecord& r = GuestRef<math::CurveRecord>(record);
  if (r.kind != uint8_t(CurveKind::kTrack)) return kZero;
  // The result slot lies in the native's frame; the solver writes its x only when it finds one, so
  // the slot starts at kZero.
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<orvix::be<float>> slot = frame.Local<orvix::be<float>>();
  *slot = kZero;
  math::CurveTrackSolveTime(r.data, slot.address(), target, lower, upper);
  return *slot;
}
TARN_GUEST_FUNCTION(NativeCurveSolve);

float NativeCurveBlend(uint32_t a, uint32_t b, float x, float t) {
  const float va = CurveValue(a, x);
  const float vb = CurveValue(b, x);
  return std::fma(vb - va, t, va);
}
TARN_GUEST_FUNCTION(NativeCurveBlend);

}  // namespace tarn::natives
