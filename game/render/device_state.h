// The device's render states as the game's passes use them: calls through the device object's own
// tables of state routines, the per-state save stacks of the device record that a pass pushes
// before it changes a state and pops afterwards, the one-register constant fast path, and the
// numbering of stored render-state ids.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Render states are named by their offset s, four times the state's number.
inline constexpr uint32_t kStateOffsetStep = 4;
inline constexpr uint32_t kStateToggled = 312;          // the state DeviceStateToggle408 sets
inline constexpr uint32_t kNoConsoleState = 0x7FFFFFFF;  // RenderStateIdMap: no counterpart

// The caller's record of one state changed by CallStateTableEntryPair.
struct RenderStateSave {
  orvix::be<uint32_t> state;
  orvix::be<uint32_t> previous;
};
static_assert(sizeof(RenderStateSave) == 8);

// The device's state routines: the setter of s with (device, value), the getter of s with
// (device, s), and a sampler's setter of sampler state s with (device, sampler, value). A state
// offset outside the tables, or a table entry that holds no routine, is refused (logged): nothing
// is called and the getter gives 0.
void DeviceStateSet(uint32_t device, uint32_t s, uint32_t value);
uint32_t DeviceStateGet(uint32_t device, uint32_t s);
void DeviceSamplerStateSet(uint32_t device, uint32_t sampler, uint32_t s, uint32_t value);

// Pushes the current value of state s onto its save stack in the device record. A state without
// a stack of its own (not a multiple of 4, or at or past the render-target stack) and a push onto
// a full stack are refused (logged) and push nothing.
void CallStateTableEntry(uint32_t record, uint32_t s);
// The same push, true when it pushed a value.
bool SaveStackPush(uint32_t record, uint32_t s);
// The pop that pairs with CallStateTableEntry: takes the most recent value off s's stack and sets
// the state to it. An empty stack, or a state without one, is refused (logged) and sets nothing.
void RenderStateSavePop(uint32_t record, uint32_t s);
// Stores s and its current value into save, then sets s to value, on the device of the current
// device record. Returns save.
uint32_t CallStateTableEntryPair(uint32_t save, uint32_t s, uint32_t value);
// Sets state 312 to value, first to 0 when value is not 0.
void DeviceStateToggle408(uint32_t record, uint8_t value);
// Writes count vertex constant registers from first. A single register goes straight into the
// device's constant shadow with its group's dirty bit set (the library sends it before the next
// draw); a register past the vertex constants is refused (logged).
void SetVsConstantsCached(uint32_t record, uint32_t first, uint32_t data, uint32_t count);
// Copies the 16 bytes at data into constant register reg (0 to 511; pixel register n is 256 + n)
// of the device's shadow and marks its group dirty, so that the library sends it before the next
// draw. A register past the shadow, or no device, is refused (logged).
void ConstantShadowWrite(uint32_t device, uint32_t reg, uint32_t data);

// The console state offset of a render-state number of the stored numbering, kNoConsoleState for
// one without a counterpart.
uint32_t RenderStateIdMap(uint32_t state);

}  // namespace tarn::render
