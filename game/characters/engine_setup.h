// The set-up steps of the physics world and character side that the engine start-up runs in a
// fixed order: each allocates its records into their globals and registers the load handlers of
// its kinds that exist. Steps whose records have no reader yet leave their globals at 0; the
// subsystems that read them finish them in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/render_frame_arena.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

using orvix::be;

// One record of a character output block or of the merge table: ten 16-bit words, the eighth of
// which links to another record by its index.
struct MergeRecord {
  be<uint16_t> words[7];
  be<uint16_t> link;
  be<uint16_t> tail[2];
};
static_assert(offsetof(MergeRecord, link) == 14 && sizeof(MergeRecord) == 20);

// A block of records: the character manager's output blocks hold count records for the indexes
// from first on; the merge table holds capacity records by index.
struct MergeBlock {
  be<uint16_t> capacity;
  be<uint16_t> count;
  be<uint16_t> first;
  MergeRecord records[1];  // capacity of them
};
static_assert(offsetof(MergeBlock, records) == 6);

inline uint32_t MergeBlockBytes(uint32_t capacity) {
  return uint32_t(offsetof(MergeBlock, records)) + capacity * uint32_t(sizeof(MergeRecord));
}

inline constexpr uint32_t kCharacterOutputBlockCount = 2;
inline constexpr uint16_t kCharacterOutputCapacity = 64;
inline constexpr uint16_t kMergeTableCapacity = 256;

struct CharacterManager {
  be<uint32_t> word0;  // cleared once the output blocks are merged
  be<uint32_t> output_blocks[kCharacterOutputBlockCount];  // MergeBlock
};
static_assert(sizeof(CharacterManager) == 12);

// The physics set-up's buffer record: its records and their count, emptied by every world reset.
inline constexpr uint32_t kPhysicsBufferRecordBytes = 2832;
struct PhysicsBufferRecord {
  uint8_t records[kPhysicsBufferRecordBytes];
  be<uint16_t> record_count;
  uint8_t padding[2];
};
static_assert(offsetof(PhysicsBufferRecord, record_count) == 2832 && sizeof(PhysicsBufferRecord) == 2836);

// The default physics entry set (a physics::BodyDefinition) and the buffer record; 0 until the set-up.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_entry_set;
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_physics_buffer_record;  // PhysicsBufferRecord

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_character_manager;  // CharacterManager
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_merge_table;        // MergeBlock

// Registers a start-up handler in the registry's load or link table; without a registry there is
// no table (logged, nothing registered).
void LoadHandlerRegister(uint16_t kind, uint32_t handler);
void LinkHandlerRegister(uint16_t kind, uint32_t handler);

// The world loaders (kinds 0x5DF2, 0x1DEC, 0x5C2C, 0x5DE3) in the load table; nothing while there is no registry.
void ObjectLoadHandlersRegister();
// The loaders of the entry arrays and the parameter records; the physics command list and the
// physics system, each when its global is 0; the default entry set, one collision-mesh shape entry
// in front of its first variant's; the buffer record when its global is 0. Its collector roots are
// GcMarkPhysicsWorldRoots (physics_world.h).
void PhysicsWorldSetup();
// The load and link handlers of kinds 0x0474, 0x0462 and 0x044C, the playback manager's records
// (AnimPlaybackStartup), the orientation set, the character-side record, then the character
// manager with its output blocks and the merge table.
void PlaybackManagerStartup();
// Releases the character-side record (half 1, then half 0), the orientation set and the playback
// manager's records; each that is missing is passed over.
void PlaybackManagerShutdown();
// At exit: the default entry set's user and the buffer record; both globals are cleared.
void PhysicsWorldRelease();
// At exit: the character manager with its output blocks and the merge table; both globals are
// cleared.
void CharacterManagerRelease();
// The collector roots of the same records: the float block array, the manager with its pools and
// entries, the standard tree, the orientation set, the scratch float block's references, and the
// character-side record with its halves and listed characters.
void PlaybackManagerGcMark();
// The merge table's collector root: its global relocated, its block marked.
void MergeTableGcRelocate();
// The triple list (the bounds manager, empty), the engine state record, and the loaders of kinds
// 0x0DEC, 0x0DF4 and 0x0C6D (triple_list.h).
void TripleListStartup();
// The lookup natives object, or 0 in its global when the heap has no room.
void LookupNativesObjectCreate();
// The id vector (the object id list) emptied, with room for 256 words.
void IdVectorCreate();

}  // namespace tarn::characters
