/*
 * Converts a loaded track's body to native byte order in place and unpacks 64-bit rotations.
 * CurveTrackSwapBody picks the walk that fits the kind: plain words, fixed-size keys or
 * variable-size Hermite keys. The header must be native first, as kind and size steer the walk,
 * and the conversion must run once per track because a second pass would reverse the bytes again.
 * The decoders expect bodies already converted.
 */
#include "game/characters/playback/curve_track.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "game/characters/playback/key_stream.h"

namespace tarn::characters {

namespace {

using orvix::be;

// A field of the body still in the files' byte order becomes native.
template <typename T>
void SwapField(uint32_t track, uint32_t offset) {
  be<T>* field = TrackElement<be<T>>(track, offset);
  if (field == nullptr) return;
  *field = orvix::byte_swap(T(*field));
}

// Floats are swapped as integers, so no half-converted bit pattern passes through a float. Words
// beyond the body are skipped one by one.
void SwapWords(uint32_t track, uint32_t offset, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) SwapField<uint32_t>(track, offset + 4 * i);
}

void SwapHermiteKeys(uint32_t track) {
  const uint32_t size = Track(track).body_size;
  if (size == 0) return;
  uint32_t cursor = 0;
  while (cursor < size) {
    const HermiteKey* key = TrackElement<HermiteKey>(track, cursor);
    if (key == nullptr) return;
    // A single byte needs no swap, so the flags can already tell which tangents follow.
    const uint8_t f = key->flags;
    SwapField<uint16_t>(track, cursor + offsetof(HermiteKey, frame));
    SwapField<uint32_t>(track, cursor + offsetof(HermiteKey, value));
    if (HermiteFlags::InMode(f) == TangentMode::kStored)
      SwapField<uint32_t>(track, cursor + HermiteFlags::InTangentOffset());
    // The out-tangent is at byte 11 when an in-tangent is stored before it, otherwise at byte 7.
    if (HermiteFlags::OutMode(f) == TangentMode::kStored) {
      SwapField<uint32_t>(track, cursor + HermiteFlags::OutTangentOffset(f));
    }
    // A body past 65,000 bytes has cursors that read as the end marker: stop there too.
    const uint16_t next = KeyStreamNextOffset(track, uint16_t(cursor));
    if (next == kKeyStreamEnd || next >= size) return;
    cursor = next;
  }
}

void SwapKeys(uint32_t track, uint32_t key_size, uint32_t words) {
  const uint32_t count = Track(track).body_size / key_size;
  for (uint32_t i = 0; i < count; ++i) {
    SwapField<uint16_t>(track, key_size * i);
    // Offset 4 steps over the frame and the unused halfword.
    SwapWords(track, key_size * i + 4, words);
  }
}

}  // namespace

math::Vec4f PackedRotationDecode(const PackedRotation& packed, const PackedRotationLayout& layout) {
  const uint64_t bits = uint64_t(uint32_t(packed.high)) << 32 | uint32_t(packed.low);
  const uint32_t omitted = uint32_t(bits >> layout.omitted_shift) & 3;
  const uint64_t magnitude_mask = (uint64_t(1) << layout.magnitude_bits) - 1;
  float stored[3];
  for (uint32_t k = 0; k < 3; ++k) {
    // Fields run downwards from the omitted index. In the keyed layout the signs are at bits 50,
    // 33 and 16, each with its 16 magnitude bits directly below.
    const uint32_t sign_shift = layout.SignShift(k);
    const float magnitude =
        float(uint32_t((bits >> (sign_shift - layout.magnitude_bits)) & magnitude_mask)) * layout.scale;
    stored[k] = (bits >> sign_shift & 1) != 0 ? -magnitude : magnitude;
  }
  // A damaged rotation whose three components square-sum past 1 rebuilds 0, not a NaN.
  const float radicand = 1.0f - (stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2]);
  // Stored 0.6, 0 and 0 rebuild 0.8. The root's sign loses nothing, since q and -q are the same
  // rotation.
  const float rebuilt = std::sqrt(std::max(radicand, 0.0f));
  math::Vec4f q{};
  // k advances only past stored components: with index 1 omitted, x, z and w take stored 0, 1 and
  // 2, and y the rebuilt one.
  for (uint32_t i = 0, k = 0; i < 4; ++i) q[i] = i == omitted ? rebuilt : stored[k++];
  return q;
}

uint16_t PackedKeyFrame(const PackedRotation& key) {
  // The frame fills the top 11 bits of the high word, so a shift by 21 leaves it alone, at most
  // 2047.
  return uint16_t(uint32_t(key.high) >> (kKeyedPackedRotation.frame_shift - 32));
}

uint32_t CurveTrackElementSize(uint16_t kind) {
  switch (CurveTrackKind(kind)) {
    case CurveTrackKind::kDenseScalar: return sizeof(be<float>);
    case CurveTrackKind::kDenseVector3: return sizeof(math::Vec3);
    case CurveTrackKind::kDenseQuat: return sizeof(math::Quat);
    case CurveTrackKind::kKeyedLinearScalar: return sizeof(LinearScalarKey);
    case CurveTrackKind::kKeyedLinearVector3: return sizeof(LinearVector3Key);
    case CurveTrackKind::kKeyedPackedQuat:
    case CurveTrackKind::kDensePackedQuat: return sizeof(PackedRotation);
    // Constant, Hermite and unknown kinds end here, so test for 0 before dividing by the result.
    default: return 0;
  }
}

void CurveTrackSwapBody(uint32_t track) {
  const uint32_t size = Track(track).body_size;
  switch (CurveTrackKind(uint16_t(Track(track).kind))) {
    case CurveTrackKind::kKeyedHermiteScalar: SwapHermiteKeys(track); break;
    case CurveTrackKind::kDenseScalar:
    case CurveTrackKind::kDenseVector3:
    case CurveTrackKind::kDenseQuat: SwapWords(track, 0, size / 4); break;
    case CurveTrackKind::kConstScalar: SwapWords(track, 0, 1); break;
    case CurveTrackKind::kConstVector3: SwapWords(track, 0, 3); break;
    case CurveTrackKind::kConstQuat: SwapWords(track, 0, 4); break;
    case CurveTrackKind::kKeyedLinearScalar: SwapKeys(track, sizeof(LinearScalarKey), 1); break;
    case CurveTrackKind::kKeyedLinearVector3: SwapKeys(track, sizeof(LinearVector3Key), 3); break;
    case CurveTrackKind::kKeyedPackedQuat:
    // Each half is swapped by itself, because a 64-bit swap would also exchange high and low. A
    // 20-byte body has two whole records, so four words are converted.
    case CurveTrackKind::kDensePackedQuat: SwapWords(track, 0, size / sizeof(PackedRotation) * 2); break;
    default: break;
  }
}

void CurvePackedQuatKey(be<uint16_t>* frame, const PackedRotation* key, math::Quat* out) {
  *frame = PackedKeyFrame(*key);
  math::Store(*out, PackedRotationDecode(*key, kKeyedPackedRotation));
}

// Kind 10 carries no frame number; an element's position in the body is its frame.
void CurvePackedQuatFrame(const PackedRotation* element, math::Quat* out) {
  math::Store(*out, PackedRotationDecode(*element, kDensePackedRotation));
}

}  // namespace tarn::characters
