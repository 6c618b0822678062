/*
 * Turns the event rows of a blended frame into sounds and list entries. AnimEventsDispatch walks
 * the rows and chooses by kind: a sound event is looked up in the object's sound set and started
 * at once, while a list event is built as a temporary entry and handed to EventListAppend. The
 * animation record keeps the first and last ids of the character's chain, and the last id is what
 * links each new entry to the one before. CharacterUpdateDue clears that chain at a later step,
 * guided by the flag set here.
 */
#include "game/characters/anim_events.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/sound_events.h"
#include "game/characters/sound_set.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_requests.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The index is not checked here; callers keep it below the list's capacity.
EventListEntry& EntryAt(const EventList& l, uint32_t index) {
  return GuestRef<EventListEntry>(l.entries + index * uint32_t(sizeof(EventListEntry)));
}

constexpr uint32_t kSoundSetBits = objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kExtension;
// The payload's first byte names the sound definition.
constexpr uint32_t kSoundDefinitionShift = 24;

// The sounds the object's sound set defines for the event, under the sound lock.
void SoundEventStart(uint32_t object, const AnimEventRecord& r) {
  sound::SoundLockScope lock;
  const uint32_t type = object != 0 ? uint32_t(GuestRef<objects::GameObject>(object).type) : 0u;
  // Both type bits are required, so an object with only one of them, or no object at all, starts
  // nothing.
  if ((type & kSoundSetBits) != kSoundSetBits) return;
  const SoundSet* set = core::GuestRecordOrNull<SoundSet>(ObjectSoundSet(object));
  // A payload of 0x03000000 selects definition 3, whose address is the word at entries + 12. An
  // index at or past entry_count is ignored.
  const uint32_t d = uint32_t(r.payload) >> kSoundDefinitionShift;
  if (set == nullptr || d >= set->entry_count || set->entries == 0) return;
  const SoundSetEntry* def = core::GuestRecordOrNull<SoundSetEntry>(GuestRef<be<uint32_t>>(set->entries + 4 * d));
  if (def == nullptr) return;
  // The script request does not depend on the sound, so a definition may carry a request alone.
  if (def->request != 0) {
    objects::SoundScriptRequest(def->request, def->request_values[1], def->request_values[0], def->request_values[2],
                                def->request_a, def->request_b);
  }
  // Without a main sound the voice slots are not looked at either.
  if (def->sound == 0) return;
  const uint32_t manager = *sound::g_sound_manager;
  sound::SoundChannelOpen(manager, def->sound, def->a, def->b, object);
  // The data's voice count is bounded by the definition's four voice slots.
  const uint32_t voices = std::min<uint32_t>(def->item_count, kSoundEntryItems);
  for (uint32_t k = 0; k < voices; ++k) {
    // An empty slot is skipped and does not end the list, so later slots still start, each with
    // the gain of its own index.
    if (def->items[k] != 0) sound::SoundVoiceCreate(manager, def->items[k], def->a, def->b, 0, object, def->item_gains[k]);
  }
}

void ListEventQueue(const CharacterEvalRecord& e, uint32_t row, const AnimEventRecord& r) {
  if (e.event_list == 0 || e.character_record == 0) return;
  const PoseFrame& f = e.frame_a;
  bridge::GuestStackFrame frame;
  // EventListAppend takes its source by guest address, so the entry is built in a guest stack
  // frame and copied from there before the frame goes away.
  const auto entry = frame.Local<EventListEntry>();
  entry->first_code = r.first_code;
  entry->layer_id = f.event_layer_ids[row];
  entry->word4 = 0;
  entry->layer_weight = f.event_layer_weights[row];
  entry->second_code = r.second_code;
  entry->next = kEventListLast;
  entry->payload = r.payload;
  AnimRecord& k = GuestRef<AnimRecord>(e.character_record);
  // The last queued id names the predecessor, which makes this entry the tail of the character's
  // own chain even when other characters' entries lie between.
  const uint16_t id = EventListAppend(e.event_list, entry.address(), k.last_queued_event);
  // A refused append leaves the chain ids and the flag as they were, so the chain ends at the last
  // entry really stored.
  if (id == kNoEventId) return;
  k.last_queued_event = id;
  // The head is set by the first stored event and kept after that; later events move the tail
  // alone.
  if (k.first_queued_event == kNoQueuedEvent) k.first_queued_event = id;
  k.event_flags |= kCharacterQueuedEvents;
}

}  // namespace

uint16_t EventListAppend(uint32_t list, uint32_t source, uint16_t previous) {
  EventList& l = GuestRef<EventList>(list);
  const uint32_t index = l.count;
  if (index >= l.capacity || l.entries == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "EventListAppend: list {:08X} holds {} of {}, event dropped", list, index,
                             uint32_t(l.capacity));
    return kNoEventId;
  }
  // The predecessor must be an entry of this pass: an id of an earlier pass would link a stale one.
  const uint32_t before = uint16_t(previous - l.base_id);
  if (previous != kNoEventId && before >= index) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "EventListAppend: previous id {} is not in list {:08X} (base {}, {} entries)", previous,
                             list, uint32_t(l.base_id), index);
    return kNoEventId;
  }
  EntryAt(l, index) = GuestRef<EventListEntry>(source);
  // The link holds an index while callers receive an id: with base 100, appending the third entry
  // writes 2 into its predecessor and returns 102.
  if (previous != kNoEventId) EntryAt(l, before).next = uint16_t(index);
  // The copy brought the source's own link along; overwriting it makes the new entry the end of
  // the chain whatever the source held.
  EntryAt(l, index).next = kEventListLast;
  l.count = uint16_t(index + 1);
  return uint16_t(l.base_id + index);
}
TARN_GUEST_FUNCTION(EventListAppend);

void AnimEventsDispatch(uint32_t record) {
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(record);
  const uint32_t object = e.game_object;
  const uint32_t type = object != 0 ? uint32_t(GuestRef<objects::GameObject>(object).type) : 0u;
  const uint32_t count = std::min<uint32_t>(e.frame_a.event_count, kPoseEventCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t event = e.frame_a.event_records[i];
    if (event == 0) continue;
    const AnimEventRecord& r = GuestRef<AnimEventRecord>(event);
    if (r.kind == AnimEventKind::kSound) SoundEventStart(object, r);
    // Without a game object the type is 0, so its list events are dropped.
    if (r.kind == AnimEventKind::kListEvent && (type & objects::ObjectTypeBits::kComponentSet) != 0) {
      // The row number goes along because the layer id and weight sit in arrays parallel to the
      // event addresses; skipped rows must still count.
      ListEventQueue(e, i, r);
    }
  }
}
TARN_GUEST_FUNCTION(AnimEventsDispatch);

}  // namespace tarn::characters
