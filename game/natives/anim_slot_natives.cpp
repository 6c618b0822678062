/*
 * Hands script calls on to the playback accessors, or to the node and link creators, after cutting
 * each key, chain and link word to its low 16 bits. The record natives fetch the current object's
 * record afresh on each call and keep nothing between calls, so a change of current object takes
 * effect at the next one. NativeAnimSlotPutTime and NativeAnimKeyIsIdle go further than one
 * accessor call: they find the key's position in the record's entry and work with that position.
 */
#include "game/natives/anim_slot_natives.h"

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/clip_start.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/playback/subtree_walks.h"
#include "game/core/guest_ref.h"
#include "game/natives/anim_holder_natives.h"
#include "game/script/string_cell_pool.h"

namespace tarn::natives {

using characters::kAnimK0;
using characters::kAnimK1;
using core::GuestRef;

namespace {

// Kept apart from 65535, the id that a clip node without a clip gives, so a script can tell a
// missing record from an empty node.
constexpr int32_t kNoChain = -1;

// The current record's playback record, 0 without a record.
uint32_t CurrentPlayback() {
  // The holder is tested here, so callers need to test only the result.
  const uint32_t holder = CurrentAnimHolder();
  return holder != 0 ? characters::AnimRecordPlayback(holder) : 0;
}

// The playback record is read at once, so it must not be 0. The result can be 0, and both callers
// test it before they search the entry for a key.
uint32_t EntryOf(uint32_t playback) {
  return characters::AnimEntryAtSlot(GuestRef<characters::AnimPlaybackRecord>(playback).entry_slot);
}

}  // namespace

uint32_t NativeAnimKeyCreate(uint32_t kind, uint32_t sub, uint32_t address) {
  // Only the low bytes count and they are never negative: a kind of 0x1FF arrives as 255.
  const uint16_t key = characters::AnimNodeCreate(int32_t(kind & 0xFF), int32_t(sub & 0xFF));
  // Runs whether or not a node was made, so the caller must not use the string run after this
  // call. The key does not depend on it.
  script::HandleSlotIndex(*script::g_string_cell_pool, address);
  return key;
}
TARN_GUEST_FUNCTION(NativeAnimKeyCreate);

// Needs no current object, as it works on the manager's graphs. The link byte keeps 8 bits and the
// other words 16, so a child of 0x10005 means node 5.
uint32_t NativeAnimLinkCreate(uint32_t child, uint32_t parent, uint32_t link_byte, uint32_t tag) {
  return characters::AnimLinkCreate(uint16_t(child), uint16_t(parent), uint8_t(link_byte), uint16_t(tag));
}
TARN_GUEST_FUNCTION(NativeAnimLinkCreate);

void NativeAnimSetEntry(uint32_t root, uint32_t filter) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimPlaybackBind(p, uint16_t(root), uint16_t(filter));
}
TARN_GUEST_FUNCTION(NativeAnimSetEntry);

void NativeAnimSlotStartChain(uint32_t key, uint32_t chain, float time) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    // The clip node calls take the animation record as well as its playback record, so this native
    // and the next two fetch the holder themselves instead of using CurrentPlayback.
    characters::AnimClipNodeStart(characters::AnimRecordPlayback(holder), holder, uint16_t(key), uint16_t(chain), time);
  }
}
TARN_GUEST_FUNCTION(NativeAnimSlotStartChain);

void NativeAnimSlotSetChain(uint32_t key, uint32_t chain, float time) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    characters::AnimClipNodeSetPaused(characters::AnimRecordPlayback(holder), holder, uint16_t(key), uint16_t(chain),
                                      time);
  }
}
TARN_GUEST_FUNCTION(NativeAnimSlotSetChain);

void NativeAnimSlotQueueChain(uint32_t key, uint32_t chain) {
  if (const uint32_t holder = CurrentAnimHolder()) {
    characters::AnimClipNodeQueue(characters::AnimRecordPlayback(holder), holder, uint16_t(key), uint16_t(chain));
  }
}
TARN_GUEST_FUNCTION(NativeAnimSlotQueueChain);

int32_t NativeAnimSlotGetChain(uint32_t key) {
  const uint32_t p = CurrentPlayback();
  return p != 0 ? int32_t(characters::ManagerF4GetSlotValue16(p, uint16_t(key))) : kNoChain;
}
TARN_GUEST_FUNCTION(NativeAnimSlotGetChain);

int32_t NativeAnimSlotGetPendingChain(uint32_t key) {
  const uint32_t p = CurrentPlayback();
  return p != 0 ? int32_t(characters::AnimNodeGetNextClip(p, uint16_t(key))) : kNoChain;
}
TARN_GUEST_FUNCTION(NativeAnimSlotGetPendingChain);

// Goes through the node start call, not a bare write of the phase. Use NativeAnimSlotPutTime where
// nothing but the phase may change.
void NativeAnimSlotSetTime(uint32_t key, float time) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimSyncNodeStart(p, uint16_t(key), time);
}
TARN_GUEST_FUNCTION(NativeAnimSlotSetTime);

void NativeAnimSlotStartAt(uint32_t key, float time) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimNodePlayAt(p, uint16_t(key), time);
}
TARN_GUEST_FUNCTION(NativeAnimSlotStartAt);

void NativeAnimSlotStopAt(uint32_t key, float time) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimSyncNodeStopAt(p, uint16_t(key), time);
}
TARN_GUEST_FUNCTION(NativeAnimSlotStopAt);

void NativeAnimSlotPutTime(uint32_t key, float time) {
  const uint32_t p = CurrentPlayback();
  if (p == 0) return;
  // The test is written so that NaN fails it and takes the floor, as a negative time does: -0.5
  // becomes 0 and 0.25 stays.
  const double t1 = time >= 0.0f ? double(time) : characters::kPhaseFloor;
  // NaN cannot reach this line. A time of 1.5 leaves -0.5 and takes the ceiling, while exactly 1
  // leaves 0 and is kept.
  const double t2 = kAnimK1 - t1 >= 0.0 ? t1 : characters::kPhaseCeiling;
  const uint32_t entry = EntryOf(p);
  if (entry == 0) return;
  // The position is found in the entry's id list but used on the record's state list, so the two
  // must run in the same order. With three states, position 3 is refused below.
  const uint8_t i = characters::FindIdIndex16(entry, uint16_t(key));
  const characters::AnimCompactList& states = GuestRef<characters::AnimPlaybackRecord>(p).node_states;
  // The state list is the entry's in length; a record out of step with its entry is not written past.
  if (i == characters::kAnimNoPosition || states.data == 0 || i >= states.count) return;
  GuestRef<characters::AnimNodeState>(states.data + uint32_t(sizeof(characters::AnimNodeState)) * i).phase = float(t2);
}
TARN_GUEST_FUNCTION(NativeAnimSlotPutTime);

float NativeAnimSlotGetTime(uint32_t key) {
  const uint32_t p = CurrentPlayback();
  return p != 0 ? characters::ManagerF4GetSlotFloat(p, uint16_t(key)) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimSlotGetTime);

void NativeAnimSlotDeactivate(uint32_t key) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimNodeStop(p, uint16_t(key));
}
TARN_GUEST_FUNCTION(NativeAnimSlotDeactivate);

// The value goes on as given. NativeAnimSlotPutTime is the only native in this file that clamps
// its float.
void NativeAnimSlotSetLink(uint32_t key, uint32_t link, float value) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimCrossFadeSelect(p, uint16_t(key), uint16_t(link), value);
}
TARN_GUEST_FUNCTION(NativeAnimSlotSetLink);

void NativeAnimSlotSetWeight(uint32_t key, float weight) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimClipScaleSet(p, uint16_t(key), weight);
}
TARN_GUEST_FUNCTION(NativeAnimSlotSetWeight);

void NativeAnimSlotSetWeights(uint32_t key, float weight) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimSlotSetWeights(p, uint16_t(key), weight);
}
TARN_GUEST_FUNCTION(NativeAnimSlotSetWeights);

float NativeAnimSlotGetWeight(uint32_t key) {
  const uint32_t p = CurrentPlayback();
  return p != 0 ? characters::AnimClipScaleGet(p, uint16_t(key)) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimSlotGetWeight);

void NativeAnimSetParam(uint32_t key, float value) {
  if (const uint32_t p = CurrentPlayback()) characters::AnimLinkParamSet(p, uint16_t(key), value);
}
TARN_GUEST_FUNCTION(NativeAnimSetParam);

float NativeAnimGetParam(uint32_t key) {
  const uint32_t p = CurrentPlayback();
  return p != 0 ? characters::AnimLinkParamGet(p, uint16_t(key)) : kAnimK0;
}
TARN_GUEST_FUNCTION(NativeAnimGetParam);

// The two early answers differ: no record gives 0, but a record without an entry, or a key outside
// it, gives 1. A 0 therefore does not prove that something runs.
uint32_t NativeAnimKeyIsIdle(uint32_t key) {
  const uint32_t p = CurrentPlayback();
  if (p == 0) return 0;
  const uint32_t entry = EntryOf(p);
  if (entry == 0) return 1;
  const uint8_t node = characters::FindIdIndex16(entry, uint16_t(key));
  // Tested before the walk, which takes a position and not a key; the "no position" mark would
  // otherwise be used as an index.
  if (node == characters::kAnimNoPosition) return 1;
  return characters::AnimSubtreeIsRunning(p, node) == 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeAnimKeyIsIdle);

}  // namespace tarn::natives
