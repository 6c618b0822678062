/*
 * Serialises bank files, data files and node records into byte vectors, with words big-endian
 * whatever the host. The container node writers return a record and append its tables to a blob
 * the caller passes in, and the record keeps the offsets. The records belong in a bank's nodes and
 * that blob's bytes in the same bank's blob, which WriteSoundBank then joins. WriteSoundDataFile
 * builds its data block before the header, because the header holds the block's size and the
 * offsets into it.
 */
#include "tools/sound_data/sound_data_writer.h"

#include <bit>
#include <utility>

namespace tarn::tools {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The filler starts at offset 4, behind the id word, and varies with entry and offset: entry 1 has
// 31 + 4 = 35 there.
void PutEntries(std::vector<uint8_t>& out, const std::vector<uint32_t>& ids, uint32_t bytes) {
  for (uint32_t n = 0; n < ids.size(); ++n) {
    Put32(out, ids[n]);
    for (uint32_t i = 4; i < bytes; ++i) out.push_back(SoundBankPatternByte(n, i));
  }
}

}  // namespace

// Leaves the blob empty and the header overrides unset; a bank whose nodes have tables needs its
// blob assigned before it is written.
SoundBankDesc SoundBankOf(std::vector<uint32_t> definition_ids, std::vector<std::vector<uint8_t>> nodes,
                          std::vector<SoundBankBlockDesc> blocks, uint32_t version) {
  SoundBankDesc bank;
  bank.version = version;
  bank.definition_ids = std::move(definition_ids);
  bank.nodes = std::move(nodes);
  bank.blocks = std::move(blocks);
  return bank;
}

// One definition and one node make 28 + 104 + 112 = 244 bytes, padded to 2048; a size that is
// already a multiple of the sector stays as it is.
std::vector<uint8_t> WriteSoundBank(const SoundBankDesc& bank) {
  std::vector<uint8_t> out;
  Put32(out, bank.version);
  // An override changes this header word alone: the arrays below are still written in full from
  // the vectors.
  Put32(out, bank.definition_count.value_or(uint32_t(bank.definition_ids.size())));
  Put32(out, bank.node_count.value_or(uint32_t(bank.nodes.size())));
  Put32(out, bank.block_count.value_or(uint32_t(bank.blocks.size())));
  Put32(out, bank.blob_size.value_or(uint32_t(bank.blob.size())));
  Put32(out, 0);
  Put32(out, 0);
  PutEntries(out, bank.definition_ids, kSoundBankDefinitionBytes);
  for (const auto& node : bank.nodes) out.insert(out.end(), node.begin(), node.end());
  for (const auto& block : bank.blocks) {
    Put32(out, block.kind);
    Put32(out, uint32_t(block.bytes.size()));
  }
  // Block entries give a size but no offset, so a block's place follows from the blob's size and
  // the sizes of the blocks before it. Changing this order would move the contents.
  out.insert(out.end(), bank.blob.begin(), bank.blob.end());
  for (const auto& block : bank.blocks) out.insert(out.end(), block.bytes.begin(), block.bytes.end());
  // Sound files fill whole sectors.
  out.resize((out.size() + kSoundBankSectorBytes - 1) / kSoundBankSectorBytes * kSoundBankSectorBytes, 0);
  return out;
}

std::vector<uint8_t> WriteSoundPlainNode(uint32_t id, uint32_t type) {
  std::vector<uint8_t> out;
  Put32(out, id);
  Put32(out, type);
  for (uint32_t i = 8; i < kSoundNodeRecordBytes; ++i) out.push_back(0);
  return out;
}

// Overwrites in place and never grows the vector, so all four bytes must exist already.
void PatchWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
}

std::vector<uint8_t> WriteSoundFileIndex(const std::vector<SoundFileIndexEntryDesc>& entries) {
  std::vector<uint8_t> out;
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t count = 0;
    // The count stands ahead of the bucket's entries, hence a first pass to count and a second to
    // write. An entry whose bucket is above 255 matches no pass and is left out.
    for (const SoundFileIndexEntryDesc& e : entries) count += e.bucket == b ? 1 : 0;
    Put32(out, count);
    for (const SoundFileIndexEntryDesc& e : entries) {
      if (e.bucket != b) continue;
      const size_t at = out.size();
      // Growing the vector zero-fills the name field, so a shorter name needs no padding of its
      // own.
      out.resize(at + 40);
      e.name.copy(reinterpret_cast<char*>(&out[at]), 40);
      Put32(out, e.subdirectory);
    }
  }
  return out;
}

std::vector<uint8_t> WriteSoundDataFile(const SoundDataDesc& d) {
  std::vector<uint8_t> block;
  // Offsets count from the start of the block, not of the file.
  const auto here = [&] { return uint32_t(block.size()); };
  uint32_t tables[4][2] = {};
  for (uint32_t n = 0; n < 4; ++n) {
    const uint32_t count = n == 2 && !d.table3_ids.empty() ? uint32_t(d.table3_ids.size()) : d.table_counts[n];
    // An empty table gets offset 0, but so does the first table that has elements, since the block
    // starts empty. Only the count tells them apart.
    tables[n][0] = count != 0 ? here() : 0;
    tables[n][1] = count;
    for (uint32_t e = 0; e < count; ++e) {
      for (uint32_t i = 0; i < kSoundTableElementSizes[n]; ++i) block.push_back(SoundBankPatternByte(e, i));
      if (n == 2 && e < d.table3_ids.size()) PatchWord(block, block.size() - kSoundTableElementSizes[n], d.table3_ids[e]);
    }
  }
  // Group entries, then each group's elements.
  const uint32_t groups = here();
  // All 48-byte entries are reserved before any element is added, which keeps them contiguous.
  // Without tables, two groups of one bank each have entries at 0 and 48 and elements at 96 and
  // 112.
  block.resize(block.size() + 48 * d.groups.size());
  for (uint32_t g = 0; g < d.groups.size(); ++g) {
    // Kept as an offset because the block grows below, which can move its storage and leave a
    // pointer dangling.
    const uint32_t entry = groups + 48 * g;
    d.groups[g].name.copy(reinterpret_cast<char*>(&block[entry]), 35);
    const uint32_t elements = here();
    for (const std::string& bank : d.groups[g].banks) {
      const size_t at = block.size();
      block.resize(at + 16);
      bank.copy(reinterpret_cast<char*>(&block[at]), 7);
    }
    PatchWord(block, entry + 40, d.groups[g].banks.empty() ? 0 : elements);
    PatchWord(block, entry + 44, uint32_t(d.groups[g].banks.size()));
  }
  const uint32_t lists = here();
  // The index image takes the lists' place at the same offset, and record_counts is then ignored.
  if (!d.file_index.empty()) {
    block.insert(block.end(), d.file_index.begin(), d.file_index.end());
  } else {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t count = i < d.record_counts.size() ? d.record_counts[i] : 0;
      Put32(block, count);
      for (uint32_t r = 0; r < count * 44; ++r) block.push_back(uint8_t(i + r));
    }
  }
  uint32_t pairs[2][2] = {};
  for (uint32_t p = 0; p < 2; ++p) {
    pairs[p][0] = d.pair_words[p] != 0 ? here() : 0;
    pairs[p][1] = d.pair_words[p];
    // The words tell the two entries apart: word 3 of the second is 1003.
    for (uint32_t w = 0; w < d.pair_words[p]; ++w) Put32(block, p * 1000 + w);
  }

  std::vector<uint8_t> out;
  Put32(out, d.version);
  Put32(out, 32);
  // Bytes 8 to 135 are the mode's field, zero-filled here; copying at most 127 characters keeps a
  // terminator.
  out.resize(136);
  d.mode.copy(reinterpret_cast<char*>(&out[8]), 127);
  Put32(out, d.localised);
  Put32(out, d.a[1]);
  Put32(out, d.a[2]);
  Put32(out, d.a[3]);
  for (uint32_t i = 4; i <= 9; ++i) Put32(out, d.a[i]);
  // Where the block starts in the file. The words written from here to c1 must bring the header to
  // exactly 324 bytes, or the block would not begin where this says.
  Put32(out, kSoundDataHeaderBytes);
  Put32(out, uint32_t(block.size()));
  Put32(out, d.a[0]);
  for (const auto& t : tables) {
    Put32(out, t[0]);
    Put32(out, t[1]);
  }
  Put32(out, d.groups.empty() ? 0 : groups);
  Put32(out, uint32_t(d.groups.size()));
  Put32(out, 1);
  Put32(out, lists);
  Put32(out, d.pair_count);
  for (const auto& p : pairs) {
    Put32(out, p[0]);
    Put32(out, p[1]);
  }
  for (const uint32_t v : d.b) Put32(out, v);
  for (const int32_t v : d.levels) Put32(out, uint32_t(v));
  Put32(out, d.c1);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// An empty list adds nothing and returns the current end, so the next table added gets the same
// offset.
uint32_t SoundNodeBlobDesc::Add(const std::vector<uint32_t>& words) {
  const uint32_t offset = uint32_t(bytes.size());
  for (const uint32_t w : words) Put32(bytes, w);
  return offset;
}

namespace {

// Words 1 to 28 of a record, numbered as the bank format numbers them.
struct RecordWords {
  uint32_t w[28] = {};
  // n runs from 1 to 28; word 8, for instance, lies at byte 28 of the record.
  uint32_t& operator()(uint32_t n) { return w[n - 1]; }
  SoundNodeRecordBytes Bytes() const {
    SoundNodeRecordBytes out;
    for (const uint32_t v : w) Put32(out, v);
    return out;
  }
};

// Fills the words the container types share; the callers add their own from word 9 on.
RecordWords Container(uint32_t id, uint32_t type, uint32_t table, uint32_t count, int32_t level) {
  RecordWords r;
  r(1) = id;
  r(2) = type;
  r(4) = table;
  r(6) = uint32_t(level);
  r(8) = count;
  return r;
}

}  // namespace

SoundNodeRecordBytes WriteSoundVoiceNode(uint32_t id, int32_t level, float seconds) {
  RecordWords r;
  r(1) = id;
  r(2) = 8;
  r(6) = uint32_t(level);
  // The float's bits are stored unconverted, so 1.0 becomes 0x3F800000. Containers keep their
  // entry count in this word.
  r(8) = std::bit_cast<uint32_t>(seconds);
  return r.Bytes();
}

// Works from the inside out, since each level stores the offset of the one below. In an empty
// blob, one entry with one modifier of two points puts the points at 0 (16 bytes), the modifier at
// 16 (24 bytes) and the entry table at 40, which goes into word 4.
SoundNodeRecordBytes WriteSoundLayerNode(SoundNodeBlobDesc& blob, uint32_t id,
                                         const std::vector<SoundLayerEntryDesc>& entries, int32_t level) {
  std::vector<uint32_t> table;
  for (const SoundLayerEntryDesc& e : entries) {
    std::vector<uint32_t> mods;
    for (const SoundModifierDesc& m : e.modifiers) {
      std::vector<uint32_t> points;
      for (const SoundModifierPointDesc& p : m.points) points.insert(points.end(), {uint32_t(p.key), uint32_t(p.value)});
      const uint32_t at = blob.Add(points);
      mods.insert(mods.end(), {m.target, m.variable, uint32_t(m.points.size()), at, 0, 0});
    }
    const uint32_t mods_at = blob.Add(mods);
    table.insert(table.end(),
                 {e.child, uint32_t(e.modifiers.size()), mods_at, uint32_t(e.condition_bit), e.invert, 0, 0});
  }
  return Container(id, 7, blob.Add(table), uint32_t(entries.size()), level).Bytes();
}

SoundNodeRecordBytes WriteSoundSwitchNode(SoundNodeBlobDesc& blob, uint32_t id,
                                          const std::vector<SoundSwitchEntryDesc>& entries, uint32_t switch_index,
                                          int32_t default_key, uint32_t dynamic) {
  std::vector<uint32_t> table;
  for (const SoundSwitchEntryDesc& e : entries) table.insert(table.end(), {e.child, e.key});
  RecordWords r = Container(id, 3, blob.Add(table), uint32_t(entries.size()), 0);
  r(9) = switch_index;
  // A key as the entries hold it, not an index into the table.
  r(10) = uint32_t(default_key);
  r(11) = dynamic;
  return r.Bytes();
}

SoundNodeRecordBytes WriteSoundRandomNode(SoundNodeBlobDesc& blob, uint32_t id,
                                          const std::vector<SoundRandomEntryDesc>& entries, uint32_t silence_share,
                                          uint32_t repeat_silence, uint32_t shuffle) {
  std::vector<uint32_t> table;
  for (const SoundRandomEntryDesc& e : entries) table.insert(table.end(), {e.child, e.weight, e.may_repeat, 0});
  RecordWords r = Container(id, 4, blob.Add(table), uint32_t(entries.size()), 0);
  r(9) = silence_share;
  r(10) = repeat_silence;
  r(11) = shuffle;
  return r.Bytes();
}

SoundNodeRecordBytes WriteSoundSequenceNode(SoundNodeBlobDesc& blob, uint32_t id, const std::vector<uint32_t>& children,
                                            uint32_t loop, uint32_t loop_start, uint32_t loop_end, uint32_t loop_count) {
  // The table is bare child ids, one word each, without the extra fields the other containers'
  // entries have.
  RecordWords r = Container(id, 2, blob.Add(children), uint32_t(children.size()), 0);
  r(9) = loop;
  r(10) = loop_start;
  r(11) = loop_end;
  r(12) = loop_count;
  return r.Bytes();
}

SoundNodeRecordBytes WriteSoundPlaylistNode(SoundNodeBlobDesc& blob, uint32_t id,
                                            const std::vector<SoundPlaylistEntryDesc>& entries, uint32_t start_index,
                                            int64_t extra) {
  std::vector<uint32_t> table;
  for (const SoundPlaylistEntryDesc& e : entries) table.insert(table.end(), {e.node, e.loop_start, e.loop_end, 0, 0});
  // The shared count word stays 0 here, as a playlist keeps its count in word 12.
  RecordWords r = Container(id, 5, blob.Add(table), 0, 0);
  r(9) = start_index;
  r(12) = uint32_t(entries.size());
  // All ones stands for no reference, because 0 is a valid blob offset. The id's word follows the
  // table: with one 20-byte entry in an empty blob, this is 20.
  r(13) = extra < 0 ? 0xFFFFFFFFu : blob.Add({uint32_t(extra)});
  return r.Bytes();
}

}  // namespace tarn::tools
