// The order in which a frame, the start-up and the shutdown reach the steps of other subsystems:
// while a log is installed on the calling thread, each such call appends its step and first words,
// so that tests can read back what ran and in which order. Nothing is kept when none is installed.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarn::app {

struct FrameOrderEntry {
  std::string_view routine;
  std::array<uint32_t, 3> words;

  bool operator==(const FrameOrderEntry&) const = default;
};

// Installs log as the calling thread's frame order log (nullptr: none); returns the previous one.
std::vector<FrameOrderEntry>* FrameOrderLogInstall(std::vector<FrameOrderEntry>* log);
// Appends the step to the thread's log, when one is installed.
void FrameOrderLogAppend(std::string_view routine, uint32_t a, uint32_t b = 0, uint32_t c = 0);

namespace frame_order_internal {
template <typename T>
uint32_t Word(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<uint32_t>(float(value));
  } else {
    return uint32_t(value);
  }
}
}  // namespace frame_order_internal

// Appends the step under name with its first three arguments (floats by their bit pattern).
template <typename... A>
void FrameOrderLogStep(std::string_view name, A... args) {
  uint32_t words[3] = {};
  uint32_t n = 0;
  ((n < 3 ? void(words[n++] = frame_order_internal::Word(args)) : void()), ...);
  FrameOrderLogAppend(name, words[0], words[1], words[2]);
}

}  // namespace tarn::app
