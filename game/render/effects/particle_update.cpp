#include "game/render/effects/particle_update.h"

#include "game/math/float_util.h"
#include "orvix/console/crt_math.h"
#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

constexpr uint32_t kSpinHalfScale = 0x82043FAC;
constexpr uint32_t kSpinSineScale = 0x8209ADB0;

float TitleFloat(uint32_t address) { return *orvix::memory::Memory::active()->At<orvix::be<float>>(address); }

// start + trunc(t × (end − start)) on the low bytes; a NaN product adds the low byte of the
// saturated conversion, which is 0.
uint32_t LerpByte(uint32_t start, uint32_t end, float t) {
  const int32_t span = int32_t(end & 0xFF) - int32_t(start & 0xFF);
  const float step = t * float(span);
  return (start + uint32_t(uint64_t(math::TruncateToInt64Saturated(double(step))))) & 0xFF;
}

}  // namespace

uint32_t ColorLerpArgb(uint32_t red0, uint32_t red1, uint32_t green0, uint32_t green1, uint32_t blue0,
                       uint32_t blue1, uint32_t alpha0, uint32_t alpha1, float t) {
  return LerpByte(alpha0, alpha1, t) << 24 | LerpByte(red0, red1, t) << 16 | LerpByte(green0, green1, t) << 8 |
         LerpByte(blue0, blue1, t);
}

void QuatNormaliseRefined(math::Quat* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  const float n = (w * w + z * z) + (y * y + x * x);
  if (n == 0.0f) {
    q->x = q->y = q->z = q->w = 0.0f;
    return;
  }
  const float r = 1.0f / std::sqrt(n);
  const float k = r - r * ((r * r) * (0.5f * n) - 0.5f);
  q->x = x * k;
  q->y = y * k;
  q->z = z * k;
  q->w = w * k;
}

void QuatAboutOwnYAxis(math::Quat* q, float angle) {
  const float k = TitleFloat(kSpinHalfScale);
  const float h = k * angle;
  const float s = float(orvix::console::GuestSin(double(h)));
  const float c = float(orvix::console::GuestCos(double(h)));
  const float m = s * TitleFloat(kSpinSineScale);
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  const float xy_zw = math::FusedMultiplyAdd(-z, w, x * y);
  const float xx_zz = math::FusedMultiplyAdd(x, x, z * z);
  const float xw_zy = math::FusedMultiplyAdd(x, w, z * y);
  q->x = xy_zw * m;
  q->y = m * (k - xx_zz);
  q->z = xw_zy * m;
  q->w = c;
  QuatNormaliseRefined(q);
}

}  // namespace tarn::render
