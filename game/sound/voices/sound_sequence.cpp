/*
 * Builds and walks the flat play list behind one sequence start. SequenceInit unrolls the
 * description's items into heap entries linked in play order, and SequenceDestroy gives them back.
 * In between, SequenceFirstEntry, SequenceNextEntry and SequenceAdvance find the entry to play,
 * while SequenceEntryFinished moves position and time on once an entry is over. Sequences, entries
 * and nodes are named by 32-bit guest addresses, with 0 for no entry or node. The time word
 * doubles as the life flag: while it holds kSequenceTimeEnded, SequenceIsLive answers 0.
 */
#include "game/sound/voices/sound_sequence.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/voices/sound_sequence_entry.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundSequence& Seq(uint32_t seq) { return GuestRef<SoundSequence>(seq); }
// The list calls take a guest address, so this gives the address of the list embedded in the
// record, not a reference to it.
uint32_t EntriesOf(uint32_t seq) { return seq + uint32_t(offsetof(SoundSequence, entries)); }
const SoundListNode& NodeAt(uint32_t node) { return GuestRef<SoundListNode>(node); }

const SoundSequenceDescription& Desc(uint32_t seq) {
  return GuestRef<SoundSequenceDescription>(Seq(seq).description);
}

// Length of an entry's description; 0 for a missing entry.
float EntryLength(uint32_t entry) {
  return entry == 0 ? 0.0f : SoundNodeTypeDispatchB(SequenceEntryDescription(entry));
}

// t + L, or the no-end sentinel for a length without an end.
float TimeAfter(float t, float length) { return length == kSequenceTimeNoEnd ? kSequenceTimeNoEnd : t + length; }

// The node k places after the head, or 0.
uint32_t NodeAfterHead(uint32_t seq, uint32_t k) {
  uint32_t node = Seq(seq).entries.head;
  for (uint32_t i = 0; i < k && node != 0; ++i) node = NodeAt(node).next;
  return node;
}

uint32_t PayloadOf(uint32_t node) { return node == 0 ? 0 : uint32_t(NodeAt(node).payload); }

void FreeEntry(uint32_t entry) {
  if (entry == 0) return;
  SoundNoOp();
  SoundHeapFree(entry);
}

// An entry {item's description, position} at the tail; false when the entry or its node cannot
// be allocated (the list stays as it was).
bool Append(uint32_t seq, uint32_t item, int32_t position) {
  const uint32_t entry = SoundHeapAlloc(sizeof(SoundSequenceEntry));
  if (entry == 0) return false;
  SequenceEntryInit(entry, item + uint32_t(offsetof(SoundSequenceItem, description)), position);
  if (SoundListAppendB(EntriesOf(seq), entry) == 0) {
    // No node holds the entry at this point, so it would leak if it were not freed here.
    FreeEntry(entry);
    return false;
  }
  return true;
}

constexpr uint32_t kReportChannel = 0;

// The item array of d, or 0 items when it does not lie in guest memory.
uint32_t ItemCount(const SoundSequenceDescription& d) {
  const int32_t n = d.item_count;
  if (n <= 0) return 0;
  const uint32_t items = d.items;
  // Dividing the room left above items keeps the test itself from overflowing, as a product of n
  // and the item size could in 32 bits.
  if (items == 0 || uint32_t(n) > (UINT32_MAX - items) / sizeof(SoundSequenceItem)) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound sequence: {} items at {:08X} do not fit in memory", n, items);
    SoundSlotFlagSettle(kReportChannel);
    return 0;
  }
  return uint32_t(n);
}

bool ItemReady(const SoundSequenceItem& item) {
  const SoundDescription* d = core::GuestRecordOrNull<SoundDescription>(item.description);
  return d != nullptr && d->h.payload != 0;
}

}  // namespace

uint32_t SequenceInit(uint32_t seq, uint32_t d) {
  SoundSequence& s = Seq(seq);
  // Clearing the whole record first gives an empty entry list and a follow_up of 0, whatever the
  // memory held before.
  s = SoundSequence{};
  s.description = d;
  s.time = kSequenceTimeZero;
  s.start_index = kSoundNoSequenceStart;
  const SoundSequenceDescription& desc = GuestRef<SoundSequenceDescription>(d);
  const uint32_t n = ItemCount(desc);
  const uint32_t items = desc.items;
  const uint32_t loop_start = desc.loop_start;
  const uint32_t passes = desc.pass_count;
  auto item_at = [&](uint32_t i) { return items + i * uint32_t(sizeof(SoundSequenceItem)); };
  // Becomes the position of the entries. It counts items, not entries: it moves on for skipped
  // items too, runs on across passes, and is shared by the copies a repeat makes.
  int32_t flat = -1;
  bool loop_reached = false;
  bool full = false;
  uint32_t pass = 0;
  // Runs at least once, so a pass_count of 0, the endless case, builds one pass and leaves the
  // looping to SequenceNextEntry. Plain items A B C with loop_start 1 and pass_count 3 unroll to A
  // B C B C B C, at positions 0 1 2 4 5 7 8.
  do {
    uint32_t i = 0;
    while (i < n && !full) {
      flat = flat + 1;
      // Stays set across passes, so the items before loop_start are played in the first pass and
      // skipped in later ones.
      if (i == loop_start) loop_reached = true;
      const SoundSequenceItem& item = GuestRef<SoundSequenceItem>(item_at(i));
      if ((loop_reached && i < loop_start) || !ItemReady(item)) {
        i = i + 1;
        continue;
      }
      const int32_t count = item.repeat_count;
      if (item.repeat == 0) {
        full = !Append(seq, item_at(i), flat);
        i = i + 1;
      } else if (item.group_end != 0) {
        // A single repeated item: its copies all get the same position, and a count below 1 adds
        // none.
        for (int32_t k = 0; k < count && !full; ++k) full = !Append(seq, item_at(i), flat);
        i = i + 1;
      } else if (count < 1) {
        i = i + 1;
      } else {
        uint32_t last = i + 1;
        while (last < n && GuestRef<SoundSequenceItem>(item_at(last)).group_end == 0) last = last + 1;
        if (last >= n) {
          ORVIX_LOG_WARN(orvix::log::core(), "sound sequence {:08X}: the group at item {} has no end item; it ends at "
                         "the last item", d, i);
          SoundSlotFlagSettle(kReportChannel);
          last = n - 1;
        }
        const uint32_t length = last - i + 1;
        for (int32_t r = 0; r < count && !full; ++r) {
          // Whole rounds of the group follow one another. Two items at flat 1 with a repeat_count
          // of 2 get the positions 1 2 1 2.
          for (uint32_t k = 0; k < length && !full; ++k) full = !Append(seq, item_at(i + k), flat + int32_t(k));
        }
        i = i + length;
        // The walk adds 1 before the next item, so flat stops at the group's last number: 1 + 2 -
        // 1 = 2, and the next item gets 3.
        flat = flat + int32_t(length) - 1;
      }
    }
    pass = pass + 1;
  } while (pass < passes && !full);
  if (full) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound sequence {:08X}: no memory for more entries; {} are kept", d,
                   uint32_t(s.entries.count));
  }
  // The follow-up entry is kept outside the list, so it is neither counted nor looped. If its
  // allocation fails, follow_up stays 0 and the sequence ends as one without a follow-up.
  const uint32_t follow_item = desc.follow_up;
  if (follow_item != 0) {
    const uint32_t entry = SoundHeapAlloc(sizeof(SoundSequenceEntry));
    if (entry != 0) SequenceEndEntryInit(entry, GuestRef<SoundSequenceItem>(follow_item).description);
    s.follow_up = entry;
  }
  return seq;
}

void SequenceDestroy(uint32_t seq) {
  SoundSequence& s = Seq(seq);
  while (s.entries.head != 0) {
    const uint32_t node = s.entries.head;
    // Payload and next link are both read before the node is freed, and head has moved on by then.
    const uint32_t entry = NodeAt(node).payload;
    s.entries.head = NodeAt(node).next;
    SoundHeapFree(node);
    s.entries.count = s.entries.count - 1;
    FreeEntry(entry);
  }
  FreeEntry(s.follow_up);
  s.follow_up = 0;
  SoundListFreeAll(EntriesOf(seq));
}

uint32_t SequenceFirstEntry(uint32_t seq) { return PayloadOf(Seq(seq).entries.head); }

// Looks the entry up by address, so the follow-up entry, which is not in the list, answers 0.
// After the last entry a finite sequence answers 0 and an endless one returns to list index
// loop_start: with A B C D and loop_start 1, D is followed by B.
uint32_t SequenceNextEntry(uint32_t seq, uint32_t entry) {
  uint32_t node = Seq(seq).entries.head;
  while (node != 0 && NodeAt(node).payload != entry) node = NodeAt(node).next;
  if (node == 0) return 0;
  if (NodeAt(node).next != 0) return PayloadOf(NodeAt(node).next);
  if (Desc(seq).pass_count != 0) return 0;
  const uint32_t p = Desc(seq).loop_start;
  if (p >= Seq(seq).entries.count) return 0;
  return PayloadOf(NodeAfterHead(seq, p));
}

uint32_t SequenceAdvance(uint32_t seq, uint32_t n, float* time_out) {
  *time_out = kSequenceTimeZero;
  const uint32_t head = SequenceFirstEntry(seq);
  // An index past the end starts at the head; SequenceSetPosition treats such an index the same
  // way, which keeps the two in step.
  if (n >= Seq(seq).entries.count) n = 0;
  uint32_t e = head;
  for (uint32_t k = 0; k < n && e != 0; ++k) {
    const float length = EntryLength(e);
    // An entry without an end cannot be passed, so the walk stays on it. Otherwise the lengths add
    // up: 2.0, 3.0 and 4.0 with n = 2 give the third entry and a time of 5.0.
    if (length == kSequenceTimeNoEnd) {
      *time_out = kSequenceTimeNoEnd;
      return e;
    }
    *time_out = *time_out + length;
    e = SequenceNextEntry(seq, e);
  }
  if (e != 0) return e;
  *time_out = kSequenceTimeZero;
  return head;
}

void SequenceEntryFinished(uint32_t seq, uint32_t play_record, uint32_t entry, uint32_t advance_info) {
  if (SoundPlayRecordEntryDone(play_record, advance_info) == 0) SoundSlotFlagSettle(kReportChannel);
  SoundSequence& s = Seq(seq);
  const uint32_t count = s.entries.count;
  s.position = s.position + 1;
  if (s.position >= count) s.position = 0;
  // The tail decides what comes next: back to loop_start when endless, the end when there is no
  // follow-up, or else the follow-up, which starts where the tail stopped.
  if (s.entries.tail != 0 && entry == PayloadOf(s.entries.tail)) {
    if (Desc(seq).pass_count == 0) {
      s.wrap_count = s.wrap_count + 1;
      const uint32_t p = Desc(seq).loop_start;
      s.time = kSequenceTimeZero;
      if (p == 0) return;
      const uint32_t target = p < count ? NodeAfterHead(seq, p) : 0;
      s.position = p;
      float t = kSequenceTimeZero;
      // Adds up the entries before the loop target, so time again tells where that entry starts
      // within the list. Lengths 2.0, 3.0 and 4.0 with loop_start 1 set position 1 and time 2.0.
      for (uint32_t node = s.entries.head; node != target; node = NodeAt(node).next) {
        t = TimeAfter(t, EntryLength(NodeAt(node).payload));
      }
      s.time = t;
    } else if (s.follow_up == 0) {
      s.time = kSequenceTimeEnded;
    } else {
      s.time = TimeAfter(s.time, EntryLength(entry));
    }
  } else if (entry == s.follow_up) {
    s.time = kSequenceTimeEnded;
  } else {
    s.time = TimeAfter(s.time, EntryLength(entry));
  }
}

int32_t SequenceMode(uint32_t seq) { return Desc(seq).mode; }
uint32_t SequencePosition(uint32_t seq) { return Seq(seq).position; }
uint32_t SequenceStartIndex(uint32_t seq) { return Seq(seq).start_index; }

void SequenceSetPosition(uint32_t seq, uint32_t p) { Seq(seq).position = p < Seq(seq).entries.count ? p : 0; }
void SequenceSetStartIndex(uint32_t seq, uint32_t i) { Seq(seq).start_index = i; }
void SequenceSetStarted(uint32_t seq, uint32_t v) { Seq(seq).started = v; }
void SequenceSetTime(uint32_t seq, float t) { Seq(seq).time = t; }
void SequenceSetStopWord(uint32_t seq) { Seq(seq).stop_word = 1; }

void SequenceMarkStopped(uint32_t seq) {
  Seq(seq).time = kSequenceTimeEnded;
  Seq(seq).started = 0;
}

uint32_t SequenceIsLive(uint32_t seq) { return Seq(seq).time == kSequenceTimeEnded ? 0 : 1; }

uint32_t SequenceCommand(uint32_t seq, uint32_t play_record, uint32_t command_arg) {
  // The command goes to the play record only for a sequence marked as started. The answer is 1
  // either way, and a refused command is just reported.
  if (Seq(seq).started != 0 && play_record != kSoundNoPlayRecord &&
      SoundPlayRecordCommand(play_record, command_arg) == 0) {
    SoundSlotFlagSettle(kReportChannel);
  }
  return 1;
}

uint32_t SequenceFollowUp(uint32_t seq) { return Seq(seq).follow_up; }

uint32_t SequenceEntryCount(uint32_t seq) { return Seq(seq).entries.count; }
uint32_t SequenceStopWord(uint32_t seq) { return Seq(seq).stop_word; }

bool SequenceHoldsEntry(uint32_t seq, uint32_t entry) {
  // Must come first: follow_up is 0 when there is none, and an entry of 0 would match it.
  if (entry == 0) return false;
  if (entry == Seq(seq).follow_up) return true;
  for (uint32_t node = Seq(seq).entries.head; node != 0; node = NodeAt(node).next) {
    if (NodeAt(node).payload == entry) return true;
  }
  return false;
}

}  // namespace tarn::sound
