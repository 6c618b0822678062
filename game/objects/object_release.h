// Releases and collector steps of the counted records that script fields may hold, by their
// registered kind. Each record keeps a u16 reference count as its first field; the release that
// finds it at 1 ends the record: its registry entry under its own address goes and its block is
// freed under the heap lock. A release at count 0 wraps the count to 0xFFFF and frees nothing.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/game_object.h"
#include "game/objects/object_marks.h"
#include "game/objects/sound_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// Game objects (kGameObjectLoadKind): the last release clears the object out of the binding table, with
// mode 1 releases the counted records of its child table, detaches it from its area record,
// tears every part down through the type word and frees the record.
void GameObjectRelease(uint32_t object, uint32_t mode);

// Takes the object out of the running world without freeing it: home transform back, state
// flags reset, every part back to idle. keep_data goes to the component set's reset.
void GameObjectRemoveFromWorld(uint32_t object, uint32_t keep_data);

// The per-frame table of object bindings (its record in game_object.h).
extern bridge::PlacedGuestGlobal<ObjectBindingTable> g_object_binding_table;

// Kind 19633's release and mark are the parameter definitions' (param_def.h); kinds 19896, 19915
// and 20179's are the sound-side records' (sound_records.h); kind 23609's, the counted
// area-membership records', are in counted_record40.h.
// The world controller's block and its entry list: GcMarkWorldEntryList (world_entry_lookup.h);
// its alias and keyed entries: GcMarkAppEntry32 and GcMarkAppEntry16 (app_entry_marks.h).

}  // namespace tarn::objects
