// Runs of 4 KiB pages from one 30 MiB reservation of guest virtual memory, committed step by step:
// a segregated-fit allocator whose blocks are chained in address order and whose free blocks sit in
// 257 size-class lists with a 257-bit occupancy set. The data archive's reader is its one user; it
// lives inside that reader's record and has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kPagePoolPageSize = 4096;
inline constexpr uint32_t kPagePoolPageShift = 12;
inline constexpr uint32_t kPagePoolPages = 7680;  // 30 MiB
inline constexpr uint32_t kPagePoolRegionSize = kPagePoolPages * kPagePoolPageSize;
inline constexpr uint32_t kPagePoolRecords = 1023;
inline constexpr uint32_t kPagePoolNone = 1023;  // no record, in every index field
inline constexpr uint32_t kPagePoolClasses = 257;
inline constexpr uint32_t kPagePoolNoClass = 257;  // lowest class when every class is empty
inline constexpr uint32_t kPagePoolClassSetWords = 9;
inline constexpr uint32_t kPagePoolMinimumCommit = 64;  // pages
// PagePoolAlloc's failures.
inline constexpr uint32_t kPagePoolNoRecord = 0;
inline constexpr uint32_t kPagePoolNoPages = 1023;

// A block's link word.
struct PagePoolLink {
  static constexpr uint32_t kFree = 1u << 0;  // in a free list
  static constexpr uint32_t kHeld = 1u << 1;  // held by a reader slot (the reader's bit)
  static constexpr uint32_t kIndexMask = 0x3FF;
  static constexpr uint32_t kNextFreeShift = 2;
  static constexpr uint32_t kPreviousFreeShift = 12;
  static constexpr uint32_t kNextBlockShift = 22;  // on the spare list: the next spare record

  uint32_t word = 0;

  constexpr bool free() const { return (word & kFree) != 0; }
  constexpr uint32_t next_free() const { return (word >> kNextFreeShift) & kIndexMask; }
  constexpr uint32_t previous_free() const { return (word >> kPreviousFreeShift) & kIndexMask; }
  constexpr uint32_t next_block() const { return word >> kNextBlockShift; }

  constexpr PagePoolLink with_free(bool on) const { return {on ? word | kFree : word & ~kFree}; }
  constexpr PagePoolLink with_next_free(uint32_t i) const { return with_field(kNextFreeShift, i); }
  constexpr PagePoolLink with_previous_free(uint32_t i) const { return with_field(kPreviousFreeShift, i); }
  constexpr PagePoolLink with_next_block(uint32_t i) const { return with_field(kNextBlockShift, i); }

 private:
  constexpr PagePoolLink with_field(uint32_t shift, uint32_t i) const {
    return {(word & ~(kIndexMask << shift)) | ((i & kIndexMask) << shift)};
  }
};

struct PagePoolBlock {
  orvix::be<uint16_t> first_page;
  orvix::be<uint16_t> previous_block;  // low 10 bits; the upper 6 are kept as they are
  orvix::be<PagePoolLink> link;

  uint32_t previous() const { return previous_block & PagePoolLink::kIndexMask; }
  void set_previous(uint32_t i) {
    previous_block = uint16_t((previous_block & ~PagePoolLink::kIndexMask) | (i & PagePoolLink::kIndexMask));
  }
  uint32_t next() const { return link.get().next_block(); }
  void set_next(uint32_t i) { link = link.get().with_next_block(i); }
};
static_assert(sizeof(PagePoolBlock) == 8);

struct PagePool {
  orvix::be<uint32_t> base;          // guest address of the reserved region
  orvix::be<uint16_t> committed;     // pages committed from the base
  orvix::be<uint16_t> top;           // first page above the highest block
  orvix::be<uint16_t> first_block;   // lowest block in address order
  orvix::be<uint16_t> last_block;    // highest block
  orvix::be<uint16_t> spare_head;    // first record of the spare list
  orvix::be<uint16_t> records_used;  // records 0 to records_used - 1 were taken at least once
  PagePoolBlock blocks[kPagePoolRecords];
  orvix::be<uint16_t> class_heads[kPagePoolClasses];
  uint8_t padding[2];
  orvix::be<uint32_t> class_set[kPagePoolClassSetWords];
  orvix::be<uint16_t> lowest_class;
  uint8_t padding_end[2];
};
static_assert(offsetof(PagePool, blocks) == 16);
static_assert(offsetof(PagePool, class_heads) == 8200);
static_assert(offsetof(PagePool, class_set) == 8716);
static_assert(offsetof(PagePool, lowest_class) == 8752);
static_assert(sizeof(PagePool) == 8756);

void PagePoolInit(uint32_t pool);
// Handle (record + 1) of a block of at least ceil(bytes / 4096) pages, or kPagePoolNoRecord, or
// kPagePoolNoPages. The block's address is base + first page * 4096.
uint32_t PagePoolAlloc(uint32_t pool, uint32_t bytes);
void PagePoolFree(uint32_t pool, uint32_t handle);
uint32_t PagePoolSizeClass(uint32_t pool, uint32_t index);
void PagePoolFreeInsert(uint32_t pool, uint32_t index);
void PagePoolFreeUnlink(uint32_t pool, uint32_t index);
// The smallest class from start to 256 whose bit is set in the 9 words at set, or -1.
int32_t PagePoolFindClass(uint32_t set, uint32_t start);

// The size class of a block of pages pages.
constexpr uint32_t PagePoolClassOfPages(uint32_t pages) {
  if (pages <= 64) return pages - 1;
  if (pages <= 192) return (pages + 63) >> 1;
  if (pages <= 448) return (pages + 319) >> 2;
  if (pages <= 960) return (pages + 1087) >> 3;
  return 256;
}
static_assert(PagePoolClassOfPages(1) == 0 && PagePoolClassOfPages(65) == 64 && PagePoolClassOfPages(192) == 127 &&
              PagePoolClassOfPages(193) == 128 && PagePoolClassOfPages(449) == 192 && PagePoolClassOfPages(960) == 255 &&
              PagePoolClassOfPages(961) == 256);

}  // namespace tarn::core
