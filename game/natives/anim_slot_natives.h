// The natives on single nodes (keys) and link parameters of the current object's playback record,
// without the selection, and the two that add nodes and links to the manager's graphs. A key is a
// node pool index, a parameter key a link index. Without an animation record (CurrentAnimHolder)
// the record natives change nothing and give 0, -1 for the chain getters and kAnimK0 for floats;
// a key the record's entry does not list gives the accessors' fallbacks (-1 for the chain getters,
// kAnimK0 for the time and parameter getters, kAnimK1 for the weight). A clip node without a
// (pending) clip gives the id it holds, 0xFFFF.
#pragma once

#include <cstdint>

namespace tarn::natives {

// A new node of (kind, sub-kind), 0xFFFF when the pool is empty; the third argument's string run
// is then given back to the cell pool.
uint32_t NativeAnimKeyCreate(uint32_t kind, uint32_t sub, uint32_t address);
uint32_t NativeAnimLinkCreate(uint32_t child, uint32_t parent, uint32_t link_byte, uint32_t tag);
void NativeAnimSetEntry(uint32_t root, uint32_t filter);
void NativeAnimSlotStartChain(uint32_t key, uint32_t chain, float time);
void NativeAnimSlotSetChain(uint32_t key, uint32_t chain, float time);
void NativeAnimSlotQueueChain(uint32_t key, uint32_t chain);
int32_t NativeAnimSlotGetChain(uint32_t key);
int32_t NativeAnimSlotGetPendingChain(uint32_t key);
void NativeAnimSlotSetTime(uint32_t key, float time);
void NativeAnimSlotStartAt(uint32_t key, float time);
void NativeAnimSlotStopAt(uint32_t key, float time);
// The time clamped to [0, 1] (NaN to 0) into the key's state only: no flag, kind or link changes.
void NativeAnimSlotPutTime(uint32_t key, float time);
float NativeAnimSlotGetTime(uint32_t key);
void NativeAnimSlotDeactivate(uint32_t key);
void NativeAnimSlotSetLink(uint32_t key, uint32_t link, float value);
void NativeAnimSlotSetWeight(uint32_t key, float weight);
void NativeAnimSlotSetWeights(uint32_t key, float weight);
float NativeAnimSlotGetWeight(uint32_t key);
void NativeAnimSetParam(uint32_t key, float value);
float NativeAnimGetParam(uint32_t key);
// 1 when nothing at or below the key's node runs, also for a key the entry does not list.
uint32_t NativeAnimKeyIsIdle(uint32_t key);

}  // namespace tarn::natives
