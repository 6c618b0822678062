/*
 * Builds the group tables of package banks and the sample data they point to, then attaches both
 * to a package. WriteSoundGroupBlock and WriteSoundGroupChunks walk groups and chunks in the same
 * order, so the file offsets counted in the first match the positions the second produces.
 * SoundPackageGroupsSet joins them: the data goes into the tail, whose place depends on the size
 * of the sections before it, so it builds its blocks twice.
 */
#include "tools/sound_data/sound_group_writer.h"

namespace tarn::tools {

namespace {

// Overwrites four bytes in place, highest byte first; out must already reach at + 4, as nothing
// here grows it.
void Put(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

}  // namespace

std::vector<uint8_t> WriteSoundSampleNode(uint32_t id, uint32_t kind_word) {
  std::vector<uint8_t> r(112, 0);
  Put(r, 0, id);
  Put(r, 4, 6);
  Put(r, 48, kind_word);
  return r;
}

std::vector<uint8_t> WriteSoundGroupBlock(const std::vector<SoundPackageGroupDesc>& groups, uint32_t chunks_at) {
  // Sized in full up front because Put needs the bytes to exist. One group with two nodes and one
  // chunk takes 20 + 16 + 16 = 52 bytes, its node list at 20 and its chunk list at 36.
  size_t size = groups.size() * kSoundGroupRecordBytes;
  for (const SoundPackageGroupDesc& g : groups) {
    size += g.nodes.size() * kSoundGroupNodeEntryBytes + g.chunks.size() * kSoundGroupChunkEntryBytes;
  }
  std::vector<uint8_t> out(size, 0);
  size_t list = groups.size() * kSoundGroupRecordBytes;
  uint32_t data = chunks_at;
  for (size_t n = 0; n < groups.size(); ++n) {
    const SoundPackageGroupDesc& g = groups[n];
    const size_t record = n * kSoundGroupRecordBytes;
    const size_t nodes = list;
    const size_t chunks = nodes + g.nodes.size() * kSoundGroupNodeEntryBytes;
    Put(out, record, uint32_t(g.id));
    // An override changes only the word in the record; the entries below still go to their true
    // places.
    Put(out, record + 4, g.node_list.value_or(uint32_t(nodes)));
    Put(out, record + 8, g.node_count.value_or(uint32_t(g.nodes.size())));
    Put(out, record + 12, g.chunk_list.value_or(uint32_t(chunks)));
    Put(out, record + 16, g.chunk_count.value_or(uint32_t(g.chunks.size())));
    for (size_t i = 0; i < g.nodes.size(); ++i) {
      Put(out, nodes + i * kSoundGroupNodeEntryBytes, g.nodes[i].id);
      Put(out, nodes + i * kSoundGroupNodeEntryBytes + 4, g.nodes[i].data_offset);
    }
    for (size_t i = 0; i < g.chunks.size(); ++i) {
      const SoundGroupChunkDesc& c = g.chunks[i];
      const size_t entry = chunks + i * kSoundGroupChunkEntryBytes;
      const uint32_t bytes = uint32_t(c.bytes.size());
      Put(out, entry, c.kind);
      Put(out, entry + 4, c.buffer_size.value_or(bytes));
      Put(out, entry + 8, c.read_bytes.value_or(bytes));
      Put(out, entry + 12, c.file_offset.value_or(data));
      // Advances by the real byte count even when the entry's words are overridden, and runs on
      // across groups, so later chunks keep their right offsets.
      data += bytes;
    }
    list = chunks + g.chunks.size() * kSoundGroupChunkEntryBytes;
  }
  return out;
}

std::vector<uint8_t> WriteSoundGroupChunks(const std::vector<SoundPackageGroupDesc>& groups) {
  std::vector<uint8_t> out;
  for (const SoundPackageGroupDesc& g : groups) {
    for (const SoundGroupChunkDesc& c : g.chunks) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  }
  return out;
}

void SoundPackageGroupsSet(SoundPackageDesc& package, const std::vector<std::vector<SoundPackageGroupDesc>>& groups) {
  // Works on the banks both sides have; surplus entries in groups are ignored.
  const size_t banks = groups.size() < package.banks.size() ? groups.size() : package.banks.size();
  // The blocks' sizes do not depend on where the chunks lie: lay them first, then place the data.
  for (size_t n = 0; n < banks; ++n) {
    package.banks[n].section.group_count = uint32_t(groups[n].size());
    package.banks[n].section.group_block = WriteSoundGroupBlock(groups[n], 0);
  }
  // Read only after the first pass has given the banks their blocks at final size. New data goes
  // behind the bytes the tail already holds.
  uint32_t at = SoundPackageTailOffset(package) + uint32_t(package.tail.size());
  for (size_t n = 0; n < banks; ++n) {
    package.banks[n].section.group_block = WriteSoundGroupBlock(groups[n], at);
    const std::vector<uint8_t> data = WriteSoundGroupChunks(groups[n]);
    package.tail.insert(package.tail.end(), data.begin(), data.end());
    at += uint32_t(data.size());
  }
}

}  // namespace tarn::tools
