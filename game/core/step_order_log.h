// The order in which a frame, the start-up and the shutdown reach the steps of other subsystems,
// and in which a frame's draw steps run: while a log is installed on the calling thread, each such
// step appends its name and first words, so that tests can read back what ran and in which order.
// Nothing is kept when none is installed. One log for every subsystem, so that a test reads the
// steps of app, render and sound in one order.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarn::core {

struct StepOrderEntry {
  std::string_view step;
  std::array<uint32_t, 3> words;

  bool operator==(const StepOrderEntry&) const = default;
};

// Installs log as the calling thread's step order log (nullptr: none); returns the previous one.
std::vector<StepOrderEntry>* StepOrderLogInstall(std::vector<StepOrderEntry>* log);
// Appends the step to the thread's log, when one is installed.
void StepOrderLogAppend(std::string_view step, uint32_t a, uint32_t b = 0, uint32_t c = 0);

namespace step_order_internal {
template <typename T>
uint32_t Word(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<uint32_t>(float(value));
  } else {
    return uint32_t(value);
  }
}
}  // namespace step_order_internal

// Appends the step under name with its first three arguments (floats by their bit pattern).
template <typename... A>
void StepOrderLogStep(std::string_view name, A... args) {
  uint32_t words[3] = {};
  uint32_t n = 0;
  ((n < 3 ? void(words[n++] = step_order_internal::Word(args)) : void()), ...);
  StepOrderLogAppend(name, words[0], words[1], words[2]);
}

}  // namespace tarn::core
