// Host-order values written to and read back from a fixed buffer, for saved states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvix {

class ByteStream {
 public:
  ByteStream(uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t offset() const { return offset_; }
  size_t size() const { return size_; }

  // False, with nothing written, when the value does not fit.
  template <typename T>
  bool Write(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (size_ - offset_ < sizeof(T)) return false;
    std::memcpy(data_ + offset_, &value, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }
  // False, with *value unchanged, when the stream ends first.
  template <typename T>
  bool Read(T* value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (size_ - offset_ < sizeof(T)) return false;
    std::memcpy(value, data_ + offset_, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }

 private:
  uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace orvix
