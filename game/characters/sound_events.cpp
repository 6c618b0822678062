/*
 * Loads sound event records from a stream and plays the sound set entry that a record picks.
 * SoundEventLoad allocates a record, gives it defaults and has SoundEventRead fill it;
 * SoundEventPlay later resolves the target object, its sound set and the entry, and leaves at the
 * first that is missing. The record carries state between plays: its play count, the target last
 * bound and the channel last opened.
 */
#include "game/characters/sound_events.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/entry_block.h"
#include "game/characters/sound_set.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"

namespace tarn::characters {

namespace {

using core::GuestRef;
using objects::ObjectTypeBits;

constexpr uint32_t kSoundSetBits = ObjectTypeBits::kSoundRecord | ObjectTypeBits::kExtension;

SoundEventRecord& Event(uint32_t record) { return GuestRef<SoundEventRecord>(record); }

// A zero link gives zero, so calls can be nested without a check between them.
uint32_t NextLink(uint32_t link) {
  const SoundDefinitionLink* l = core::GuestRecordOrNull<SoundDefinitionLink>(link);
  return l == nullptr ? 0 : uint32_t(l->next);
}

}  // namespace

// The set is the third record of the chain: ext leads to the first, its next to the second, and
// that one's next to the set. A break anywhere gives 0.
uint32_t ObjectSoundSet(uint32_t object) {
  const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
  return o == nullptr ? 0 : NextLink(NextLink(o->ext));
}

uint32_t SoundEventLoad(uint32_t element, uint32_t) {
  if (!EntryBlockFetch(element, "SoundEventLoad")) return 0;
  uint32_t record = 0;
  {
    core::HeapLockScope lock;
    record = core::HeapNew(sizeof(SoundEventRecord));
  }
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundEventLoad: no room for the record of element {}", element);
    return 0;
  }
  SoundEventRecord& r = Event(record);
  // Zeroes the whole record first, so the play count, bind flag and target start at 0 before the
  // defaults that differ are set.
  r = SoundEventRecord{};
  r.kind = kSoundEventKindBound;
  r.gain_offset = kSoundEventDefaultGain;
  r.channel = kSoundEventNoChannel;
  SoundEventRead(record);
  return record;
}
TARN_GUEST_FUNCTION(SoundEventLoad);

void SoundEventRead(uint32_t record) {
  // One stream over the whole read: the acquisition may read other blocks, never this one's cursors.
  core::LoadStream s = core::LoadStream::Open();
  {
    SoundEventRecord& r = Event(record);
    r.once = s.U8();
    r.kind = s.U8();
    r.byte10 = s.U8();
  }
  const uint32_t id = s.Id();
  // The target is acquired straight into the record's field, so the registry is given that field's
  // guest address. After a failed read the id means nothing and the field is left alone.
  if (s.ok()) {
    core::RegistryAcquireByIdOfKind(id, objects::kGameObjectLoadKind, 0, 0,
                                    record + uint32_t(offsetof(SoundEventRecord, target)));
  }
  SoundEventRecord& r = Event(record);
  r.entry_index = s.U8();
  r.gain_offset = s.F32Be();
  // Only the bound kind has a bind byte in the stream. Any other kind is turned into the bound
  // kind with binding off, and no byte is read for it.
  if (r.kind == kSoundEventKindBound) {
    r.bind = s.U8();
  } else {
    r.kind = kSoundEventKindBound;
    r.bind = 0;
  }
  s.Commit();
}
TARN_GUEST_FUNCTION(SoundEventRead);

void SoundEventPlay(uint32_t record, uint32_t object) {
  SoundEventRecord& r = Event(record);
  // The play is counted before anything can fail, so a record with once set is used up by its
  // first call even if no target or entry is found. The second call counts 2 and returns.
  const uint32_t plays = r.play_count + 1;
  r.play_count = plays;
  if (r.once != 0 && plays >= 2) return;
  // Binding overwrites the stored target, so the record keeps the last object it was fired for.
  if (r.bind != 0) r.target = object;
  const uint32_t target = r.target;
  const objects::GameObject* t = core::GuestRecordOrNull<objects::GameObject>(target);
  if (t == nullptr || (t->type & kSoundSetBits) != kSoundSetBits) return;
  const SoundSet* set = core::GuestRecordOrNull<SoundSet>(ObjectSoundSet(target));
  if (set == nullptr || r.entry_index >= set->entry_count || set->entries == 0) return;
  const uint32_t entry = GuestRef<be<uint32_t>>(set->entries + 4 * r.entry_index);
  const SoundSetEntry* e = core::GuestRecordOrNull<SoundSetEntry>(entry);
  if (e == nullptr) return;
  if (e->request != 0) {
    // The level set's request: fade time, hold time and release fade are the entry's second, first
    // and third values.
    objects::SoundScriptRequest(e->request, e->request_values[1], e->request_values[0], e->request_values[2],
                                e->request_a, e->request_b);
  }
  // An entry without a main sound can still send its request, but its items are not played.
  if (e->sound == 0) return;
  const float g = r.gain_offset;
  const uint32_t manager = *sound::g_sound_manager;
  // The data's item count is bounded by the entry's four item slots.
  const uint32_t items = std::min<uint32_t>(e->item_count, kSoundEntryItems);
  // An offset of 0.25 plays the main sound as a voice; 0, the default, or a negative offset opens
  // a channel, and the offset is then not used.
  const bool voices_only = g > kSoundEventVoiceThreshold;
  if (voices_only) {
    sound::SoundVoiceCreate(manager, e->sound, e->a, e->b, 0, target, g);
  } else {
    Event(record).channel = sound::SoundChannelOpen(manager, e->sound, e->a, e->b, target);
  }
  for (uint32_t i = 0; i < items; ++i) {
    if (e->items[i] == 0) continue;
    // In the voice case an item gain of 0.5 with an offset of 0.25 gives 0.75; in the channel case
    // the item keeps its 0.5.
    const float gain = voices_only ? float(e->item_gains[i]) + g : float(e->item_gains[i]);
    sound::SoundVoiceCreate(manager, e->items[i], e->a, e->b, 0, target, gain);
  }
}
TARN_GUEST_FUNCTION(SoundEventPlay);

}  // namespace tarn::characters
