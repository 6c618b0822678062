#include "game/sound/manager/sound_mgr_sequence_sound.h"

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/manager/sound_mgr_bindings.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_mgr_voice_ops.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/output/sound_node_calls.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_seq_player.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/guest_range.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

bool IsSequencePlayer(uint32_t object) {
  const SoundOutVoiceBase* base = GuestRecordOrNull<SoundOutVoiceBase>(object);
  return base != nullptr && base->vtable == g_sound_out_seq_table.address();
}

// The entries of a type-5 node, read only where the whole table lies in guest memory.
bool Entries(uint32_t node, uint32_t& table, uint32_t& count) {
  const SoundPlaylistNode* n = GuestRecordOrNull<SoundPlaylistNode>(node);
  if (n == nullptr || n->def.h.type != kSoundMgrNodeSequence) return false;
  table = n->table;
  count = n->count;
  return count != 0 && orvix::console::GuestRangeInMemory("SoundMgrSequenceSoundBuild", table,
                                                          uint64_t{count} * sizeof(SoundPlaylistEntry));
}

uint32_t EntrySlot(uint32_t table, uint32_t i) {
  return table + i * uint32_t(sizeof(SoundPlaylistEntry)) + uint32_t(offsetof(SoundPlaylistEntry, node));
}

const SoundPlaylistEntry& EntryAt(uint32_t table, uint32_t i) {
  return GuestRef<SoundPlaylistEntry>(table + i * uint32_t(sizeof(SoundPlaylistEntry)));
}

// The entry played after entry i: after the loop's last entry its first one again (the node keeps
// no count of passes, so the loop plays until the sound is stopped), else the next one; count when
// there is none.
uint32_t EntryAfter(uint32_t table, uint32_t count, uint32_t i) {
  if (i >= count) return count;
  if (EntryAt(table, i).loop_end != 0) {
    for (uint32_t s = 0; s <= i; ++s) {
      if (EntryAt(table, s).loop_start != 0) return s;
    }
  }
  return i + 1;
}

// The listed sequence sound whose player posts under the cursor, or 0. The cursor itself is read
// only once a live player names it.
uint32_t SoundOfCursor(uint32_t manager, uint32_t cursor) {
  const SoundPlaybackList& list = GuestRef<SoundEngineManager>(manager).playbacks;
  uint32_t record = list.head;
  for (uint32_t n = 0; record != 0 && n < list.count; ++n) {
    const SoundPlayback& p = GuestRef<SoundPlayback>(record);
    const uint32_t object = p.voice.voice_object;
    if (p.has_voice_part != 0 && p.voice.kind == kSoundMgrBindingSequence && IsSequencePlayer(object) &&
        GuestRef<SoundOutSequencePlayer>(object).notify_id == cursor) {
      return record;
    }
    record = p.next;
  }
  return 0;
}

}  // namespace

TARN_GUEST_FUNCTION(SoundMgrSequenceOnSegment);

uint32_t SoundMgrSequenceVoiceCreate(uint32_t state, uint32_t sound, uint32_t first_slot, uint32_t next_slot,
                                     uint32_t templates, uint32_t feed_from) {
  SoundPlaybackVoice& b = GuestRef<SoundPlayback>(sound).voice;
  b.voice_object = 0;
  const be<uint32_t>* first = GuestRecordOrNull<be<uint32_t>>(first_slot);
  if (first == nullptr || *first == 0) return 0;
  // The player's own format is its first node's: the sequence node has none of its own.
  const uint32_t formats = SoundMgrElementFormats(state, sound, *first, templates);
  if (formats == 0) return 0;
  // A key-0 element's block is marked as the other bound sounds' private copies are.
  if (GuestRef<SoundSlotRoute>(b.routes).through_voice == 0) {
    SoundPlayParams& block = GuestRef<SoundPlayParams>(templates);
    block.flags = block.flags | kSoundOutSettingsAtListener;
  }
  const uint32_t cursor = SoundHeapAlloc(sizeof(SoundMgrSequenceCursor));
  uint32_t player = 0;
  if (cursor != 0) {
    GuestRef<SoundMgrSequenceCursor>(cursor) = SoundMgrSequenceCursor{sound, feed_from};
    bridge::GuestStackFrame frame;
    auto result = frame.Local<be<uint32_t>>();
    *result = 0;
    if (SoundOutSeqCreate(result.address(), formats, first_slot, next_slot, templates) == 0) player = *result;
  }
  SoundHeapFree(formats);
  if (player == 0) {
    SoundHeapFree(cursor);
    return 0;
  }
  SoundOutSeqSetNotifyId(player, cursor);
  // Set under lock B, which the play operation holds.
  SoundOutSetSegmentNotifyRoutine(TARN_GUEST_ADDRESS(SoundMgrSequenceOnSegment));
  b.voice_object = player;
  return 1;
}

uint32_t SoundMgrSequenceSoundBuild(uint32_t state, uint32_t sound, uint32_t templates) {
  const uint32_t node = GuestRef<SoundPlayback>(sound).node;
  uint32_t table = 0, count = 0;
  if (!Entries(node, table, count)) return 0;
  // The build's check keeps the start index inside the table.
  const uint32_t start = GuestRef<SoundPlaylistNode>(node).def.start_index;
  const uint32_t first = start < count ? start : 0;
  const uint32_t second = EntryAfter(table, count, first);
  bridge::GuestStackFrame frame;
  auto none = frame.Local<be<uint32_t>>();
  *none = 0;
  const uint32_t next = second < count ? EntrySlot(table, second) : none.address();
  return SoundMgrSequenceVoiceCreate(state, sound, EntrySlot(table, first), next, templates,
                                     EntryAfter(table, count, second));
}

void SoundMgrSequenceRelease(uint32_t player) {
  if (!IsSequencePlayer(player)) return;
  SoundOutSequencePlayer& p = GuestRef<SoundOutSequencePlayer>(player);
  const uint32_t cursor = p.notify_id;
  if (cursor == 0) return;
  SoundMgrDeferredCancel(cursor);
  SoundHeapFree(cursor);
  p.notify_id = 0;
}

void SoundMgrSequenceOnSegment(uint32_t cursor) {
  const SoundLockBScope lock;
  if (!lock || cursor == 0) return;
  const uint32_t manager = SoundEngineManagerRecordAddress();
  const uint32_t sound = SoundOfCursor(manager, cursor);
  if (sound == 0) return;
  SoundMgrSequenceCursor& c = GuestRef<SoundMgrSequenceCursor>(cursor);
  uint32_t table = 0, count = 0;
  if (c.next_entry == kSoundMgrSequenceNoFeed || !Entries(GuestRef<SoundPlayback>(sound).node, table, count) ||
      c.next_entry >= count) {
    return;
  }
  const uint32_t i = c.next_entry;
  c.next_entry = EntryAfter(table, count, i);
  SoundMgrValueSet(manager, sound, EntrySlot(table, i));
}

}  // namespace tarn::sound
