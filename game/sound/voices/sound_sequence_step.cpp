/*
 * Picks the entry a sequence player should queue next and tells the caller through code_out what
 * kind of step it is. With no pending sequence it walks the current one, then its follow-up, then
 * ends. With one pending, the start index and the switch mode decide where that sequence is
 * entered and whether the follow-up plays first.
 */
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_play_records.h"
#include "game/sound/voices/sound_sequence.h"
#include "game/sound/voices/sound_sequence_player.h"

namespace tarn::sound {

uint32_t SoundSequenceStep(uint32_t player, int32_t* code_out) {
  SoundSequencePlayer& p = core::GuestRef<SoundSequencePlayer>(player);
  // code_out is left unwritten here, unlike on the other paths that return 0.
  if (p.state == kSequencePlayerFinished) return 0;
  const uint32_t current = p.current;
  const uint32_t pending = p.pending;
  const uint32_t last = p.last_entry;
  // A player whose sequence was taken by an update has nothing left to queue.
  if (current == 0) {
    *code_out = kSequenceStepEnd;
    return 0;
  }
  const uint32_t follow_up = SequenceFollowUp(current);
  const bool in_step = SequenceMode(current) == kSequenceSwitchInStepMode;
  if (pending == 0) {
    if (last == 0) {
      *code_out = kSequenceStepNext;
      return SequenceFirstEntry(current);
    }
    const uint32_t e = SequenceNextEntry(current, last);
    if (e != 0) {
      *code_out = kSequenceStepNext;
      return e;
    }
    if (SequenceStopWord(current) == 0 && follow_up != 0) {
      *code_out = kSequenceStepFollowUp;
      return follow_up;
    }
    *code_out = kSequenceStepEnd;
    return 0;
  }
  float t = kSequenceTimeZero;
  const uint32_t start = SequenceStartIndex(pending);
  if (start != kSoundNoSequenceStart) {
    // Once last_entry is the follow-up this test fails, so the follow-up is not chosen again and
    // the switch goes ahead.
    if (!in_step && follow_up != 0 && last != follow_up) {
      *code_out = kSequenceStepFollowUp;
      return follow_up;
    }
    const uint32_t e = SequenceAdvance(pending, start, &t);
    p.played_time = p.played_time + t;
    *code_out = in_step ? kSequenceStepSwitchInStep : kSequenceStepSwitch;
    return e;
  }
  if (in_step) {
    // Leaving the current sequence at position 3 enters the pending one from 4.
    const uint32_t e = SequenceAdvance(pending, SequencePosition(current) + 1, &t);
    // The no-end marker is stored as it is, not added like a duration.
    p.played_time = t == kSequenceTimeNoEnd ? kSequenceTimeNoEnd : p.played_time + t;
    *code_out = kSequenceStepSwitchInStep;
    return e;
  }
  if (follow_up != 0 && last != follow_up) {
    *code_out = kSequenceStepFollowUp;
    return follow_up;
  }
  *code_out = kSequenceStepSwitch;
  return SequenceFirstEntry(pending);
}

}  // namespace tarn::sound
