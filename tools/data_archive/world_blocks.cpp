/*
 * Turns descriptions of world data into blocks of two separate streams, ids and little-endian
 * bytes. Order is kept within each stream, but nothing records how the two interleave. The
 * builders share no state.
 */
#include "tools/data_archive/world_blocks.h"

#include <bit>
#include <cstring>

namespace tarn::tools {

namespace {

void U8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
void U16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void U32(std::vector<uint8_t>& b, uint32_t v) {
  U16(b, uint16_t(v));
  U16(b, uint16_t(v >> 16));
}
void Raw(std::vector<uint8_t>& b, const uint8_t (&word)[4]) { b.insert(b.end(), word, word + 4); }
void Append(std::vector<uint32_t>& ids, const std::vector<uint32_t>& more) { ids.insert(ids.end(), more.begin(), more.end()); }

}  // namespace

WorldBlock WorldHeaderBlock(const WorldHeaderDesc& d) {
  WorldBlock b;
  b.ids = {d.first, d.linked, d.third};
  Append(b.ids, d.worlds);
  Append(b.ids, d.groups);
  Append(b.ids, d.skipped);
  Append(b.ids, d.chain);
  b.ids.push_back(d.last);
  U16(b.bytes, uint16_t(d.worlds.size()));
  // The flag shares the count's 16 bits, so the count must stay below the flag's bit.
  U16(b.bytes, uint16_t(d.groups.size() | (d.groups_excluded ? kWorldGroupsExcluded : 0)));
  // Chain is counted before skipped, the reverse of their order in the ids.
  U16(b.bytes, uint16_t(d.chain.size()));
  U16(b.bytes, uint16_t(d.skipped.size()));
  return b;
}

WorldBlock WorldEntryVectorBlock(const std::vector<uint32_t>& ids) { return {ids, {}}; }

WorldBlock WorldObjectListBlock(const std::vector<WorldObjectEntry>& entries) {
  WorldBlock b;
  b.bytes.assign(8, 0);
  for (const WorldObjectEntry& e : entries) {
    b.ids.push_back(e.id);
    U16(b.bytes, e.tag);
  }
  // With an id taken as four bytes, three entries use 12 + 14 = 26 of 32, so six zeros follow the
  // tags; an empty list gets none.
  const size_t size = 8 * (entries.size() + 1);
  const size_t used = 4 * b.ids.size() + b.bytes.size();
  if (used < size) b.bytes.resize(b.bytes.size() + (size - used), 0);
  return b;
}

WorldBlock WorldSectionBlock(const WorldSectionDesc& d) {
  WorldBlock b;
  Raw(b.bytes, d.word);
  U8(b.bytes, uint8_t(d.pairs.size()));
  for (const WorldValuePair& p : d.pairs) {
    b.ids.push_back(p.id);
    U32(b.bytes, std::bit_cast<uint32_t>(p.value));
  }
  // Separates the value pairs' ids from the texture pairs' ids, whose number is not written.
  b.ids.push_back(d.section_id);
  for (const WorldSectionDesc::Pair& p : d.texture_pairs) {
    Raw(b.bytes, p.word);
    b.ids.push_back(p.id);
  }
  return b;
}

}  // namespace tarn::tools
