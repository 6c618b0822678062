// CurveTrack: one keyframe track of a clip (a node's position, rotation, Euler angles or a single
// float): a u16 kind and a u16 body size, then the body laid out by kind. In the data files every
// field is little-endian; once loaded the header and the body are native (big-endian), the body
// through CurveTrackSwapBody.
//
// A key cursor is the byte offset of a key (per-frame kinds: of a frame's element) in the body;
// kKeyStreamEnd says there is no key. Tracks are outside input: KeyStreamValidate refuses what the
// cursors and samplers cannot take safely, and they read nothing outside the body even so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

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

struct CurveTrack {
  orvix::be<uint16_t> kind;
  orvix::be<uint16_t> body_size;
  // body_size bytes of body follow
};
static_assert(sizeof(CurveTrack) == 4 && offsetof(CurveTrack, body_size) == 2);

// The no-key cursor, and so the largest body a cursor can cover.
inline constexpr uint16_t kKeyStreamEnd = 65000;
inline constexpr uint32_t kCurveTrackBodyLimit = kKeyStreamEnd;

// Kind 0: a Hermite key is this head, then the stored in-tangent (in mode 0), then the stored
// out-tangent (out mode 0), each a be<float>.
struct HermiteKey {
  uint8_t flags;  // HermiteFlags
  orvix::be<uint16_t> frame;
  orvix::be<float> value;
};
static_assert(sizeof(HermiteKey) == 7 && offsetof(HermiteKey, frame) == 1 && offsetof(HermiteKey, value) == 3);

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
  static constexpr uint32_t KeySize(uint8_t f) { return sizeof(HermiteKey) + ExtraBytes(f); }
  // How far before this key the previous one starts.
  static constexpr uint32_t PreviousDistance(uint8_t f) {
    return sizeof(HermiteKey) + kTangentBytes * (f & kPreviousExtraMask);
  }
  // Extra bytes that the two modes ask for: four per stored tangent.
  static constexpr uint32_t StoredTangentBytes(uint8_t f) {
    return kTangentBytes * ((InMode(f) == TangentMode::kStored) + (OutMode(f) == TangentMode::kStored));
  }
  // Offsets of the stored tangents from the key's first byte.
  static constexpr uint32_t InTangentOffset() { return sizeof(HermiteKey); }
  static constexpr uint32_t OutTangentOffset(uint8_t f) {
    return sizeof(HermiteKey) + (InMode(f) == TangentMode::kStored ? kTangentBytes : 0);
  }
};

// Kind 7; the unused halfword is neither converted nor read.
struct LinearScalarKey {
  orvix::be<uint16_t> frame;
  orvix::be<uint16_t> unused;
  orvix::be<float> value;
};
static_assert(sizeof(LinearScalarKey) == 8 && offsetof(LinearScalarKey, value) == 4);

// Kind 8.
struct LinearVector3Key {
  orvix::be<uint16_t> frame;
  orvix::be<uint16_t> unused;
  math::Vec3 value;
};
static_assert(sizeof(LinearVector3Key) == 16 && offsetof(LinearVector3Key, value) == 4);

// Kinds 9 (a key) and 10 (a frame): 64 bits, the high word first. One component of a unit
// quaternion is left out and rebuilt non-negative; the other three are stored in x, y, z, w order
// as sign and magnitude.
struct PackedRotation {
  orvix::be<uint32_t> high;
  orvix::be<uint32_t> low;
};
static_assert(sizeof(PackedRotation) == 8 && offsetof(PackedRotation, low) == 4);

// The bit fields of the two packings, as (shift, width) from bit 0 of the 64-bit value.
struct PackedRotationLayout {
  uint32_t frame_shift;  // kind 9 only; 0 width otherwise
  uint32_t frame_bits;
  uint32_t omitted_shift;
  uint32_t magnitude_bits;
  float scale;  // turns a magnitude into a component value
  // The sign bit of stored component k (0 to 2) is at sign_shift(k); its magnitude just below it.
  constexpr uint32_t SignShift(uint32_t k) const { return omitted_shift - 1 - k * (magnitude_bits + 1); }
};
inline constexpr PackedRotationLayout kKeyedPackedRotation{53, 11, 51, 16, 1.0f / 65535.0f};
inline constexpr PackedRotationLayout kDensePackedRotation{0, 0, 60, 19, 1.0f / 524287.0f};
inline constexpr uint32_t kPackedKeyFrameLimit = 2047;

// The size of one key or element of a kind, 0 for the kinds without them (Hermite keys vary:
// HermiteFlags::KeySize).
uint32_t CurveTrackElementSize(uint16_t kind);

inline CurveTrack& Track(uint32_t track) { return core::GuestRef<CurveTrack>(track); }
// The body's first byte.
inline constexpr uint32_t TrackBody(uint32_t track) { return track + sizeof(CurveTrack); }
// The record of type T at body offset offset, or null when it does not lie wholly inside the body.
template <typename T>
T* TrackElement(uint32_t track, uint32_t offset) {
  const uint32_t size = Track(track).body_size;
  if (sizeof(T) > size || offset > size - sizeof(T)) return nullptr;
  return &core::GuestRef<T>(TrackBody(track) + offset);
}

// Converts the body of a track whose header is native from the files' order, in place; touches
// no byte past the body.
void CurveTrackSwapBody(uint32_t track);

// Decode one kind-9 key (its 11-bit frame to *frame) and one kind-10 element into (x, y, z, w).
void CurvePackedQuatKey(orvix::be<uint16_t>* frame, const PackedRotation* key, math::Quat* out);
void CurvePackedQuatFrame(const PackedRotation* element, math::Quat* out);

}  // namespace tarn::characters
