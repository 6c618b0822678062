/*
 * Drives the sequences of one owner through a single play record. SequencePlayerAttach makes a
 * sequence current or pending, SequencePlayerStart begins the current one, and
 * SequencePlayerOnNeedNext queues the next entry while the last is still heard. Each queued entry
 * is pushed on the start log, and SequencePlayerOnEntrySwitched takes the oldest pair off again,
 * so queueing (current) can run ahead of hearing (primary). A replaced sequence moves to the
 * retired list and is freed once its time word says it has ended and a call names it.
 */
#include "game/sound/voices/sound_sequence_player.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_entry.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

SoundSequencePlayer& P(uint32_t player) { return GuestRef<SoundSequencePlayer>(player); }
uint32_t RetiredOf(uint32_t player) { return player + uint32_t(offsetof(SoundSequencePlayer, retired)); }
uint32_t StartLogOf(uint32_t player) { return player + uint32_t(offsetof(SoundSequencePlayer, start_log)); }
uint32_t AdvanceInfoOf(uint32_t player) { return player + uint32_t(offsetof(SoundSequencePlayer, advance_info)); }

// Answers the list node rather than the handle, because Reap needs the node to unlink it.
uint32_t RetiredNode(uint32_t player, uint32_t seq) {
  for (uint32_t node = P(player).retired.head; node != 0; node = GuestRef<SoundListNode>(node).next) {
    if (GuestRef<SoundListNode>(node).payload == seq) return node;
  }
  return 0;
}

bool OnRetired(uint32_t player, uint32_t seq) { return seq != 0 && RetiredNode(player, seq) != 0; }

// Every pair of a handle that is about to be freed (the first is the only one while the voice
// plays entries in order).
void RemoveLogPairs(uint32_t player, uint32_t seq) {
  for (uint32_t node = P(player).start_log.head; node != 0;) {
    // Read before the unlink, so the walk does not depend on a node that has left the list.
    const uint32_t next = GuestRef<SoundStartLogNode>(node).next;
    if (GuestRef<SoundStartLogNode>(node).sequence == seq) SoundListUnlink(StartLogOf(player), node);
    node = next;
  }
}

// The handle and its entries are freed: nothing of the player may point into them afterwards.
void DestroyHandle(uint32_t player, uint32_t seq) {
  SoundSequencePlayer& p = P(player);
  // These two tests walk the handle's entry list, so they must run before SequenceDestroy frees
  // it.
  if (SequenceHoldsEntry(seq, p.last_entry)) p.last_entry = 0;
  if (SequenceHoldsEntry(seq, p.timed_entry)) p.timed_entry = 0;
  if (p.primary == seq) p.primary = 0;
  if (p.previous == seq) p.previous = 0;
  if (p.current == seq) p.current = 0;
  if (p.pending == seq) p.pending = 0;
  SequenceDestroy(seq);
  SoundHeapFree(seq);
}

void Reap(uint32_t player, uint32_t seq) {
  // The log pairs go first: SequencePlayerOnEntrySwitched follows the sequence address in a pair
  // and would otherwise reach freed memory.
  RemoveLogPairs(player, seq);
  const uint32_t node = RetiredNode(player, seq);
  DestroyHandle(player, seq);
  if (node != 0) SoundListUnlink(RetiredOf(player), node);
}

// A handle that cannot be listed as retired could never be reaped: it goes at once, and later
// calls that name it find no owner.
void Retire(uint32_t player, uint32_t seq) {
  if (SoundListAppendB(RetiredOf(player), seq) != 0) return;
  ORVIX_LOG_ERROR(orvix::log::core(), "sound sequence player {:08X}: no room to retire handle {:08X}; it is freed",
                  player, seq);
  RemoveLogPairs(player, seq);
  DestroyHandle(player, seq);
}

// Retires current (when set) and finishes the player.
void Finish(uint32_t player) {
  SoundSequencePlayer& p = P(player);
  // The play record, primary and the log are left alone, so the entries already queued can still
  // be followed to their end.
  if (p.current != 0) Retire(player, p.current);
  p.current = 0;
  p.state = kSequencePlayerFinished;
}

uint32_t Description(uint32_t seq) { return GuestRef<SoundSequence>(seq).description; }

float AddTime(float total, float t) { return t == kSequenceTimeNoEnd ? kSequenceTimeNoEnd : total + t; }

}  // namespace

void SequencePlayerInit(uint32_t player, uint32_t owner_id, uint32_t shareable) {
  SoundSequencePlayer& p = P(player);
  p = SoundSequencePlayer{};
  p.state = kSequencePlayerCreated;
  // The cleared record holds 0 here, which is not the value for "no play record", so it has to be
  // set.
  p.play_record = kSoundNoPlayRecord;
  p.owner_id = owner_id;
  p.played_time = kSequenceTimeZero;
  p.shareable = shareable;
  p.advance_info[0] = 0xFFFFFFFF;
  p.advance_info[1] = 0;
}

void SequencePlayerAttach(uint32_t player, uint32_t sequence, uint32_t params) {
  SoundSequencePlayer& p = P(player);
  const uint32_t start = GuestRef<SoundPlayParams>(params).sequence_start;
  if (p.current == 0) {
    p.current = sequence;
    SequenceSetStartIndex(sequence, start);
    return;
  }
  // Just one sequence can wait. A newer one pushes out the older, which was never heard.
  if (p.pending != 0) {
    // Marked as ended so that the next SequencePlayerUpdate naming it reaps it, and before Retire,
    // which may free the handle at once.
    SequenceSetTime(p.pending, kSequenceTimeEnded);
    Retire(player, p.pending);
  }
  // Set after Retire, since a Retire that has to free the old handle clears pending when it still
  // names that handle.
  p.pending = sequence;
  if (SequenceMode(p.current) == kSequenceSwitchInStepMode) SequenceStemsOnSwitch(player);
  SequenceSetStartIndex(sequence, start);
}

uint32_t SequencePlayerStart(uint32_t player, uint32_t params, uint32_t a, uint32_t b, uint32_t c) {
  SoundSequencePlayer& p = P(player);
  const uint32_t s = p.current;
  // Nothing is attached, so there is nothing to start and the player stays unchanged.
  if (s == 0) return kSoundNoPlayRecord;
  // A finished player starts afresh: the step answers nothing in the finished state.
  if (p.state == kSequencePlayerFinished) {
    p.state = kSequencePlayerCreated;
    p.last_entry = 0;
    p.timed_entry = 0;
    p.next_requested = 0;
    p.stem_fade_waiting = 0;
    p.stem_fade_held = 0;
  }
  uint32_t e = 0;
  const uint32_t k = SequenceStartIndex(s);
  if (k == kSoundNoSequenceStart) {
    e = SequenceFirstEntry(s);
  } else {
    float t = kSequenceTimeZero;
    // A start index skips entries, and their total length is carried in played_time. With lengths
    // 2.0, 3.0 and 4.0 and an index of 2, the third entry is chosen and 5.0 is added.
    e = SequenceAdvance(s, k, &t);
    SequenceSetPosition(s, k);
    p.played_time = AddTime(p.played_time, t);
  }
  // Seeded with the state, because the step may leave the code word alone. The entry it returns is
  // not used here: e, chosen above, is the one played, and just the code is kept as the new state.
  int32_t code = p.state;
  SoundSequenceStep(player, &code);
  p.state = code;
  if (code == kSequenceStepSwitchInStep) SequenceStemsOnSwitch(player);
  if (e == 0) {
    Finish(player);
    return p.play_record;
  }
  const uint32_t d = SequenceEntryDescription(e);
  if (p.play_record == kSoundNoPlayRecord) {
    p.play_record = SoundPlayRecordStart(Description(s), d, 0, params, a, b, player, c);
  } else {
    // The existing record is reused. An answer of 0 means it can no longer be used, so the player
    // forgets it and answers that it has none.
    if (SoundPlayRecordUpdate(p.play_record, params, c) == 0) {
      p.play_record = kSoundNoPlayRecord;
      return kSoundNoPlayRecord;
    }
    if (SoundPlayRecordQueueNext(p.play_record, d) == 0) {
      Finish(player);
      return p.play_record;
    }
  }
  // At a start the entry queued is also the one heard, so primary and timed_entry are set at once
  // instead of waiting for an entry switch.
  p.primary = s;
  SequenceSetStarted(s, 1);
  StartLogPush(StartLogOf(player), e, s);
  p.last_entry = e;
  p.timed_entry = e;
  return p.play_record;
}

void SequencePlayerOnNeedNext(uint32_t player) {
  SoundSequencePlayer& p = P(player);
  int32_t code = 0;
  const uint32_t e = SoundSequenceStep(player, &code);
  if (e == 0) {
    Finish(player);
    return;
  }
  const uint32_t current = p.current;
  if (current == 0) return;
  if (code == kSequenceStepSwitch || code == kSequenceStepSwitchInStep) {
    const uint32_t pending = p.pending;
    const uint32_t start = SequenceStartIndex(pending);
    // A start index given at attach wins over stepping. Without one, an in-step switch goes on one
    // place further: from position 2 the new sequence gets 3, or 0 when its list is too short.
    if (start != kSoundNoSequenceStart) {
      SequenceSetPosition(pending, start);
    } else if (code == kSequenceStepSwitchInStep) {
      SequenceSetPosition(pending, SequencePosition(current) + 1);
    }
    p.last_entry = e;
    // Set before Retire, so that a Retire that has to free the handle also clears previous. The
    // handle may still be heard, and primary keeps naming it until the entry switch.
    p.previous = current;
    Retire(player, current);
    p.current = pending;
    p.pending = 0;
  } else if (code == kSequenceStepFollowUp) {
    // Records in the sequence that its follow-up entry has now been issued.
    SequenceSetStopWord(current);
    p.last_entry = e;
  } else {
    p.last_entry = e;
  }
  if (SoundPlayRecordQueueNext(p.play_record, SequenceEntryDescription(e)) == 0) {
    Finish(player);
    return;
  }
  p.stem_fade_held = 0;
  // Logged under p.current, which after a switch is already the new sequence; that change of owner
  // in the log is what SequencePlayerOnEntrySwitched looks for.
  StartLogPush(StartLogOf(player), e, p.current);
}

void SequencePlayerOnEntrySwitched(uint32_t player) {
  SoundSequencePlayer& p = P(player);
  const uint32_t tail = p.start_log.tail;
  if (tail == 0) return;
  // Queueing runs one entry ahead, so the entry queued last is the one that begins to be heard
  // now.
  p.timed_entry = p.last_entry;
  const SoundStartLogNode& oldest = GuestRef<SoundStartLogNode>(tail);
  const uint32_t s = oldest.sequence;
  // Must run before SequenceMarkStopped, or the entry's length would be added to the ended marker
  // and the sequence would look live again.
  SequenceEntryFinished(s, p.play_record, oldest.entry, AdvanceInfoOf(player));
  const uint32_t prev = oldest.prev;
  // The node before the tail is the entry heard next. With (a, S1) at the tail and (b, S2) before
  // it, S1 is marked stopped and S2 becomes primary.
  if (prev != 0 && GuestRef<SoundStartLogNode>(prev).sequence != s) {
    const uint32_t next = GuestRef<SoundStartLogNode>(prev).sequence;
    if (p.stems_faded != 0) SequenceStemsRestore(player);
    SequenceMarkStopped(s);
    p.primary = next;
    SequenceSetStarted(next, 1);
    // Time carried over from a start index is handed to the next sequence once, then cleared so
    // that it does not reach a later one.
    if (p.played_time != kSequenceTimeZero) {
      SequenceSetTime(next, p.played_time);
      p.played_time = kSequenceTimeZero;
    }
  }
  // Popped last, because oldest refers into the node that StartLogPop frees.
  StartLogPop(StartLogOf(player));
  p.next_requested = 0;
}

int32_t SequencePlayerUpdate(uint32_t player, uint32_t sequence, uint32_t params, uint32_t c) {
  SoundSequencePlayer& p = P(player);
  const SoundPlayParams& t = GuestRef<SoundPlayParams>(params);
  // Stored in swapped order and kept until the next entry switch, which passes the pair on to the
  // play record.
  p.advance_info[0] = t.advance[1];
  p.advance_info[1] = t.advance[0];
  const bool retired = OnRetired(player, sequence);
  // The entry switch marked this handle as stopped, so nothing of it is heard any more. The answer
  // 0 tells the caller that the handle is gone.
  if (retired && SoundReadTimeField(sequence) == kSequenceTimeEnded) {
    Reap(player, sequence);
    return 0;
  }
  // The play record is updated through the primary sequence alone, so other handles of the same
  // player do not update it a second time.
  if (sequence != p.primary) return 1;
  const uint32_t r = p.play_record == kSoundNoPlayRecord ? 0 : SoundPlayRecordUpdate(p.play_record, params, c);
  if (r != 0) return sequence == p.pending ? 1 : int32_t(r);
  p.play_record = kSoundNoPlayRecord;
  if (retired) {
    // Nothing else names a handle once it is off the retired list: it goes now.
    SequenceSetStarted(sequence, 0);
    Reap(player, sequence);
    return 0;
  }
  // Taken before DestroyHandle, which clears pending when it names this handle.
  const bool was_pending = sequence == p.pending;
  RemoveLogPairs(player, sequence);
  DestroyHandle(player, sequence);
  return was_pending ? 1 : 0;
}

int32_t SequencePlayerSequenceCommand(uint32_t player, uint32_t sequence, uint32_t command_arg) {
  if (sequence == 0) return 0;
  // The command is passed on before the reap below, which may free the handle; a first word of
  // 0xFFFFFFFF means there is no command to pass.
  if (GuestRef<be<uint32_t>>(command_arg) != 0xFFFFFFFF) SequenceCommand(sequence, P(player).play_record, command_arg);
  if (!OnRetired(player, sequence) || SoundReadTimeField(sequence) != kSequenceTimeEnded) return 1;
  Reap(player, sequence);
  return 0;
}

int32_t SequencePlayerCommand(uint32_t player, uint32_t arg) {
  const uint32_t record = P(player).play_record;
  return record == kSoundNoPlayRecord ? 0 : SoundPlayRecordCommand(record, arg);
}

void SequencePlayerStop(uint32_t player, uint32_t sequence) {
  SoundSequencePlayer& p = P(player);
  if (p.play_record != 0 && p.play_record != kSoundNoPlayRecord) {
    SoundPlayRecordRelease(p.play_record);
    p.play_record = kSoundNoPlayRecord;
  }
  p.primary = 0;
  if (p.current != 0) {
    // Marked before Retire, which may free the handle. The ended time also lets a later update or
    // command naming this handle reap it.
    SequenceMarkStopped(p.current);
    Retire(player, p.current);
    p.current = 0;
  }
  if (p.pending != 0) {
    SequenceMarkStopped(p.pending);
    Retire(player, p.pending);
    p.pending = 0;
  }
  // When sequence was the current or pending one, it has just been retired above, so it is freed
  // within this call. Others stay listed until a call names them.
  if (OnRetired(player, sequence)) {
    SequenceMarkStopped(sequence);
    Reap(player, sequence);
  }
  SoundListFreeAll(StartLogOf(player));
  p.state = kSequencePlayerFinished;
}

float SequencePlayerTime(uint32_t player, uint32_t sequence) {
  const SoundSequencePlayer& p = P(player);
  if (sequence != p.primary) return SoundReadTimeField(sequence);
  if (p.play_record == kSoundNoPlayRecord) return kSequenceTimeNoEnd;
  const float played = SoundPlayRecordTime(p.play_record);
  const float length = SoundNodeTypeDispatchB(SequenceEntryDescription(p.timed_entry));
  const float time = SoundReadTimeField(sequence);
  // Time played is capped at the entry's length, so the clock waits at the boundary until the
  // entry switch moves the start time. Start 5.0 and length 3.0 give 6.0 after 1.0 played, and 8.0
  // after 3.2.
  return played > length ? time + length : time + played;
}

void SequencePlayerPause(uint32_t player) {
  if (P(player).play_record != kSoundNoPlayRecord) SoundPlayRecordPause(P(player).play_record);
}

void SequencePlayerResume(uint32_t player) {
  if (P(player).play_record != kSoundNoPlayRecord) SoundPlayRecordResume(P(player).play_record);
}

uint32_t SequencePlayerOwns(uint32_t player, uint32_t sequence) {
  const SoundSequencePlayer& p = P(player);
  if (sequence == 0) return 0;
  // A sequence that was switched away from but is still heard counts as owned, because it sits on
  // the retired list.
  return sequence == p.current || sequence == p.pending || OnRetired(player, sequence) ? 1 : 0;
}

uint32_t SequencePlayerIsIdle(uint32_t player) {
  const SoundSequencePlayer& p = P(player);
  // Retired handles count as work left: the player is idle after the last of them has been reaped.
  return p.current == 0 && p.pending == 0 && p.retired.count == 0 ? 1 : 0;
}

uint32_t SequencePlayerOwnerId(uint32_t player) { return P(player).owner_id; }
int32_t SequencePlayerState(uint32_t player) { return P(player).state; }

void SequencePlayerTeardown(uint32_t player) {
  SoundSequencePlayer& p = P(player);
  if (p.play_record != kSoundNoPlayRecord) SoundPlayRecordRelease(p.play_record);
  // Reset after the release, so a second teardown does not release the same record again.
  p.play_record = kSoundNoPlayRecord;
  SoundListFreeAll(StartLogOf(player));
  SoundListFreeAll(RetiredOf(player));
}

// New pairs go in at the head and leave at the tail, so the log is first in, first out. Pushing A
// and then B gives head B and tail A, with A's prev naming B.
uint32_t StartLogPush(uint32_t log, uint32_t entry, uint32_t sequence) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundStartLogNode));
  if (node == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound sequence start log: no node for entry {:08X}; it is not recorded",
                   entry);
    return 0;
  }
  SoundList& l = GuestRef<SoundList>(log);
  const uint32_t head = l.head;
  GuestRef<SoundStartLogNode>(node) = SoundStartLogNode{head, 0, entry, sequence};
  if (head != 0) {
    GuestRef<SoundStartLogNode>(head).prev = node;
  } else {
    l.tail = node;
  }
  l.head = node;
  l.count = l.count + 1;
  return node;
}

StartLogPair StartLogPop(uint32_t log) {
  SoundList& l = GuestRef<SoundList>(log);
  const uint32_t node = l.tail;
  const SoundStartLogNode& n = GuestRef<SoundStartLogNode>(node);
  // Copied out before the node is freed. The caller must know that the log is not empty, since the
  // tail is read without a test.
  const StartLogPair pair{n.entry, n.sequence};
  const uint32_t prev = n.prev;
  l.tail = prev;
  if (prev != 0) {
    GuestRef<SoundStartLogNode>(prev).next = 0;
  } else {
    // The popped node was the last one: tail is already 0, and head must follow or the next push
    // would link to a freed node.
    l.head = 0;
  }
  SoundHeapFree(node);
  l.count = l.count - 1;
  return pair;
}

}  // namespace tarn::sound
