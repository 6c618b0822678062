// The engine's objects by handle: the global ordered map from a SoundHandle to its 184-byte
// SoundObjectEntry, with the entries' default, copy and destruction rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/core/sound_containers.h"

namespace tarn::sound {

struct SoundObjectEntry {
  be<int32_t> handle;
  be<uint32_t> callbacks[12];  // the object's description
  be<uint32_t> record[4];
  be<uint32_t> level_word;     // address of a 16.16 level added to every instance, 0 for none
  be<uint32_t> default_hook;   // stored by SoundObjectSetDefaultHook; no engine routine reads it
  be<uint32_t> current_parameter_callback;
  be<uint32_t> parameter_table_callback;
  be<uint32_t> voice_callbacks[3];  // voice record, voice data of kinds 2 and 3
  be<int32_t> last_action;          // -1 for none
  be<int32_t> ramp_start;
  be<int32_t> level;
  be<int32_t> ramp_state;
  be<uint32_t> ramp_timer;  // kSoundNoTimer for none
  be<int32_t> ramp_length;
  be<int32_t> ramp_offset;
  be<int32_t> ramp_curve;
  be<uint32_t> ramp_word;
  SoundItemSet items;
  be<uint32_t> first_link;
  be<uint32_t> last_link;
  be<uint32_t> link_count;
};
static_assert(offsetof(SoundObjectEntry, record) == 52 && offsetof(SoundObjectEntry, level_word) == 68);
static_assert(offsetof(SoundObjectEntry, voice_callbacks) == 84 && offsetof(SoundObjectEntry, last_action) == 96);
static_assert(offsetof(SoundObjectEntry, ramp_timer) == 112 && offsetof(SoundObjectEntry, items) == 132);
static_assert(offsetof(SoundObjectEntry, first_link) == 172 && sizeof(SoundObjectEntry) == 184);

struct SoundHandleMapNode {
  SoundTreeNode link;
  SoundObjectEntry entry;
};
static_assert(offsetof(SoundHandleMapNode, entry) == 16 && sizeof(SoundHandleMapNode) == 200);

// The header of the engine's global handle map.
uint32_t SoundHandleMapHeader();

// Default construction and copy of an entry's value (the entry from its +4 on).
uint32_t SoundObjectEntryInit(uint32_t value);
uint32_t SoundObjectEntryCopy(uint32_t destination, uint32_t source);
// Releases a node's timer and items; a second call changes nothing.
void SoundObjectEntryDestroy(uint32_t node);

// The node of handle, or the header (end) when it is missing.
uint32_t SoundTreeFindInt(uint32_t header, int32_t handle);
// The element of the handle, added with the defaults when missing; 0 (logged, nothing linked)
// when a node cannot be had.
uint32_t SoundHandleMapFindOrAdd(uint32_t header, uint32_t handle_address);
// The same for a handle the host holds.
uint32_t SoundHandleMapFindOrAddHandle(uint32_t header, int32_t handle);
// Inserts {handle, copy of value} unless the handle is present; the result gets the node and
// whether it was inserted (node 0 when the node could not be had).
uint32_t SoundHandleMapInsert(uint32_t result, uint32_t header, uint32_t handle_address, uint32_t value);
void SoundHandleMapNodeFree(uint32_t slot);
void SoundHandleMapEraseTree(uint32_t header, uint32_t root);
// The map object's destruction: {class table, header}; freed too when flag bit 0 is set.
uint32_t SoundHandleMapDelete(uint32_t object, uint32_t flags);
// The item-table object's destruction: {class table, table}; freed too when flag bit 0 is set.
uint32_t SoundItemTableDelete(uint32_t object, uint32_t flags);

}  // namespace tarn::sound
