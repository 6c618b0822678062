/*
 * Resizes and aligns engine heap blocks, and hands out output heap and physical blocks against one
 * shared byte counter. An aligned block sits inside a plain engine block, with its size and the
 * raw address in the 8 bytes before it, so it must go back through the aligned free. Output heap
 * and physical blocks carry their byte counts differently, so each kind needs its own free. The
 * functions here take no lock around the counter or the report tables.
 */
#include "game/sound/api_a/sound_heap.h"

#include <algorithm>
#include <bit>

#include "game/core/guest_ref.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kReadWrite = 4;
constexpr uint32_t kHighestPhysical = 0xFFFFFFFF;

// Rounds up to a multiple of 4: 1 gives 4, 5 gives 8 and 16 stays 16. An alignment of 0 wraps
// round to 0, which the caller refuses.
uint32_t EffectiveAlignment(uint32_t alignment) { return 4 * (((alignment - 1) >> 2) + 1); }

SoundAlignedHeader& AlignedHeader(uint32_t block) {
  return GuestRef<SoundAlignedHeader>(block - uint32_t(sizeof(SoundAlignedHeader)));
}

// Counters are plain words that wrap; their frees never take more than they hold.
void CounterSubtract(be<uint32_t>& counter, uint32_t bytes, const char* what) {
  const uint32_t held = counter;
  if (bytes > held) {
    ORVIX_LOG_ERROR(orvix::log::core(), "{}: a block of {} bytes is more than the {} bytes counted", what, bytes,
                    held);
  }
  // Stops at 0, since a wrapped subtraction would leave a huge count behind.
  counter = bytes > held ? 0 : held - bytes;
}

}  // namespace

uint32_t SoundHeapRealloc(uint32_t block, uint32_t size) {
  if (block == 0) return 0;
  if (size == 0) {
    SoundHeapFree(block);
    return 0;
  }
  const uint32_t fresh = SoundHeapAlloc(size);
  // The smaller size bounds the copy, so a shrink does not write past the new block and a growth
  // does not read past the old one.
  if (fresh != 0) orvix::console::GuestMemcpy(fresh, block, std::min(SoundHeapBlockSize(block), size));
  SoundHeapFree(block);
  return fresh;
}

uint32_t SoundHeapAllocAligned(uint32_t size, uint32_t alignment) {
  if (size == 0) return 0;
  const uint32_t a = EffectiveAlignment(alignment);
  if (a == 0 || !std::has_single_bit(a)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound heap: alignment {} is no power of two", alignment);
    return 0;
  }
  // Keeps the padded size below from wrapping to a small allocation.
  if (size > UINT32_MAX - a - 8) return 0;
  const uint32_t raw = SoundHeapAlloc(size + a + 8);
  if (raw == 0) return 0;
  // Skips 8 bytes for the header, then rounds up. With raw 0x1004 and a 16, the result is 0x1010
  // and the header lies at 0x1008, still inside the raw block.
  const uint32_t aligned = (raw + 8 + (a - 1)) & ~(a - 1);
  AlignedHeader(aligned) = SoundAlignedHeader{size, raw};
  return aligned;
}

uint32_t SoundHeapReallocAligned(uint32_t block, uint32_t size, uint32_t alignment) {
  if (size == 0) {
    if (block != 0) SoundHeapFreeAligned(block, alignment);
    return 0;
  }
  const uint32_t fresh = SoundHeapAllocAligned(size, alignment);
  if (block == 0) return fresh;
  // The old size comes from the block's header, so it must be read before the free below.
  if (fresh != 0) orvix::console::GuestMemcpy(fresh, block, std::min(uint32_t(AlignedHeader(block).size), size));
  SoundHeapFreeAligned(block, alignment);
  return fresh;
}

// The alignment is not needed, because the header already holds the raw address.
void SoundHeapFreeAligned(uint32_t block, uint32_t) {
  if (block == 0) return;
  const uint32_t raw = AlignedHeader(block).raw;
  if (raw != 0) SoundHeapFree(raw);
}

uint32_t SoundOutputHeapAlloc(uint32_t size) {
  if (size == 0) return 0;
  // A size that would wrap once the header is added takes the same path as a full heap.
  const uint32_t raw = size > UINT32_MAX - sizeof(SoundHeapHeader)
                           ? 0
                           : orvix::console::GuestMalloc(size + uint32_t(sizeof(SoundHeapHeader)));
  if (raw == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound output heap: out of memory for {} bytes", size);
    return 0;
  }
  GuestRef<SoundHeapHeader>(raw) = SoundHeapHeader{size, {}};
  *g_sound_output_bytes = *g_sound_output_bytes + size;
  return raw + uint32_t(sizeof(SoundHeapHeader));
}

void SoundOutputHeapFree(uint32_t block) {
  if (block == 0) return;
  // The size is asked of the block while it is still allocated, so this comes before the free.
  CounterSubtract(*g_sound_output_bytes, SoundHeapBlockSize(block), "sound output heap");
  orvix::console::GuestFree(block - uint32_t(sizeof(SoundHeapHeader)));
}

uint32_t SoundPhysAlloc(uint32_t size, uint32_t alignment) {
  if (size == 0) return 0;
  const uint32_t block = orvix::console::GuestPhysicalAlloc(size, kHighestPhysical, alignment, kReadWrite);
  if (block == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound physical memory: no {} bytes (alignment {})", size, alignment);
    return 0;
  }
  *g_sound_output_bytes = *g_sound_output_bytes + orvix::console::GuestPhysicalSize(block);
  return block;
}

void SoundPhysFree(uint32_t block) {
  if (block == 0) return;
  CounterSubtract(*g_sound_output_bytes, orvix::console::GuestPhysicalSize(block), "sound physical memory");
  orvix::console::GuestPhysicalFree(block);
}

uint32_t SoundMemCopy(uint32_t destination, uint32_t source, uint32_t count) {
  return orvix::console::GuestMemcpy(destination, source, count);
}

uint32_t SoundMemMove(uint32_t destination, uint32_t source, uint32_t count) {
  return orvix::console::GuestMemmove(destination, source, count);
}

uint32_t SoundMemFill(uint32_t destination, uint32_t value, uint32_t count) {
  // Just the low byte is used: 0x1FF fills with 0xFF.
  return orvix::console::GuestMemset(destination, value & 0xFF, count);
}

void SoundReportTablesInit() {
  SoundReportTables& t = *g_sound_report_tables;
  for (uint32_t i = 0; i < kSoundReportSlotCount; ++i) {
    t.slots[i] = 1;
    t.counts[i] = 0;
  }
}

void SoundSlotFlagSettle(uint32_t channel) {
  if (channel >= kSoundReportSlotCount) return;
  be<uint32_t>& slot = g_sound_report_tables->slots[channel];
  if (slot != 0) slot = 1;
}

}  // namespace tarn::sound
