// Weak stand-ins for the graphics library's shader, texture, query and buffer-lock routines, for
// the tests of their callers until the library's own definitions replace them. Each records its
// call; the answers they give are set through GraphicsDoubleAnswers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvix::test {

struct GraphicsCall {
  std::string routine;
  std::vector<uint32_t> words;
  bool operator==(const GraphicsCall&) const = default;
};

struct GraphicsDoubleAnswers {
  uint32_t texture_lock_result = 0;  // GpuTextureLockRect's result
  uint32_t texture_pitch = 0;        // ... and what it stores at locked_out
  uint32_t texture_bits = 0;
  uint32_t vertex_lock_address = 0;  // GpuVertexBufferLock's result
  uint32_t query_result = 0;         // GpuQueryGetData's result
  uint32_t query_value = 0;          // ... and the word it stores at out when that is 0
};

// Clears the calls and restores the default answers.
void GraphicsDoublesReset();
std::vector<GraphicsCall> GraphicsDoubleCalls();
GraphicsDoubleAnswers& GraphicsDoubleAnswersSet();

}  // namespace orvix::test
