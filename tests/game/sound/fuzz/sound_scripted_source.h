// A scripted byte source for the decoding stages' tests and fuzz input: a guest stage whose
// ReadBytes hands out the bytes of a host buffer in chunks of a chosen size, answering 4 with the
// last byte (or, when asked, 0 with the last byte and 4 with nothing after it), and seeks as a
// memory source does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn::test {

struct ScriptedByteSource {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  std::vector<uint32_t> chunks{UINT32_MAX};  // most bytes per call, used in turn
  size_t next_chunk = 0;
  bool end_after_last = false;  // 0 with the last byte, 4 on the next call
  bool not_yet_between = false;  // every other call answers 6 with nothing
  bool not_yet_now = false;
  int32_t answer = 0;  // non-zero: every call answers it with nothing
  std::vector<uint32_t> asked;  // byte counts of every call
  std::vector<uint32_t> positions;  // of every SetPosition
};

// The one scripted source (the stages run on one thread).
ScriptedByteSource& Scripted();
// A guest stage over Scripted() with the given byte-stream format (tag 2, 16 bits).
uint32_t ScriptedSourceCreate(uint32_t channels, uint32_t rate);
void ScriptedSourceDestroy(uint32_t source);

}  // namespace tarn::test
