// The physics side's small record utilities: a heap U32Vector record's release, the counted
// controller-side record's release and the head of an instance-table entry read from load data.
// (The physics-side record an object's extension holds is the object's ShapeList, shape_list.h.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// Frees the U32Vector record at record (12 bytes in the game heap) and its storage.
void U32VectorRecordFree(uint32_t record);

// A controller-side record: counted, and registered in the object registry under its own address.
struct ControllerLinkRecord {
  be<uint16_t> count;
  uint8_t kind;
  uint8_t padding3;
  be<uint32_t> words4[3];
  be<uint32_t> managed;  // a heap reference the collector follows (GcMarkControllerRep)
};
static_assert(offsetof(ControllerLinkRecord, managed) == 16 && sizeof(ControllerLinkRecord) == 20);
// Drops one count; the last one takes the record out of the registry and frees it.
void ControllerLinkRelease(uint32_t record);

// The head of an instance-table entry (the entry is 140 bytes) that the load data fills.
struct InstanceEntryHead {
  be<float> first[3];   // load values 8 to 10
  be<float> second[3];  // load values 11 to 13
  be<uint32_t> words[4];  // load values 1 to 4
  uint8_t bytes[3];       // load values 5 to 7
};
static_assert(offsetof(InstanceEntryHead, second) == 12 && offsetof(InstanceEntryHead, words) == 24);
static_assert(offsetof(InstanceEntryHead, bytes) == 40);
inline constexpr uint32_t kInstanceEntryHeadBytes = 43;
// Reads the head from the object registry's load cursor: four u32, three u8, six f32, little-endian.
void InstanceEntryRead(uint32_t entry);

}  // namespace tarn::physics
