// A reader over a circular buffer in memory: a host pointer, a capacity, and a read and a write
// offset, all in bytes. Reads wrap to offset 0 at the capacity; the bytes between the read and the
// write offset are the ones not yet read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orvix/memory/byte_order.h"

namespace orvix {

class RingBuffer {
 public:
  // Up to two contiguous pieces of one read: the second is the part after the wrap (null when none).
  struct ReadRange {
    const uint8_t* first = nullptr;
    size_t first_length = 0;
    const uint8_t* second = nullptr;
    size_t second_length = 0;
  };

  RingBuffer(const uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  const uint8_t* buffer() const { return buffer_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return read_offset_ == write_offset_; }

  size_t read_offset() const { return read_offset_; }
  void set_read_offset(size_t offset) { read_offset_ = Wrap(offset); }
  size_t write_offset() const { return write_offset_; }
  void set_write_offset(size_t offset) { write_offset_ = Wrap(offset); }

  // Bytes from the read offset up to the write offset, across the wrap.
  size_t read_count() const {
    if (write_offset_ >= read_offset_) return write_offset_ - read_offset_;
    return capacity_ - read_offset_ + write_offset_;
  }

  // The next count bytes (at most the capacity) without consuming them; EndRead consumes them.
  // Inline: register blocks are read this way once per packet.
  ReadRange BeginRead(size_t count) const {
    count = count < capacity_ ? count : capacity_;
    if (count == 0) return {};
    const size_t before_wrap = capacity_ - read_offset_;
    if (count <= before_wrap) return {buffer_ + read_offset_, count, nullptr, 0};
    return {buffer_ + read_offset_, before_wrap, buffer_, count - before_wrap};
  }
  void EndRead(const ReadRange& range) {
    read_offset_ = range.second ? Wrap(range.second_length) : Wrap(read_offset_ + range.first_length);
  }
  void AdvanceRead(size_t count) { read_offset_ = Wrap(read_offset_ + count); }

  // Copies count bytes (at most the capacity) out and consumes them.
  void Read(void* out, size_t count);
  template <typename T>
  T Read() {
    T value{};
    // The common case, a value before the end, inline: packets are read a word at a time.
    if (capacity_ - read_offset_ > sizeof(T)) {
      std::memcpy(&value, buffer_ + read_offset_, sizeof(T));
      read_offset_ += sizeof(T);
    } else {
      Read(&value, sizeof(T));
    }
    return value;
  }
  // A big-endian value, in host order.
  template <typename T>
  T ReadAndSwap() {
    return byte_swap(Read<T>());
  }

 private:
  size_t Wrap(size_t offset) const { return capacity_ && offset >= capacity_ ? offset % capacity_ : offset; }

  const uint8_t* buffer_;
  size_t capacity_;
  size_t read_offset_ = 0;
  size_t write_offset_ = 0;
};

}  // namespace orvix
