#include "orvix/base/ring_buffer.h"

#include <algorithm>

namespace orvix {

RingBuffer::ReadRange RingBuffer::BeginRead(size_t count) const {
  count = std::min(count, capacity_);
  if (count == 0) return {};
  const size_t before_wrap = capacity_ - read_offset_;
  if (count <= before_wrap) return {buffer_ + read_offset_, count, nullptr, 0};
  return {buffer_ + read_offset_, before_wrap, buffer_, count - before_wrap};
}

void RingBuffer::EndRead(const ReadRange& range) {
  if (range.second) {
    read_offset_ = Wrap(range.second_length);
  } else {
    read_offset_ = Wrap(read_offset_ + range.first_length);
  }
}

void RingBuffer::Read(void* out, size_t count) {
  const ReadRange range = BeginRead(count);
  auto* bytes = static_cast<uint8_t*>(out);
  if (range.first_length) std::memcpy(bytes, range.first, range.first_length);
  if (range.second_length) std::memcpy(bytes + range.first_length, range.second, range.second_length);
  EndRead(range);
}

}  // namespace orvix
