// The creation routine of mesh descriptions (type 0xEC0D): a characters::MeshDesc read from the
// level data, its object bound by the id that follows.
#pragma once

#include <cstdint>

#include "game/core/load_stream.h"

namespace tarn::objects {

inline constexpr uint16_t kMeshDescType = 0xEC0D;

// Flags byte of the serialized form.
struct MeshDescDataFlags {
  static constexpr uint8_t kSkippedBlock = 0x01;  // u32 k, u32 j, then 24 + 8k + 2j bytes not kept
  static constexpr uint8_t kByte3 = 0x02;
  static constexpr uint8_t kFlagA = 0x04;
  static constexpr uint8_t kFlagB = 0x08;
};

// A new description keyed to node and read from its data; 0 when the node has no data, the heap
// has no room, or the block cannot hold what its counts say (nothing kept, the key removed).
uint32_t MeshDescLoad(uint32_t node, uint32_t);

// Resets desc and reads it from s: u16 n and n vertices; u16 m, m faces (the first value of each
// to its last place) and m face vectors; u8 flags, u8 byte2, 2 bytes skipped, the skipped block,
// u8 byte3; u16 c and c 16-byte records for the list; two u64; one id binding the object. Every
// value little-endian. False, before anything past the counts is allocated, when a count runs
// past the block; the arrays read so far stay in desc.
bool MeshDescRead(uint32_t desc, core::LoadStream& s);

}  // namespace tarn::objects
