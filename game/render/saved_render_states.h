// A draw's own saves of render states on the device record's save stacks.
#pragma once

#include <bitset>
#include <cstdint>

#include "game/render/device_record.h"

namespace tarn::render {

// The states a draw saved on their stacks and puts back: a push onto a full stack is refused
// (logged), and its pop is then skipped, so that a caller's saved value is not taken instead.
class SavedRenderStates {
 public:
  explicit SavedRenderStates(uint32_t record) : record_(record) {}
  void Push(uint32_t s);
  void Pop(uint32_t s);

 private:
  uint32_t record_;
  std::bitset<kSaveStackCount> pushed_;
};

}  // namespace tarn::render
