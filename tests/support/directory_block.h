// The object directory's open block for tests and fuzz targets: the id words its references name,
// then the bytes the load stream reads, with both cursors at their starts.
#pragma once

#include <cstdint>
#include <span>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"

namespace tarn::test {

// Makes size bytes at payload the open block of d, its id words at word_table.
inline void DirectoryBlockOpen(core::IdRegistry& d, uint32_t word_table, uint32_t payload, uint32_t size) {
  d.word_table = word_table;
  d.payload_start = payload;
  d.block_cursor = payload;
  d.block_remainder = size;
}

// A game-heap block of the ids (little-endian words, as the archive stores them) and then the
// bytes, opened in d (one spare byte, so that an empty block is still a block); 0 without room.
inline uint32_t DirectoryBlockPut(core::IdRegistry& d, std::span<const uint32_t> ids, std::span<const uint8_t> bytes) {
  const uint32_t id_bytes = uint32_t(4 * ids.size());
  const uint32_t block = core::NewLocked(id_bytes + uint32_t(bytes.size()) + 1);
  if (block == 0) return 0;
  for (uint32_t i = 0; i < ids.size(); ++i) {
    for (uint32_t b = 0; b < 4; ++b) core::GuestRef<uint8_t>(block + 4 * i + b) = uint8_t(ids[i] >> (8 * b));
  }
  for (uint32_t i = 0; i < bytes.size(); ++i) core::GuestRef<uint8_t>(block + id_bytes + i) = bytes[i];
  DirectoryBlockOpen(d, block, block + id_bytes, uint32_t(bytes.size()));
  return block;
}

}  // namespace tarn::test
