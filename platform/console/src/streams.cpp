#include "orvix/console/streams.h"

#include <cstddef>
#include <limits>

#include "console_log.h"
#include "guest_range.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

// "STRM": tells a stream record from any other guest word handed to the stream calls.
constexpr uint32_t kStreamTag = 0x5354524D;
constexpr uint32_t kModeBound = 16;

struct GuestStream {
  be<uint32_t> tag;
  be<int32_t> descriptor;
};
static_assert(offsetof(GuestStream, descriptor) == 4);
static_assert(sizeof(GuestStream) == 8);

// The stream record at address, or null (logged) when it is not one.
GuestStream* StreamAt(uint32_t stream, const char* call) {
  memory::Memory* memory = memory::Memory::active();
  if (memory && stream != 0 && memory->IsAccessible(stream, sizeof(GuestStream), memory::kProtectReadWrite)) {
    GuestStream* record = memory->At<GuestStream>(stream);
    if (record->tag == kStreamTag) return record;
  }
  ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not an open stream", call, stream);
  SetGuestErrno(kErrnoBadDescriptor);
  return nullptr;
}

}  // namespace

uint32_t GuestFopen(uint32_t path, uint32_t mode) {
  const std::optional<std::string> mode_text = ReadGuestText(mode, kModeBound);
  if (!mode_text || mode_text->empty() || (*mode_text)[0] != 'r' ||
      mode_text->find_first_not_of("rbt", 1) != std::string::npos) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFopen: mode \"{}\" refused: streams only read", mode_text.value_or("?"));
    SetGuestErrno(kErrnoInvalidArgument);
    return 0;
  }
  const int32_t descriptor = GuestOpen(path, kOpenBinary, 0);
  if (descriptor < 0) return 0;
  const uint32_t stream = GuestMalloc(sizeof(GuestStream));
  if (stream == 0) {
    GuestClose(descriptor);
    return 0;
  }
  *memory::Memory::active()->At<GuestStream>(stream) = GuestStream{kStreamTag, descriptor};
  return stream;
}

uint32_t GuestFread(uint32_t buffer, uint32_t size, uint32_t count, uint32_t stream) {
  GuestStream* record = StreamAt(stream, "GuestFread");
  if (!record || size == 0 || count == 0) return 0;
  const uint64_t total = uint64_t(size) * count;
  if (total > uint64_t(std::numeric_limits<int32_t>::max())) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFread: {} items of {} bytes refused", count, size);
    SetGuestErrno(kErrnoInvalidArgument);
    return 0;
  }
  if (!GuestRangeInMemory("GuestFread", buffer, total)) {
    SetGuestErrno(kErrnoInvalidArgument);
    return 0;
  }
  const int32_t descriptor = record->descriptor;
  uint32_t done = 0;
  while (done < total) {
    const int32_t n = GuestRead(descriptor, buffer + done, uint32_t(total) - done);
    if (n <= 0) break;
    done += uint32_t(n);
  }
  return done / size;
}

int32_t GuestFseek(uint32_t stream, int32_t offset, uint32_t origin) {
  GuestStream* record = StreamAt(stream, "GuestFseek");
  if (!record) return -1;
  return GuestSeek(record->descriptor, offset, origin) < 0 ? -1 : 0;
}

int32_t GuestFtell(uint32_t stream) {
  GuestStream* record = StreamAt(stream, "GuestFtell");
  if (!record) return -1;
  return GuestSeek(record->descriptor, 0, kSeekCur);
}

int32_t GuestFclose(uint32_t stream) {
  GuestStream* record = StreamAt(stream, "GuestFclose");
  if (!record) return -1;
  const int32_t result = GuestClose(record->descriptor);
  record->tag = 0;
  GuestFree(stream);
  return result < 0 ? -1 : 0;
}

}  // namespace orvix::console
