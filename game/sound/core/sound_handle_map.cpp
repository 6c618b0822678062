/*
 * Keeps the map from integer handles to sound object entries, a tree in guest memory, and builds,
 * copies and takes down its entries. Finding and inserting are left to the shared tree routines,
 * described by kSoundHandleMapTree, with EntryFill setting up each new entry. An entry starts with
 * its handle, and the init and copy functions take the address of the value behind it. Taking a
 * node down releases its ramp timer and item table first and its memory last.
 */
#include "game/sound/core/sound_handle_map.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/core/sound_tree_map.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kValueOffset = sizeof(be<int32_t>);
// Bit 0 of flags asks a delete function to free the object's own memory too.
constexpr uint32_t kDeleteFlag = 1;

// Steps back over the handle: a value at 0x104 belongs to the entry at 0x100.
SoundObjectEntry& EntryOfValue(uint32_t value) { return GuestRef<SoundObjectEntry>(value - kValueOffset); }
uint32_t ItemTable(uint32_t entry) {
  return entry + uint32_t(offsetof(SoundObjectEntry, items) + offsetof(SoundItemSet, table));
}

void ItemSetDefaults(SoundItemSet& items) {
  // Only the first byte is cleared; the rest of the description keeps what it held.
  reinterpret_cast<uint8_t&>(items.description) = 0;
  items.description_word = 0;
  items.class_table = kSoundItemTableClass;
  // Overwrites the table without releasing it, so a table in use has to be cleared beforehand, as
  // SoundObjectEntryCopy does.
  items.table = SoundDynArray{0, 0, 0};
  items.mode = 0;
  items.parameters_changed = 0;
  items.flag_changed = 0;
}

static_assert(kSoundHandleMapTree.node_size == sizeof(SoundHandleMapNode));

// Builds a new node's entry in place: the handle, the defaults, then a copy of value (when not 0).
std::function<void(uint32_t)> EntryFill(int32_t handle, uint32_t value) {
  return [handle, value](uint32_t entry) {
    GuestRef<SoundObjectEntry>(entry).handle = handle;
    // Has to come before the copy, which clears the destination's item table and would otherwise
    // work on whatever the new memory held.
    SoundObjectEntryInit(entry + kValueOffset);
    if (value != 0) SoundObjectEntryCopy(entry + kValueOffset, value);
  };
}

}  // namespace

uint32_t SoundHandleMapHeader() {
  return g_sound_handle_map.address() + uint32_t(offsetof(SoundMapObject, header));
}

// Meant for fresh memory: it releases nothing, so a live entry would lose its timer and table. The
// handle in front of the value is left alone.
uint32_t SoundObjectEntryInit(uint32_t value) {
  SoundObjectEntry& e = EntryOfValue(value);
  ItemSetDefaults(e.items);
  e.first_link = 0;
  e.last_link = 0;
  e.link_count = 0;
  e.last_action = -1;
  // "No timer" has its own value, the one SoundObjectEntryDestroy tests before it frees a timer.
  e.ramp_timer = kSoundNoTimer;
  e.ramp_start = 0;
  e.level = 0;
  e.ramp_state = 0;
  e.ramp_length = 0;
  e.ramp_offset = 0;
  e.ramp_curve = 0;
  e.ramp_word = 0;
  for (auto& w : e.callbacks) w = 0;
  for (auto& w : e.record) w = 0;
  for (auto& w : e.voice_callbacks) w = 0;
  e.level_word = 0;
  e.default_hook = 0;
  e.current_parameter_callback = 0;
  e.parameter_table_callback = 0;
  return value;
}

// The destination keeps its own handle. The source must be a different entry, because the
// destination's item table is cleared before the source's items are read.
uint32_t SoundObjectEntryCopy(uint32_t destination, uint32_t source) {
  SoundObjectEntry& d = EntryOfValue(destination);
  const SoundObjectEntry& s = EntryOfValue(source);
  const uint32_t d_entry = destination - kValueOffset;
  const uint32_t s_entry = source - kValueOffset;
  SoundMapTableClear(ItemTable(d_entry));
  ItemSetDefaults(d.items);
  d.first_link = s.first_link;
  d.last_link = s.last_link;
  d.link_count = s.link_count;
  d.last_action = s.last_action;
  d.ramp_start = s.ramp_start;
  d.level = s.level;
  d.ramp_state = s.ramp_state;
  d.ramp_timer = s.ramp_timer;
  d.ramp_length = s.ramp_length;
  d.ramp_offset = s.ramp_offset;
  d.ramp_curve = s.ramp_curve;
  d.ramp_word = s.ramp_word;
  for (uint32_t i = 0; i < 12; ++i) d.callbacks[i] = s.callbacks[i];
  for (uint32_t i = 0; i < 4; ++i) d.record[i] = s.record[i];
  d.level_word = s.level_word;
  d.default_hook = s.default_hook;
  d.current_parameter_callback = s.current_parameter_callback;
  d.parameter_table_callback = s.parameter_table_callback;
  for (uint32_t i = 0; i < 3; ++i) d.voice_callbacks[i] = s.voice_callbacks[i];
  // A plain field copy would leave both entries with one table, which SoundObjectEntryDestroy
  // would then clear for each of them.
  SoundEntryAssign(d_entry + uint32_t(offsetof(SoundObjectEntry, items)),
                   s_entry + uint32_t(offsetof(SoundObjectEntry, items)));
  return destination;
}

// Takes the node, not the value, and leaves freeing its memory to the caller.
void SoundObjectEntryDestroy(uint32_t node) {
  if (node == 0) return;
  const uint32_t entry = node + uint32_t(offsetof(SoundHandleMapNode, entry));
  SoundObjectEntry& e = GuestRef<SoundObjectEntry>(entry);
  if (e.ramp_timer != kSoundNoTimer) {
    SoundHandleFree(e.ramp_timer);
    // Marked as gone, so that a second call does not free the same timer again.
    e.ramp_timer = kSoundNoTimer;
  }
  SoundMapTableClear(ItemTable(entry));
  // The item set is taken down in two stages, as by a derived and then a base destructor: the
  // class table is switched between them.
  e.items.class_table = g_sound_base_data_class.address();
  SoundMapTableClear(ItemTable(entry));
}

// Returns the header itself when the handle is absent, so callers compare with the header and not
// with 0.
uint32_t SoundTreeFindInt(uint32_t header, int32_t handle) {
  return SoundTreeFindKeyed(kSoundHandleMapTree, header, uint32_t(handle));
}

uint32_t SoundHandleMapFindOrAdd(uint32_t header, uint32_t handle_address) {
  return SoundHandleMapFindOrAddHandle(header, GuestRef<be<int32_t>>(handle_address));
}

// Returns the address of the entry, handle included, or 0 when no node could be made. The init and
// copy functions need kValueOffset added to it.
uint32_t SoundHandleMapFindOrAddHandle(uint32_t header, int32_t handle) {
  constexpr uint32_t kEntry = uint32_t(offsetof(SoundHandleMapNode, entry));
  // Nearly every call finds its owner: one descent, without the insertion's fill and neighbour.
  const uint32_t found = SoundTreeFindInt(header, handle);
  if (found != header) return found + kEntry;
  const SoundTreeInsertion at = SoundTreeInsertUniqueWith(kSoundHandleMapTree, header, uint32_t(handle),
                                                          EntryFill(handle, 0));
  return at.node != 0 ? at.node + kEntry : 0;
}

// Writes the node and whether it is new to result. A value of 0 gives a new entry the defaults
// alone.
uint32_t SoundHandleMapInsert(uint32_t result, uint32_t header, uint32_t handle_address, uint32_t value) {
  const int32_t handle = GuestRef<be<int32_t>>(handle_address);
  const SoundTreeInsertion at = SoundTreeInsertUniqueWith(kSoundHandleMapTree, header, uint32_t(handle),
                                                          EntryFill(handle, value));
  SoundInsertResult& r = GuestRef<SoundInsertResult>(result);
  r.node = at.node;
  r.inserted = at.inserted ? 1 : 0;
  return result;
}

// The slot holds the node's address and is not cleared, so it must not be followed afterwards.
void SoundHandleMapNodeFree(uint32_t slot) {
  const uint32_t node = GuestRef<be<uint32_t>>(slot);
  if (node == 0) return;
  SoundObjectEntryDestroy(node);
  SoundHeapFree(node);
}

void SoundHandleMapEraseTree(uint32_t header, uint32_t root) {
  // With a stack of its own, each node once: a broken tree is cut, not walked for ever.
  std::vector<uint32_t> pending;
  // Both 0 and the header mark the end of a branch, here and for the children below.
  if (root != 0 && root != header) pending.push_back(root);
  std::unordered_set<uint32_t> seen;
  constexpr size_t kLimit = 1u << 20;
  while (!pending.empty()) {
    const uint32_t node = pending.back();
    pending.pop_back();
    // Tested before the node is touched, since a node met twice has already been freed.
    if (seen.size() >= kLimit || !seen.insert(node).second) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound handle map {:08X} loops or is larger than {} nodes; the rest is left",
                      header, kLimit);
      return;
    }
    const SoundTreeNode& n = GuestRef<SoundTreeNode>(node);
    // The children are noted before the node is freed below. The header keeps its old links, so
    // the caller has to set it up again.
    for (const uint32_t child : {uint32_t(n.left), uint32_t(n.right)}) {
      if (child != 0 && child != header) pending.push_back(child);
    }
    SoundObjectEntryDestroy(node);
    SoundHeapFree(node);
  }
}

uint32_t SoundHandleMapDelete(uint32_t object, uint32_t flags) {
  SoundMapObject& m = GuestRef<SoundMapObject>(object);
  m.class_table = g_sound_base_data_class.address();
  const uint32_t header = object + uint32_t(offsetof(SoundMapObject, header));
  SoundHandleMapEraseTree(header, m.header.root);
  // The header still names freed nodes; this leaves an empty map for an object that is kept.
  SoundTreeHeaderInit(header);
  if ((flags & kDeleteFlag) != 0) SoundHeapFree(object);
  return object;
}
TARN_GUEST_FUNCTION(SoundHandleMapDelete, 8237F2E0);

// The object starts with its class table word and the item table follows directly. The address is
// returned even when the object has been freed.
uint32_t SoundItemTableDelete(uint32_t object, uint32_t flags) {
  GuestRef<be<uint32_t>>(object) = g_sound_base_data_class.address();
  SoundMapTableClear(object + uint32_t(sizeof(be<uint32_t>)));
  if ((flags & kDeleteFlag) != 0) SoundHeapFree(object);
  return object;
}
TARN_GUEST_FUNCTION(SoundItemTableDelete, 8237EA88);

}  // namespace tarn::sound
