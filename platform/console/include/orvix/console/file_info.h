// The system library's file information query: what it tells of a title file without reading it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

struct GuestFileInfo {
  be<uint32_t> attributes;  // kFileAttributeNormal for the title's files
  be<uint32_t> size_high;
  be<uint32_t> size_low;
};
static_assert(offsetof(GuestFileInfo, size_low) == 8 && sizeof(GuestFileInfo) == 12);

inline constexpr int32_t kFileInfoNotFound = -1;

// path: guest address of a zero-terminated title name (as GuestOpen takes it). Fills the record
// at info and returns 0; kFileInfoNotFound, the record untouched, for a file that does not open
// or a record outside guest memory.
int32_t GuestFindFileInfo(uint32_t path, uint32_t info);

}  // namespace orvix::console
