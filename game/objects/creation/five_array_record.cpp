/*
 * Lays out a heap record that holds pointers into itself, and corrects those pointers when the
 * collector moves blocks. The layout stores each array's length beside its address, and the
 * relocation needs these lengths to tell which arrays are empty.
 */
#include "game/objects/creation/five_array_record.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"

namespace tarn::objects {

namespace {

using core::GuestRef;

// GcRelocatePointer's mode that also finds addresses inside a moved block.
constexpr uint32_t kInteriorAddresses = 0xFFFFFFFF;

uint32_t SingleAddress(uint32_t record, uint32_t i) {
  return record + uint32_t(offsetof(FiveArrayRecord, singles)) + i * uint32_t(sizeof(uint32_t));
}

}  // namespace

void FiveArrayRecordLayout(uint32_t record, uint32_t len1, uint32_t len2, uint32_t len3, uint32_t len4, uint32_t len5) {
  FiveArrayRecord& r = GuestRef<FiveArrayRecord>(record);
  const uint32_t lengths[kFiveArrays] = {len1, len2, len3, len4, len5};
  r.pointers[kFiveArrayFirstSingle] = SingleAddress(record, 0);
  r.pointers[kFiveArraySecondSingle] = SingleAddress(record, 1);
  r.pointers[kFiveArrayThirdSingle] = SingleAddress(record, 2);
  uint32_t next = record + uint32_t(sizeof(FiveArrayRecord));
  uint32_t words = kFiveArraySingles;
  // Lengths of 2, 0, 1, 0 and 0 put the arrays at offsets 92, 100, 100, 104 and 104, with
  // body_words 3 + 3 = 6.
  for (uint32_t i = 0; i < kFiveArrays; ++i) {
    r.pointers[kFiveArrayFirstArray + i] = next;
    r.lengths[i] = lengths[i];
    next += lengths[i] * uint32_t(sizeof(uint32_t));
    words += lengths[i];
  }
  r.body_words = words;
}
TARN_GUEST_FUNCTION(FiveArrayRecordLayout);

void GcRelocateManagerRecord(uint32_t record) {
  FiveArrayRecord& r = GuestRef<FiveArrayRecord>(record);
  for (uint32_t i = 0; i < kFiveArrayPointers; ++i) {
    // Pointer 1 goes with lengths[0] and pointer 5 with lengths[4]; pointers 0, 6 and 7 name the
    // singles, which have no length to test.
    const bool array = i >= kFiveArrayFirstArray && i < kFiveArrayFirstArray + kFiveArrays;
    if (array && r.lengths[i - kFiveArrayFirstArray] == 0) continue;
    core::GcRelocateField(r.pointers[i], kInteriorAddresses);
  }
}

}  // namespace tarn::objects
