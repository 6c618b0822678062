// The least forms of routines whose subsystems are not built yet do nothing but what their callers
// rely on; each also records its call here while a log is installed on the calling thread, so that
// tests can see what a caller called, with which words and in which order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarn::core {

struct LeastFormCall {
  std::string_view routine;
  std::array<uint32_t, 3> words;

  bool operator==(const LeastFormCall&) const = default;
};

// Installs log as the calling thread's call log (nullptr: none); returns the previous one.
std::vector<LeastFormCall>* LeastFormCallsInstall(std::vector<LeastFormCall>* log);
// Appends the call to the thread's log, when one is installed.
void LeastFormCallRecord(std::string_view routine, uint32_t a, uint32_t b = 0, uint32_t c = 0);

}  // namespace tarn::core
