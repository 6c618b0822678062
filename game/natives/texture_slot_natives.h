// The texture-slot settings scripts tune: the residency's age limit, the slot pass's interval and
// per-pass limit, a word of its own, the world byte, and the mode byte the binding resolve reads
// (not 0: slots bind their main textures); and the purge of slots unused past the age limit.
// Without the residency record the setters do nothing and the getters answer 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeSetSlotWorldFlag(uint32_t value);  // low byte
void NativeSetSlotAgeLimit(uint32_t value);
uint32_t NativeGetSlotAgeLimit();
void NativeSetSlotPassInterval(uint32_t value);
uint32_t NativeGetSlotPassInterval();
void NativeSetSlotPassLimit(uint32_t value);
uint32_t NativeGetSlotPassLimit();
void NativeSetSlotSettingD(uint32_t value);
uint32_t NativeGetSlotSettingD();
void NativeSetSlotMode(uint32_t value);  // low byte
uint32_t NativeGetSlotMode();
void NativePurgeTextureSlots();

}  // namespace tarn::natives
