// The world controller: the one record of the registered worlds, the loaded-world slot, the
// pending switch and its flags, the alias and keyed tables and the slot-id table. The start-up
// allocates a placeholder in the game heap and later takes the archive's controller (read by
// WorldControllerLoad); its address is the word at kWorldController.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/objects/app_sub_entry.h"
#include "game/render/frame_end.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kWorldControllerWorldCapacity = 64;
inline constexpr uint32_t kNoWorldId = 0xFFFFFFFF;
inline constexpr uint16_t kWorldControllerKind = 0x5DC0;  // the controller's archive record

struct WorldController {
  orvix::be<uint16_t> ref_count;       // the registry's references of the controller
  orvix::be<uint16_t> half2;           // with ref_count -1 at creation
  orvix::be<uint32_t> physics_record;  // the entry list (ShortArray of entries by u16 id); released at teardown
  orvix::be<uint32_t> start_world_id;  // the world the archive starts in
  orvix::be<uint32_t> record_word_a;
  orvix::be<uint32_t> linked_id;       // the id of aux_record
  orvix::be<uint32_t> record_word_b;   // bit 0x10 selects the texture-slot mode
  orvix::be<uint32_t> start_world;     // acquired without a reference of its own
  orvix::be<uint32_t> world_count;     // worldCount: registered worlds, entries 0 to count - 1
  orvix::be<uint32_t> record_word_c;   // -1 at creation; also set by two natives
  orvix::be<uint32_t> worlds[kWorldControllerWorldCapacity];  // WorldRecord
  orvix::be<uint32_t> loaded_world;    // filled by the acquire that WorldLoadRequest starts
  orvix::be<uint32_t> pending_world;   // made current by the next GameFrame; 0 for none
  uint8_t loaded_flag;                 // loaded_world belongs to a WorldLoadRequest
  uint8_t switch_requested;            // GameFrame runs while set
  uint8_t release_current;             // the switch drops one reference of the current world
  uint8_t switch_flag_b;               // stored only
  orvix::be<uint32_t> alias_table;     // alias_count ControllerAliasEntry
  orvix::be<uint32_t> alias_count;
  orvix::be<uint32_t> keyed_table;     // keyed_count ControllerKeyedEntry
  orvix::be<uint32_t> keyed_count;
  uint8_t tables_byte;                 // cleared with the tables
  uint8_t keyed_tables_present;        // the tables are released and visited only while set
  uint8_t padding322[2];
  orvix::be<uint32_t> slot_id_table;   // ControllerSlotIdTable, counted; 0 when absent
  orvix::be<uint32_t> aux_record;      // counted registry record (the sound description)
  orvix::be<uint32_t> held_world;      // a world the controller keeps a reference on
  orvix::be<uint32_t> frame_draw_object;  // the texture GameFrame draws into
};
static_assert(offsetof(WorldController, physics_record) == 4 && offsetof(WorldController, start_world_id) == 8);
static_assert(offsetof(WorldController, record_word_b) == 20 && offsetof(WorldController, world_count) == 28);
static_assert(offsetof(WorldController, record_word_a) == 12 && offsetof(WorldController, linked_id) == 16);
static_assert(offsetof(WorldController, record_word_c) == 32 && offsetof(WorldController, worlds) == 36);
static_assert(offsetof(WorldController, loaded_world) == 292 && offsetof(WorldController, pending_world) == 296);
static_assert(offsetof(WorldController, loaded_flag) == 300 && offsetof(WorldController, switch_requested) == 301);
static_assert(offsetof(WorldController, release_current) == 302 && offsetof(WorldController, switch_flag_b) == 303);
static_assert(offsetof(WorldController, alias_table) == 304 && offsetof(WorldController, keyed_count) == 316);
static_assert(offsetof(WorldController, keyed_tables_present) == 321);
static_assert(offsetof(WorldController, slot_id_table) == 324 && offsetof(WorldController, aux_record) == 328);
static_assert(offsetof(WorldController, held_world) == 332 && offsetof(WorldController, frame_draw_object) == 336);
static_assert(sizeof(WorldController) == 340);
static_assert(offsetof(WorldController, frame_draw_object) == offsetof(render::WorldControllerDrawTarget, draw_target));

// A keyed entry: its key object (the entry holds a reference on it), an array of shared records
// and an array of mesh sets, each of (count AND kKeyedCountMask) - 1 elements.
struct ControllerKeyedEntry {
  orvix::be<uint32_t> key;
  orvix::be<uint32_t> shared_records;
  orvix::be<uint32_t> mesh_sets;
  uint8_t byte12;
  uint8_t count;         // low seven bits; bit 7 a flag
  uint8_t release_mode;  // kPlainSharedRecords, or records with their own destroy routine
  uint8_t byte15;
};
static_assert(offsetof(ControllerKeyedEntry, count) == 13 && sizeof(ControllerKeyedEntry) == 16);
inline constexpr uint8_t kKeyedCountMask = 0x7F;
inline constexpr uint8_t kPlainSharedRecords = 1;

// An alias entry: alias key and target key, game objects the entry holds a reference on each, and
// its sub-entries: the first held in place, sub_entry_count - 1 more in the array sub_entries.
struct ControllerAliasEntry {
  uint8_t byte0;
  uint8_t sub_entry_count;  // at least 1: the embedded sub-entry counts
  orvix::be<uint16_t> half2;
  orvix::be<uint32_t> alias_key;   // the collector relocates it only
  orvix::be<uint32_t> target_key;  // the entry's object
  orvix::be<uint32_t> sub_entries;
  uint8_t first_sub_entry[objects::kAppSubEntryBytes];
};
static_assert(offsetof(ControllerAliasEntry, sub_entry_count) == 1 && offsetof(ControllerAliasEntry, alias_key) == 4);
static_assert(offsetof(ControllerAliasEntry, target_key) == 8 && offsetof(ControllerAliasEntry, sub_entries) == 12);
static_assert(offsetof(ControllerAliasEntry, first_sub_entry) == 16 && sizeof(ControllerAliasEntry) == 32);

// Room of the alias and keyed tables. Their appender does not check it, so no walk reads past it.
inline constexpr uint32_t kControllerTableCapacity = 16384;
// The entries a walk of a table may read: none of a table that is not there.
inline uint32_t ControllerTableCount(uint32_t table, uint32_t count) {
  if (table == 0) return 0;
  return count < kControllerTableCapacity ? count : kControllerTableCapacity;
}

// The alias and keyed tables that a release with keyed_tables_present clear takes from the
// controller: the archive's controller arrives with entries whose objects the world's areas go on
// using, so their counts are given back only at the quit (WorldControllerKeptTablesRelease). The
// collector relocates and marks them meanwhile. Empty (all 0) while nothing is kept.
struct KeptControllerTables {
  orvix::be<uint32_t> alias_table;
  orvix::be<uint32_t> alias_count;
  orvix::be<uint32_t> keyed_table;
  orvix::be<uint32_t> keyed_count;
};
static_assert(sizeof(KeptControllerTables) == 16);
extern bridge::PlacedGuestGlobal<KeptControllerTables> g_kept_controller_tables;

// The slot-id table: a counted record whose words 1 to 64 are slot ids.
inline constexpr uint32_t kSlotIdCount = 64;
struct ControllerSlotIdTable {
  orvix::be<uint16_t> ref_count;
  orvix::be<uint16_t> half2;
  orvix::be<uint32_t> ids[kSlotIdCount];
};
static_assert(offsetof(ControllerSlotIdTable, ids) == 4 && sizeof(ControllerSlotIdTable) == 260);

// The controller; 0 before the start-up has made it.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kWorldController = render::kWorldControllerPointer;

}  // namespace tarn::app
