/*
 * Carries out the guest's memcpy, memmove and memset on host memory and returns dst in each case,
 * even when a range is refused and nothing is written. Ranges are checked before the first byte
 * moves. Those that stay on one side of the high view's start go to the host routine in one call;
 * otherwise a copy goes byte by byte and a fill in two parts.
 */
#include "orvix/console/memory_routines.h"

#include <cstring>

#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

// Guest addresses map to host addresses in one piece except across the start of the high view.
bool OnePiece(uint32_t address, uint32_t size) { return !memory::CrossesHighViewStart(address, size); }

}  // namespace

uint32_t GuestMemcpy(uint32_t dst, uint32_t src, uint32_t size) {
  if (size == 0) return dst;
  // Passing the check also proves that a memory is active, so the dereference below needs no null
  // test.
  if (!GuestRangeInMemory("GuestMemcpy", dst, size, memory::kProtectWrite) ||
      !GuestRangeInMemory("GuestMemcpy", src, size)) {
    return dst;
  }
  memory::Memory& memory = *memory::Memory::active();
  if (OnePiece(dst, size) && OnePiece(src, size)) {
    std::memcpy(memory.TranslateVirtual(dst), memory.TranslateVirtual(src), size);
    return dst;
  }
  return GuestMemmove(dst, src, size);
}

uint32_t GuestMemmove(uint32_t dst, uint32_t src, uint32_t size) {
  if (size == 0 || dst == src) return dst;
  if (!GuestRangeInMemory("GuestMemmove", dst, size, memory::kProtectWrite) ||
      !GuestRangeInMemory("GuestMemmove", src, size)) {
    return dst;
  }
  memory::Memory& memory = *memory::Memory::active();
  if (OnePiece(dst, size) && OnePiece(src, size)) {
    std::memmove(memory.TranslateVirtual(dst), memory.TranslateVirtual(src), size);
    return dst;
  }
  // Byte by byte across the view boundary, in the direction that overlap allows.
  if (dst < src) {
    // Upwards, so with src 0x10 and dst 0x0E each source byte is read before the copy overwrites
    // it.
    for (uint32_t i = 0; i < size; ++i) *memory.TranslateVirtual(dst + i) = *memory.TranslateVirtual(src + i);
  } else {
    // The test comes before the decrement, so i runs from size - 1 down to 0 and its wrap
    // afterwards is not used.
    for (uint32_t i = size; i-- > 0;) *memory.TranslateVirtual(dst + i) = *memory.TranslateVirtual(src + i);
  }
  return dst;
}

uint32_t GuestMemset(uint32_t dst, uint32_t value, uint32_t size) {
  if (size == 0 || !GuestRangeInMemory("GuestMemset", dst, size, memory::kProtectWrite)) return dst;
  memory::Memory& memory = *memory::Memory::active();
  if (OnePiece(dst, size)) {
    std::memset(memory.TranslateVirtual(dst), int(value & 0xFF), size);
    return dst;
  }
  // A crossing range starts below the boundary, so the subtraction cannot wrap.
  const uint32_t low = memory::kHighViewStart - dst;
  std::memset(memory.TranslateVirtual(dst), int(value & 0xFF), low);
  std::memset(memory.TranslateVirtual(memory::kHighViewStart), int(value & 0xFF), size - low);
  return dst;
}

}  // namespace orvix::console
