// Collector routines of the parameter pool and its entries, and of the animation side's records
// with an inline array of references. They follow the visit rule of game/core/heap_collector.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// A record of the animation side that holds a u8 count of references and the references inline
// after it; the fields in front of the count are not the collector's.
struct RefArrayRecord {
  orvix::be<uint16_t> count;
  orvix::be<uint16_t> word2;
  uint8_t reference_count;
  uint8_t padding5[3];
};
static_assert(offsetof(RefArrayRecord, reference_count) == 4 && sizeof(RefArrayRecord) == 8);

// The pool (ParamSlotPool) once: each slot's own fields, its in-use word, then the pointer vector.
void GcMarkParamManager(uint32_t pool);
// An entry's pointers, relocated only: definition, owner, groups and their objects, the active
// set's bits and the block.
void GcRelocateParamEntry(uint32_t entry);
// The record once, then each reference below its count: relocated, then marked (GcMarkAnimRecord).
// No reference past the record's heap block is read.
void GcMarkRefArrayRecord(uint32_t record);
// The target of a pair slot: a slot whose own target carries one inner pointer (the script
// runtime's slot step), then a pointer that is relocated only.
struct PairSlotTarget {
  orvix::be<uint32_t> slot;
  orvix::be<uint32_t> second;
};
static_assert(sizeof(PairSlotTarget) == 8);

// The three slot steps of the world lists' records. Each relocates the word at its address and
// visits its target once; only a target visited just now has its own words followed:
// a pair slot's target (PairSlotTarget) its slot step and its second word (relocated); a linked
// slot's target (a GameObject) its linked record word, relocated only.
void GcMarkPairSlot(uint32_t slot);
void GcMarkLinkedSlot(uint32_t slot);
// A core::ByteArray of references: its storage relocated, then each reference below its count
// (never past its capacity) relocated and visited.
void GcMarkRefArray(uint32_t array);


}  // namespace tarn::objects
