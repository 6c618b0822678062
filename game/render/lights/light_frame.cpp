/*
 * Prepares lights in two stages. The frame update turns ranges and angles into line coefficients,
 * sees that the light has a slot, and scales its base colour by a factor that a curve may drive.
 * The view pass walks the light table and the matrix table by the same index, writes view-space
 * rows into the light's matrix entry, and then measures distances from the position just written,
 * so that order must hold. The box calculation stands apart: it reads the record and writes only
 * the caller's box.
 */
#include "game/render/lights/light_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/matrix_product.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/render/lights/arena_table.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/loaded_record.h"
#include "game/render/render_frame_arena.h"
#include "game/render/renderer.h"
#include "orvix/console/crt_math.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

namespace {

// Coefficients of a straight line, a * x + b, where x is a distance, a squared distance or a
// cosine.
struct Falloff {
  float a;
  float b;
};

// 1 at near, 0 at far: A·d + B.
Falloff LinearFalloff(float near, float far) {
  // Near 2 and far 10 give a = -0.125 and b = 1.25: 1 at distance 2 and 0 at distance 10. Equal
  // ranges would divide by zero.
  const float a = -1.0f / (far - near);
  return {a, -(a * far)};
}

// 1 at near, 0 at far in the squared distance: A·d² + B.
Falloff QuadraticFalloff(float near, float far) {
  // Near 2 and far 10 give a = -1/96 and b = 100/96, so a squared distance of 4 yields 1 and one
  // of 100 yields 0.
  const float a = -1.0f / std::fma(far, far, -(near * near));
  return {a, -(far * (far * a))};
}

float AngleCos(float angle) { return float(orvix::console::GuestCos(double(angle * kLightAngleScale))); }

void Store(FloatPair& out, Falloff f) {
  out.a = f.a;
  out.b = f.b;
}

void SphereFalloffs(LoadedRecord& r) {
  const float near = r.near_range;
  const float far = r.far_range;
  // The linear form divides by the span, so a span under the tolerance, or a NaN, takes the
  // constant pair instead.
  if ((far - near) - kLightRangeTolerance >= 0.0f) {
    Store(r.linear_falloff, LinearFalloff(near, far));
  } else {
    Store(r.linear_falloff, {float(kLightRangeFallback), float(kLightRangeFallback)});
  }
  Store(r.quadratic_falloff, QuadraticFalloff(near, far));
}

void ConeFalloffs(LoadedRecord& r) {
  const float near = r.near_range;
  const float far = r.far_range;
  Store(r.linear_falloff, LinearFalloff(near, far));
  const float span = AngleCos(r.inner_angle) - AngleCos(r.outer_angle);
  // The line runs over the cosine of the angle: kLightUnitValue at the inner angle, 0 at the
  // outer. Angles of 0 and 60 degrees give a span of 1 - 0.5 = 0.5. Nearly equal angles would make
  // the slope explode, so it is fixed there. Since b is derived from the chosen slope, the zero
  // stays at the outer angle either way.
  r.cone_falloff.a = span - kLightConeTolerance >= 0.0f ? kLightUnitValue / span : float(kLightConeFallback);
  r.cone_falloff.b = -(AngleCos(r.outer_angle) * r.cone_falloff.a);
  Store(r.quadratic_falloff, QuadraticFalloff(near, far));
}

float IntensityCurveValue(uint32_t resource) {
  const uint32_t curve = resource + offsetof(math::CurveResource, curve);
  const math::CurveRecord& c = GuestRef<math::CurveRecord>(curve);
  // A constant curve keeps the bits of its float in the data word, so no evaluation or clock is
  // needed.
  if (c.kind == uint8_t(math::CurveKind::kConstant)) return std::bit_cast<float>(uint32_t(c.data));
  return math::CurveEvaluate(curve, RendererClock());
}

}  // namespace

float RendererClock() {
  const uint32_t renderer = *g_renderer;
  return renderer != 0 ? float(GuestRef<SceneRenderer>(renderer).batch_draw_param) : 0.0f;
}

void LoadedRecordFrameUpdate(uint32_t record) {
  LoadedRecord& r = GuestRef<LoadedRecord>(record);
  // Types outside these two branches keep the falloff coefficients they already have.
  if (r.type == LightType::kSphere || r.type == LightType::kRenderSet) {
    SphereFalloffs(r);
  } else if (r.type == LightType::kCone) {
    ConeFalloffs(r);
  }
  if (r.slot == kNoRecordSlot) LoadedRecordAcquireSlot(record);
  // Without a curve the factor already stored in the record stays in use.
  if (r.intensity_curve != 0) r.intensity_factor = IntensityCurveValue(r.intensity_curve);
  const float factor = r.intensity_factor;
  r.current_colour.r = factor * r.colour.r;
  r.current_colour.g = factor * r.colour.g;
  r.current_colour.b = factor * r.colour.b;
  r.current_colour.a = r.colour.a;
}

namespace {

void SphereBox(math::Aabb& box, const LoadedRecord& r, const math::Vec3f& p) {
  const float far = r.far_range;
  const float outer = r.outer_radius;
  // The larger of the two radii, so the box covers both; a NaN difference picks the far range.
  const float radius = outer - far >= 0.0f ? outer : far;
  math::Store(box.min, {p.x - radius, p.y - radius, p.z - radius});
  math::Store(box.max, {p.x + radius, p.y + radius, p.z + radius});
}

// One axis of the cone's box: its end disc (centre c, reach rs) and its apex p.
void ConeAxis(be<float>& min, be<float>& max, float p, float c, float rs) {
  const float low = c - rs;
  const float high = c + rs;
  // The box must hold both apex and disc. With the apex at 0 and a reach of 3, a disc centre at 10
  // gives 0 to 13, and one at 1 gives -2 to 4.
  min = low - p >= 0.0f ? p : low;
  max = high - p >= 0.0f ? high : p;
}

void ConeBox(math::Aabb& box, const LoadedRecord& r, const math::Vec3f& p, const math::Vec3f& d) {
  const float far = r.far_range;
  // The outer angle is measured from the axis to the cone's side, so the end disc's radius is far
  // * tan(outer). Just the first of the four lanes is used.
  const float radius = far * math::VecTan4({r.outer_angle * kLightAngleScale, 0.0f, 0.0f, 0.0f})[0];
  const math::Vec3f c = {p.x + far * d.x, p.y + far * d.y, p.z + far * d.z};
  // |d × axis| for the X, Y and Z axes.
  const float sx = std::sqrt(d.y * d.y + d.z * d.z);
  const float sy = std::sqrt(d.x * d.x + d.z * d.z);
  const float sz = std::sqrt(d.x * d.x + d.y * d.y);
  // A disc square to the direction reaches along an axis by its radius times the length of the
  // direction's other two components. Direction (0, 0, 1), far 10 and 45 degrees give 10 either
  // way in x and y and nothing in z, so z runs from the apex to 10 beyond it.
  ConeAxis(box.min.x, box.max.x, p.x, c.x, radius * sx);
  ConeAxis(box.min.y, box.max.y, p.y, c.y, radius * sy);
  ConeAxis(box.min.z, box.max.z, p.z, c.z, radius * sz);
}

}  // namespace

void LoadedFloatEval(uint32_t record, uint32_t box, uint32_t position, uint32_t direction) {
  const LoadedRecord& r = GuestRef<LoadedRecord>(record);
  math::Aabb& out = GuestRef<math::Aabb>(box);
  if (r.type == LightType::kSphere || r.type == LightType::kRenderSet) {
    SphereBox(out, r, math::Load(GuestRef<math::Vec3>(position)));
  } else if (r.type == LightType::kCone) {
    ConeBox(out, r, math::Load(GuestRef<math::Vec3>(position)), math::Load(GuestRef<math::Vec3>(direction)));
  } else {
    // Other types get a constant box that takes no account of the position.
    math::Store(out.min, {kLightLowerBoxValue, kLightLowerBoxValue, kLightLowerBoxValue});
    math::Store(out.max, {kLightUnitValue, kLightUnitValue, kLightUnitValue});
  }
}

namespace {

// row × the upper 3 × 3 part of m.
math::Vec3f RowTimesRotation(const be<float> (&row)[4], const math::Mat4f& m) {
  math::Vec3f out;
  float* o[3] = {&out.x, &out.y, &out.z};
  const float x = row[0], y = row[1], z = row[2];
  // Vectors are rows, so column j of the matrix gives component j. The translation row is left
  // out, which is what a direction needs; a position has it added by the caller.
  for (int j = 0; j < 3; ++j) *o[j] = x * m[0][j] + y * m[1][j] + z * m[2][j];
  return out;
}

void StoreRow(be<float> (&row)[4], const math::Vec3f& v) {
  row[0] = v.x;
  row[1] = v.y;
  row[2] = v.z;
}

void LightToViewSpace(math::Matrix44& entry, const LoadedRecord& r, const math::Matrix44& view, const math::Mat4f& m) {
  const math::Matrix44& light = GuestRef<math::Matrix44>(r.matrix);
  if ((r.flags & LightViewFlags::kWholeMatrix) != 0) {
    math::Matrix44Multiply(&entry, &light, &view);
    return;
  }
  // Row 1 is treated as a direction and row 3 as a position. Rows and fourth components not
  // written here keep what the entry held before.
  if (r.type == LightType::kCone || r.type == LightType::kNoRange) {
    StoreRow(entry.m[1], RowTimesRotation(light.m[1], m));
  }
  if (r.type == LightType::kSphere || r.type == LightType::kCone || r.type == LightType::kRenderSet) {
    const math::Vec3f p = RowTimesRotation(light.m[3], m);
    StoreRow(entry.m[3], {m[3][0] + p.x, m[3][1] + p.y, m[3][2] + p.z});
  }
}

// unit − (d − low) / (high − low).
float PairValue(const RangePair& pair, float d) {
  const float low = pair.low;
  // With low 20 and high 60, distance 30 is a quarter of the way and gives the unit less 0.25.
  // Below low the result exceeds the unit and beyond high it is negative, so callers clamp it.
  return kLightUnitValue - (d - low) * (1.0f / (pair.high - low));
}

void SetFlagBits(uint32_t record, uint16_t bits) {
  // The flags are read afresh on each call, so bits set by an earlier call are kept.
  LoadedRecordSetFlags(record, uint16_t(GuestRef<LoadedRecord>(record).flags | bits));
}

}  // namespace

PublishedTable FrameLightTable() {
  // Threads away from the main update read the copy of the slot table the character update published.
  if (RenderFrameArenaThreadValue() != 0) return PublishedLightTable();
  return {(*g_record_slot_table).data, (*g_record_slot_table).count};
}

void LightsToViewSpace(uint32_t view) {
  const math::Matrix44& v = GuestRef<math::Matrix44>(view);
  const math::Mat4f m = math::Load(v);
  const PublishedTable lights = FrameLightTable();
  const core::ShortArray& matrices = *g_record_matrix_table;
  const uint32_t n = std::min<uint32_t>(lights.count, matrices.count);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(lights.entries + i * sizeof(uint32_t));
    if (record == 0) continue;
    const LoadedRecord& r = GuestRef<LoadedRecord>(record);
    if (r.matrix == 0) continue;
    LightToViewSpace(GuestRef<math::Matrix44>(matrices.data + i * sizeof(math::Matrix44)), r, v, m);
    // Reads the position back from the entry of the record's own slot, so the row must be written
    // first, and the light's index here has to agree with its slot.
    LoadedRecordRangeFactors(record);
  }
}

void LoadedRecordRangeFactors(uint32_t record) {
  LoadedRecord& r = GuestRef<LoadedRecord>(record);
  // Range bits belong to one view, so those of the previous one are cleared before any early
  // return. The kEvaluateFirstPair bit is not among them and survives for the test below.
  LoadedRecordSetFlags(record, uint16_t(r.flags & ~LightViewFlags::kRangeBits));
  const uint32_t matrix = RecordSlotMatrix(r.slot);
  if ((r.type != LightType::kSphere && r.type != LightType::kCone) || matrix == 0) {
    r.third_pair_factor = kLightUnitValue;
    return;
  }
  const math::Matrix44& entry = GuestRef<math::Matrix44>(matrix);
  const float x = entry.m[3][0], y = entry.m[3][1], z = entry.m[3][2];
  // The viewer is the origin of view space, so the position's length is the distance: (2, 3, 6)
  // gives 7.
  const float d = std::sqrt((y * y + x * x) + z * z);

  const float v = PairValue(r.third_pair, d);
  float third = v;
  // Written as a negated test so that a NaN also ends at the lower clamp.
  if (!(v > 0.0f)) {
    third = float(kLightLowerClamp);
  } else if (kLightUnitValue - v < 0.0f) {
    third = float(kLightUpperClamp);
  }
  r.third_pair_factor = third;
  if (!(d < r.third_pair.high)) SetFlagBits(record, LightViewFlags::kBeyondThirdPair);

  // Without this flag the first pair's factor keeps its earlier value and its two range bits stay
  // clear.
  if ((r.flags & LightViewFlags::kEvaluateFirstPair) == 0) return;
  float w = PairValue(r.first_pair, d);
  if (kLightUnitValue - w < 0.0f) w = float(kLightUpperClamp);
  if (!(w > 0.0f)) w = float(kLightLowerClamp);
  r.first_pair_factor = w;
  // With a unit of 1, low 10 and high 20, distance 5 clamps to 1 and sets no bit, 15 gives 0.5 and
  // sets the first bit, and 25 clamps to 0 and sets both. A distance equal to high already counts
  // as beyond.
  if (w < kLightUnitValue) {
    SetFlagBits(record, LightViewFlags::kFirstPairBelowUnit);
    if (!(d < r.first_pair.high)) SetFlagBits(record, LightViewFlags::kBeyondFirstPair);
  }
}

}  // namespace tarn::render
