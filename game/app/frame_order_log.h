// The order in which a frame, the start-up and the shutdown reach the steps of other subsystems:
// while a log is installed on the calling thread, each such call appends its step and first words,
// so that tests can read back what ran and in which order. Nothing is kept when none is installed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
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

}  // namespace tarn::app
