#include "game/natives/wait_conditions.h"

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/script/native_bindings.h"

namespace tarn::natives {

uint8_t WaitTimeCondition(uint8_t first_call, uint32_t slot) {
  WaitTimeSlot& s = core::GuestRef<WaitTimeSlot>(slot);
  if (first_call == 0) {
    const uint32_t clock = *core::g_game_clock;
    const float delta = clock != 0 ? float(core::GuestRef<core::GameClock>(clock).frame_delta) : 0.0f;
    s.remaining = s.remaining - delta;
  }
  // A span that is not a number would never run out: it counts as over.
  return s.remaining > 0.0f ? 0 : 1;
}
TARN_GUEST_FUNCTION(WaitTimeCondition);

uint8_t WaitFrameCountCondition(uint8_t, uint32_t slot) {
  WaitFrameCountSlot& s = core::GuestRef<WaitFrameCountSlot>(slot);
  const uint32_t before = s.remaining;
  s.remaining = before - 1;
  return before == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(WaitFrameCountCondition);

namespace {

const script::NativeBinding kWaits[] = {
    {kWaitTimeIndex, [] { return TARN_GUEST_ADDRESS(WaitTimeCondition); }},
    {kWaitFrameCountIndex, [] { return TARN_GUEST_ADDRESS(WaitFrameCountCondition); }},
};
const script::NativeBinder kWaitBinder{kWaits};

}  // namespace

}  // namespace tarn::natives
