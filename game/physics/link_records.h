// The small records of a physics body and their collector steps: the body's trigger event vector
// (a 12-byte record made empty with the body), the three-word records of the same layout that
// counted part records hold, and the controller representation's mark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

// 12 bytes: a block the record owns, then two managed references.
struct LinkRecord {
  be<uint32_t> block;
  be<uint32_t> first;
  be<uint32_t> second;
};
static_assert(offsetof(LinkRecord, first) == 4 && offsetof(LinkRecord, second) == 8 && sizeof(LinkRecord) == 12);

// A record with its three words 0, from the game heap; 0 when the heap has no room. A body's trigger
// event vector starts as one (an empty vector); U32VectorRecordFree releases it.
uint32_t LinkRecordCreate();

// Collector mark of a three-word record: marked once; its two references relocated. The block word
// is left alone.
void GcRelocateLinkRecord(uint32_t record);

// Collector step of a trigger event vector: its storage and the first word of each of its events
// relocated. The record itself is the caller's to relocate.
void GcRelocateU32VectorRecord(uint32_t record);

// Collector mark of a controller representation: marked once; its source record reference
// relocated, then the source record's managed reference.
void GcMarkControllerRep(uint32_t representation);

}  // namespace tarn::physics
