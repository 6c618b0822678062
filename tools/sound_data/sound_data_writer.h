// Writes the sound engine's data files (the 324-byte header, then the data block with the four
// manager tables, the group entries and their elements, the 256 record lists and the pair
// list) and its bank files: a 28-byte big-endian header {version, definition count, node count,
// block count, blob size, two unused words}, the 104-byte definitions (first word the id, ids
// ascending, the other bytes a pattern of the index), the 112-byte node records, the 8-byte
// block entries {memory kind, size}, the blob and the blocks' contents, zero-padded to 2048-byte
// sectors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::tools {

inline constexpr uint32_t kSoundBankHeaderBytes = 28;
inline constexpr uint32_t kSoundBankDefinitionBytes = 104;
inline constexpr uint32_t kSoundBankBlockEntryBytes = 8;
inline constexpr uint32_t kSoundBankSectorBytes = 2048;  // the file is zero-padded to whole sectors

struct SoundBankBlockDesc {
  uint32_t kind = 1;  // 1 the heap, 0, 2 and 3 physical memory
  std::vector<uint8_t> bytes;
};

struct SoundBankDesc {
  uint32_t version = 0x00010000;  // (major << 16) + minor of the engine's version
  std::vector<uint32_t> definition_ids;  // written in the order given
  std::vector<std::vector<uint8_t>> nodes;  // 112-byte records
  std::vector<SoundBankBlockDesc> blocks;
  std::vector<uint8_t> blob;
  // Header counts written in place of the true ones, for damaged files.
  std::optional<uint32_t> definition_count, node_count, block_count, blob_size;
};

// The byte at offset i of entry n (past its id word).
inline uint8_t SoundBankPatternByte(uint32_t n, uint32_t i) { return uint8_t(n * 31 + i); }

// A bank of the engine's version with the definitions, nodes and blocks given.
SoundBankDesc SoundBankOf(std::vector<uint32_t> definition_ids, std::vector<std::vector<uint8_t>> nodes = {},
                          std::vector<SoundBankBlockDesc> blocks = {}, uint32_t version = 0x00010000);
std::vector<uint8_t> WriteSoundBank(const SoundBankDesc& bank);
// A 112-byte node record of a type without a payload of its own: the id, the type and a pattern.
std::vector<uint8_t> WriteSoundPlainNode(uint32_t id, uint32_t type);

inline constexpr uint32_t kSoundDataHeaderBytes = 324;
inline constexpr uint32_t kSoundTableElementSizes[4] = {52, 8, 104, 108};

struct SoundGroupDesc {
  std::string name;                // at most 35 characters
  std::vector<std::string> banks;  // at most 7 characters each
};

struct SoundDataDesc {
  uint32_t version = 0x00010000;
  std::string mode = "banks";  // "resident" (mode 1), "banks" (mode 0) or "streamed" (mode 2)
  uint32_t localised = 0;
  uint32_t a[10] = {};  // A0 to A9 (A3 is a float's bits)
  uint32_t b[12] = {};
  uint32_t c1 = 0;
  int32_t levels[4] = {0x10000, -1, -1, -1};
  // Tables 1 to 4 as element counts; table 3's elements are definitions whose first words are
  // the ids given (table3_ids), the rest a pattern.
  uint32_t table_counts[4] = {};
  std::vector<uint32_t> table3_ids;
  std::vector<SoundGroupDesc> groups;
  std::vector<uint32_t> record_counts;  // records of lists 0, 1, ...; the rest empty
  std::vector<uint8_t> file_index;      // when not empty: the index image in place of the lists
  uint32_t pair_count = 2;
  uint32_t pair_words[2] = {};  // words of the two pair-list entries
};

// A data-file index image: for buckets 0 to 255 a count, then the bucket's 44-byte entries (the
// name in 40 bytes, unterminated when it has 40 characters or more; the subdirectory flag).
inline constexpr uint32_t kSoundFileIndexEntryBytes = 44;
struct SoundFileIndexEntryDesc {
  uint32_t bucket = 0;  // 0..255, as the engine hashes the name
  std::string name;
  uint32_t subdirectory = 0;
};
// Entries of a bucket in the order given.
std::vector<uint8_t> WriteSoundFileIndex(const std::vector<SoundFileIndexEntryDesc>& entries);

// The file: header at 0, data block right behind it.
std::vector<uint8_t> WriteSoundDataFile(const SoundDataDesc& data);
// A bank's node records (112 bytes, big-endian, first word the id, second the type) and the blob
// that their tables' offsets point into. Each writer appends the record's tables to the blob.
inline constexpr uint32_t kSoundNodeRecordBytes = 112;
using SoundNodeRecordBytes = std::vector<uint8_t>;

struct SoundNodeBlobDesc {
  std::vector<uint8_t> bytes;
  // Appends the words and returns their offset.
  uint32_t Add(const std::vector<uint32_t>& words);
};

struct SoundModifierPointDesc {
  int32_t key;
  int32_t value;
};
struct SoundModifierDesc {
  uint32_t target = 0;  // 0 level, 1 pitch, 2 pan
  uint32_t variable = 0;
  std::vector<SoundModifierPointDesc> points;
};
struct SoundLayerEntryDesc {
  uint32_t child = 0;  // node id, 0 none
  int32_t condition_bit = -1;
  uint32_t invert = 0;
  std::vector<SoundModifierDesc> modifiers;
};
struct SoundSwitchEntryDesc {
  uint32_t child;
  uint32_t key;
};
struct SoundRandomEntryDesc {
  uint32_t child;
  uint32_t weight = 0;  // 16.16
  uint32_t may_repeat = 1;
};
struct SoundPlaylistEntryDesc {
  uint32_t node;
  uint32_t loop_start = 0;
  uint32_t loop_end = 0;
};

// Type 8 (a voice without sample data, silence of a length): its level at word 6, its length in
// seconds (a float) at word 8; the silence node refuses a length of none.
SoundNodeRecordBytes WriteSoundVoiceNode(uint32_t id, int32_t level = 0, float seconds = 1.0f);
SoundNodeRecordBytes WriteSoundLayerNode(SoundNodeBlobDesc& blob, uint32_t id, const std::vector<SoundLayerEntryDesc>& entries,
                                         int32_t level = 0);
SoundNodeRecordBytes WriteSoundSwitchNode(SoundNodeBlobDesc& blob, uint32_t id,
                                          const std::vector<SoundSwitchEntryDesc>& entries, uint32_t switch_index,
                                          int32_t default_key, uint32_t dynamic);
SoundNodeRecordBytes WriteSoundRandomNode(SoundNodeBlobDesc& blob, uint32_t id,
                                          const std::vector<SoundRandomEntryDesc>& entries, uint32_t silence_share,
                                          uint32_t repeat_silence, uint32_t shuffle);
SoundNodeRecordBytes WriteSoundSequenceNode(SoundNodeBlobDesc& blob, uint32_t id, const std::vector<uint32_t>& children,
                                            uint32_t loop = 0, uint32_t loop_start = 0, uint32_t loop_end = 0,
                                            uint32_t loop_count = 0);
// extra: the extra reference's node id, or none when -1.
SoundNodeRecordBytes WriteSoundPlaylistNode(SoundNodeBlobDesc& blob, uint32_t id,
                                            const std::vector<SoundPlaylistEntryDesc>& entries,
                                            uint32_t start_index = 0, int64_t extra = -1);

// Overwrites the big-endian word at offset.
void PatchWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

}  // namespace tarn::tools
