/*
 * Ties a playback record to an entry of the manager and builds the node, link and leaf states that
 * go with it. A bind releases the old slot, acquires the new one, frees the old states, then
 * reserves the three lists and fills them through the append functions; selecting a record for the
 * standard tree ends in the same bind. Records, lists and blocks are guest addresses with 0 for
 * none. The states own further blocks, so whatever an element points to is freed before the list
 * that holds it.
 */
#include "game/characters/playback/playback_record.h"

#include "bridge/guest_function.h"
#include "game/characters/clip_playback_state.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// Appends one element of size bytes, growing the storage by the manager's list rule; 0 when the
// list already holds 255 elements or cannot grow.
uint32_t CompactListAppend(uint32_t list, uint32_t size) {
  // The address handed back holds only until a later append grows the list, because growing may
  // move the storage.
  AnimCompactList& l = GuestRef<AnimCompactList>(list);
  const uint8_t count = l.count;
  if (count == kAnimListLimit) {
    ORVIX_LOG_WARN(core::CoreLog(), "playback list {:#010x} already holds {} elements", list, count);
    return 0;
  }
  // The limit test above keeps this from wrapping: count is at most 254 here, so needed is at most
  // 255.
  const uint8_t needed = uint8_t(count + 1);
  if (needed > l.capacity || l.data == 0) {
    // A list without storage gets exactly the room it needs; the growth rule applies only to one
    // that already has some.
    const uint8_t capacity = l.data == 0 ? needed : AnimU16ListGrownCapacity(l.capacity, needed);
    const uint32_t data = core::HeapReallocLocked(l.data, uint32_t(capacity) * size);
    // Nothing in the list has been written yet, so after a failed growth its data, capacity and
    // count read as before.
    if (data == 0) return 0;
    AnimCompactList& grown = GuestRef<AnimCompactList>(list);
    grown.data = data;
    grown.capacity = capacity;
  }
  AnimCompactList& g = GuestRef<AnimCompactList>(list);
  g.count = needed;
  // count is still the old number, so this is the slot just behind the former last element: with 3
  // elements of 24 bytes the new one starts at data + 72.
  return g.data + uint32_t(count) * size;
}

// Room for n elements of size bytes with the count at 0; a failed allocation leaves no room, and
// the appends then grow the list themselves.
void CompactListReserve(uint32_t list, uint8_t n, uint32_t size) {
  if (n == 0) return;
  // The old block is passed as 0 and data is then overwritten, so the list must have no storage on
  // entry. AnimPlaybackBind meets this by calling FreeStates first.
  const uint32_t data = core::HeapReallocLocked(0, uint32_t(n) * size);
  if (data == 0) return;
  AnimCompactList& l = GuestRef<AnimCompactList>(list);
  l.data = data;
  l.capacity = n;
  l.count = 0;
}

// Clearing the reference makes a second call on the same field do nothing.
void FreeIfSet(be<uint32_t>& reference) {
  const uint32_t block = reference;
  if (block == 0) return;
  core::HeapFreeLocked(block);
  reference = 0;
}

uint32_t Field(uint32_t playback, size_t offset) { return playback + uint32_t(offset); }

// Frees the node, link and leaf states (with the leaf playbacks in use) and the pose snapshot.
void FreeStates(uint32_t playback) {
  AnimU16ListFree(Field(playback, offsetof(AnimPlaybackRecord, node_states)));
  AnimU16ListFree(Field(playback, offsetof(AnimPlaybackRecord, link_params)));
  // The leaf playbacks are reachable only through the leaf states, so they are freed in this walk
  // before the list itself goes.
  const AnimCompactList leaves = GuestRef<AnimPlaybackRecord>(playback).leaf_states;
  for (uint32_t i = 0; i < leaves.count && leaves.data != 0; ++i) {
    const uint32_t leaf = leaves.data + i * uint32_t(sizeof(AnimLeafState));
    const uint32_t leaf_playback = GuestRef<AnimLeafState>(leaf).cursor.leaf_playback;
    if (leaf_playback == 0) continue;
    AnimLeafPlaybackFree(leaf_playback);
    GuestRef<AnimLeafState>(leaf).cursor.leaf_playback = 0;
  }
  AnimU16ListFree(Field(playback, offsetof(AnimPlaybackRecord, leaf_states)));
  const uint32_t snapshot = GuestRef<AnimPlaybackRecord>(playback).pose_snapshot;
  if (snapshot != 0) {
    // The addresses of the arrays lie inside the snapshot, so they have to be freed before its own
    // block.
    AnimPoseSnapshotFreeArrays(snapshot);
    core::HeapFreeLocked(snapshot);
    GuestRef<AnimPlaybackRecord>(playback).pose_snapshot = 0;
  }
}

void LeafStateInit(AnimLeafState& s) {
  s.state = 1;
  s.clip_id = 0xFFFF;
  s.float16 = kAnimK2;
  s.cursor.chain_entry = kNoChainEntry;
  // An appended element is uninitialised and FreeStates frees whatever non-zero address it finds
  // here, so this zero must be written before the record can be cleared or bound again.
  s.cursor.leaf_playback = 0;
  s.weight_mask = 0;
}

}  // namespace

void AnimNodeStateInit(uint32_t state, uint32_t node) {
  AnimNodeState& s = GuestRef<AnimNodeState>(state);
  if (node == 0) {
    // Only kind is written for a missing node, so a reader has to test kind before it uses another
    // field.
    s.kind = kAnimInvalidNode;
    return;
  }
  const uint8_t k = AnimKindOf(GuestRef<AnimNode>(node).kind);
  s.kind = k;
  // A kind above the motion node also gets nothing but its kind.
  if (k > kAnimMotionNode) return;
  s.flags = kNodePlaying;
  s.phase = kAnimK0;
  if (k == kAnimClipNode) {
    s.clip_id = kNoClipId;
    s.next_clip_id = kNoClipId;
    s.length_scale = kAnimK1;
  } else if (k == kAnimCrossFadeNode) {
    // The same 24 bytes are read by kind: selected_child lies at offset 12, where a clip node has
    // its clip_id, so the two branches must stay exclusive.
    AnimCrossFadeState& f = GuestRef<AnimCrossFadeState>(state);
    f.selected_child = kNoSelectedChild;
    f.fade_time_left = kAnimK0;
  }
}

// The three wrappers differ only in element size (24, 4 and 32 bytes). A list must always be
// extended with the same one, or the computed addresses no longer fall on its elements.
uint32_t AnimNodeStateAppend(uint32_t list) { return CompactListAppend(list, sizeof(AnimNodeState)); }
uint32_t AnimLinkParamAppend(uint32_t list) { return CompactListAppend(list, sizeof(float)); }
uint32_t AnimLeafStateAppend(uint32_t list) { return CompactListAppend(list, sizeof(AnimLeafState)); }

void AnimLeafPlaybackFree(uint32_t leaf_playback) {
  AnimLeafPlayback& l = GuestRef<AnimLeafPlayback>(leaf_playback);
  if (l.param_handle != physics::kNoEntryHandle) {
    // Without a table there is nothing to remove the handle from, and it is simply dropped.
    const uint32_t table = *physics::g_entry_handle_table;
    if (table != 0) physics::EntryHandleTableRemove(table, l.param_handle);
    GuestRef<AnimLeafPlayback>(leaf_playback).param_handle = physics::kNoEntryHandle;
  }
  const uint32_t blocks = GuestRef<AnimLeafPlayback>(leaf_playback).capacity;
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t cursor = GuestRef<AnimLeafPlayback>(leaf_playback).cursors[i];
    if (cursor == 0) continue;
    // channel_bytes is read and freed first because its address is stored in the cursor block
    // freed next.
    const uint32_t bytes = GuestRef<AnimTrackCursor>(cursor).channel_bytes;
    if (bytes != 0) core::HeapFreeLocked(bytes);
    core::HeapFreeLocked(cursor);
  }
  core::HeapFreeLocked(leaf_playback);
}

void AnimPoseSnapshotFreeArrays(uint32_t snapshot) {
  for (uint32_t i = 0; i < kPoseSnapshotArrays; ++i) FreeIfSet(GuestRef<AnimPoseSnapshot>(snapshot).arrays[i]);
}

void AnimPlaybackClear(uint32_t playback) {
  GuestRef<AnimPlaybackRecord>(playback).entry_slot = kNoEntrySlot;
  FreeStates(playback);
  // FreeStates leaves the control items alone, so a bind to another entry keeps them and a clear
  // drops them.
  AnimControlItemsFree(playback);
}

void AnimPlaybackBind(uint32_t playback, uint16_t root, uint16_t filter) {
  const uint16_t old_slot = GuestRef<AnimPlaybackRecord>(playback).entry_slot;
  // The release has to happen here, while the old slot is still known: AnimPlaybackClear
  // overwrites entry_slot without releasing it.
  if (old_slot != kNoEntrySlot) AnimEntryReleaseSlot(old_slot);
  if (root == kAnimNone) {
    AnimPlaybackClear(playback);
    return;
  }
  const uint16_t slot = AnimEntryAcquire(root, filter);
  const uint32_t entry = slot == kAnimNone ? 0 : AnimEntryAtSlot(slot);
  // The slot is recorded only when an entry really stands there, so a bound record always names
  // one that could be looked up at bind time.
  GuestRef<AnimPlaybackRecord>(playback).entry_slot = entry == 0 ? kNoEntrySlot : slot;
  FreeStates(playback);
  if (entry == 0) {
    // No entry could be built: the record stays unbound with empty states.
    ORVIX_LOG_WARN(core::CoreLog(), "AnimPlaybackBind: no entry for root {} and filter {:#06x}", root, filter);
    return;
  }
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  const uint8_t nodes = e.node_list.count;
  const uint8_t links = e.link_list.count;
  const uint8_t leaves = uint8_t(uint16_t(e.leaf_count));
  const uint32_t node_states = Field(playback, offsetof(AnimPlaybackRecord, node_states));
  const uint32_t link_params = Field(playback, offsetof(AnimPlaybackRecord, link_params));
  const uint32_t leaf_states = Field(playback, offsetof(AnimPlaybackRecord, leaf_states));
  // Reserving the full count up front spares the appends below from growing the list one step at a
  // time.
  CompactListReserve(node_states, nodes, sizeof(AnimNodeState));
  CompactListReserve(link_params, links, sizeof(float));
  CompactListReserve(leaf_states, leaves, sizeof(AnimLeafState));
  const uint32_t node_list = entry + uint32_t(offsetof(AnimEntry, node_list));
  for (uint32_t i = 0; i < nodes; ++i) {
    uint32_t node = AnimNodeAt(AnimU16ListAt(node_list, i));
    // A missing or invalid node still gets a state, marked invalid, so that position i of
    // node_states keeps matching position i of the entry's node list.
    if (node != 0 && AnimKindOf(GuestRef<AnimNode>(node).kind) == kAnimInvalidNode) node = 0;
    const uint32_t state = AnimNodeStateAppend(node_states);
    // Running out of room ends the bind with the slot set and the lists short, so readers must go
    // by each list's own count.
    if (state == 0) return;
    AnimNodeStateInit(state, node);
  }
  for (uint32_t i = 0; i < links; ++i) {
    const uint32_t param = AnimLinkParamAppend(link_params);
    if (param == 0) return;
    GuestRef<be<float>>(param) = kAnimK0;
  }
  for (uint32_t i = 0; i < leaves; ++i) {
    const uint32_t state = AnimLeafStateAppend(leaf_states);
    if (state == 0) return;
    LeafStateInit(GuestRef<AnimLeafState>(state));
  }
}

void AnimControlItemsFree(uint32_t playback) {
  const AnimCompactList items = GuestRef<AnimPlaybackRecord>(playback).items;
  // Items past the capacity have no storage (a count believed past it would free heap garbage).
  const uint32_t n = items.count < items.capacity ? items.count : items.capacity;
  for (uint32_t i = 0; i < n && items.data != 0; ++i) {
    // The address is that of the targets list inside item i: for i = 2 it is data + 2 * 16 + 4 =
    // data + 36.
    AnimU16ListFree(items.data + i * uint32_t(sizeof(AnimControlItem)) + uint32_t(offsetof(AnimControlItem, targets)));
  }
  AnimU16ListFree(Field(playback, offsetof(AnimPlaybackRecord, items)));
}

void ManagerF4Select(uint32_t, uint32_t anim_record) {
  const uint32_t tree = *g_anim_standard_tree;
  if (tree == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ManagerF4Select: no standard tree");
    return;
  }
  const uint32_t playback = anim_record + uint32_t(offsetof(AnimRecord, playback));
  AnimStandardTree& t = GuestRef<AnimStandardTree>(tree);
  // The selection is written before the slot is checked, so it stands even when the record already
  // plays the entry or the slot turns out empty.
  t.selection_cleared = 0;
  t.selected_record = anim_record;
  t.selected_playback = playback;
  const uint16_t slot = t.entry_slot;
  if (GuestRef<AnimPlaybackRecord>(playback).entry_slot == slot) return;
  const uint32_t entry = AnimEntryAtSlot(slot);
  if (entry == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "ManagerF4Select: the standard tree's slot {} holds no entry", slot);
    return;
  }
  const AnimEntry& e = GuestRef<AnimEntry>(entry);
  // The slot is not copied from the tree. Going through the bind acquires the entry by root and
  // filter, which gives the release at a later bind an acquire to match.
  AnimPlaybackBind(playback, e.root, e.filter);
}

TARN_GUEST_FUNCTION(ManagerF4Select);
TARN_GUEST_FUNCTION(AnimControlItemsFree);
TARN_GUEST_FUNCTION(AnimPlaybackBind);
TARN_GUEST_FUNCTION(AnimPlaybackClear);
TARN_GUEST_FUNCTION(AnimNodeStateInit);
TARN_GUEST_FUNCTION(AnimNodeStateAppend);
TARN_GUEST_FUNCTION(AnimLinkParamAppend);
TARN_GUEST_FUNCTION(AnimLeafStateAppend);
TARN_GUEST_FUNCTION(AnimLeafPlaybackFree);
TARN_GUEST_FUNCTION(AnimPoseSnapshotFreeArrays);

}  // namespace tarn::characters
