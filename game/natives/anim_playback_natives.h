// The playback natives that work through the standard tree's selection: each selects the current
// object's animation record (ManagerF4Select, which binds its playback record to the tree's entry
// when it plays another), plays, fades, queues or asks through the tree, and deselects before it
// returns, on every path. Without an animation record (CurrentAnimHolder) a native selects
// nothing, changes nothing and gives 0, kAnimK0 or the "none" result named below.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Routines of other native groups. 1 when nothing at or below the entry's root runs; 0 for no
// record.
uint32_t AnimHolderIsIdle(uint32_t holder);
// The chain entry of the k-th running clip at its phase; 255 when there is no such clip, its
// clip is not in the record's banks, or there is no record.
uint32_t AnimHolderRunningChainEntry(uint32_t holder, uint32_t k);
// The address of that entry for the first running clip, 0 when there is none.
uint32_t AnimChainEntryCurrent(uint32_t holder);

uint32_t NativeAnimIsIdle();
uint32_t NativeAnimIsBusy();
uint32_t NativeAnimChainIsRunning(uint32_t id);
void NativeAnimPlayChain(uint32_t id, float time);
// The pair's two floats are the tree's pair weight and phase, in that order.
void NativeAnimPlayChainPair(uint32_t id1, uint32_t id2, float weight, float time);
// Fades over blend when blend > kAnimK0 (a NaN is not), else plays at once. The flag word is not
// read: the tree's fade takes none.
void NativeAnimBlendToChain(uint32_t id, float time, float blend, uint32_t flags);
void NativeAnimBlendToChainPair(uint32_t id1, uint32_t id2, float weight, float time, float blend, uint32_t flags);
// Plays when nothing runs, else queues on the tree's first leaf (the pair: its first two leaves).
void NativeAnimPlayOrQueueChain(uint32_t id, float time);
void NativeAnimPlayOrQueueChainPair(uint32_t id1, uint32_t id2, float weight, float time);
void NativeAnimSelectEntry();
// Group 0 of the tree and everything below it at the clamped phase (kNoPhase keeps it).
void NativeAnimSetPosition(float time);
// The same at frame / (n - 1) of the first leaf's clip of n frames; nothing for n < 2.
void NativeAnimSetFrame(float frame);
float NativeAnimGetFrame();
uint32_t NativeAnimRunningCount();
// -1 for none.
int32_t NativeAnimRunningChain(uint32_t k);
int32_t NativeAnimPendingChain();
float NativeAnimRunningTime();
uint32_t NativeAnimRunningChainEntry(uint32_t k);
// Nothing when k's low byte is not below the running clips.
void NativeAnimSetRunningParam(uint32_t unused, uint32_t k, float value);
float NativeAnimGetWeight();
float NativeAnimWeightRemainder();
// The clip's frame count (id 0xFFFF: the first running clip's); kAnimK0 without one.
float NativeAnimChainLength(uint32_t id);
void NativeAnimChainRootDelta(uint32_t out, uint32_t id, float t0, float t1, uint32_t flag);
void NativeAnimChainRootTurn(uint32_t out, uint32_t id, float t0, float t1);

}  // namespace tarn::natives
