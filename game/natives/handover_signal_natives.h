// The natives of the application and of script signals: the hand-over to another program of the
// disc, the world controller's script word, the script global slots (integers or float bit
// patterns), and signals that one object sends another with data words, taken later by code or
// code range and read back in order. The signal queue is the script runtime's event queue; a
// signal or data word that does not fit is dropped there (logged), never written over live ones.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The slots run from their image address up to the game singleton's word.
inline constexpr uint32_t kScriptGlobalSlotCount = 769;
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>[kScriptGlobalSlotCount]> kScriptGlobalSlots{0x82653208};

// Copies at most 127 characters of name; a null name (or one guest memory does not hold) keeps
// the name field and clears the name-given flag.
void NativeRequestHandOver(uint32_t name, uint8_t flag);
void NativeSetWorldControllerWord(uint32_t value);
void NativeSetWorldControllerWordSecond(uint32_t ignored, uint32_t value);
// Slots past the array are not written and read as 0.
void NativeSetScriptGlobal(uint32_t index, uint32_t value);
void NativeSetScriptGlobalFloat(uint32_t index, float value);
uint32_t NativeGetScriptGlobal(uint32_t index);
float NativeGetScriptGlobalFloat(uint32_t index);

void NativePushSignalFloat(float value);
void NativePushSignalWord(uint32_t value);
void NativePushSignalVector(uint32_t v);
// The words pushed since the last send become the signal's data; it is due delay ticks on.
void NativeSendSignal(uint32_t target, uint16_t code, uint16_t delay);
// The oldest signal of the current object with a code of 0 to 0x7FFF (or low to high): its code,
// or -1; -1 at once while none waits.
int32_t NativeReceiveSignal();
int32_t NativeReceiveSignalInRange(int16_t low, int16_t high);
uint32_t NativeGetSignalSender();
float NativePopSignalFloat();
uint32_t NativePopSignalWord();
void NativePopSignalVector(uint32_t out);

}  // namespace tarn::natives
