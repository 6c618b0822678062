// The container node types' records: the 112-byte file record of each type as its build reads
// it, the node each build makes (over the 108-byte node of every type) and the entry tables in
// the bank's blob that the builds complete in place. Table offsets in a record are offsets from
// the blob's start; a build refuses tables that leave the blob (category 29, payload 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_header.h"
#include "game/sound/manager/sound_node_types_2_5.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundNodeTypeSequence = 2;
inline constexpr uint32_t kSoundNodeTypeSwitch = 3;
inline constexpr uint32_t kSoundNodeTypeRandom = 4;
inline constexpr uint32_t kSoundNodeTypePlaylist = 5;
inline constexpr uint32_t kSoundNodeTypeLayer = 7;
inline constexpr uint32_t kSoundLayerEntryLimit = 16;
inline constexpr uint32_t kSoundBadNodeReport = 29;
inline constexpr uint32_t kSoundEmptyNodeReport = 30;

// The file record's words every container shares.
struct SoundContainerRecord {
  be<uint32_t> id;
  be<uint32_t> type;
  be<uint32_t> word8;
  be<uint32_t> table;  // entry table offset in the blob
  be<uint32_t> word16;
  be<int32_t> level;
  be<uint32_t> aux;
  be<uint32_t> count;    // entries (type 5: see SoundMgrStoredType5)
  be<uint32_t> word[5];  // +32: the type's own words
  be<uint32_t> rest[15];
};
static_assert(offsetof(SoundContainerRecord, table) == 12 && offsetof(SoundContainerRecord, level) == 20);
static_assert(offsetof(SoundContainerRecord, count) == 28 && offsetof(SoundContainerRecord, word) == 32);
static_assert(sizeof(SoundContainerRecord) == sizeof(SoundBankNodeRecord));

// Type 2's words at +32: loop enabled, loop start, loop end, loop count.
// Type 3's: switch index, default key, dynamic. Type 4's: silence share, repeat-silence, mode.
// Type 5's record is SoundMgrStoredType5 (sound_node_types_2_5.h).

struct SoundLayerNode {
  SoundNodeHeader h;
  be<uint32_t> aux;
  be<uint32_t> table;
  be<uint32_t> count;
  be<uint32_t> count2;
  be<uint32_t> rest[19];
};
struct SoundLayerEntry {
  be<uint32_t> child;
  be<uint32_t> modifier_count;
  be<uint32_t> modifier_offset;
  be<int32_t> condition_bit;  // -1: no condition
  be<uint32_t> invert;
  be<uint32_t> modifiers;        // written by the build
  be<int32_t> modifiers_count;  // written by the build
};
struct SoundLayerModifier {
  be<uint32_t> target;  // 0 level, 1 pitch, 2 pan
  be<uint32_t> variable;
  be<uint32_t> point_count;
  be<uint32_t> point_offset;
  be<uint32_t> points;        // written by the build
  be<uint32_t> points_count;  // written by the build
};
struct SoundModifierPoint {
  be<int32_t> key;
  be<int32_t> value;
};
static_assert(sizeof(SoundLayerNode) == sizeof(SoundBankNode) && offsetof(SoundLayerNode, count2) == 28);
static_assert(sizeof(SoundLayerEntry) == 28 && offsetof(SoundLayerEntry, modifiers) == 20);
static_assert(sizeof(SoundLayerModifier) == 24 && offsetof(SoundLayerModifier, points) == 16);
static_assert(sizeof(SoundModifierPoint) == 8);

struct SoundRandomNode {
  SoundNodeHeader h;
  be<uint32_t> aux;
  be<uint32_t> count;
  be<uint32_t> silence_share;
  be<uint32_t> repeat_silence;
  be<uint32_t> mode;  // non-zero: shuffle
  be<uint32_t> cycle_reset;
  be<int32_t> last_pick;
  be<int32_t> previous;
  be<uint32_t> remaining;
  be<uint32_t> table;
  be<uint32_t> count2;
  be<uint32_t> rest[12];
};
struct SoundRandomEntry {
  be<uint32_t> child;
  be<int32_t> weight;
  be<uint32_t> may_repeat;
  be<uint32_t> played;
};
static_assert(sizeof(SoundRandomNode) == sizeof(SoundBankNode) && offsetof(SoundRandomNode, table) == 52);
static_assert(sizeof(SoundRandomEntry) == 16);

struct SoundSwitchNode {
  SoundNodeHeader h;
  be<uint32_t> aux;
  be<uint32_t> table;
  be<uint32_t> count;
  be<uint32_t> count2;
  be<uint32_t> switch_index;
  be<int32_t> default_key;  // -1: none
  be<uint32_t> dynamic;
  be<uint32_t> rest[16];
};
struct SoundSwitchEntry {
  be<uint32_t> child;
  be<uint32_t> key;
};
static_assert(sizeof(SoundSwitchNode) == sizeof(SoundBankNode) && offsetof(SoundSwitchNode, dynamic) == 40);
static_assert(sizeof(SoundSwitchEntry) == 8);

struct SoundSequenceNode {
  SoundNodeHeader h;
  be<uint32_t> aux;
  be<uint32_t> loop;  // non-zero: a loop region
  be<uint32_t> loop_start;
  be<uint32_t> loop_end;
  be<uint32_t> loop_count;  // 0: endless
  be<uint32_t> count;
  be<uint32_t> table;  // entry-count node references
  be<uint32_t> rest[16];
};
static_assert(sizeof(SoundSequenceNode) == sizeof(SoundBankNode) && offsetof(SoundSequenceNode, table) == 40);

// The type-5 definition (its start index is the definition's half at +22), then the playlist's
// table where the node check reads a type-5 child table.
struct SoundPlaylistNode {
  SoundMgrType5Def def;
  be<uint32_t> table;
  be<uint32_t> count;
  be<uint32_t> extra;  // address of the extra reference word, 0 none
  be<uint32_t> rest[10];
};
struct SoundPlaylistEntry {
  be<uint32_t> node;
  be<uint32_t> loop_start;
  be<uint32_t> loop_end;
  be<uint32_t> words[2];  // the playlist layer's
};
static_assert(offsetof(SoundPlaylistNode, table) == 56 && offsetof(SoundPlaylistNode, count) == 60);
static_assert(offsetof(SoundPlaylistNode, extra) == 64 && sizeof(SoundPlaylistNode) == sizeof(SoundBankNode));
static_assert(sizeof(SoundPlaylistEntry) == 20);

// The table's address when count entries of entry_size bytes from offset lie in the blob, else
// 0 with a category-29 report naming the node.
uint32_t SoundContainerTable(const SoundBlob& blob, uint32_t offset, uint32_t count, uint32_t entry_size,
                             uint32_t node_id);

// The loaded node with a file node id (bit 31 the bank slot, bit 30 the half, the low 16 bits
// the index), 0 for -2 and for an id past its half's nodes (category 8).
uint32_t SoundNodeAt(uint32_t id);
uint32_t SoundNodeRefResolve(uint32_t id);
// The node array of a bank half by the id bits: slot 1 the global slot, half 1 the secondary
// package; (0, 0) for none.
void SoundNodeArraySet(uint32_t slot, uint32_t half, uint32_t nodes, uint32_t count);

}  // namespace tarn::sound
