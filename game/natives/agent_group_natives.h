// The agent group natives: the group number and the membership mask of the current object's two
// group words (its area agent's parameter words). Without an agent the setters change nothing and
// the readers and tests answer 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kAgentGroupShift = 24;
inline constexpr uint32_t kAgentGroupBits = 0x7F000000u;
inline constexpr uint32_t kAgentMaskBits = 0x00FFFFFFu;

// The current object's agent (an areas::AreaAgent), 0 when it has none.
uint32_t CurrentAgent();

// First word's group = group & 0x7F; bit 31 and the mask kept.
void NativeSetAgentGroup(uint32_t group);
uint32_t NativeGetAgentGroup();
uint32_t NativeGetAgentGroup2();
// First word's mask = mask's low 24 bits; bits 24 to 31 kept.
void NativeSetAgentMask(uint32_t mask);
// First word's mask = (mask | set) & ~clear: a bit in both ends clear.
void NativeChangeAgentMask(uint32_t set, uint32_t clear);
uint32_t NativeGetAgentMask();
uint32_t NativeGetAgentMask2();
// 1 when the word's mask shares a bit with bits (within bits 0 to 23).
uint32_t NativeTestAgentMask(uint32_t bits);
uint32_t NativeTestAgentMask2(uint32_t bits);

}  // namespace tarn::natives
