// The deferred-call queue: {function, argument} pairs that the output layer's voice code queues and
// the output thread runs later, first in first out. Adding, cancelling and taking each node hold
// lock B; a call itself runs without it, so that it may take the locks in the engine's order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// A node of a pair list: its links, then the two words.
struct SoundPairNode {
  be<uint32_t> next;
  be<uint32_t> prev;
  be<uint32_t> a;  // a deferred call's function
  be<uint32_t> b;  // its argument
};
static_assert(offsetof(SoundPairNode, a) == 8 && sizeof(SoundPairNode) == 16);

// One run does at most this many calls; calls queued beyond them wait for the next run.
inline constexpr uint32_t kSoundDeferredCallsPerRun = 4096;

extern bridge::PlacedGuestGlobal<SoundList> g_sound_deferred_calls;

// Appends a node {a, b} at the tail: true, or false (logged) with the list as it was when no node
// can be had.
bool SoundPairListAppend(uint32_t list, uint32_t a, uint32_t b);
// Queues function(argument); nothing is queued when lock B cannot be taken (logged).
void SoundMgrPostEvent(uint32_t function, uint32_t argument);
// Removes and frees every queued call with the argument.
void SoundMgrDeferredCancel(uint32_t argument);
// The output thread's run: takes each head node under lock B, frees it and makes its call without
// the lock. Returns the number of calls made.
uint32_t SoundMgrDeferredRun();
// The queue's exit routine (the manager's pending list): every node taken off, counted down and
// freed; each that holds a routine is a notification the manager has not had yet, and is made
// after its node is freed, so that none is lost at exit.
void SoundPendingListRelease(uint32_t list);

}  // namespace tarn::sound
