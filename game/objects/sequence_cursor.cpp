/*
 * Plays an animation sequence as a chain of clips, one part at a time. The cursor record carries
 * the state between calls: the current and next part indices, the position and the clip cursor the
 * clip functions work on. A seek starts afresh through begin when the part changes, else it moves
 * within the part through advance. In begin and advance, a clip call that returns 0 sends the walk
 * on to the next part with the time left in the caller's guest float, until a clip call returns
 * non-zero or the chain ends.
 */
#include "game/objects/sequence_cursor.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/anim_sets.h"
#include "game/characters/playback/clip_seek.h"

namespace tarn::objects {

using core::GuestRef;

namespace {

constexpr uint32_t kPartIndexLimit = 256;

SequenceCursor& Cursor(uint32_t cursor) { return GuestRef<SequenceCursor>(cursor); }
be<float>& Time(uint32_t t) { return GuestRef<be<float>>(t); }
uint32_t PartStateOf(uint32_t cursor) { return cursor + uint32_t(offsetof(SequenceCursor, part_state)); }

// Replaces just the two low bits: state 0x81 set to kRunning becomes 0x82.
void SetState(SequenceCursor& c, uint8_t bits) {
  c.state = uint8_t((c.state & ~SequenceCursorState::kMask) | bits);
}
void EndChain(SequenceCursor& c) { SetState(c, SequenceCursorState::kEnded); }

// The steps one call may take along the chain.
uint32_t StepBudget(uint32_t seq) { return std::max<uint32_t>(GuestRef<AnimSequence>(seq).part_count, 1); }

// True (logged) when the budget is spent: the chain then ends.
bool BudgetSpent(uint32_t seq, uint32_t cursor, uint32_t& steps) {
  // With 3 parts three moves pass and the fourth call ends the chain; a part count of 0 still
  // allows one move.
  if (steps < StepBudget(seq)) {
    ++steps;
    return false;
  }
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "Sequence {:#x}: part {} and those after it run out at once; the chain ends",
                          seq, uint16_t(Cursor(cursor).current));
  return true;
}

float PartSpan(uint16_t length) { return float(int32_t(length) - 1); }

}  // namespace

// Part indices start at the sequence's base: with base_index 10, k 12 reads slot 2. A k below the
// base is turned away first, as the subtraction would wrap.
uint32_t SequencePartAt(uint32_t seq, uint16_t k) {
  const AnimSequence& s = GuestRef<AnimSequence>(seq);
  if (k < s.base_index) return 0;
  const uint32_t i = uint32_t(k - s.base_index);
  if (i >= kPartIndexLimit || i >= s.part_count) return 0;
  return GuestRef<be<uint32_t>>(AnimSequencePartSlot(seq, i));
}

// The stored next counts from the sequence's first part, so the base is added: base 10 and next 3
// give 13, which SequencePartAt takes back to slot 3.
uint16_t SequenceNextIndex(uint32_t seq, uint32_t part) {
  const uint8_t next = GuestRef<AnimSequencePart>(part).next;
  if (next == kAnimNoNextPart) return kNoSequencePart;
  return uint16_t(GuestRef<AnimSequence>(seq).base_index + next);
}

void SequenceCursorBegin(uint32_t seq, uint32_t owner, uint32_t cursor, uint32_t t, uint32_t, uint16_t index,
                         uint32_t context, uint32_t extra) {
  SequenceCursor& c = Cursor(cursor);
  uint32_t part = SequencePartAt(seq, index);
  if (part == 0) {
    EndChain(c);
    return;
  }
  c.current = index;
  c.next = SequenceNextIndex(seq, part);
  uint8_t done = characters::AnimClipSeek(part, owner, PartStateOf(cursor), t, 0, uint8_t(context), extra, 0, 0);
  uint32_t steps = 0;
  while (done == 0) {
    // The missing successor is tested first, so a chain that simply reaches its last part neither
    // uses up a step nor logs a warning.
    if (c.next == kNoSequencePart || BudgetSpent(seq, cursor, steps)) {
      EndChain(c);
      c.position = float(Time(t));
      return;
    }
    // A part that names itself keeps its address and indices and is just sought again.
    if (c.next != c.current) {
      part = SequencePartAt(seq, c.next);
      if (part == 0) {
        EndChain(c);
        c.position = float(Time(t));
        return;
      }
      // Must come before the next line, which overwrites next with the new part's own successor.
      c.current = uint16_t(c.next);
      c.next = SequenceNextIndex(seq, part);
    }
    done = characters::AnimClipSeek(part, owner, PartStateOf(cursor), t, 0, uint8_t(context), extra, 0, 0);
  }
  SetState(c, SequenceCursorState::kRunning);
  c.position = float(Time(t));
}

void SequenceCursorSeek(uint32_t seq, uint32_t owner, uint32_t cursor, uint16_t index, uint32_t, uint32_t context,
                        float fraction) {
  const uint32_t part = SequencePartAt(seq, index);
  if (part == 0) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "SequenceCursorSeek: sequence {:#x} has no part {}", seq, index);
    return;
  }
  const uint16_t length = GuestRef<AnimSequencePart>(part).length;
  const float span = PartSpan(length);
  bridge::GuestStackFrame frame;
  auto t = frame.Local<be<float>>();
  *t = fraction * span;
  SequenceCursor& c = Cursor(cursor);
  if (index != c.current) {
    c.state = SequenceCursorState::kRunning;
    SequenceCursorBegin(seq, owner, cursor, t.address(), 0, index, context, 0);
    return;
  }
  // A length of 1 gives a span of 0, so short parts take a fixed fraction instead of dividing.
  const float at = length < 2 ? kShortPartFraction : float(c.position) / span;
  // A target behind the position is reached from the part's start (mode 1), with t still holding
  // the full offset. With length 31 (span 30) and position 6, at is 0.2; fraction 0.1 goes to 3
  // from the start, while 0.5 moves on by 9.
  if (fraction < at) {
    SequenceCursorAdvance(seq, owner, cursor, t.address(), 1, context);
    return;
  }
  *t = (fraction - at) * span;
  SequenceCursorAdvance(seq, owner, cursor, t.address(), 0, context);
}

void SequenceCursorAdvance(uint32_t seq, uint32_t owner, uint32_t cursor, uint32_t dt, uint32_t mode,
                           uint32_t context) {
  SequenceCursor& c = Cursor(cursor);
  uint32_t part = SequencePartAt(seq, c.current);
  if (part == 0) {
    EndChain(c);
    return;
  }
  // Kept before the clip call, which may lower the time at dt; the difference is what the part
  // used.
  const float d0 = Time(dt);
  uint8_t done = characters::AnimClipAdvance(part, owner, PartStateOf(cursor), dt, mode, uint8_t(context));
  const float used = d0 - float(Time(dt));
  c.position = mode == 0 ? float(c.position) + used : used;
  uint32_t steps = 0;
  while (done == 0) {
    if (c.next == kNoSequencePart || BudgetSpent(seq, cursor, steps)) {
      EndChain(c);
      c.position = float(c.position) + d0;
      return;
    }
    const float r = Time(dt);
    if (c.next == c.current) {
      // Mode 1 replays the same part from its start.
      done = characters::AnimClipAdvance(part, owner, PartStateOf(cursor), dt, 1, uint8_t(context));
    } else {
      part = SequencePartAt(seq, c.next);
      if (part == 0) {
        EndChain(c);
        c.position = float(c.position) + d0;
        return;
      }
      c.current = uint16_t(c.next);
      c.next = SequenceNextIndex(seq, part);
      done = characters::AnimClipSeek(part, owner, PartStateOf(cursor), dt, 0, uint8_t(context), 0, 0, 0);
    }
    c.position = r - float(Time(dt));
  }
  c.position = float(c.position) + d0;
}

}  // namespace tarn::objects
