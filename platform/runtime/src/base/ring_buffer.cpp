/*
 * Reads in up to two pieces, laid end to end in out, and calls EndRead only after both are copied.
 */
#include "orvix/base/ring_buffer.h"

namespace orvix {

void RingBuffer::Read(void* out, size_t count) {
  const ReadRange range = BeginRead(count);
  auto* bytes = static_cast<uint8_t*>(out);
  if (range.first_length) std::memcpy(bytes, range.first, range.first_length);
  if (range.second_length) std::memcpy(bytes + range.first_length, range.second, range.second_length);
  EndRead(range);
}

}  // namespace orvix
