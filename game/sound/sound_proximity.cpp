/*
 * Decides whether a sound request at an object is in range of a listener candidate. The flags
 * settle the simple cases first; only then is the candidate list walked, under the sound lock,
 * until the first usable candidate within the radius ends the search.
 */
#include "game/sound/sound_proximity.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

struct Position {
  float x, y, z;
};

// The object's position when it has a transform record: its start, or the translation row of a
// full matrix.
bool PositionOf(uint32_t object, Position* out) {
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  const uint32_t transform = o.transform;
  if (transform == 0) return false;
  // A full matrix has four rows of 16 bytes, so its fourth row, the translation, starts at byte
  // 48.
  const uint32_t at = (o.type & objects::ObjectTypeBits::kFullTransform) != 0 ? transform + 48 : transform;
  *out = {core::GuestRef<be<float>>(at), core::GuestRef<be<float>>(at + 4), core::GuestRef<be<float>>(at + 8)};
  return true;
}

bool AnyCandidateWithin(uint32_t object, uint32_t flags, float radius) {
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  if (r == nullptr) return false;
  // The held count bounds the walk, so no element past the list's capacity is read.
  const uint32_t n = SoundListHeld(r->candidates);
  if (n == 0) return false;
  Position p0{};
  if (!PositionOf(object, &p0)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const SoundListenerElement& c =
        core::GuestRef<SoundListenerElement>(r->candidates.data + uint32_t(sizeof(SoundListenerElement)) * i);
    const uint32_t o = c.object;
    // Either of the two bits is enough to skip a candidate. The zero test must come first, since
    // the flags are read through the reference.
    if (o == 0 || (core::GuestRef<objects::GameObject>(o).flags8 & kSoundObjectNoPosition) != 0) continue;
    if ((flags & kSoundRequestClassB) != 0 && (c.flags & kSoundListenerExcluded) != 0) continue;
    Position p{};
    if (!PositionOf(o, &p)) continue;
    const float dx = p.x - p0.x, dy = p.y - p0.y, dz = p.z - p0.z;
    // Offsets of 3, 4 and 0 give a distance of 5, which passes for a radius of 5 but not 4.9. A
    // negative radius passes for none.
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (radius >= d) return true;  // false for a distance that is not a number
  }
  return false;
}

}  // namespace

uint8_t SoundListenerInRange(uint32_t, uint32_t object, uint32_t flags, float radius) {
  SoundLockScope lock;
  if (object == 0 || (flags & kSoundRequestPositional) == 0) return 0;
  // Answers before any position is read, so neither a transform nor a listener record is needed.
  if ((flags & kSoundRequestAlwaysInRange) != 0) return 1;
  return AnyCandidateWithin(object, flags, radius) ? 1 : 0;
}
TARN_GUEST_FUNCTION(SoundListenerInRange);

}  // namespace tarn::sound
