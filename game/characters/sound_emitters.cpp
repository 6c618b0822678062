/*
 * Compares an object's distance from the listener with its sound set's range and starts the near
 * or the far entry to match. SoundEmitterUpdate follows the object's record chain to the set and
 * leaves at the first link, position or listener that is missing. The near entry needs a distance
 * below the range and the far entry one at or beyond it, so a call starts at most one of them. No
 * state is kept here between calls; what already plays is asked of the sound manager.
 */
#include "game/characters/sound_emitters.h"

#include <algorithm>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/characters/sound_set.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_mix.h"
#include "game/sound/sound_object_emitters.h"
#include "game/sound/sound_requests.h"

namespace tarn::characters {

namespace {

using core::GuestRef;
using core::GuestRecordOrNull;
using objects::ObjectTypeBits;

constexpr uint32_t kEmitterBits = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;
constexpr uint32_t kOverrideRangeValue = 3;  // the override record's fourth value
constexpr uint32_t kNearEntry = 0, kFarEntry = 1;

struct Vec3 {
  float x, y, z;
};

// False for an object without a transform record.
bool Position(uint32_t object, Vec3* out) {
  if (GuestRef<objects::GameObject>(object).transform == 0) return false;
  const uint32_t at = math::ObjectPositionPtr(object);
  *out = {GuestRef<orvix::be<float>>(at), GuestRef<orvix::be<float>>(at + 4), GuestRef<orvix::be<float>>(at + 8)};
  return true;
}

// The listener's position, false without a listener.
bool ListenerPosition(Vec3* out) {
  const auto* record = GuestRecordOrNull<sound::SoundListenerRecord>(*sound::g_sound_listener_record);
  if (record == nullptr || record->objects.count == 0 || record->objects.data == 0) return false;
  const uint32_t listener = GuestRef<sound::SoundListenerElement>(record->objects.data).object;
  return listener != 0 && Position(listener, out);
}

// Goes from the object's ext to the first record and on to the second; null when either link is
// missing.
const SoundDefinitionLink* SecondRecord(const objects::GameObject& o) {
  const SoundDefinitionLink* first = GuestRecordOrNull<SoundDefinitionLink>(o.ext);
  return first == nullptr ? nullptr : GuestRecordOrNull<SoundDefinitionLink>(first->next);
}

// The set's own range holds unless the manager has its extra block and the set allows the
// override; only then does the override record's value replace it.
float EffectiveRange(const SoundSet& g, uint32_t manager) {
  const float range = g.range;
  const auto* m = GuestRecordOrNull<sound::SoundManager>(manager);
  if (m == nullptr || m->extra_present == 0 || g.range_override_allowed == 0) return range;
  const auto* o = GuestRecordOrNull<sound::SoundOverrideRecord>(m->extra_block);
  return o == nullptr ? range : float(o->values[kOverrideRangeValue]);
}

// The set's entries are a table of 32-bit guest addresses, so entry 1 is read 4 bytes in. An index
// past the count, a missing table and a zero address all give null.
const SoundSetEntry* Entry(const SoundSet& g, uint32_t index) {
  if (index >= g.entry_count || g.entries == 0) return nullptr;
  return GuestRecordOrNull<SoundSetEntry>(GuestRef<orvix::be<uint32_t>>(g.entries + 4 * index));
}

// Sends the entry's request, if it has one, then opens its channel, then adds a voice for each
// filled item slot. Callers check first that the entry has a sound.
void StartEntry(const SoundSetEntry& x, uint32_t object, uint32_t manager) {
  if (x.request != 0) {
    objects::SoundScriptRequest(x.request, x.request_values[1], x.request_values[0], x.request_values[2], x.request_a,
                                x.request_b);
  }
  sound::SoundChannelOpen(manager, x.sound, x.a, x.b, object);
  // The data's item count is bounded by the entry's four item slots.
  const uint32_t items = std::min<uint32_t>(x.item_count, kSoundEntryItems);
  for (uint32_t i = 0; i < items; ++i) {
    if (x.items[i] != 0) sound::SoundVoiceCreate(manager, x.items[i], x.a, x.b, 0, object, x.item_gains[i]);
  }
}

}  // namespace

void SoundEmitterUpdate(uint32_t object, float) {
  const objects::GameObject& e = GuestRef<objects::GameObject>(object);
  // Scripts set the byte from the script job, beside this one (NativeObjectSetFlagByte).
  if ((orvix::load_shared<uint8_t>(&e.flags8) & 1) == 0) return;
  Vec3 listener{};
  if (!ListenerPosition(&listener)) return;
  const uint32_t manager = *sound::g_sound_manager;
  const bool emitter = (e.type & kEmitterBits) == kEmitterBits;
  const SoundDefinitionLink* second = emitter ? SecondRecord(e) : nullptr;
  // This request does not depend on the sound set: it goes out before the set's enabled bit, the
  // object's position and the range are looked at.
  if (second != nullptr && e.kind == kSoundEmitterRequestState && second->word12 != 0) {
    sound::SoundObjectEmitterCreate(manager, second->word12, object);
  }
  if (second == nullptr) return;
  const SoundSet* g = GuestRecordOrNull<SoundSet>(second->next);
  if (g == nullptr || (g->enabled & 1) == 0) return;

  Vec3 p{};
  if (!Position(object, &p)) return;
  const float dx = p.x - listener.x, dy = p.y - listener.y, dz = p.z - listener.z;
  const float d = std::sqrt((dy * dy + dx * dx) + dz * dz);
  const float range = EffectiveRange(*g, manager);
  // The unlimited range needs its own flag: no distance is below -1, so the near test would fail,
  // and every distance is at or above it, so the far test would pass.
  const bool unlimited = range == kSoundUnlimitedRange;
  const SoundSetEntry* near = Entry(*g, kNearEntry);
  if (near == nullptr) return;
  const SoundSetEntry* far = Entry(*g, kFarEntry);
  // Both bits are needed: the record permits suppression and the entry asks for it.
  const bool suppressed = (second->word0 & kSoundEntriesSuppressible) != 0 && (near->flags & kSoundEntrySuppressed) != 0;
  // Asking whether the channel is active keeps a listener who stays in range from starting the
  // near sound again on each call.
  if (near->sound != 0 && !suppressed && (d < range || unlimited) &&
      sound::SoundChannelActive(manager, object, near->sound) == 0) {
    StartEntry(*near, object, manager);
  }
  // With a range of 10, a distance of exactly 10 counts as out of range. Written as a negated
  // comparison, the test also leaves when the distance is NaN.
  if (near->sound == 0 || far == nullptr || far->sound == 0 || !(d >= range) || unlimited) return;
  if (sound::SoundChannelActive(manager, object, near->sound) != 0) StartEntry(*far, object, manager);
}
TARN_GUEST_FUNCTION(SoundEmitterUpdate);

}  // namespace tarn::characters
