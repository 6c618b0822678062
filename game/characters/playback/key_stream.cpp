/*
 * Steps byte cursors through the body of a track and checks that the body can be stepped through.
 * Hermite keys vary in length, so the next one is found from the current key's flags, while the
 * other keyed kinds advance by a fixed element size. Seeking compares the frame stored in each
 * following key, and validation establishes the whole keys and rising frames it depends on.
 */
#include "game/characters/playback/key_stream.h"

#include <algorithm>

#include "game/characters/playback/curve_track.h"
#include "game/core/core_log.h"

namespace tarn::characters {

namespace {

using orvix::be;

bool IsPerFrame(CurveTrackKind kind) {
  return kind == CurveTrackKind::kDenseScalar || kind == CurveTrackKind::kDenseVector3 ||
         kind == CurveTrackKind::kDenseQuat || kind == CurveTrackKind::kDensePackedQuat;
}

bool IsConstant(CurveTrackKind kind) {
  return kind == CurveTrackKind::kConstScalar || kind == CurveTrackKind::kConstVector3 ||
         kind == CurveTrackKind::kConstQuat;
}

// The frame of the whole key at cursor of a keyed kind; false when there is none.
bool KeyFrameAt(uint32_t track, uint32_t cursor, uint16_t* frame) {
  switch (CurveTrackKind(uint16_t(Track(track).kind))) {
    case CurveTrackKind::kKeyedHermiteScalar: {
      const HermiteKey* key = TrackElement<HermiteKey>(track, cursor);
      if (key == nullptr) return false;
      *frame = key->frame;
      return true;
    }
    case CurveTrackKind::kKeyedLinearScalar: {
      const LinearScalarKey* key = TrackElement<LinearScalarKey>(track, cursor);
      if (key == nullptr) return false;
      *frame = key->frame;
      return true;
    }
    case CurveTrackKind::kKeyedLinearVector3: {
      const LinearVector3Key* key = TrackElement<LinearVector3Key>(track, cursor);
      if (key == nullptr) return false;
      *frame = key->frame;
      return true;
    }
    case CurveTrackKind::kKeyedPackedQuat: {
      const PackedRotation* key = TrackElement<PackedRotation>(track, cursor);
      if (key == nullptr) return false;
      *frame = PackedKeyFrame(*key);
      return true;
    }
    // Per-frame kinds store no frame, as the element's index is the frame, and constant kinds have
    // none.
    default: return false;
  }
}

// Returns false so a check can log and fail in one statement; value is an offset, a size, flags or
// a frame, depending on what.
bool Refuse(uint32_t track, const char* what, uint32_t value) {
  ORVIX_LOG_ERROR(core::CoreLog(), "KeyStreamValidate: track {:#x} (kind {}, {} bytes): {} ({})", track,
                  uint16_t(Track(track).kind), uint16_t(Track(track).body_size), what, value);
  return false;
}

bool ValidateHermiteKeys(uint32_t track) {
  const uint32_t size = Track(track).body_size;
  uint32_t cursor = 0;
  uint32_t previous_extra = 0;
  // Starts below zero so that a first key at frame 0 passes.
  int32_t previous_frame = -1;
  while (cursor < size) {
    const HermiteKey* key = TrackElement<HermiteKey>(track, cursor);
    if (key == nullptr) return Refuse(track, "a partial key at", cursor);
    const uint8_t f = key->flags;
    if (HermiteFlags::ExtraBytes(f) != HermiteFlags::StoredTangentBytes(f)) {
      return Refuse(track, "extra bytes that are not four per stored tangent, flags", f);
    }
    // The stored tangents after the fixed part of the key must fit too. The loop condition keeps
    // size - cursor above zero.
    if (HermiteFlags::KeySize(f) > size - cursor) return Refuse(track, "a partial key at", cursor);
    // The first key has nothing before it, so its back link goes unchecked. After a key with 4
    // extra bytes the distance must be sizeof(HermiteKey) + 4.
    if (cursor != 0 && HermiteFlags::PreviousDistance(f) != sizeof(HermiteKey) + previous_extra) {
      return Refuse(track, "a back link that misses the previous key, flags", f);
    }
    if (int32_t(key->frame) <= previous_frame) return Refuse(track, "a keyed frame that does not increase", key->frame);
    previous_frame = key->frame;
    previous_extra = HermiteFlags::ExtraBytes(f);
    cursor += HermiteFlags::KeySize(f);
  }
  return true;
}

bool ValidateFixedKeys(uint32_t track, uint32_t key_size) {
  const uint32_t size = Track(track).body_size;
  // With 8-byte keys, a 50-byte body leaves 2 bytes over and is refused at 48. Past this test,
  // each cursor in the loop names a whole key.
  if (size % key_size != 0) return Refuse(track, "a partial key at", size - size % key_size);
  int32_t previous_frame = -1;
  for (uint32_t cursor = 0; cursor < size; cursor += key_size) {
    uint16_t frame = 0;
    KeyFrameAt(track, cursor, &frame);
    if (int32_t(frame) <= previous_frame) return Refuse(track, "a keyed frame that does not increase", frame);
    previous_frame = frame;
  }
  return true;
}

}  // namespace

// The sum is held in 32 bits so it can pass the body's end without wrapping before the comparison.
// A constant kind with a non-empty body keeps giving 0, so a loop waiting for kKeyStreamEnd would
// not finish on it.
uint16_t KeyStreamNextOffset(uint32_t track, uint16_t offset) {
  const CurveTrackKind kind = CurveTrackKind(uint16_t(Track(track).kind));
  const uint32_t size = Track(track).body_size;
  uint32_t next = 0;
  if (kind == CurveTrackKind::kKeyedHermiteScalar) {
    const uint8_t* flags = TrackElement<uint8_t>(track, offset);
    if (flags == nullptr) return kKeyStreamEnd;
    next = offset + HermiteFlags::KeySize(*flags);
  } else if (const uint32_t element = CurveTrackElementSize(uint16_t(kind)); element != 0) {
    next = offset + element;
  }
  return next >= size ? kKeyStreamEnd : uint16_t(next);
}

void KeyStreamSeek(uint32_t track, be<uint16_t>* cursor, uint16_t frame) {
  const CurveTrackKind kind = CurveTrackKind(uint16_t(Track(track).kind));
  // Kinds past the limit have no element size, and the divisions below need one.
  if (uint16_t(kind) >= kCurveTrackKindCount) return;
  if (IsConstant(kind)) {
    *cursor = 0;
    return;
  }
  const uint32_t element = CurveTrackElementSize(uint16_t(kind));
  const uint32_t size = Track(track).body_size;
  // The cursor comes from frame alone, whatever it held before. With 12-byte elements and a
  // 120-byte body there are 10 frames, so frame 15 gives 9 * 12 = 108.
  if (IsPerFrame(kind)) {
    // Held to the last whole element: a frame past the track's end never leaves the body.
    const uint32_t frames = size / element;
    *cursor = uint16_t(element * std::min<uint32_t>(frame, frames == 0 ? 0 : frames - 1));
    return;
  }
  uint16_t key_frame = 0;
  if (kind == CurveTrackKind::kKeyedHermiteScalar) {
    // Looks one key ahead and steps only while that key lies before frame. With keys at 0, 10 and
    // 20 and the cursor on the first, frame 10 stays, 11 moves to the second and 25 ends on the
    // last. To seek an earlier frame, the caller has to reset the cursor first.
    for (uint16_t next = KeyStreamNextOffset(track, *cursor); next != kKeyStreamEnd;
         next = KeyStreamNextOffset(track, next)) {
      if (!KeyFrameAt(track, next, &key_frame) || frame <= key_frame) return;
      *cursor = next;
    }
    return;
  }
  // A cursor inside an element is rounded down to its start before stepping: with 8-byte elements,
  // 16 and 19 both give 24.
  for (uint32_t next = (*cursor / element + 1) * element; next < size; next += element) {
    if (!KeyFrameAt(track, next, &key_frame) || frame <= key_frame) return;
    *cursor = uint16_t(next);
  }
}

bool KeyStreamValidate(uint32_t track) {
  const uint16_t kind = Track(track).kind;
  const uint32_t size = Track(track).body_size;
  if (size > kCurveTrackBodyLimit) return Refuse(track, "a body larger than the cursors reach", size);
  if (kind >= kCurveTrackKindCount) return true;
  switch (CurveTrackKind(kind)) {
    case CurveTrackKind::kKeyedHermiteScalar: return ValidateHermiteKeys(track);
    case CurveTrackKind::kConstScalar:
    case CurveTrackKind::kConstVector3:
    case CurveTrackKind::kConstQuat: {
      const uint32_t value = CurveTrackKind(kind) == CurveTrackKind::kConstScalar    ? sizeof(be<float>)
                             : CurveTrackKind(kind) == CurveTrackKind::kConstVector3 ? sizeof(math::Vec3)
                                                                                     : sizeof(math::Quat);
      // Bytes beyond the value are accepted; an empty body is not, though it passes for the keyed
      // and per-frame kinds.
      if (size < value) return Refuse(track, "a constant value cut short at", size);
      return true;
    }
    case CurveTrackKind::kKeyedLinearScalar:
    case CurveTrackKind::kKeyedLinearVector3:
    case CurveTrackKind::kKeyedPackedQuat: return ValidateFixedKeys(track, CurveTrackElementSize(kind));
    default: {
      const uint32_t element = CurveTrackElementSize(kind);
      if (size % element != 0) return Refuse(track, "a partial frame at", size - size % element);
      return true;
    }
  }
}

}  // namespace tarn::characters
