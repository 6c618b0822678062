/*
 * Answers the engine's questions about emitters, one callback per question, from game objects and
 * the manager. Three families share a few helpers: the class B functions, the channel objects'
 * motion and sample callbacks, and the host functions. Positions come either from
 * SoundEmitterPositionQuery by key or from PlacedPosition by object, and callers of the latter
 * differ in what they leave in the output when there is no position. SoundMarkersApply runs the
 * other way and writes marker flags into game objects' sound components.
 */
#include "game/sound/sound_emitter_callbacks.h"

#include <bit>
#include <cctype>
#include <cstddef>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/matrix_rows.h"
#include "game/math/types.h"
#include "game/natives/guest_range.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_emitter.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_proximity.h"
#include "game/sound/sound_request_records.h"
#include "game/sound/sound_source_queries.h"
#include "orvix/log.h"

namespace tarn::sound {

void SoundClassBGetPosition(uint32_t key, uint32_t out, uint32_t listener_out) {
  SoundLockScope lock;
  if (out == 0 || listener_out == 0) return;
  SoundEmitterPositionQuery(key, out);
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  core::GuestRef<be<uint32_t>>(listener_out) = m != nullptr ? uint32_t(m->listener_word) : 0;
}
TARN_GUEST_FUNCTION(SoundClassBGetPosition);

void SoundClassBGetVelocity(uint32_t, uint32_t out) {
  SoundLockScope lock;
  if (out != 0) core::GuestRef<math::Vec3>(out) = math::Vec3{kSoundZero, kSoundZero, kSoundZero};
}
TARN_GUEST_FUNCTION(SoundClassBGetVelocity);

// The component it would look up is discarded, so nothing is read: a caller may rely on the lock
// being taken and given back and on the answer 0.
uint32_t SoundClassBProbeComponent(uint32_t) {
  SoundLockScope lock;
  return 0;
}
TARN_GUEST_FUNCTION(SoundClassBProbeComponent);

uint32_t SoundClassBByteQuery(uint32_t key, uint32_t index) {
  SoundLockScope lock;
  return SoundEmitterByteParamQuery(key, index);
}
TARN_GUEST_FUNCTION(SoundClassBByteQuery);

uint32_t SoundClassBWordQuery(uint32_t key, uint32_t index, uint32_t kind) {
  SoundLockScope lock;
  return SoundEmitterWordParamQuery(key, index, kind);
}
TARN_GUEST_FUNCTION(SoundClassBWordQuery);

void SoundClassBPassPosition(uint32_t, uint64_t xy, uint64_t z, uint32_t, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  // Each 64-bit word carries floats as raw bits. With xy = 0x3F80000040000000 and z =
  // 0x4040000000000000 the result is (1, 2, 3); the low half of z is ignored.
  const auto half = [](uint64_t word, bool high) { return std::bit_cast<float>(uint32_t(high ? word >> 32 : word)); };
  core::GuestRef<math::Vec3>(out) = math::Vec3{half(xy, true), half(xy, false), half(z, true)};
}
TARN_GUEST_FUNCTION(SoundClassBPassPosition);

namespace {

constexpr uint32_t kSamplePointCount = 8;

struct SoundSamplePoint {
  math::Vec3 point;
  be<uint32_t> index;
};
struct SoundSamplePoints {
  be<uint32_t> count;
  SoundSamplePoint points[kSamplePointCount];
};
// The points follow the count word directly, without padding: 4 + 8 * 16 = 132 bytes.
// SoundSourceSamplePoints computes guest addresses from these sizes.
static_assert(sizeof(SoundSamplePoint) == 16 && offsetof(SoundSamplePoints, points) == 4);
static_assert(sizeof(SoundSamplePoints) == 132);

void WriteZero(uint32_t out) { core::GuestRef<math::Vec3>(out) = math::Vec3{kSoundZero, kSoundZero, kSoundZero}; }

// The position of a usable object with a transform into out; false, out untouched, otherwise.
bool PlacedPosition(uint32_t object, uint32_t out) {
  // Key -1 (and any word whose record would run past the end of guest memory) is no object.
  const auto* record = core::GuestRecordOrNull<objects::GameObject>(object);
  if (record == nullptr) return false;
  const auto& o = *record;
  // Refused are an object flagged as having no position, a type without the placed bit, and a
  // missing transform. The last test has to precede the copy below, which would otherwise read
  // from around address 0.
  if ((o.flags8 & kSoundObjectNoPosition) != 0 || (o.type & objects::ObjectTypeBits::kPlaced) == 0 || o.transform == 0) {
    return false;
  }
  // A full transform is a matrix of four 16-byte rows with the position in the last one, hence
  // byte 48; for other placed objects the transform address points at the position itself.
  const bool full = (o.type & objects::ObjectTypeBits::kFullTransform) != 0;
  // Whole words: scripts move objects while the sound frame reads them.
  core::SharedWordsCopy(&core::GuestRef<math::Vec3>(out), &core::GuestRef<math::Vec3>(o.transform + (full ? 48 : 0)),
                        sizeof(math::Vec3) / 4);
  return true;
}

}  // namespace

void SoundEmitterGetPosition(uint32_t object, uint32_t, uint32_t out) {
  SoundLockScope lock;
  // A false answer is not passed on: out then keeps what the caller put there, unlike in
  // SoundHostGetEmitterPosition, which writes zero.
  if (out != 0) PlacedPosition(object, out);
}
TARN_GUEST_FUNCTION(SoundEmitterGetPosition);

void SoundEmitterGetVelocity(uint32_t, uint32_t, uint32_t out) {
  SoundLockScope lock;
  if (out != 0) WriteZero(out);
}
TARN_GUEST_FUNCTION(SoundEmitterGetVelocity);

void SoundSourceSamplePoints(uint32_t key, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  auto& record = core::GuestRef<SoundSamplePoints>(out);
  record.count = kSamplePointCount;
  for (uint32_t i = 0; i < kSamplePointCount; ++i) {
    // Point i is written at out + 4 + 16 * i, so point 2 lands at byte 36 and its index at byte
    // 48. All eight entries ask with the same key.
    SoundEmitterPositionQuery(key, out + uint32_t(offsetof(SoundSamplePoints, points)) + uint32_t(sizeof(SoundSamplePoint)) * i);
    record.points[i].index = i;
  }
}
TARN_GUEST_FUNCTION(SoundSourceSamplePoints);

// A sound on the listener object is heard at the origin.
void SoundHostGetEmitterPosition(uint32_t object, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  const uint32_t listener =
      r != nullptr && SoundListHeld(r->objects) != 0 ? uint32_t(core::GuestRef<SoundListenerElement>(r->objects.data).object) : 0;
  // The order of the tests carries the result: PlacedPosition is asked last and writes out itself,
  // so WriteZero runs only where it was not asked or refused. The test for a non-zero listener
  // keeps object 0 from counting as the listener when none is held. Without a listener record the
  // answer is zero for any object.
  if (r == nullptr || (listener != 0 && object == listener) || !PlacedPosition(object, out)) WriteZero(out);
}
TARN_GUEST_FUNCTION(SoundHostGetEmitterPosition);

void SoundHostGetEmitterVelocity(uint32_t, uint32_t out) {
  if (out != 0) WriteZero(out);
}
TARN_GUEST_FUNCTION(SoundHostGetEmitterVelocity);

void SoundHostGetUnitParams(uint32_t, uint32_t a, uint32_t b, uint32_t c) {
  SoundLockScope lock;
  for (const uint32_t out : {a, b, c}) {
    if (out != 0) core::GuestRef<be<float>>(out) = kSoundUnit;
  }
}
TARN_GUEST_FUNCTION(SoundHostGetUnitParams);

uint32_t SoundHostWordQuery(uint32_t key, uint32_t index, uint32_t flag) {
  SoundLockScope lock;
  return SoundEmitterWordParamQuery(key, index, flag != 0 ? 1 : 0);
}
TARN_GUEST_FUNCTION(SoundHostWordQuery);

void SoundHostGetObjectAxes(uint32_t object, uint32_t first, uint32_t second) {
  SoundLockScope lock;
  if (first == 0 || second == 0) return;
  const auto* o = core::GuestRecordOrNull<objects::GameObject>(object);
  if (o != nullptr && (o->flags8 & kSoundObjectNoPosition) == 0 &&
      (o->type & objects::ObjectTypeBits::kFullTransform) != 0 && o->transform != 0) {
    // A copy, word by whole word (scripts move objects while the sound frame reads them): the
    // object's own matrix stays as it is.
    math::Matrix44 m;
    core::SharedWordsCopy(&m, &core::GuestRef<math::Matrix44>(o->transform), sizeof(math::Matrix44) / 4);
    // Takes any scale out of the rows, so the axes handed out have unit length.
    math::Matrix44Orthonormalize(&m);
    core::GuestRef<math::Vec3>(first) = math::Vec3{m.m[1][0], m.m[1][1], m.m[1][2]};
    core::GuestRef<math::Vec3>(second) = math::Vec3{m.m[0][0], m.m[0][1], m.m[0][2]};
    return;
  }
  core::GuestRef<math::Vec3>(first) = math::Vec3{kSoundUnit, kSoundZero, kSoundZero};
  core::GuestRef<math::Vec3>(second) = math::Vec3{kSoundZero, kSoundUnit, kSoundZero};
}
TARN_GUEST_FUNCTION(SoundHostGetObjectAxes);

namespace {

// The first n characters of the guest name match text (letters in either case); both may end
// sooner, together. An unreadable name matches nothing.
bool NameStarts(uint32_t name, const char* text, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // The first test catches an address that wraps past the top of the 32-bit space. Readability
    // is asked byte by byte, since a short name may end just before memory that cannot be read.
    if (name + i < name || !natives::GuestReadable(name + i, 1)) return false;
    const char c = char(core::GuestRef<uint8_t>(name + i));
    // The uint8_t casts keep characters above 127 from reaching tolower as negative values, which
    // it does not accept. "Object" fails against "ObjectMark" at i = 6, where its terminator meets
    // 'm'; "OBJECTMARK_2" passes, as only 10 characters are compared.
    if (std::tolower(uint8_t(c)) != std::tolower(uint8_t(text[i]))) return false;
    if (c == 0) return true;
  }
  return true;
}

// The object's sound component, when it has one.
uint32_t MarkedComponent(uint32_t object, bool test_flags) {
  const auto* o = core::GuestRecordOrNull<objects::GameObject>(object);
  if (o == nullptr || (test_flags && (o->flags8 & kSoundObjectNoPosition) != 0)) return 0;
  return objects::ObjectSoundComponentGet(object);
}

}  // namespace

void SoundMarkersApply(uint32_t count, uint32_t markers) {
  SoundLockScope lock;
  if (count == 0) return;
  // The limit is tested first, which also keeps the size product small: at most 1024 * 8 = 8192
  // bytes. A count of 1025 applies none of the batch, not the first 1024.
  if (count > kSoundMarkerLimit || !natives::GuestReadable(markers, count * uint32_t(sizeof(SoundMarker)))) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound markers: {} markers at {:08X} cannot be read; none applied", count,
                    markers);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const SoundMarker& marker = core::GuestRef<SoundMarker>(markers + i * uint32_t(sizeof(SoundMarker)));
    if (marker.value == kSoundMarkerSkipped) continue;
    if (NameStarts(marker.name, kSoundMarkerNameA, sizeof kSoundMarkerNameA - 1)) {
      // Marker A passes over an object flagged kSoundObjectNoPosition, while marker B accepts it.
      // Both flags are only raised here, never cleared.
      const uint32_t c = MarkedComponent(marker.value, true);
      if (c != 0) core::GuestRef<objects::SoundEmitter>(c).byte48 = 1;
    } else if (NameStarts(marker.name, kSoundMarkerNameB, sizeof kSoundMarkerNameB - 1)) {
      const uint32_t c = MarkedComponent(marker.value, false);
      if (c != 0) core::GuestRef<objects::SoundEmitter>(c).byte49 = 1;
    }
  }
}
TARN_GUEST_FUNCTION(SoundMarkersApply);

}  // namespace tarn::sound
