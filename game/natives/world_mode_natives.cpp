/*
 * Forwards script requests about the world's mode to the application code, with the current object
 * as the requester. The mode natives meet in Request and the participant natives in
 * AddParticipant; both read the current world at each call and drop the request when there is
 * none.
 */
#include "game/natives/world_mode_natives.h"

#include "bridge/guest_function.h"
#include "game/app/hide_requests.h"
#include "game/app/world_record.h"
#include "game/natives/current_object.h"

namespace tarn::natives {

namespace {

void Request(uint8_t mode, uint32_t value) {
  const uint32_t world = *app::kCurrentWorld;
  if (world != 0) app::WorldModeSet(world, mode, CurrentObject(), value, 0);
}

void AddParticipant(uint8_t first_byte, uint8_t second_byte) {
  const uint32_t world = *app::kCurrentWorld;
  if (world != 0) app::HideRequestPush(world, first_byte, CurrentObject(), second_byte);
}

}  // namespace

// The second argument is accepted but unused; kNoModeValue goes out in its place.
void NativeRequestWorldMode(uint8_t mode, uint32_t) { Request(mode, kNoModeValue); }
TARN_GUEST_FUNCTION(NativeRequestWorldMode, 820FD2B8);

void NativeRequestWorldModeWithValue(uint8_t mode, uint32_t value) { Request(mode, value); }
TARN_GUEST_FUNCTION(NativeRequestWorldModeWithValue, 820FD2F0);

// Leaving is a request for mode 0, without a value.
void NativeRequestWorldModeLeave() { Request(0, kNoModeValue); }
TARN_GUEST_FUNCTION(NativeRequestWorldModeLeave, 820FD340);

void NativeAddWorldModeParticipant(uint8_t first_byte, uint8_t second_byte) { AddParticipant(first_byte, second_byte); }
TARN_GUEST_FUNCTION(NativeAddWorldModeParticipant, 820FD320);

// Same path as the native above, with the bytes fixed at 0 and 1.
void NativeAddWorldModeParticipantDefault() { AddParticipant(0, 1); }
TARN_GUEST_FUNCTION(NativeAddWorldModeParticipantDefault, 820FD370);

// Registered like the others, so a script's call finds a function and has no effect.
void NativeWorldModeNoOpA() {}
TARN_GUEST_FUNCTION(NativeWorldModeNoOpA, 820FD2E8);

void NativeWorldModeNoOpB() {}
TARN_GUEST_FUNCTION(NativeWorldModeNoOpB, 820FD31C);

void NativeWorldModeNoOpC() {}
TARN_GUEST_FUNCTION(NativeWorldModeNoOpC, 820FD36C);

}  // namespace tarn::natives
