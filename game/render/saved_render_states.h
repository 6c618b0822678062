// What the full-screen draws share: their saves of render states on the device record's save
// stacks, the sampler states of the textured quad and its state object.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "game/render/device_record.h"

namespace tarn::render {

// A render or sampler state and the value a draw gives it.
struct StateValue {
  uint32_t state, value;
};
// Sampler 0's states for the full-screen textured quads, in the order they are set.
inline constexpr std::array<StateValue, 5> kScreenQuadSamplerStates = {{{388, 2}, {392, 2}, {408, 1}, {404, 1}, {412, 2}}};

// Entry index of the device record's table of state objects; 0 when the table is missing or shorter.
uint32_t StateObjectTableEntry(const DeviceRecord& record, uint32_t index);
// The state object of the 28-byte vertex layout (word +164 of the table).
inline constexpr uint32_t kScreenQuadStateObject = 164 / 4;
uint32_t ScreenQuadStateObject(const DeviceRecord& record);

// The states a draw saved on their stacks and puts back: a push onto a full stack is refused
// (logged), and its pop is then skipped, so that a caller's saved value is not taken instead.
class SavedRenderStates {
 public:
  explicit SavedRenderStates(uint32_t record) : record_(record) {}
  void Push(uint32_t s);
  void Pop(uint32_t s);
  // Takes the saved value off s's stack without setting the state to it.
  void Drop(uint32_t s);

 private:
  uint32_t record_;
  std::bitset<kSaveStackCount> pushed_;
};

}  // namespace tarn::render
