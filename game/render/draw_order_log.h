// The order of a frame's draw steps (pass set-ups, effect, manager and item draws, light steps):
// while a log is installed on the calling thread, each step appends itself and its first words, so
// that tests can read where it ran among the device's draws and what it was given. Nothing is kept
// when none is installed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarn::render {

struct DrawOrderEntry {
  std::string_view step;
  std::array<uint32_t, 3> words;

  bool operator==(const DrawOrderEntry&) const = default;
};

// Installs log as the calling thread's draw order log (nullptr: none); returns the previous one.
std::vector<DrawOrderEntry>* DrawOrderLogInstall(std::vector<DrawOrderEntry>* log);
// Appends the step to the thread's log, when one is installed.
void DrawOrderLogAppend(std::string_view step, uint32_t a, uint32_t b = 0, uint32_t c = 0);

}  // namespace tarn::render
