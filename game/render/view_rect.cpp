/*
 * Turns a view record's origin and size fractions into pixel rectangles. The rectangle is computed
 * afresh from the guest record on each call, and both the edge writer and the viewport matrix
 * start from that result, so they agree on the pixels. The pixel-size factor is the one value
 * written back into the view.
 */
#include "game/render/view_rect.h"

#include <bit>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/float_util.h"
#include "game/math/projection.h"
#include "game/math/trig.h"
#include "game/render/render_utilities.h"
#include "game/render/view_record.h"

namespace tarn::render {

namespace {

// Truncates where ViewPixelSize rounds: 0.75 of 5 is 3.75, which gives an offset of 3 but an
// extent of 4.
uint16_t ViewPixelOffset(float fraction, uint16_t size) {
  return uint16_t(math::TruncateToInt64Saturated(fraction * float(size)));
}

}  // namespace

uint16_t ViewPixelSize(float fraction, uint16_t size) {
  // Near this constant floats lie 1 apart, so the sum rounds to an integer held in the low
  // mantissa bits: 0.5 of 5 gives 12582914, low bits 2. The fused step keeps the product from
  // being rounded first.
  return uint16_t(std::bit_cast<uint32_t>(std::fma(fraction, float(size), kViewRoundingConstant)));
}

ViewSubRect ViewSubRectangle(uint32_t view) {
  const ViewRecord& v = core::GuestRef<ViewRecord>(view);
  return {uint32_t(v.left) + ViewPixelOffset(v.x_fraction, v.width),
          uint32_t(v.top) + ViewPixelOffset(v.y_fraction, v.height), ViewPixelSize(v.width_fraction, v.width),
          ViewPixelSize(v.height_fraction, v.height)};
}

float ViewUpdateParams(uint32_t view) {
  ViewRecord& v = core::GuestRef<ViewRecord>(view);
  const ViewRenderRecord& r = core::GuestRef<ViewRenderRecord>(v.render_record);
  float factor = kViewUnit;
  if (r.inverse_dirty == kFieldOfViewProjection) {
    const float a = core::SharedFloat(r.param_a) * math::kFieldOfViewFactor;
    const float t = math::VecTan4({a, 0, 0, 0})[0];
    const float s = float(uint16_t(v.height)) * float(v.height_fraction);
    factor = t / (s * kViewHalf);
  }
  core::SharedFloatStore(v.pixel_size_factor, factor);
  return factor;
}

void ViewPixelRect(uint32_t view, uint32_t out) {
  const ViewSubRect r = ViewSubRectangle(view);
  const uint16_t left = uint16_t(r.left), top = uint16_t(r.top);
  // The edges wrap at 16 bits: left 65000 and width 1000 give a right edge of 464.
  const uint32_t words[4] = {left, top, uint16_t(left + r.width), uint16_t(top + r.height)};
  for (uint32_t k = 0; k < 4; ++k) core::GuestRef<orvix::be<uint32_t>>(out + k * sizeof(uint32_t)) = words[k];
}

void ViewViewportMatrix(uint32_t view, math::Matrix44* out) {
  const ViewSubRect r = ViewSubRectangle(view);
  ViewportMatrixBuild(out, r.left, r.top, r.width, r.height);
}

}  // namespace tarn::render
