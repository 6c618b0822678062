/*
 * Passes script values to the renderer by storing them in global blocks, a view record or the
 * device record, or by calling the render services. Natives that need a view or device look it up
 * on each call and do nothing when the lookup gives 0.
 */
#include "game/natives/device_shading_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/natives/world_view_natives.h"
#include "game/render/device_record.h"
#include "game/render/gamma_ramp.h"
#include "game/render/render_core_services.h"
#include "game/render/view_record.h"

namespace tarn::natives {

void NativeSetViewShadingValue(uint32_t view, float value) {
  const uint32_t record = WorldMemberView(view & 0xFFu);
  if (record == 0) return;
  render::ViewRecord& v = core::GuestRef<render::ViewRecord>(record);
  // A view 1280 wide also updates the separate global; other widths change just their own record.
  if (v.width == kFullShadingWidth) *kFullWidthShading = value;
  v.shading = value;
}
TARN_GUEST_FUNCTION(NativeSetViewShadingValue, 82103608);

void NativeSetColourSlot(uint32_t slot, uint32_t colour) { render::ColourSlotSet(slot & 0xFFu, colour); }
TARN_GUEST_FUNCTION(NativeSetColourSlot, 82103650);

void NativeSetGamma(float gamma) {
  if (const uint32_t device = *render::g_device_record_pointer; device != 0) render::DeviceSetGamma(device, gamma);
}
TARN_GUEST_FUNCTION(NativeSetGamma, 82103658);

void NativeSetGridParams(uint32_t vector, float a, uint32_t pair, float b) {
  GridPassParams& p = *kGridPassParams;
  // The two addresses are tested independently and the scalars are stored either way, so an
  // unreadable vector leaves the old vector in place while the rest of the block still changes.
  if (GuestReadable(vector, sizeof(math::Vec3))) p.vector = VecAt(vector);
  p.scalar_a = a;
  if (GuestReadable(pair, 8)) {
    p.pair[0] = core::GuestRef<orvix::be<float>>(pair);
    p.pair[1] = core::GuestRef<orvix::be<float>>(pair + 4);
  }
  p.scalar_b = b;
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeSetGridParams, 82103668);

void NativeSetColourRange(uint32_t colour, uint32_t enable, float near_value, float far_value) {
  render::DeviceSetColourRange(colour, uint8_t(enable), near_value, far_value);
}
TARN_GUEST_FUNCTION(NativeSetColourRange, 821036C8);

void NativeLowerColourRange(float first, float second) {
  const uint32_t device = *render::g_device_record_pointer;
  if (device == 0) return;
  render::DeviceRecord& d = core::GuestRef<render::DeviceRecord>(device);
  // With a hold level of 0.8, a second of 0.5 sets the rate and leaves the level alone, 0 sets the
  // level at once and leaves the rate alone, and 0.9 does nothing. The fade pair below follows the
  // same steps with first.
  if (second < d.hold_level) {
    if (second == kZero) {
      d.hold_level = kZero;
    } else {
      d.hold_rate = render::ColourRangeRate(second);
    }
  }
  if (first < d.fade_level) {
    if (first == kZero) {
      d.fade_level = kZero;
    } else {
      d.fade_rate = render::ColourRangeRate(first);
    }
  }
}
TARN_GUEST_FUNCTION(NativeLowerColourRange, 821036D0);

}  // namespace tarn::natives
