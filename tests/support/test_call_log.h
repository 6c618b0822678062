// The call log of the tests' own stand-in classes: while a log is installed on the calling thread,
// TestCallRecord appends each call, so that a test reads what the code under test called, with
// which words and in which order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarn::test {

struct TestCall {
  std::string_view routine;
  std::array<uint32_t, 3> words;

  bool operator==(const TestCall&) const = default;
};

inline thread_local std::vector<TestCall>* t_test_call_log = nullptr;

// Installs log as the calling thread's log (nullptr: none); returns the previous one.
inline std::vector<TestCall>* TestCallLogInstall(std::vector<TestCall>* log) {
  std::vector<TestCall>* const previous = t_test_call_log;
  t_test_call_log = log;
  return previous;
}

inline void TestCallRecord(std::string_view routine, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  if (t_test_call_log != nullptr) t_test_call_log->push_back({routine, {a, b, c}});
}

}  // namespace tarn::test
