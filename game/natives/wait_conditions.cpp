/*
 * Tests whether a script's wait is over, keeping the progress of counted waits in the guest slot
 * the caller passes, so the routines hold no state themselves. The table at the end ties each
 * routine's guest address to its wait index.
 */
#include "game/natives/wait_conditions.h"

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/script/event_queue.h"
#include "game/script/native_bindings.h"
#include "game/script/script_vm.h"

namespace tarn::natives {

// A span of 0.05 with deltas of 0.02 is tested as 0.05, 0.03, 0.01 and -0.01, so the fourth call
// ends the wait.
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

uint8_t WaitEventCondition(uint8_t, uint32_t slot) {
  const uint32_t vm = *script::kGameSingleton;
  if (vm == 0) return 0;
  const uint32_t target = core::GuestRef<script::ScriptVm>(vm).self_set;
  const WaitEventSlot& s = core::GuestRef<WaitEventSlot>(slot);
  return script::EventPresent(target, int16_t(uint16_t(s.lowest_id)), int16_t(uint16_t(s.highest_id))) ? 1 : 0;
}
TARN_GUEST_FUNCTION(WaitEventCondition);

uint8_t WaitFrameCountCondition(uint8_t, uint32_t slot) {
  WaitFrameCountSlot& s = core::GuestRef<WaitFrameCountSlot>(slot);
  // A count of 2 answers 0, 0, 1. The last call wraps the count to 0xFFFFFFFF, so a finished slot
  // needs a new count before reuse.
  const uint32_t before = s.remaining;
  s.remaining = before - 1;
  return before == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(WaitFrameCountCondition);

namespace {

const script::NativeBinding kWaits[] = {
    {kWaitTimeIndex, [] { return TARN_GUEST_ADDRESS(WaitTimeCondition); }},
    {kWaitEventIndex, [] { return TARN_GUEST_ADDRESS(WaitEventCondition); }},
    {kWaitFrameCountIndex, [] { return TARN_GUEST_ADDRESS(WaitFrameCountCondition); }},
};
const script::NativeBinder kWaitBinder{kWaits};

}  // namespace

}  // namespace tarn::natives
