// The sequence player: plays the sequence handles of one owner id one entry after another on one
// play record, queueing each entry one ahead so that entries follow without a gap, and switches
// to a newer handle at an entry boundary or, in step, at the matching position. Every operation
// runs under lock B, held by the output layer's sequence entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr int32_t kSequencePlayerCreated = 1;
inline constexpr int32_t kSequencePlayerFinished = 6;

// The step's codes.
inline constexpr int32_t kSequenceStepNext = 2;
inline constexpr int32_t kSequenceStepSwitch = 3;
inline constexpr int32_t kSequenceStepFollowUp = 4;
inline constexpr int32_t kSequenceStepSwitchInStep = 5;
inline constexpr int32_t kSequenceStepEnd = 6;

inline constexpr int32_t kSequenceSwitchInStepMode = 3;

// A node of the start log: one entry queued on the voice with its sequence.
struct SoundStartLogNode {
  be<uint32_t> next;
  be<uint32_t> prev;
  be<uint32_t> entry;
  be<uint32_t> sequence;
};
static_assert(offsetof(SoundStartLogNode, entry) == 8 && sizeof(SoundStartLogNode) == 16);

struct SoundSequencePlayer {
  be<int32_t> state;
  be<uint32_t> play_record;      // kSoundNoPlayRecord when none
  be<uint32_t> owner_id;
  be<float> played_time;         // carried into the sequence that is heard next
  be<uint32_t> current;          // the sequence whose entries are queued
  be<uint32_t> primary;          // the sequence whose entry is heard
  be<uint32_t> pending;          // waits to take over from current
  be<uint32_t> previous;
  SoundList retired;             // payloads: SoundSequence
  be<uint32_t> timed_entry;      // the entry being heard
  be<uint32_t> last_entry;       // the entry queued last
  SoundList start_log;           // SoundStartLogNode; newest at the head
  be<uint32_t> stem_fade_waiting;
  be<uint32_t> stems_faded;
  be<uint32_t> stem_fade_held;
  be<uint32_t> shareable;
  be<uint32_t> next_requested;
  be<uint32_t> advance_info[2];
};
static_assert(offsetof(SoundSequencePlayer, retired) == 32 && offsetof(SoundSequencePlayer, timed_entry) == 44);
static_assert(offsetof(SoundSequencePlayer, start_log) == 52 && offsetof(SoundSequencePlayer, shareable) == 76);
static_assert(offsetof(SoundSequencePlayer, advance_info) == 84 && sizeof(SoundSequencePlayer) == 92);

void SequencePlayerInit(uint32_t player, uint32_t owner_id, uint32_t shareable);
void SequencePlayerAttach(uint32_t player, uint32_t sequence, uint32_t params);
uint32_t SequencePlayerStart(uint32_t player, uint32_t params, uint32_t a, uint32_t b, uint32_t c);
void SequencePlayerOnNeedNext(uint32_t player);
void SequencePlayerOnEntrySwitched(uint32_t player);
int32_t SequencePlayerUpdate(uint32_t player, uint32_t sequence, uint32_t params, uint32_t c);
int32_t SequencePlayerSequenceCommand(uint32_t player, uint32_t sequence, uint32_t command_arg);
// 0 without a play record.
int32_t SequencePlayerCommand(uint32_t player, uint32_t arg);
void SequencePlayerStop(uint32_t player, uint32_t sequence);
float SequencePlayerTime(uint32_t player, uint32_t sequence);
void SequencePlayerPause(uint32_t player);
void SequencePlayerResume(uint32_t player);
uint32_t SequencePlayerOwns(uint32_t player, uint32_t sequence);
uint32_t SequencePlayerIsIdle(uint32_t player);
uint32_t SequencePlayerOwnerId(uint32_t player);
int32_t SequencePlayerState(uint32_t player);
void SequencePlayerTeardown(uint32_t player);

// 0 when no node can be allocated (the log stays as it was).
uint32_t StartLogPush(uint32_t log, uint32_t entry, uint32_t sequence);
struct StartLogPair {
  uint32_t entry;
  uint32_t sequence;
};
// Called on a non-empty log only.
StartLogPair StartLogPop(uint32_t log);

// The entry to play next and how the player gets there (kSequenceStep*); null, with the code
// word left alone, for a finished player.
uint32_t SoundSequenceStep(uint32_t player, int32_t* code_out);

// Stem fades of multi-track entries at sequence switches.
void SequenceStemsOnSwitch(uint32_t player);
void SequenceStemsTick(uint32_t player);
void SequenceStemsRestore(uint32_t player);

}  // namespace tarn::sound
