// The package files' records (header, directory, bank sections with their definition, node and
// group records) as the loaders read them into memory, byte for byte, and the run-time records
// that the loaders fill: the bank registry with its two slots of two halves each, and the
// sound-id layout that the lookups decode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// -2: no bank in a half, no group loaded, no version read; never a sound id.
inline constexpr int32_t kSoundNoBank = -2;
inline constexpr uint32_t kSoundNoNodeId = 0xFFFFFFFE;
inline constexpr int32_t kSoundResidentGroup = -1;

inline constexpr uint32_t kSoundPackagePrimary = 0;
inline constexpr uint32_t kSoundPackageSecondary = 1;
inline constexpr uint32_t kSoundBankSlotGlobal = 0;
inline constexpr uint32_t kSoundBankSlotLevel = 1;
inline constexpr uint32_t kSoundBankHalves = 2;

inline constexpr uint32_t kSoundPackagePathBytes = 256;
inline constexpr uint32_t kSoundBankDirNameBytes = 36;
inline constexpr uint32_t kSoundBankSlotNameBytes = 33;

// Sound-id layout.
inline constexpr uint32_t kSoundIdGlobalSlotBit = 0x80000000u;
inline constexpr uint32_t kSoundIdHalfBit = 0x40000000u;
inline constexpr uint32_t kSoundIdSecondArrayBit = 0x20000000u;
inline constexpr uint32_t kSoundIdIndexMask = 0xFFFFu;

inline constexpr uint32_t SoundIdSlot(uint32_t id) {
  return (id & kSoundIdGlobalSlotBit) != 0 ? kSoundBankSlotGlobal : kSoundBankSlotLevel;
}
inline constexpr uint32_t SoundIdHalf(uint32_t id) { return (id & kSoundIdHalfBit) != 0 ? 1 : 0; }
inline constexpr uint32_t SoundIdIndex(uint32_t id) { return id & kSoundIdIndexMask; }

// At offset 0 of a package file.
struct SoundPackageHeader {
  be<uint32_t> version;           // (major << 16) + minor
  be<uint32_t> directory_offset;  // file offset of the entry array
  be<uint32_t> entry_count;
};
static_assert(sizeof(SoundPackageHeader) == 12);
static_assert(offsetof(SoundPackageHeader, directory_offset) == 4 && offsetof(SoundPackageHeader, entry_count) == 8);

// The loaded directory: the header as read, its directory offset replaced by the entry array.
struct SoundPackageDirectory {
  be<uint32_t> version;  // -2 when none is loaded
  be<uint32_t> entries;  // SoundBankDirEntry array, 0 = none
  be<uint32_t> count;
};
static_assert(sizeof(SoundPackageDirectory) == sizeof(SoundPackageHeader));
static_assert(offsetof(SoundPackageDirectory, entries) == offsetof(SoundPackageHeader, directory_offset));
static_assert(offsetof(SoundPackageDirectory, count) == offsetof(SoundPackageHeader, entry_count));

struct SoundBankDirEntry {
  be<uint32_t> global;  // non-zero: the global slot
  be<uint32_t> bank_id;
  be<uint32_t> section_offset;
  be<uint32_t> section_size;
  char name[kSoundBankDirNameBytes];  // zero-terminated, matched without letter case
};
static_assert(sizeof(SoundBankDirEntry) == 52);
static_assert(offsetof(SoundBankDirEntry, section_offset) == 8 && offsetof(SoundBankDirEntry, section_size) == 12);
static_assert(offsetof(SoundBankDirEntry, name) == 16);

// The section header; the pointer words are placeholders in the file and block addresses in
// memory.
struct SoundBankHeader {
  be<uint32_t> header_word;
  be<uint32_t> definitions;
  be<uint32_t> definition_count;
  be<uint32_t> first_nodes;  // only while the section loads
  be<uint32_t> first_node_count;
  be<uint32_t> second_block;  // second node array, then the blob
  be<uint32_t> second_node_count;
  be<uint32_t> group_block;
  be<uint32_t> group_count;
  be<uint32_t> blob_offset;  // inside the second block
  be<uint32_t> blob_size;
};
static_assert(sizeof(SoundBankHeader) == 44);
static_assert(offsetof(SoundBankHeader, definitions) == 4 && offsetof(SoundBankHeader, first_nodes) == 12);
static_assert(offsetof(SoundBankHeader, second_block) == 20 && offsetof(SoundBankHeader, group_block) == 28);
static_assert(offsetof(SoundBankHeader, blob_offset) == 36 && offsetof(SoundBankHeader, blob_size) == 40);

struct SoundDefRecord {
  be<uint32_t> id;
  be<uint32_t> type;  // 1 to 12
  be<uint32_t> typed[16];
  be<uint32_t> runtime;  // +72, cleared at unload
  be<uint32_t> rest[7];
};
static_assert(sizeof(SoundDefRecord) == 104);
static_assert(offsetof(SoundDefRecord, type) == 4 && offsetof(SoundDefRecord, runtime) == 72);

// The node record is the 112-byte SoundBankNodeRecord (one declaration for every reader); these
// are the byte offsets of its words that the group loaders read.
using SoundNodeRecord = SoundBankNodeRecord;
inline constexpr uint32_t kSoundNodeRecordSampleOffset = 28;   // the sample-data sub-record
inline constexpr uint32_t kSoundNodeRecordMemoryWordA = 44;    // memory kind words
inline constexpr uint32_t kSoundNodeRecordMemoryWordB = 48;
static_assert(sizeof(SoundNodeRecord) == 112);

struct SoundGroupRecord {
  be<int32_t> group_id;  // -1: the half's resident group
  be<uint32_t> node_list;  // offset in the group block; its address at load (0 when empty)
  be<uint32_t> node_count;
  be<uint32_t> chunk_list;
  be<uint32_t> chunk_count;
};
static_assert(sizeof(SoundGroupRecord) == 20);
static_assert(offsetof(SoundGroupRecord, node_list) == 4 && offsetof(SoundGroupRecord, chunk_list) == 12);

struct SoundGroupNodeEntry {
  be<uint32_t> node_id;      // -2: skip
  be<uint32_t> data_offset;  // into the node's chunk
};
static_assert(sizeof(SoundGroupNodeEntry) == 8 && offsetof(SoundGroupNodeEntry, data_offset) == 4);

struct SoundGroupChunkEntry {
  be<uint32_t> memory_kind;  // 0 to 3; 1 is the ordinary heap
  be<uint32_t> buffer_size;
  be<uint32_t> read_bytes;
  be<uint32_t> file_offset;
};
static_assert(sizeof(SoundGroupChunkEntry) == 16);
static_assert(offsetof(SoundGroupChunkEntry, read_bytes) == 8 && offsetof(SoundGroupChunkEntry, file_offset) == 12);

struct SoundGroupItem {
  be<uint32_t> memory_kind;
  be<uint32_t> buffer;  // 0 = none
};
static_assert(sizeof(SoundGroupItem) == 8 && offsetof(SoundGroupItem, buffer) == 4);

struct SoundBankHalf {
  be<int32_t> bank_id;        // -2: empty
  be<int32_t> current_group;  // -2: none
  be<uint32_t> resident_loaded;
  be<uint32_t> header;  // SoundBankHeader, 0 = none
  be<uint32_t> nodes;   // first SoundNode (SoundBankNode)
  be<uint32_t> node_count;
  be<uint32_t> resident_items;  // SoundGroupItem array
  be<uint32_t> resident_item_count;
  be<uint32_t> current_items;
  be<uint32_t> current_item_count;
};
static_assert(sizeof(SoundBankHalf) == 40);
static_assert(offsetof(SoundBankHalf, header) == 12 && offsetof(SoundBankHalf, nodes) == 16);
static_assert(offsetof(SoundBankHalf, resident_items) == 24 && offsetof(SoundBankHalf, current_items) == 32);

struct SoundBankSlot {
  SoundBankHalf halves[kSoundBankHalves];
  be<uint32_t> loaded;
  char name[kSoundBankSlotNameBytes];
  uint8_t pad[3];
};
static_assert(sizeof(SoundBankSlot) == 120);
static_assert(offsetof(SoundBankSlot, loaded) == 80 && offsetof(SoundBankSlot, name) == 84);

struct SoundBankRegistry {
  be<uint32_t> secondary_directory_loaded;
  be<uint32_t> primary_directory_loaded;
  SoundBankSlot global_slot;
  SoundBankSlot level_slot;
  SoundPackageDirectory secondary_directory;
  SoundPackageDirectory primary_directory;
  be<uint32_t> initialised;

  SoundBankSlot& slot(uint32_t which) { return which == kSoundBankSlotGlobal ? global_slot : level_slot; }
  SoundPackageDirectory& directory(uint32_t package) {
    return package == kSoundPackagePrimary ? primary_directory : secondary_directory;
  }
  be<uint32_t>& directory_loaded(uint32_t package) {
    return package == kSoundPackagePrimary ? primary_directory_loaded : secondary_directory_loaded;
  }
};
static_assert(offsetof(SoundBankRegistry, global_slot) == 8 && offsetof(SoundBankRegistry, level_slot) == 128);
static_assert(offsetof(SoundBankRegistry, secondary_directory) == 248);
static_assert(offsetof(SoundBankRegistry, primary_directory) == 260);
static_assert(offsetof(SoundBankRegistry, initialised) == 272 && sizeof(SoundBankRegistry) == 276);

// The engine's fixed package base name and default slot name.
inline constexpr char kSoundPackageBaseName[] = "TARN";
static_assert(sizeof(kSoundPackageBaseName) <= 5, "at most four characters");
inline constexpr char kSoundBankDefaultSlotName[] = "none";
inline constexpr uint32_t kSoundPackageNameBytes = 16;

// The one registry instance and its guest address.
SoundBankRegistry& SoundBankRegistryGet();
uint32_t SoundBankRegistryAddress();

// The half a sound id names.
// Both slots, both directory records and flags back to their empty state; initialised = 1.
void SoundBankRegistryInit();
// "<base>.SM4" for package 0, "<base>.LM4" otherwise, into buffer (kSoundPackageNameBytes); 1, or
// 0 when the platform character cannot be written.
uint32_t SoundPackageNameBuild(uint32_t buffer, uint32_t package);

inline SoundBankHalf& SoundBankHalfOf(SoundBankRegistry& registry, uint32_t id) {
  return registry.slot(SoundIdSlot(id)).halves[SoundIdHalf(id)];
}

}  // namespace tarn::sound
