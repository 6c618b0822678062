// The agent setting natives: the current agent's route option byte and its two route parameters,
// and the game's switch byte that scripts set. Without an agent nothing is written. The native that
// does nothing is NativeNoOp (handle_slot_sort_natives.h).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::natives {

// The byte that NativeSetGlobalSwitch writes; its readers are outside the natives.
extern bridge::PlacedGuestGlobal<uint8_t> g_global_switch;

void NativeSetAgentLeadByte(uint8_t b);
// The route parameter copied into each new route search.
void NativeSetAgentFloatA(float f);
// The route parameter scaled into each new route search's goal radius.
void NativeSetAgentFloatB(float f);
void NativeSetGlobalSwitch(uint8_t b);

}  // namespace tarn::natives
