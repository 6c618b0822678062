// The natives through which a script asks the current world to enter or leave its special mode
// (the hide mode) and names the objects that take part in it. They record the request and post
// it to the locked message list; the world's own code sets and clears the mode-active byte when
// it handles the request. Without a world they do nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kNoModeValue = 0xFFFFFFFF;

// Mode 1 while the mode is inactive posts the enter request, 0 while it is active the leave
// request; any mode other than 0 also adds the current object as a participant.
void NativeRequestWorldMode(uint8_t mode, uint32_t ignored);
void NativeRequestWorldModeWithValue(uint8_t mode, uint32_t value);
void NativeRequestWorldModeLeave();
void NativeAddWorldModeParticipant(uint8_t first_byte, uint8_t second_byte);
void NativeAddWorldModeParticipantDefault();
void NativeWorldModeNoOpA();
void NativeWorldModeNoOpB();
void NativeWorldModeNoOpC();

}  // namespace tarn::natives
