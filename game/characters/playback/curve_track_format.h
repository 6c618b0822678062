// The keyframe track format as numbers: kinds, the no-key cursor, the Hermite key's flags byte
// and the two 64-bit rotation packings. Shared by the tracks' code and the tools that write
// tracks, which must agree on every field and scale.
#pragma once

#include <cstdint>

namespace tarn::characters {

enum class CurveTrackKind : uint16_t {
  kKeyedHermiteScalar = 0,
  kDenseScalar = 1,
  kDenseVector3 = 2,
  kDenseQuat = 3,
  kConstScalar = 4,
  kConstVector3 = 5,
  kConstQuat = 6,
  kKeyedLinearScalar = 7,
  kKeyedLinearVector3 = 8,
  kKeyedPackedQuat = 9,
  kDensePackedQuat = 10,
};
inline constexpr uint16_t kCurveTrackKindCount = 11;  // kinds above 10 are inert

// The no-key cursor, and so the largest body a cursor can cover.
inline constexpr uint16_t kKeyStreamEnd = 65000;
inline constexpr uint32_t kCurveTrackBodyLimit = kKeyStreamEnd;

// A Hermite key's head: flags, frame and value.
inline constexpr uint32_t kHermiteKeyHeadSize = 7;

enum class TangentMode : uint8_t { kStored = 0, kFlat = 1, kLinear = 2, kSmooth = 3 };

// The flags byte: in-tangent mode (bits 7-6), out-tangent mode (5-4), this key's extra bytes (3-2)
// and the previous key's extra bytes / 4 (1-0).
struct HermiteFlags {
  static constexpr uint8_t kExtraBytesMask = 0x0C;
  static constexpr uint8_t kPreviousExtraMask = 0x03;
  static constexpr uint32_t kTangentBytes = 4;

  static constexpr TangentMode InMode(uint8_t f) { return TangentMode(f >> 6); }
  static constexpr TangentMode OutMode(uint8_t f) { return TangentMode(f >> 4 & 3); }
  static constexpr uint32_t ExtraBytes(uint8_t f) { return f & kExtraBytesMask; }
  static constexpr uint32_t KeySize(uint8_t f) { return kHermiteKeyHeadSize + ExtraBytes(f); }
  // How far before this key the previous one starts.
  static constexpr uint32_t PreviousDistance(uint8_t f) {
    return kHermiteKeyHeadSize + kTangentBytes * (f & kPreviousExtraMask);
  }
  // Extra bytes that the two modes ask for: four per stored tangent.
  static constexpr uint32_t StoredTangentBytes(uint8_t f) {
    return kTangentBytes * ((InMode(f) == TangentMode::kStored) + (OutMode(f) == TangentMode::kStored));
  }
  // Offsets of the stored tangents from the key's first byte.
  static constexpr uint32_t InTangentOffset() { return kHermiteKeyHeadSize; }
  static constexpr uint32_t OutTangentOffset(uint8_t f) {
    return kHermiteKeyHeadSize + (InMode(f) == TangentMode::kStored ? kTangentBytes : 0);
  }
};

// The bit fields of the two packings, as (shift, width) from bit 0 of the 64-bit value.
struct PackedRotationLayout {
  uint32_t frame_shift;  // kind 9 only; 0 width otherwise
  uint32_t frame_bits;
  uint32_t omitted_shift;
  uint32_t magnitude_bits;
  float scale;  // turns a magnitude into a component value
  // The sign bit of stored component k (0 to 2) is at SignShift(k); its magnitude just below it.
  constexpr uint32_t SignShift(uint32_t k) const { return omitted_shift - 1 - k * (magnitude_bits + 1); }
};
inline constexpr PackedRotationLayout kKeyedPackedRotation{53, 11, 51, 16, 1.0f / 65535.0f};
inline constexpr PackedRotationLayout kDensePackedRotation{0, 0, 60, 19, 1.0f / 524287.0f};
inline constexpr uint32_t kPackedKeyFrameLimit = 2047;

}  // namespace tarn::characters
