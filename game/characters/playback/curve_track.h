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

#include "game/characters/playback/curve_track_format.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

struct CurveTrack {
  orvix::be<uint16_t> kind;
  orvix::be<uint16_t> body_size;
  // body_size bytes of body follow
};
static_assert(sizeof(CurveTrack) == 4 && offsetof(CurveTrack, body_size) == 2);

// Kind 0: a Hermite key is this head, then the stored in-tangent (in mode 0), then the stored
// out-tangent (out mode 0), each a be<float>.
struct HermiteKey {
  uint8_t flags;  // HermiteFlags
  orvix::be<uint16_t> frame;
  orvix::be<float> value;
};
static_assert(sizeof(HermiteKey) == kHermiteKeyHeadSize && offsetof(HermiteKey, frame) == 1 &&
              offsetof(HermiteKey, value) == 3);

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

// The rotation of a packed value, and the 11-bit frame of a kind-9 key.
math::Vec4f PackedRotationDecode(const PackedRotation& packed, const PackedRotationLayout& layout);
uint16_t PackedKeyFrame(const PackedRotation& key);

// Decode one kind-9 key (its 11-bit frame to *frame) and one kind-10 element into (x, y, z, w).
void CurvePackedQuatKey(orvix::be<uint16_t>* frame, const PackedRotation* key, math::Quat* out);
void CurvePackedQuatFrame(const PackedRotation* element, math::Quat* out);

}  // namespace tarn::characters
