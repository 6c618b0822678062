/*
 * Measures the source, checks the whole destination including the terminator, and only then
 * writes, so a refused copy leaves no partial string behind.
 */
#include "game/core/string_widening.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/console/string_routines.h"
#include "orvix/memory/memory.h"

namespace tarn::core {
namespace {

// The size comes in as 64 bits because a wide copy can need more than 32: 0x7FFFFFFF characters
// take 0x100000000 bytes, which would wrap to 0.
bool Writable(uint32_t destination, uint64_t bytes, const char* routine) {
  if (bytes <= 0xFFFFFFFFu &&
      GuestWritable(destination, uint32_t(bytes))) {
    return true;
  }
  ORVIX_LOG_WARN(CoreLog(), "{}: {} bytes at {:#010x} are not writable", routine, bytes, destination);
  return false;
}

}  // namespace

void NarrowToWideCopy(uint32_t destination, uint32_t source) {
  const uint32_t n = orvix::console::GuestStrlen(source);
  if (!Writable(destination, (uint64_t(n) + 1) * 2, "NarrowToWideCopy")) return;
  for (uint32_t i = 0; i < n; ++i) GuestRef<orvix::be<uint16_t>>(destination + i * 2) = GuestRef<uint8_t>(source + i);
  GuestRef<orvix::be<uint16_t>>(destination + n * 2) = 0;
}

void WideToNarrowCopy(uint32_t destination, uint32_t source) {
  const uint32_t n = orvix::console::GuestWcslen(source);
  if (!Writable(destination, uint64_t(n) + 1, "WideToNarrowCopy")) return;
  // Units are read big-endian and cut to 8 bits, so 0x0141 is stored as 0x41.
  for (uint32_t i = 0; i < n; ++i)
    GuestRef<uint8_t>(destination + i) = uint8_t(GuestRef<orvix::be<uint16_t>>(source + i * 2));
  GuestRef<uint8_t>(destination + n) = 0;
}

}  // namespace tarn::core
