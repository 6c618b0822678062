// Events: an action record run for a key and an owner through the action dispatcher, the
// containers it may start, and one engine update of an instance tree by type. Callers hold
// mutex A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// The first words of every definition record.
struct SoundDefinitionHead {
  be<uint32_t> id;
  be<uint32_t> type;
};
static_assert(sizeof(SoundDefinitionHead) == 8);

// A stop-then-play definition (type 4).
struct SoundHolderDefinition {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> reference;    // the definition whose instances it stops
  be<uint32_t> child;        // the definition it then starts
  be<int32_t> fade_length;   // 16.16; 0 none, -0x10000 the engine's default
  be<uint32_t> fade_curve;
  be<uint32_t> start_at_once;
  be<uint32_t> stop_all;     // non-zero: every instance of the key and owner
};
static_assert(offsetof(SoundHolderDefinition, fade_length) == 16 && sizeof(SoundHolderDefinition) == 32);

// A play-together definition (type 12).
struct SoundGroupDefinition {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> children;  // count words, each a definition
  be<uint32_t> count;
};
static_assert(sizeof(SoundGroupDefinition) == 16);

// While non-zero no instances are made: posts hand out the counter's values.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_event_bypass{0x8264E620};
inline constexpr bridge::GuestGlobal<be<int32_t>> g_sound_event_bypass_counter{0x8264E624};

// The id of what the action started (a new instance's, else a fresh one from the instance id
// counter), or -1 when nothing was posted.
int32_t SoundEventPost(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                       float seconds, uint32_t curve, uint32_t word10, int32_t voice_kind, uint32_t flag);
// Runs the action in the slot by its type; 0 for an action that may not run, a type outside 1
// to 12 or a failed start. The output slot receives the instance made, 0 for none.
uint32_t SoundActionDispatch(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                             float seconds, uint32_t curve, uint32_t word10, int32_t voice_kind, uint32_t ready_block,
                             uint32_t out_slot, uint32_t flag);

// Action types 11, 4 and 12: a switch container with the child its owner's switch value
// selects; a stop-then-play holder, which stops what its definition names and starts its child at
// once or, waiting for the stopped instances to end, from its update; a group of every child of
// its list (a child that fails releases the group and all started before it).
uint32_t SoundActionSwitch(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                           float seconds, uint32_t curve, uint32_t word10, uint32_t ready_block, uint32_t out_slot);
uint32_t SoundHolderStart(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                          float seconds, uint32_t curve, uint32_t word10, uint32_t ready_block, uint32_t out_slot);
uint32_t SoundGroupStart(int32_t event_id, int32_t key, int32_t owner, uint32_t action_slot, uint32_t word,
                         float seconds, uint32_t curve, uint32_t word10, uint32_t ready_block, uint32_t out_slot);
// The holder's stop: over seconds with curve when seconds is above 0, else with its definition's
// fade; what plays its reference, or every instance of its key and owner when stop_all is set.
void SoundStopActionRun(uint32_t instance, uint32_t curve, float seconds);

// One update of the instance in slot with the pass's accumulator; non-zero while it sounds.
uint32_t SoundInstanceUpdate(uint32_t slot, uint32_t accumulator);
uint32_t SoundLeafUpdate(uint32_t slot, uint32_t accumulator);
uint32_t SoundSwitchUpdate(uint32_t slot, uint32_t accumulator);
uint32_t SoundHolderUpdate(uint32_t slot, uint32_t accumulator);
// 1 while a child of the group still sounds; ended children are released.
uint32_t SoundGroupPoll(uint32_t slot, uint32_t context);
// The end of a dead instance: its tree asked whether it still sounds (ended children released),
// then the instance released; the answer is the tree's.
uint32_t SoundInstanceFinish(uint32_t slot, uint32_t context);

}  // namespace tarn::sound
