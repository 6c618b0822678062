// The read-stream object that the mesh holders hand the kit: the five reads over the stored bytes
// of a cooked mesh, which the object directory's open block holds. Reads never pass the end: what
// is not there reads as zeros and fails the stream. The reads are inline so that the kit's own
// tests and fuzz target read streams through this very object.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "orvix/physics/kit.h"

namespace tarn::physics {

class MeshReadStream final : public orvix::physics::KitStream {
 public:
  explicit MeshReadStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // Over the rest of the block that the object directory opened last (RegistryBlockFetch); none
  // when its bytes are not in guest memory.
  static std::optional<MeshReadStream> OverOpenBlock();

  uint8_t ReadByte() override {
    const uint8_t* p = Take(1);
    return p != nullptr ? p[0] : 0;
  }
  uint16_t ReadWord() override {
    const uint8_t* p = Take(2);
    return p != nullptr ? uint16_t(p[0] << 8 | p[1]) : 0;
  }
  uint32_t ReadDword() override {
    const uint8_t* p = Take(4);
    return p != nullptr ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
  }
  float ReadFloat() override {
    const uint32_t w = ReadDword();
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
  void ReadBuffer(void* buffer, uint32_t size) override {
    if (size == 0) return;  // an empty array's buffer may be null
    const uint8_t* p = Take(size);
    if (p != nullptr) {
      std::memcpy(buffer, p, size);
    } else {
      std::memset(buffer, 0, size);
    }
  }
  uint32_t BytesLeft() const override { return uint32_t(bytes_.size() - at_); }
  bool Failed() const override { return failed_; }

 private:
  // The next n bytes, or null (the stream failed, the cursor at the end) when fewer are left.
  const uint8_t* Take(uint32_t n) {
    if (n > bytes_.size() - at_) {
      failed_ = true;
      at_ = bytes_.size();
      return nullptr;
    }
    const uint8_t* p = bytes_.data() + at_;
    at_ += n;
    return p;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace tarn::physics
