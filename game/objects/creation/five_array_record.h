// The animation playback manager's records of five word arrays: an 80-byte header of pointers and
// counts, three single words, then the five arrays back to back, all in one heap block that the
// caller allocates (FiveArrayRecordSize bytes). The weight masks (characters::AnimFloatBlock) are
// such records laid out for the largest counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint32_t kFiveArrays = 5;
inline constexpr uint32_t kFiveArraySingles = 3;

// The header's pointers, in the order the collector relocates them.
enum FiveArrayPointer : uint32_t {
  kFiveArrayFirstSingle = 0,
  kFiveArrayFirstArray = 1,  // arrays 1 to 5 are pointers 1 to 5
  kFiveArraySecondSingle = 6,
  kFiveArrayThirdSingle = 7,
  kFiveArrayPointers = 8,
};

struct FiveArrayRecord {
  be<uint32_t> pointers[kFiveArrayPointers];
  be<uint32_t> lengths[kFiveArrays];  // words of arrays 1 to 5
  uint8_t manager52[12];
  be<uint32_t> body_words;  // words after the header: the singles and the arrays
  uint8_t manager68[12];
  be<uint32_t> singles[kFiveArraySingles];
  // the arrays follow
};
static_assert(offsetof(FiveArrayRecord, lengths) == 32 && offsetof(FiveArrayRecord, body_words) == 64);
static_assert(offsetof(FiveArrayRecord, singles) == 80 && sizeof(FiveArrayRecord) == 92);

inline constexpr uint64_t FiveArrayRecordSize(uint32_t len1, uint32_t len2, uint32_t len3, uint32_t len4,
                                              uint32_t len5) {
  return sizeof(FiveArrayRecord) + 4 * (uint64_t(len1) + len2 + len3 + len4 + len5);
}

// Writes every header field from the record's address and the counts (the manager's bytes at 52
// and 68 excepted); an empty array gets the address where it would start.
void FiveArrayRecordLayout(uint32_t record, uint32_t len1, uint32_t len2, uint32_t len3, uint32_t len4, uint32_t len5);
// The collector's relocation of the eight header pointers (interior addresses of a moved block;
// an empty array's pointer is left, as it may name the block's end). Neither tests nor sets the
// record's mark: its callers do.
void GcRelocateManagerRecord(uint32_t record);

}  // namespace tarn::objects
