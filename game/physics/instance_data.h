// Instance data: the game objects and counted records that belong to one placed instance (a game
// object's child table, ObjectExtension::child_table under type bit 0x02000000). A copy of an
// object either shares its source's references (mode 1) or is built from copies of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::physics {

// One heap block: this head, then object_count object words and record_count record words.
struct InstanceData {
  orvix::be<uint16_t> object_count;
  uint8_t record_count;
  uint8_t flags;
  orvix::be<uint32_t> data_word;  // the object directory entry's location word, or the stream's word
};
static_assert(offsetof(InstanceData, record_count) == 2 && offsetof(InstanceData, flags) == 3);
static_assert(offsetof(InstanceData, data_word) == 4 && sizeof(InstanceData) == 8);

struct InstanceDataFlags {
  static constexpr uint8_t kDropped = 0x10;  // references that were never resolved were dropped
};

inline constexpr uint32_t kInstanceDataShare = 1;  // InstanceDataCreate: the references are shared
// RegistryAcquireById's flags for the references InstanceDataRead acquires.
inline constexpr uint32_t kInstanceObjectAcquire = 2;  // the object takes a reference
inline constexpr uint32_t kInstanceRecordAcquire = 0;

// The address of reference word i (objects first, then records).
inline uint32_t InstanceDataSlot(uint32_t data, uint32_t i) { return data + uint32_t(sizeof(InstanceData)) + 4 * i; }

// A new block for the counts with cleared references and flags; the data word is 0. 0 when the
// heap has no room (logged).
uint32_t InstanceDataAlloc(uint16_t object_count, uint8_t record_count);
// A copy of source for the instance id. Mode 1 shares the references: each object, and each counted
// record, holds one count more. Other modes build a new object for each of source's (holding the one
// reference the copy's release gives back) and a new record for each of its records, remapped onto
// the new objects; the data word is the directory's for id, or 0 when id is 0 or unknown. 0 for no
// source, or when the heap has no room (logged).
uint32_t InstanceDataCreate(uint32_t source, uint32_t id, uint32_t mode);
// Releases each object once (the count re-read for each) and frees the block; the records are
// left alone. 0 is ignored.
void InstanceDataFree(uint32_t data);
// Reads one block from the stream: the counts and flags at the byte cursor, the data word and one
// id per reference at the word cursor, each acquired into its slot. A block with references posts
// InstanceDataCompact for when they are all resolved. 0, the stream ended, when the stream cannot
// hold the ids or the heap has no room.
uint32_t InstanceDataRead(core::LoadStream& stream);
// Drops the references that stayed 0, keeping the order of the others, and sets kDropped when any
// was dropped.
void InstanceDataCompact(uint32_t data);
// The collector's mark: the block once, each object relocated and marked (GcMarkChildren), each
// record relocated and marked as a counted record.
void InstanceDataMark(uint32_t data);

}  // namespace tarn::physics
