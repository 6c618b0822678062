/*
 * Turns a gamma value into a ramp stored in the device record, then hands the library the address
 * of that stored ramp; only the hand-over is inside the critical section, the table is filled
 * before it.
 */
#include "game/render/gamma_ramp.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/types/image_data.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

void DeviceSetGamma(uint32_t record, float gamma) {
  DeviceRecord& r = core::GuestRef<DeviceRecord>(record);
  r.gamma_value = gamma;
  const float exponent = types::kHighConst / gamma;
  // Entry 0 is 0 and entry 255, whose base is 1, is 65535 for any positive gamma; the exponent
  // only bends the entries between them.
  for (uint32_t i = 0; i < kGammaEntries; ++i) {
    const float base = kGammaInputScale * float(i);
    const float power = float(orvix::console::GuestPow(base, exponent));
    // Not clamped: a value past 16 bits wraps.
    const int64_t v = math::TruncateToInt64Saturated(power * kGammaOutputScale);
    for (auto& channel : r.gamma_ramp) channel[i] = uint16_t(v);
  }
  const uint32_t device = r.device;
  DeviceCriticalEnter(record);
  orvix::console::GpuSetGammaRamp(device, kGammaRampFlags, record + uint32_t(offsetof(DeviceRecord, gamma_ramp)));
  DeviceCriticalLeave(record);
}
TARN_GUEST_FUNCTION(DeviceSetGamma);

}  // namespace tarn::render
