// Writes the group block of a package bank section: the 20-byte group records {id, node-list
// offset, node-list count, chunk-list offset, chunk-list count}, then each group's node list
// (8-byte entries {node id, data offset in its chunk}) and chunk list (16-byte entries {memory
// kind, buffer size, bytes to read, file offset}), offsets relative to the block's start, all
// big-endian; and the chunks' data, laid one after another from a file offset.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/sound_data/sound_package_writer.h"

namespace tarn::tools {

inline constexpr uint32_t kSoundGroupRecordBytes = 20;
inline constexpr uint32_t kSoundGroupNodeEntryBytes = 8;
inline constexpr uint32_t kSoundGroupChunkEntryBytes = 16;
inline constexpr uint32_t kSoundGroupSkipId = 0xFFFFFFFE;

struct SoundGroupChunkDesc {
  uint32_t kind = 1;  // 1 the heap, 0, 2 and 3 physical memory
  std::vector<uint8_t> bytes;
  // Written in place of the true values, for damaged files.
  std::optional<uint32_t> buffer_size, read_bytes, file_offset;
};

struct SoundGroupNodeRef {
  uint32_t id = kSoundGroupSkipId;
  uint32_t data_offset = 0;
};

struct SoundPackageGroupDesc {
  int32_t id = -1;  // -1 the resident group
  std::vector<SoundGroupNodeRef> nodes;
  std::vector<SoundGroupChunkDesc> chunks;
  // Written in place of the true list offsets and counts, for damaged files.
  std::optional<uint32_t> node_list, node_count, chunk_list, chunk_count;
};

// A 112-byte type-6 node record whose data comes with a group (offset 0 into its chunk's data);
// a non-zero kind word (offset 48) says it needs no buffer.
std::vector<uint8_t> WriteSoundSampleNode(uint32_t id, uint32_t kind_word = 0);

// The block, its chunk entries pointing at the chunks' data laid from chunks_at in the file.
std::vector<uint8_t> WriteSoundGroupBlock(const std::vector<SoundPackageGroupDesc>& groups, uint32_t chunks_at);
// The chunks' data in the order WriteSoundGroupBlock lays it out.
std::vector<uint8_t> WriteSoundGroupChunks(const std::vector<SoundPackageGroupDesc>& groups);

// Gives bank n of the package the groups of groups[n] (banks past groups.size() keep theirs), their
// chunks' data appended to the package's tail.
void SoundPackageGroupsSet(SoundPackageDesc& package, const std::vector<std::vector<SoundPackageGroupDesc>>& groups);

}  // namespace tarn::tools
