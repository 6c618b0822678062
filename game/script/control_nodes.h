// The control-flow nodes that steer a script thread (jumps, the switch, the tick guard, the state
// change, the wait) and the small stack nodes (sequence, pass-through, the two fixed pushes).
#pragma once

#include <cstdint>

namespace tarn::script {

// Flags of a switch entry.
inline constexpr uint8_t kSwitchCase = 1;
inline constexpr uint8_t kSwitchDefault = 3;
// Flags of a tick guard: a mask of the tick, or a period, in the low six bits.
inline constexpr uint8_t kTickGuardMask = 0x80;
inline constexpr uint8_t kTickGuardPeriod = 0x40;
inline constexpr uint8_t kTickGuardValueBits = 0x3F;
// Operand byte 0 of a state change.
inline constexpr uint8_t kGotoDeferred = 0x01;
inline constexpr uint8_t kGotoComputed = 0x02;
// The wait node's flags: its count of argument nodes.
inline constexpr uint8_t kWaitArgumentMask = 0x07;
inline constexpr uint32_t kWaitSlotWords = 2;

uint32_t VmOpPushSelf(uint32_t vm, uint32_t node);
uint32_t VmOpPushWorldWord(uint32_t vm, uint32_t node);
uint32_t VmOpGotoState(uint32_t vm, uint32_t node);
uint32_t VmOpWait(uint32_t vm, uint32_t node);
uint32_t VmOpJumpIfFalse(uint32_t vm, uint32_t node);
uint32_t VmOpJump(uint32_t vm, uint32_t node);
uint32_t VmOpTriple(uint32_t vm, uint32_t node);
uint32_t VmOpTickGuard(uint32_t vm, uint32_t node);
uint32_t VmOpPrefix(uint32_t vm, uint32_t node);
uint32_t VmOpSwitch(uint32_t vm, uint32_t node);

}  // namespace tarn::script
