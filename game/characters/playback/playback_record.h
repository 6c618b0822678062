// A character's playback record (AnimPlaybackRecord, the +124 part of its AnimRecord): the slot of
// the manager entry it plays and one state per node, link and leaf of that entry, in the entry's
// orders, beside the pose snapshot of the last evaluation and the control items of the scripts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/pose_frame.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// The compact lists of the playback record hold wider elements in the manager's list layout
// (data, capacity, count) and grow by its rule, so a list never holds more than 255 elements.
using AnimCompactList = AnimU16List;

inline constexpr uint16_t kNoEntrySlot = kAnimNone;
inline constexpr uint16_t kNoClipId = 0xFFFF;
inline constexpr uint8_t kNoChainEntry = 0xFF;
inline constexpr uint8_t kNoSelectedChild = 0xFF;

// The program's constant for the float of a leaf state after a bind (K0 and K1: anim_manager.h).
inline constexpr float kAnimK2 = 1.0f;

// AnimNodeState::flags
inline constexpr uint8_t kNodePlaying = 0x80;
inline constexpr uint8_t kNodeContinues = 0x40;

// One per position of the entry's node list. kind: the node's kind as a whole word (0 clip, 1 blend,
// 2 synchronized blend, 3 layered blend, 4 cross-fade, 5 motion).
struct AnimNodeState {
  be<uint32_t> kind;
  uint8_t flags;
  uint8_t padding5[3];
  be<float> phase;
  be<uint16_t> clip_id;       // kNoClipId = none
  be<uint16_t> next_clip_id;  // kNoClipId = none
  be<float> length_scale;
  be<float> duration;
};
static_assert(offsetof(AnimNodeState, flags) == 4 && offsetof(AnimNodeState, phase) == 8);
static_assert(offsetof(AnimNodeState, clip_id) == 12 && offsetof(AnimNodeState, next_clip_id) == 14);
static_assert(offsetof(AnimNodeState, length_scale) == 16 && offsetof(AnimNodeState, duration) == 20);
static_assert(sizeof(AnimNodeState) == 24);

// The node state of a cross-fade node (kind 4): the fade time left stands where a clip node keeps
// its length scale.
struct AnimCrossFadeState {
  be<uint32_t> kind;
  uint8_t flags;
  uint8_t padding5[3];
  be<float> phase;
  uint8_t selected_child;  // kNoSelectedChild: every child fades out
  uint8_t padding13[3];
  be<float> fade_time_left;
  be<uint32_t> word20;
};
static_assert(offsetof(AnimCrossFadeState, selected_child) == offsetof(AnimNodeState, clip_id));
static_assert(offsetof(AnimCrossFadeState, fade_time_left) == offsetof(AnimNodeState, length_scale));
static_assert(sizeof(AnimCrossFadeState) == sizeof(AnimNodeState));

// Where a leaf stands in its clip's chain.
struct AnimClipCursor {
  uint8_t chain_entry;  // kNoChainEntry after a bind
  uint8_t repeat_count;
  be<uint16_t> frames_passed;
  be<uint32_t> leaf_playback;  // AnimLeafPlayback, 0 = none
};
static_assert(offsetof(AnimClipCursor, frames_passed) == 2 && offsetof(AnimClipCursor, leaf_playback) == 4);
static_assert(sizeof(AnimClipCursor) == 8);

// AnimLeafState::state bits 0-1 as the chain evaluation leaves them.
inline constexpr uint8_t kLeafStatePlacement = 0x03;
inline constexpr uint8_t kLeafStateNoClip = 0x01;  // no clip, or the position lies past the chain
inline constexpr uint8_t kLeafStatePlaced = 0x02;  // the cursor stands inside a clip
// The mode byte that the chain evaluation's callers give their cursor.
inline constexpr uint8_t kLeafModeSampling = 4;

// One per clip node of the entry, in the order of the entry's leaf list.
struct AnimLeafState {
  uint8_t state;  // bits 0-1: kLeafStateNoClip or kLeafStatePlaced once the chain evaluation ran
  uint8_t byte1;
  be<uint16_t> clip_id;       // the clip the chain evaluation placed the cursor on; 0xFFFF after a bind
  be<uint16_t> next_clip_id;  // the clip that follows it in its bank, kNoClipId for none
  uint8_t mode;  // set by the pose evaluation
  uint8_t byte7;
  be<float> weight;
  be<float> position;  // the frame position the chain evaluation reached
  be<float> float16;   // kAnimK2 after a bind
  AnimClipCursor cursor;
  be<uint32_t> weight_mask;  // 0 = none
};
static_assert(offsetof(AnimLeafState, clip_id) == 2 && offsetof(AnimLeafState, next_clip_id) == 4);
static_assert(offsetof(AnimLeafState, mode) == 6 && offsetof(AnimLeafState, position) == 12);
static_assert(offsetof(AnimLeafState, weight) == 8 && offsetof(AnimLeafState, float16) == 16);
static_assert(offsetof(AnimLeafState, cursor) == 20 && offsetof(AnimLeafState, weight_mask) == 28);
static_assert(sizeof(AnimLeafState) == 32);

// AnimControlTarget::code: bits 0-1 what the target drives, bits 2-4 how the value is transformed.
inline constexpr uint8_t kControlDriveMask = 0x03;
inline constexpr uint8_t kControlDrivesLink = 1;
inline constexpr uint8_t kControlDrivesNodeFloat = 2;
inline constexpr uint8_t kControlTransformShift = 2;
inline constexpr uint8_t kControlTransformMask = 0x07;
inline constexpr uint8_t kControlAsIs = 1;
inline constexpr uint8_t kControlComplement = 2;  // K1 - v
inline constexpr uint8_t kControlNegated = 4;

struct AnimControlTarget {
  be<uint16_t> index;  // a link index or a node index, by the code
  uint8_t code;
  uint8_t padding3;
};
static_assert(offsetof(AnimControlTarget, code) == 2 && sizeof(AnimControlTarget) == 4);

// The scripts make the items (natives::NativeAnimItemListsCreate) and fill their targets in
// order: fill is the next target position.
struct AnimControlItem {
  be<float> value;
  AnimCompactList targets;  // AnimControlTarget
  uint8_t fill;
  uint8_t padding13[3];
};
static_assert(offsetof(AnimControlItem, targets) == 4 && offsetof(AnimControlItem, fill) == 12);
static_assert(sizeof(AnimControlItem) == 16);

inline constexpr uint32_t kPoseSnapshotArrays = 5;

// The blended pose of the last evaluation, kept for the motion nodes of the next one.
struct AnimPoseSnapshot {
  uint8_t valid;
  uint8_t header[4];
  uint8_t padding5[3];
  PoseRootSample root;
  uint8_t cleared40[12];
  be<uint32_t> arrays[kPoseSnapshotArrays];  // 0 while the matching count is 0
  be<uint32_t> counts[kPoseSnapshotArrays];
};
static_assert(offsetof(AnimPoseSnapshot, header) == 1 && offsetof(AnimPoseSnapshot, root) == 8);
static_assert(offsetof(AnimPoseSnapshot, arrays) == 52 && offsetof(AnimPoseSnapshot, counts) == 72);
static_assert(sizeof(AnimPoseSnapshot) == 92);

struct AnimPlaybackRecord {
  be<uint16_t> entry_slot;  // in the manager's entry table, kNoEntrySlot = none
  uint8_t padding2[2];
  AnimCompactList node_states;  // AnimNodeState, one per position of the entry's node list
  AnimCompactList link_params;  // f32, one per position of the entry's link list
  AnimCompactList leaf_states;  // AnimLeafState, one per position of the entry's leaf list
  be<uint32_t> pose_snapshot;   // AnimPoseSnapshot, 0 = none
  AnimCompactList items;        // AnimControlItem
};
static_assert(offsetof(AnimPlaybackRecord, node_states) == 4 && offsetof(AnimPlaybackRecord, link_params) == 12);
static_assert(offsetof(AnimPlaybackRecord, leaf_states) == 20 && offsetof(AnimPlaybackRecord, pose_snapshot) == 28);
static_assert(offsetof(AnimPlaybackRecord, items) == 32 && sizeof(AnimPlaybackRecord) == 40);

// Records the selection in the standard tree and binds the record's playback record to the
// standard tree's entry unless it already plays it (its states then run on). first is ignored.
void ManagerF4Select(uint32_t first, uint32_t anim_record);
// Drops the record's entry, binds it to the entry of (root, filter) and rebuilds its node, link and
// leaf states; root 0xFFFF (or an entry that cannot be built) leaves it unbound and empty.
void AnimPlaybackBind(uint32_t playback, uint16_t root, uint16_t filter);
// Empties the record: no entry (its reference is kept), every list, the pose snapshot and the
// control items freed.
void AnimPlaybackClear(uint32_t playback);
// Frees every control item's targets and the item list, which is left empty.
void AnimControlItemsFree(uint32_t playback);
// Fills a node state from the kind of node (an AnimNode, or 0 for none).
void AnimNodeStateInit(uint32_t state, uint32_t node);
// Append one uninitialised element; the address of the new element, 0 when the list is full.
uint32_t AnimNodeStateAppend(uint32_t list);
uint32_t AnimLinkParamAppend(uint32_t list);
uint32_t AnimLeafStateAppend(uint32_t list);
// Gives back the leaf playback's parameter handle, then frees its cursor blocks and itself.
void AnimLeafPlaybackFree(uint32_t leaf_playback);
// Frees and clears the snapshot's five arrays; the caller frees the snapshot.
void AnimPoseSnapshotFreeArrays(uint32_t snapshot);

}  // namespace tarn::characters
