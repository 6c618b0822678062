#include "guest_range.h"

#include "console_log.h"

namespace orvix::console {

void LogGuestRangeRefused(const char* routine, uint32_t address, uint64_t size) {
  ORVIX_LOG_ERROR(LogCategory(), "{}: {:#x} bytes from {:#010x} leave guest memory; refused", routine, size, address);
}

}  // namespace orvix::console
