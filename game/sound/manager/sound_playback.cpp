/*
 * Creates, links, checks and destroys the manager's playback records, which form a doubly linked
 * list with a count. Creation sizes and routes a record's slots from its node and links it at the
 * tail as the last step, so a failed creation leaves nothing listed. Destruction stops the voice
 * request, unlinks the record, releases the voice part and then frees the memory, in that order.
 * The notification and node switch functions take lock B and do nothing unless the manager is
 * started; creation, destruction and the list checks take no lock of their own.
 */
#include "game/sound/manager/sound_playback.h"

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_items.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_queries.h"
#include "game/sound/manager/sound_mgr_chain_sound.h"
#include "game/sound/manager/sound_mgr_sequence_sound.h"
#include "game/sound/manager/sound_playback_voice.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/output/sound_intro_loop_player.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_out_requests.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundEngineManager& Manager(uint32_t manager) { return GuestRef<SoundEngineManager>(manager); }
SoundPlayback& Playback(uint32_t playback) { return GuestRef<SoundPlayback>(playback); }

// The list is a member of the manager, so its address is a fixed offset from the manager's.
// Records keep it as owner, through which destruction reaches head, tail and count.
uint32_t ListAddress(uint32_t manager) { return manager + uint32_t(offsetof(SoundEngineManager, playbacks)); }

// Word 2 of a node is its type. The kind later decides which builder makes the voice object, so it
// must be set before any build.
uint32_t VoiceKind(uint32_t node) {
  switch (GuestRef<SoundBankNode>(node).word(2)) {
    case 5: return 2;
    case 9: return 3;
    default: return SoundNodeKindFlag(node) != 0 ? 1 : 0;
  }
}

// Slot count, routes and mix caches of a new record's voice part; false when memory runs out.
bool VoicePartAlloc(SoundPlaybackVoice& v, uint32_t node, uint32_t marked) {
  // A marked node has one slot per stream, any other node a single slot. With 3 streams the routes
  // take 3 * 8 = 24 bytes.
  v.slot_count = marked != 0 ? uint32_t(GuestRef<SoundMgrNodeType6>(node).stream_count) : 1;
  const uint64_t routes_bytes = uint64_t(v.slot_count) * sizeof(SoundSlotRoute);
  const uint64_t mix_bytes = uint64_t(v.slot_count) * sizeof(SoundSlotMixRecord);
  v.routes = SoundHeapAlloc(uint32_t(routes_bytes));
  v.mix_records = SoundHeapAlloc(uint32_t(mix_bytes));
  if (v.routes != 0 && v.mix_records != 0) return true;
  // One of the two allocations may have succeeded, so both words are handed back. The caller then
  // frees the record, which is not linked yet.
  SoundHeapFree(v.routes);
  SoundHeapFree(v.mix_records);
  return false;
}

// Needs slot_count and both arrays in place. A playable slot goes through the device and is
// counted as direct; the others go through the voice object. With three slots of which slot 1 is
// not playable, the routes are device, voice, device and direct_slot_count ends at 2, the number
// of records the voice request is later made with.
void RoutesDecide(SoundPlaybackVoice& v, uint32_t node, uint32_t request, uint32_t marked) {
  v.direct_slot_count = 0;
  for (uint32_t i = 0; i < v.slot_count; ++i) {
    const uint32_t ok = marked != 0 ? SoundNodeSlotPlayable(node + 5 * 4, request, i) : SoundNodeIsPlayable(node, request);
    SoundSlotRoute& r = GuestRef<SoundSlotRoute>(v.routes + i * uint32_t(sizeof(SoundSlotRoute)));
    r.through_voice = ok == 0 ? kSoundRouteThroughVoice : kSoundRouteThroughDevice;
    if (ok == 0) {
      r.handle = kSoundRouteNoHandle;
    } else {
      r.handle = kSoundRouteNoSend;
      v.direct_slot_count = v.direct_slot_count + 1;
    }
    // The heap is not relied on to return zeroed memory, so each mix record starts cleared.
    std::memset(&GuestRef<SoundSlotMixRecord>(v.mix_records + i * uint32_t(sizeof(SoundSlotMixRecord))), 0,
                sizeof(SoundSlotMixRecord));
  }
}

}  // namespace

uint32_t SoundPlaybackCreate(uint32_t manager, uint32_t node_ref, uint32_t request) {
  const uint32_t record = SoundHeapAlloc(sizeof(SoundPlayback));
  if (record == 0) return 0;
  SoundPlayback& p = Playback(record);
  // Clearing the whole record leaves slot_count at 0 for a node without a voice part, which is why
  // SoundPlayParamsBuild answers 0 for such a playback.
  p = SoundPlayback{};
  const uint32_t node = GuestRef<be<uint32_t>>(node_ref);
  p.node = node;
  p.request = kSoundPlaybackNoRequest;
  p.has_voice_part = SoundNodeHasVoicePart(node);
  // The group word is read by the kind-3 query for every start, so it starts cleared.
  p.group = 0;
  const uint32_t marked = SoundNodeAnySlotMarked(node);
  if (p.has_voice_part != 0 && !VoicePartAlloc(p.voice, node, marked)) {
    SoundHeapFree(record);
    return 0;
  }
  p.timeline_flag = SoundNodeHasTimeline(manager, node);
  p.timeline_position = 0;
  if (p.has_voice_part != 0) {
    p.voice.kind = VoiceKind(node);
    p.voice.state = kSoundVoicePartIdle;
    p.voice.paused = 0;
    p.voice.voice_object = 0;
    RoutesDecide(p.voice, node, request, marked);
  }
  const uint32_t list_address = ListAddress(manager);
  SoundPlaybackList& list = Manager(manager).playbacks;
  // In an empty list tail is 0, so previous becomes 0 and the record becomes head as well as tail.
  p.previous = list.tail;
  p.next = 0;
  p.owner = list_address;
  if (list.tail != 0) {
    Playback(list.tail).next = record;
  } else {
    list.head = record;
  }
  list.tail = record;
  list.count = list.count + 1;
  return record;
}

// Takes the address of a word holding the record, not the record itself; a word of 0 does nothing.
void SoundPlaybackDestroy(uint32_t manager, uint32_t slot) {
  const uint32_t record = GuestRef<be<uint32_t>>(slot);
  if (record == 0) return;
  SoundPlayback& p = Playback(record);
  // A request left behind would call back with the freed record as its user word. It is stopped
  // while the record is still listed, so that its release callback reaches the voice.
  if (p.request != kSoundPlaybackNoRequest) {
    SoundOutRequestStop(manager + uint32_t(offsetof(SoundEngineManager, scheduler)), p.request);
    p.request = kSoundPlaybackNoRequest;
  }
  // The neighbours are joined before the record's own links are cleared, since head and tail take
  // their new values from those links. For the only record both links are 0, so head and tail
  // become 0 and count drops from 1 to 0.
  if (p.next != 0) Playback(p.next).previous = p.previous;
  if (p.previous != 0) Playback(p.previous).next = p.next;
  if (p.owner != 0) {
    SoundPlaybackList& owner = GuestRef<SoundPlaybackList>(p.owner);
    owner.count = owner.count - 1;
    if (owner.head == record) owner.head = p.next;
    if (owner.tail == record) owner.tail = p.previous;
  }
  p.next = 0;
  p.previous = 0;
  p.owner = 0;
  if (p.has_voice_part != 0) {
    // The voice part is released while its route and mix arrays still exist, and the record that
    // holds it is freed last.
    SoundPlaybackVoiceRelease(manager, record + uint32_t(offsetof(SoundPlayback, voice)));
    SoundHeapFree(p.voice.routes);
    SoundHeapFree(p.voice.mix_records);
  }
  SoundHeapFree(record);
}

bool SoundPlaybackObjectIsOutput(const SoundPlayback& p) {
  if (p.node == 0) return false;
  const uint32_t type = GuestRef<SoundBankNode>(p.node).word(2);
  if (type == kSoundMgrNodeSequence || type == kSoundMgrNodeChainType) return true;
  return type == kSoundMgrNodeSegmentType1 || type == kSoundMgrNodeMultiStream || type == kSoundMgrNodeNoSegment;
}

// The empty set lives in the caller's frame, so the frame must outlast every use of the returned
// address.
uint32_t SoundPlaybackRequestParams(bridge::GuestStackFrame& frame, uint32_t record) {
  if (record != 0) return record;
  auto empty = frame.Local<SoundItemSet>();
  *empty = SoundItemSet{};
  empty->class_table = kSoundItemTableClass;
  return empty.address();
}

uint32_t SoundPlayParamsBuild(uint32_t manager, uint32_t request, uint32_t playback) {
  const SoundPlayback& p = Playback(playback);
  const uint64_t bytes = uint64_t(p.voice.slot_count) * sizeof(SoundPlayParams);
  // The size is computed in 64 bits so that a product too large for the heap's 32-bit size is
  // refused instead of wrapping. No slots also gives 0, the same answer as a failed allocation.
  if (bytes == 0 || bytes > UINT32_MAX) return 0;
  const uint32_t records = SoundHeapAlloc(uint32_t(bytes));
  if (records == 0) return 0;
  for (uint32_t i = 0; i < p.voice.slot_count; ++i) {
    // Records are indexed by slot number, direct slots or not; callers that want only the direct
    // ones pick them out by route.
    SoundParamBlockFill(manager, request, p.node, i, records + i * uint32_t(sizeof(SoundPlayParams)));
  }
  return records;
}

void SoundPlaybackBroadcast(uint32_t manager, uint32_t a, uint32_t b, uint32_t c, uint32_t, uint32_t) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0) return;
  SoundKeyWordsAdd(manager, a, int32_t(b), c);
}

void SoundMgrNotifyVoices(uint32_t manager, uint32_t a, uint32_t b, uint32_t c) {
  const SoundLockBScope lock;
  if (!lock || Manager(manager).started == 0) return;
  const SoundPlaybackList& list = Manager(manager).playbacks;
  uint32_t record = list.head;
  for (uint32_t n = 0; record != 0 && n < list.count; ++n) {
    const SoundPlayback& p = Playback(record);
    // Read before the call into the voice object, so the walk does not depend on this record's
    // links afterwards.
    const uint32_t next = p.next;
    // Classes that take no position leave the slot empty: they are not told.
    const uint32_t object = p.has_voice_part != 0 ? uint32_t(p.voice.voice_object) : 0;
    if (object != 0 && SoundOutSlotProbe(object, kSoundOutVoiceSlotSeek) != 0) {
      SoundOutVoiceCall(object, kSoundOutVoiceSlotSeek, a, b, c);
    }
    record = next;
  }
}

uint32_t SoundPlaybackSwitchNode(uint32_t manager, uint32_t playback, uint32_t node) {
  const SoundLockBScope lock;
  // The list check comes before the record is read, because the pointer may be stale.
  if (!lock || Manager(manager).started == 0 || !SoundPlaybackIsListed(manager, playback)) return 0;
  SoundPlayback& p = Playback(playback);
  // The routes and mix records are sized by the node's voice part, and a voiced request already
  // plays the old node's wave: only a waiting plain sound can take another node.
  if (p.has_voice_part != 0 || SoundNodeHasVoicePart(node) != 0 || p.request == kSoundPlaybackNoRequest) return 0;
  SoundOutVoiceRequest& r = GuestRef<SoundOutVoiceRequest>(p.request);
  if (r.state != kSoundOutRequestPending) return 0;
  // The playback and its pending request both name the node, so the two words change together.
  p.node = node;
  r.description = node;
  return 1;
}

// The address is only compared with the listed records and is not read itself, so that of an ended
// playback may be passed. The count bounds the walk even if the links form a loop.
bool SoundPlaybackStillListed(uint32_t manager, uint32_t playback) {
  if (playback == 0) return false;
  const SoundPlaybackList& list = Manager(manager).playbacks;
  uint32_t record = list.head;
  for (uint32_t n = 0; record != 0 && n < list.count; ++n) {
    if (record == playback) return true;
    record = Playback(record).next;
  }
  return false;
}

// A playback of 0 gives false without a warning.
bool SoundPlaybackIsListed(uint32_t manager, uint32_t playback) {
  if (SoundPlaybackStillListed(manager, playback)) return true;
  if (playback != 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound manager: playback {:08X} is not on the playback list", playback);
  }
  return false;
}

}  // namespace tarn::sound
