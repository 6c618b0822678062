// The natives that read the frame's system events (core::KeyTable) of kinds 0 to 5: the even kinds
// as their value word, the odd kinds as its four bytes (most significant first), into result list
// 0. The answer is 1 when the frame has an event of the kind; without one no list changes.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeKeyWord0();
uint32_t NativeKeyBytes1();
uint32_t NativeKeyWord2();
uint32_t NativeKeyBytes3();
uint32_t NativeKeyWord4();
uint32_t NativeKeyBytes5();

}  // namespace tarn::natives
