// The game heap's block layout: {previous size, header, payload}, the payload 16-byte aligned at
// block + 8. A block's own in-use state is bit 0 of the next block's header.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

#include "game/core/guest_ref.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

// The word in front of every game-heap payload.
//
// Bit 1 means "directly mapped": the block was mapped on its own from console virtual memory,
// outside the heap's regions, and is released on its own. (Elsewhere this bit is described as
// "has children"; in this heap it only ever means directly mapped, and the collector uses it to
// find the marked blocks that its final sweep does not reach.)
struct HeapBlockHeader {
  static constexpr uint32_t kPreviousInUse = 1u << 0;  // the block in front of this one is in use
  static constexpr uint32_t kDirectlyMapped = 1u << 1;
  static constexpr uint32_t kSizeMask = 0x3FFFFFFC;    // bits 2 to 29
  static constexpr uint32_t kMark = 1u << 30;          // set on visited blocks during a collection
  static constexpr uint32_t kReserved = 1u << 31;      // always 0

  uint32_t word = 0;

  constexpr uint32_t size() const { return word & kSizeMask; }
  constexpr bool previous_in_use() const { return (word & kPreviousInUse) != 0; }
  constexpr bool directly_mapped() const { return (word & kDirectlyMapped) != 0; }
  constexpr bool marked() const { return (word & kMark) != 0; }
};
static_assert(sizeof(HeapBlockHeader) == 4);

struct HeapBlock {
  orvix::be<uint32_t> previous_size;  // size of the free block in front; a mapped block's offset in its run
  orvix::be<HeapBlockHeader> header;
  // Payload. While the block is free in a bin or the unsorted list, its links; on a fast list,
  // only the forward link.
  orvix::guest_ptr<HeapBlock> forward;
  orvix::guest_ptr<HeapBlock> backward;

  uint32_t size() const { return header.get().size(); }
  uint32_t header_word() const { return header.get().word; }
  void set_header_word(uint32_t word) { header = HeapBlockHeader{word}; }
  bool previous_in_use() const { return header.get().previous_in_use(); }
  bool directly_mapped() const { return header.get().directly_mapped(); }
};
static_assert(offsetof(HeapBlock, previous_size) == 0);
static_assert(offsetof(HeapBlock, header) == 4);
static_assert(offsetof(HeapBlock, forward) == 8);
static_assert(offsetof(HeapBlock, backward) == 12);
static_assert(sizeof(HeapBlock) == 16);

inline constexpr uint32_t kHeapPayloadOffset = 8;
inline constexpr uint32_t kHeapMinBlockSize = 16;
inline constexpr uint32_t kHeapAlignment = 16;
inline constexpr uint32_t kHeapSmallLimit = 256;  // blocks below are small
// Requests of this many bytes or more fail at once.
inline constexpr uint32_t kHeapMaxRequest = 0xFFFFFFE0;
// The largest size a header can hold; a growth that would need more fails.
inline constexpr uint32_t kHeapMaxBlockSize = HeapBlockHeader::kSizeMask & ~(kHeapAlignment - 1);
// The fenceposts that end a space at a gap: two blocks of 4 bytes.
inline constexpr uint32_t kHeapFencepostSize = 4;
inline constexpr uint32_t kHeapFencepostHeader = kHeapFencepostSize | HeapBlockHeader::kPreviousInUse;

inline HeapBlock& Block(uint32_t address) { return GuestRef<HeapBlock>(address); }
inline uint32_t BlockOfPayload(uint32_t payload) { return payload - kHeapPayloadOffset; }
inline uint32_t PayloadOfBlock(uint32_t block) { return block + kHeapPayloadOffset; }
// The bytes the block of an in-use payload holds after its header words.
inline uint32_t HeapPayloadBytes(uint32_t payload) {
  return Block(BlockOfPayload(payload)).size() - kHeapPayloadOffset;
}

// The block size for a request of n bytes (n below kHeapMaxRequest): the smallest multiple of 16
// that is at least n + 16.
constexpr uint32_t HeapBlockSizeFor(uint32_t n) { return (n + 31) & ~(kHeapAlignment - 1); }
static_assert(HeapBlockSizeFor(0) == kHeapMinBlockSize && HeapBlockSizeFor(16) == 32);

// Whether the block at address is in use: bit 0 of the next block's header.
inline bool BlockInUse(uint32_t address) {
  return Block(address + Block(address).size()).previous_in_use();
}

}  // namespace tarn::core

template <>
struct fmt::formatter<tarn::core::HeapBlockHeader> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const tarn::core::HeapBlockHeader& h, Context& ctx) const {
    return fmt::format_to(ctx.out(), "{:#010x} (size {:#x}{}{}{}{})", h.word, h.size(),
                          h.previous_in_use() ? ", previous in use" : "", h.directly_mapped() ? ", mapped" : "",
                          h.marked() ? ", marked" : "", (h.word & h.kReserved) ? ", reserved bit" : "");
  }
};
