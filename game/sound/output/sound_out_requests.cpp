/*
 * Creates, ranks, updates and destroys voice requests, which live in guest memory and are queued
 * in the scheduler's list. Creation copies the caller's entries and parameters, takes a sequence
 * number and a slot, and sorts the request into place as pending. Once a request is voiced,
 * update, poll, stop, hold and query go to the scheduler's callbacks with the request's voice and
 * user. A 0 from the update or poll callback ends the request. Destruction first takes the request
 * off the list, so no node is left pointing at freed memory.
 */
#include "game/sound/output/sound_out_requests.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/output/sound_out_scheduler.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/voices/sound_list_append.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;
namespace console = orvix::console;

SoundOutScheduler& Scheduler(uint32_t scheduler) { return GuestRef<SoundOutScheduler>(scheduler); }
SoundOutVoiceRequest& Request(uint32_t request) { return GuestRef<SoundOutVoiceRequest>(request); }
uint32_t ListOf(uint32_t scheduler) { return scheduler + uint32_t(offsetof(SoundOutScheduler, requests)); }
uint32_t Field(uint32_t request, size_t offset) { return request + uint32_t(offset); }

uint32_t Op(uint32_t scheduler, uint32_t entry) { return GuestRef<SoundOutVoiceOps>(Scheduler(scheduler).ops)[entry]; }

// A linear search by payload, giving 0 when the request is not queued. The walk is bounded by the
// list's count as well as by the null link, so links that form a loop cannot hang it.
uint32_t FindNode(uint32_t scheduler, uint32_t request) {
  const SoundList& list = Scheduler(scheduler).requests;
  uint32_t n = list.head;
  for (uint32_t seen = 0; n != 0 && seen < list.count; ++seen) {
    const SoundListNode& node = GuestRef<SoundListNode>(n);
    if (node.payload == request) return n;
    n = node.next;
  }
  return 0;
}

// Does nothing for a request that is not queued, which lets SoundOutRequestDestroy run on one
// whose first append failed.
void Unqueue(uint32_t scheduler, uint32_t request) {
  if (const uint32_t node = FindNode(scheduler, request); node != 0) SoundListUnlink(ListOf(scheduler), node);
}

// True when a outranks b: priority, then level, then sequence, all signed.
bool Outranks(const SoundOutVoiceRequest& a, const SoundOutVoiceRequest& b) {
  // Level counts only between equal priorities: priority 5 at level -100 outranks priority 4 at
  // level 0.
  if (a.priority != b.priority) return int32_t(a.priority) > int32_t(b.priority);
  if (a.level != b.level) return int32_t(a.level) > int32_t(b.level);
  // The newer of two otherwise equal requests ranks higher. Equal sequences give false both ways,
  // so neither outranks the other.
  return int32_t(a.sequence) > int32_t(b.sequence);
}

// The counter wraps into the lower half, keeping the order of the queued requests.
void RenumberIfFull(uint32_t scheduler) {
  SoundOutScheduler& s = Scheduler(scheduler);
  if (s.sequence < kSoundOutSequenceLimit) return;
  uint32_t n = s.requests.head;
  for (uint32_t seen = 0; n != 0 && seen < s.requests.count; ++seen) {
    const SoundListNode& node = GuestRef<SoundListNode>(n);
    SoundOutVoiceRequest& r = Request(node.payload);
    // With a shift of 0x8000000, 0x0FFFFFFF becomes 0x07FFFFFF, while 0x07000000 would go negative
    // and is held at 0. Requests held at 0 then tie on sequence.
    const int32_t shifted = int32_t(r.sequence) - int32_t(kSoundOutSequenceShift);
    r.sequence = shifted < 0 ? 0 : shifted;
    n = node.next;
  }
  // The counter resumes just above the highest shifted value, 0x07FFFFFF, so the next request is
  // still the newest.
  s.sequence = kSoundOutSequenceShift;
}

uint32_t SlotChoice(uint32_t scheduler, uint32_t request) {
  // This callback is optional; without it every request goes to slot 0. It receives the guest
  // address of the description word, not the word itself.
  const uint32_t choose = Op(scheduler, kSoundOutOpSlotChoice);
  if (choose == 0) return 0;
  return bridge::GuestInvoke<uint32_t>(choose, Field(request, offsetof(SoundOutVoiceRequest, description)),
                                       uint32_t(Request(request).user));
}

// The entries block and the parameter record, as they come from the manager.
bool EntriesReadable(uint32_t entries, uint32_t count) {
  if (count == 0) return true;
  // Offset of the last entry: 3 entries give 2 * 1892 = 3784. Only the first and last entries are
  // probed, and the comparison with UINT32_MAX - last keeps the sum from wrapping. No entries at
  // all is accepted, even with a null address.
  const uint32_t last = (count - 1) * kSoundOutEntryBytes;
  return entries != 0 && entries <= UINT32_MAX - last && GuestRecordOrNull<SoundPlayParams>(entries) != nullptr &&
         GuestRecordOrNull<SoundPlayParams>(entries + last) != nullptr;
}

// The request's memory is gone on return, so callers must not touch it or any reference to it
// afterwards.
void Drop(uint32_t scheduler, uint32_t request) {
  Request(request).state = kSoundOutRequestDropped;
  SoundOutRequestDestroy(scheduler, request);
}

}  // namespace

int32_t SoundMgrEntryLevel(uint32_t entry) { return GuestRef<SoundPlayParams>(entry).level; }

// The argument is ignored, so each request is created with weight 1.
int32_t SoundMgrVoiceServiceFacade(uint32_t) { return 1; }

uint32_t SoundOutRequestCreate(uint32_t scheduler, uint32_t description, uint32_t user, uint32_t entry_count,
                               uint32_t entries, int32_t priority, uint32_t may_virtualise, uint32_t params) {
  // The count is bounded first because later steps multiply it by the entry size; past 2270067
  // entries the byte count would no longer fit in 32 bits.
  if (entry_count > UINT32_MAX / kSoundOutEntryBytes || !EntriesReadable(entries, entry_count) ||
      GuestRecordOrNull<SoundItemSet>(params) == nullptr) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound requests: {} entries at {:08X} (parameters {:08X}) are refused",
                    entry_count, entries, params);
    return kSoundOutRequestFailed;
  }
  const uint32_t request = console::GuestOperatorNew(sizeof(SoundOutVoiceRequest));
  if (request == 0) return kSoundOutRequestFailed;
  SoundOutVoiceRequest& r = Request(request);
  // Fields get neutral values before the first step that can fail. With entries at 0 and an empty
  // table, SoundOutRequestDestroy can take the request apart from any point below.
  r.entry_count = 0;
  r.voice = kSoundOutNoVoice;
  r.entries = 0;
  r.weight = 0;
  r.user = kSoundOutNoUser;
  r.sequence = 0;
  r.priority = -2;
  r.description = 0;
  r.may_virtualise = 0;
  r.slot = kSoundOutSlotUnset;
  r.state = kSoundOutRequestNew;
  r.held = 0;
  r.params.description = 0;
  r.params.description_word = 0;
  r.params.class_table = kSoundItemTableClass;
  r.params.table = {};
  r.params.unused24 = 0;
  r.params.mode = 0;
  r.params.parameters_changed = 0;
  r.params.flag_changed = 0;
  r.level = 0;
  bridge::GuestStackFrame frame;
  {
    auto payload = frame.Local<be<uint32_t>>();
    *payload = request;
    // Queued provisionally, before it has a rank; SoundOutRequestSort moves it once priority,
    // level and sequence are known.
    if (SoundListAppend(ListOf(scheduler), payload.address()) == 0) {
      SoundOutRequestDestroy(scheduler, request);
      return kSoundOutRequestFailed;
    }
  }
  r.user = user;
  r.priority = priority;
  r.may_virtualise = may_virtualise;
  r.description = description;
  r.weight = SoundMgrVoiceServiceFacade(description);
  r.entry_count = entry_count;
  r.entries = SoundHeapAlloc(entry_count * kSoundOutEntryBytes);
  // A null block is a failure only when there was something to store; a request without entries
  // may go on with none.
  if (r.entries == 0 && entry_count != 0) {
    SoundOutRequestDestroy(scheduler, request);
    return kSoundOutRequestFailed;
  }
  SoundEntryAssign(Field(request, offsetof(SoundOutVoiceRequest, params)), params);
  // Also derives the level, so it has to run before the sort that compares levels.
  SoundOutRequestCopyEntries(request, entries);
  // Runs before the number is taken. The new request is already in the list with sequence 0, which
  // the shift leaves at 0, and it gets its real number just below.
  RenumberIfFull(scheduler);
  SoundOutScheduler& s = Scheduler(scheduler);
  r.sequence = int32_t(uint32_t(s.sequence));
  s.sequence = s.sequence + 1;
  r.slot = SlotChoice(scheduler, request);
  SoundOutRequestSort(scheduler, request);
  // A slot past the table would have the allocation pass read and write beyond it.
  if (r.slot >= s.slot_count) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound requests: slot {} of request {:08X} is outside the {} slots; dropped",
                    uint32_t(r.slot), request, uint32_t(s.slot_count));
    // The dropped request stays allocated and queued, and the caller receives it like any other.
    // The next update or poll destroys it and answers 0.
    r.state = kSoundOutRequestDropped;
    return request;
  }
  r.state = kSoundOutRequestPending;
  return request;
}

void SoundOutRequestCopyEntries(uint32_t request, uint32_t entries) {
  SoundOutVoiceRequest& r = Request(request);
  // Starting from 0 means entries can only lower the level: -0x10000 and 0x8000 give -0x10000, and
  // a lone 0x8000 gives 0. The source must hold entry_count entries, the number fixed at creation.
  int32_t level = 0;
  for (uint32_t i = 0; i < r.entry_count; ++i) {
    const uint32_t to = r.entries + i * kSoundOutEntryBytes;
    GuestRef<SoundPlayParams>(to) = GuestRef<SoundPlayParams>(entries + i * kSoundOutEntryBytes);
    const int32_t entry_level = SoundMgrEntryLevel(to);
    if (level > entry_level) level = entry_level;
  }
  r.level = level;
}

void SoundOutRequestSort(uint32_t scheduler, uint32_t request) {
  // Taken out first, or the request would be compared with itself and end up in the list twice.
  Unqueue(scheduler, request);
  const uint32_t list = ListOf(scheduler);
  const SoundOutVoiceRequest& fresh = Request(request);
  const SoundList& l = Scheduler(scheduler).requests;
  uint32_t at = l.head;
  for (uint32_t seen = 0; at != 0 && seen < l.count; ++seen) {
    const SoundListNode& node = GuestRef<SoundListNode>(at);
    // Stops at the first request that does not outrank this one. With priorities 9, 5, 5 queued, a
    // newer 5 at the same level goes right after the 9.
    if (!Outranks(Request(node.payload), fresh)) break;
    at = node.next;
  }
  bridge::GuestStackFrame frame;
  auto payload = frame.Local<be<uint32_t>>();
  *payload = request;
  const uint32_t node =
      at == 0 ? SoundListAppend(list, payload.address()) : SoundOutListInsertBefore(list, at, payload.address());
  if (node == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound requests: request {:08X} could not be queued again", request);
  }
}

// The entry count cannot change here: the new block is read as r.entry_count entries. The sequence
// is kept too, so an update can move a request by level but does not make it newer.
uint32_t SoundOutRequestUpdate(uint32_t scheduler, uint32_t request, uint32_t entries, uint32_t params) {
  SoundOutVoiceRequest& r = Request(request);
  switch (uint32_t(r.state)) {
    case kSoundOutRequestVoiced:
      // The voice is handed the new entries and record as they stand, so that it plays them.
      if (bridge::GuestInvoke<uint32_t>(Op(scheduler, kSoundOutOpUpdate), uint32_t(r.voice), uint32_t(r.user),
                                        EntriesReadable(entries, r.entry_count) ? entries : 0u,
                                        GuestRecordOrNull<SoundItemSet>(params) != nullptr ? params : 0u) == 0) {
        Drop(scheduler, request);
        return 0;
      }
      break;
    case kSoundOutRequestPending:
      break;
    case kSoundOutRequestDropped:
      SoundOutRequestDestroy(scheduler, request);
      return 0;
    default:
      return 0;
  }
  // An unreadable update leaves the stored copy and the rank as they were, and the answer is still
  // 1 because the request lives on.
  if (!EntriesReadable(entries, r.entry_count) || GuestRecordOrNull<SoundItemSet>(params) == nullptr) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound requests: the update of {:08X} from {:08X} is refused", request,
                    entries);
    return 1;
  }
  SoundEntryAssign(Field(request, offsetof(SoundOutVoiceRequest, params)), params);
  SoundOutRequestCopyEntries(request, entries);
  // The copied entries may have changed the level, so the old place in the list may no longer
  // match the rank.
  SoundOutRequestSort(scheduler, request);
  return 1;
}

uint32_t SoundOutRequestPoll(uint32_t scheduler, uint32_t request) {
  SoundOutVoiceRequest& r = Request(request);
  switch (uint32_t(r.state)) {
    case kSoundOutRequestVoiced:
      // Only a voiced request asks the callback; a pending one is reported alive without a call.
      if (bridge::GuestInvoke<uint32_t>(Op(scheduler, kSoundOutOpPoll), uint32_t(r.voice), uint32_t(r.user)) == 0) {
        Drop(scheduler, request);
        return 0;
      }
      return 1;
    case kSoundOutRequestPending:
      return 1;
    case kSoundOutRequestDropped:
      SoundOutRequestDestroy(scheduler, request);
      return 0;
    default:
      return 0;
  }
}

void SoundOutRequestStop(uint32_t scheduler, uint32_t request) {
  SoundOutVoiceRequest& r = Request(request);
  if (r.state == kSoundOutRequestVoiced) {
    // The release comes before the drop because voice and user are read from the request, which
    // the drop frees.
    bridge::GuestInvoke<void>(Op(scheduler, kSoundOutOpRelease), uint32_t(r.voice), uint32_t(r.user), uint32_t(1));
  }
  Drop(scheduler, request);
}

void SoundOutRequestDestroy(uint32_t scheduler, uint32_t request) {
  Unqueue(scheduler, request);
  SoundOutVoiceRequest& r = Request(request);
  // The entries came from the sound heap and the request itself from the guest operator new, so
  // each goes back to its own allocator. The request is freed last, since its table is cleared in
  // place.
  if (r.entries != 0) SoundHeapFree(r.entries);
  r.entries = 0;
  r.params.class_table = kSoundItemTableClass;
  SoundMapTableClear(Field(request, offsetof(SoundOutVoiceRequest, params) + offsetof(SoundItemSet, table)));
  console::GuestOperatorDelete(request);
}

uint32_t SoundOutRequestHold(uint32_t scheduler, uint32_t request) {
  SoundOutVoiceRequest& r = Request(request);
  // The flag is set in any state, so a request without a voice remembers the hold; the callback is
  // told only when there is a voice.
  r.held = 1;
  if (r.state != kSoundOutRequestVoiced) return 0;
  return bridge::GuestInvoke<uint32_t>(Op(scheduler, kSoundOutOpHold), uint32_t(r.voice), uint32_t(r.user));
}

uint32_t SoundOutRequestUnhold(uint32_t scheduler, uint32_t request) {
  SoundOutVoiceRequest& r = Request(request);
  r.held = 0;
  if (r.state != kSoundOutRequestVoiced) return 0;
  return bridge::GuestInvoke<uint32_t>(Op(scheduler, kSoundOutOpUnhold), uint32_t(r.voice), uint32_t(r.user));
}

float SoundOutRequestQueryFloat(uint32_t scheduler, uint32_t request) {
  const SoundOutVoiceRequest& r = Request(request);
  // Without a voice there is nothing to ask, and callers must tell the marker apart from a real
  // answer.
  if (r.state != kSoundOutRequestVoiced) return kSoundUnsetMarker;
  return bridge::GuestInvoke<float>(Op(scheduler, kSoundOutOpQuery), uint32_t(r.voice), uint32_t(r.user));
}

}  // namespace tarn::sound
