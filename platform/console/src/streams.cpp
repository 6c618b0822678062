#include "orvix/console/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/runtime.h"
#include "writable_storage.h"

namespace orvix::console {
namespace {

// "STRM": tells a stream record from any other guest word handed to the stream calls.
constexpr uint32_t kStreamTag = 0x5354524D;
// "STRW": a stream that writes a file of the logs or the cache folder; its descriptor indexes
// WriteFiles. "STRT": the same in text mode, which stores each LF as CR LF.
constexpr uint32_t kWriteStreamTag = 0x53545257;
constexpr uint32_t kTextWriteStreamTag = 0x53545254;
constexpr uint32_t kModeBound = 16;
constexpr uint32_t kLogNameBound = 260;
constexpr uint32_t kPrintBound = 1u << 20;

struct GuestStream {
  be<uint32_t> tag;
  be<int32_t> descriptor;
};
static_assert(offsetof(GuestStream, descriptor) == 4);
static_assert(sizeof(GuestStream) == 8);

bool IsWriteTag(uint32_t tag) { return tag == kWriteStreamTag || tag == kTextWriteStreamTag; }

// The stream record at address, or null (logged) when it is not one.
GuestStream* StreamAt(uint32_t stream, const char* call) {
  memory::Memory* memory = memory::Memory::active();
  if (memory && stream != 0 && GuestRangeOk(*memory, stream, sizeof(GuestStream), memory::kProtectReadWrite)) {
    GuestStream* record = memory->At<GuestStream>(stream);
    if (record->tag == kStreamTag || IsWriteTag(record->tag)) return record;
  }
  ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not an open stream", call, stream);
  SetGuestErrno(kErrnoBadDescriptor);
  return nullptr;
}

// The host descriptors of the write streams, by the index their record holds: guest memory never
// holds a host descriptor.
class WriteFiles {
 public:
  static WriteFiles& Get() {
    static WriteFiles* files = new WriteFiles;  // guest threads may write while the process exits
    return *files;
  }
  int32_t Add(int fd) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < fds_.size(); ++i) {
      if (fds_[i] < 0) {
        fds_[i] = fd;
        return int32_t(i);
      }
    }
    fds_.push_back(fd);
    return int32_t(fds_.size() - 1);
  }
  int Find(int32_t index) {
    std::lock_guard lock(mutex_);
    return index >= 0 && size_t(index) < fds_.size() ? fds_[size_t(index)] : -1;
  }
  int Take(int32_t index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || size_t(index) >= fds_.size()) return -1;
    const int fd = fds_[size_t(index)];
    fds_[size_t(index)] = -1;
    return fd;
  }

 private:
  std::mutex mutex_;
  std::vector<int> fds_;
};

// A write stream on the logs or the cache folder's file named at path ('w' truncates, 'a'
// appends; text stores LF as CR LF), or 0.
uint32_t OpenWriteStream(uint32_t path, bool append, bool text) {
  const std::optional<std::string> name = ReadGuestText(path, kLogNameBound);
  std::optional<std::filesystem::path> host = name ? WritableFilePath(*name, kLogsFolder) : std::nullopt;
  if (!host && name) host = CacheFilePath(*name);
  if (!host) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFopen: \"{}\" refused: files are written only in the logs and cache folders",
                   name.value_or("?"));
    SetGuestErrno(kErrnoAccess);
    return 0;
  }
  std::error_code error;
  std::filesystem::create_directories(host->parent_path(), error);
  // No following a link: a link in the folder would lead the write out of it.
  const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFopen: {} does not open for writing: {}", host->string(), std::strerror(errno));
    SetGuestErrno(kErrnoAccess);
    return 0;
  }
  const uint32_t stream = GuestMalloc(sizeof(GuestStream));
  if (stream == 0) {
    ::close(fd);
    return 0;
  }
  *memory::Memory::active()->At<GuestStream>(stream) = GuestStream{text ? kTextWriteStreamTag : kWriteStreamTag, WriteFiles::Get().Add(fd)};
  return stream;
}

// The host descriptor of a write stream, or -1 (logged).
int WriteDescriptor(uint32_t stream, const char* call) {
  GuestStream* record = StreamAt(stream, call);
  if (!record) return -1;
  const int fd = IsWriteTag(record->tag) ? WriteFiles::Get().Find(record->descriptor) : -1;
  if (fd < 0) {
    ORVIX_LOG_WARN(LogCategory(), "{}: {:#010x} is not open for writing", call, stream);
    SetGuestErrno(kErrnoBadDescriptor);
  }
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size);

// Writes size bytes, each LF as CR LF on a text stream.
bool WriteStream(uint32_t stream, int fd, const char* data, size_t size) {
  if (memory::Memory::active()->At<GuestStream>(stream)->tag != kTextWriteStreamTag) return WriteAll(fd, data, size);
  std::string text;
  text.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') text.push_back('\r');
    text.push_back(data[i]);
  }
  return WriteAll(fd, text.data(), text.size());
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

uint32_t GuestFopen(uint32_t path, uint32_t mode) {
  const std::optional<std::string> mode_text = ReadGuestText(mode, kModeBound);
  if (mode_text && !mode_text->empty() && ((*mode_text)[0] == 'w' || (*mode_text)[0] == 'a') &&
      mode_text->find_first_not_of("bt+", 1) == std::string::npos && mode_text->find('+') == std::string::npos) {
    return OpenWriteStream(path, (*mode_text)[0] == 'a', mode_text->find('t') != std::string::npos);
  }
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
  if (record->tag != kStreamTag) {
    SetGuestErrno(kErrnoBadDescriptor);
    return 0;
  }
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
  if (IsWriteTag(record->tag)) {
    const int fd = WriteFiles::Get().Take(record->descriptor);
    record->tag = 0;
    GuestFree(stream);
    return fd >= 0 && ::close(fd) == 0 ? 0 : -1;
  }
  const int32_t result = GuestClose(record->descriptor);
  record->tag = 0;
  GuestFree(stream);
  return result < 0 ? -1 : 0;
}

uint32_t GuestFwrite(uint32_t buffer, uint32_t size, uint32_t count, uint32_t stream) {
  const int fd = WriteDescriptor(stream, "GuestFwrite");
  if (fd < 0 || size == 0 || count == 0) return 0;
  const uint64_t total = uint64_t(size) * count;
  memory::Memory* memory = memory::Memory::active();
  if (total > uint64_t(std::numeric_limits<int32_t>::max()) || !GuestRangeOk(*memory, buffer, total)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFwrite: {} items of {} bytes at {:#010x} refused", count, size, buffer);
    SetGuestErrno(kErrnoInvalidArgument);
    return 0;
  }
  if (!WriteStream(stream, fd, memory->At<char>(buffer), size_t(total))) {
    SetGuestErrno(kErrnoIo);
    return 0;
  }
  return count;
}

int32_t GuestVfprintf(uint32_t stream, uint32_t format, std::span<const uint64_t> args) {
  const int fd = WriteDescriptor(stream, "GuestFprintf");
  if (fd < 0) return -1;
  const std::optional<std::string> format_text = ReadGuestText(format);
  if (!format_text) return -1;
  std::string text(kPrintBound, '\0');
  const int32_t length = FormatText(text.data(), text.size(), *format_text, args);
  if (length < 0) return -1;
  if (uint32_t(length) >= kPrintBound) ORVIX_LOG_WARN(LogCategory(), "GuestFprintf: {} characters cut to {}", length, kPrintBound - 1);
  text.resize(std::min<size_t>(size_t(length), kPrintBound - 1));
  if (!WriteStream(stream, fd, text.data(), text.size())) {
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  return int32_t(text.size());
}

int32_t GuestFputs(uint32_t text, uint32_t stream) {
  const int fd = WriteDescriptor(stream, "GuestFputs");
  if (fd < 0) return -1;
  const std::optional<std::string> line = ReadGuestText(text, kPrintBound);
  if (!line) {
    SetGuestErrno(kErrnoInvalidArgument);
    return -1;
  }
  if (!WriteStream(stream, fd, line->data(), line->size())) {
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  return 0;
}

}  // namespace orvix::console
