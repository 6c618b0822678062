/*
 * Looks a file up by opening it, taking its length and closing it again, so a name that GuestOpen
 * refuses counts as not found.
 */
#include "orvix/console/file_info.h"

#include "orvix/console/files.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

int32_t GuestFindFileInfo(uint32_t path, uint32_t info) {
  memory::Memory* memory = memory::Memory::active();
  if (!memory || info == 0 || !GuestRangeOk(*memory, info, sizeof(GuestFileInfo), memory::kProtectReadWrite)) {
    return kFileInfoNotFound;
  }
  const int32_t fd = GuestOpen(path, kOpenBinary, 0);
  if (fd < 0) return kFileInfoNotFound;
  const int32_t length = GuestFilelength(fd);
  GuestClose(fd);
  // Checked after the close, so that a failure leaves no descriptor open. A file over 2147483647
  // bytes ends here too.
  if (length < 0) return kFileInfoNotFound;
  GuestFileInfo& record = *memory->At<GuestFileInfo>(info);
  record.attributes = kFileAttributeNormal;
  record.size_high = 0;
  record.size_low = uint32_t(length);
  return 0;
}

}  // namespace orvix::console
