/*
 * Gives guest code the C stream calls: open, read, write, seek, formatted print and scan, close. A
 * stream is a small record on the guest heap whose address is the handle, and every call on an
 * open stream first has StreamAt check that address and its tag. Read streams carry a descriptor
 * of the guest file calls, while write streams carry an index into the process-wide WriteFiles
 * table of host descriptors. Output goes from WriteDescriptor through WriteStream to WriteAll
 * without being held back here, so closing has nothing to flush.
 */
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
// Size of the print buffer with its terminator, so one formatted print yields at most 1,048,575
// characters.
constexpr uint32_t kPrintBound = 1u << 20;

// Lives in guest memory, hence the be<> fields. Nothing here sets at_end on a write stream, so
// GuestFeof gives 0 for one.
struct GuestStream {
  be<uint32_t> tag;
  be<int32_t> descriptor;
  be<uint32_t> at_end;  // 1 once a read found the end of the file
};
static_assert(offsetof(GuestStream, descriptor) == 4 && offsetof(GuestStream, at_end) == 8);
static_assert(sizeof(GuestStream) == 12);

bool IsWriteTag(uint32_t tag) { return tag == kWriteStreamTag || tag == kTextWriteStreamTag; }

// The stream record at address, or null (logged) when it is not one.
GuestStream* StreamAt(uint32_t stream, const char* call) {
  // The handle is whatever number the guest passed, so its range is checked before the tag is
  // read. Write access is asked for too, because callers store at_end and clear the tag through
  // the returned pointer.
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
  // Reuses the lowest free slot before growing: with slots {5, -1, 7}, adding 9 returns index 1,
  // and the next add returns 3.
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
  // The index is read from a guest record, so it is bounded here. A freed slot holds -1 and so
  // gives the same answer as an index out of range.
  int Find(int32_t index) {
    std::lock_guard lock(mutex_);
    return index >= 0 && size_t(index) < fds_.size() ? fds_[size_t(index)] : -1;
  }
  // Empties the slot and passes ownership of the descriptor to the caller, who has to close it. A
  // second Take of the same index gives -1 until Add fills the slot again.
  int Take(int32_t index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || size_t(index) >= fds_.size()) return -1;
    const int fd = fds_[size_t(index)];
    fds_[size_t(index)] = -1;
    return fd;
  }

 private:
  std::mutex mutex_;
  // A negative entry is a free slot. Entries are not erased, since that would shift the indexes
  // that open records hold.
  std::vector<int> fds_;
};

// A write stream on the logs or the cache folder's file named at path ('w' truncates, 'a'
// appends; text stores LF as CR LF), or 0.
uint32_t OpenWriteStream(uint32_t path, bool append, bool text) {
  const std::optional<std::string> name = ReadGuestText(path, kLogNameBound);
  // The logs folder is tried first and the cache folder only when that gives no path. An
  // unreadable name skips both and ends in the refusal below.
  std::optional<std::filesystem::path> host = name ? WritableFilePath(*name, kLogsFolder) : std::nullopt;
  if (!host && name) host = CacheFilePath(*name);
  if (!host) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFopen: \"{}\" refused: files are written only in the logs and cache folders",
                   name.value_or("?"));
    SetGuestErrno(kErrnoAccess);
    return 0;
  }
  // The error is not looked at: if the folder could not be made, the open below fails and reports
  // it.
  std::error_code error;
  std::filesystem::create_directories(host->parent_path(), error);
  // No following a link: a link in the folder would lead the write out of it.
  const int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFopen: {} does not open for writing: {}", host->string(), std::strerror(errno));
    SetGuestErrno(kErrnoAccess);
    return 0;
  }
  // The table slot is taken only once the record exists, so a failed allocation has just the host
  // descriptor to give back. The file itself has been created or truncated by then.
  const uint32_t stream = GuestMalloc(sizeof(GuestStream));
  if (stream == 0) {
    ::close(fd);
    return 0;
  }
  *memory::Memory::active()->At<GuestStream>(stream) = GuestStream{text ? kTextWriteStreamTag : kWriteStreamTag, WriteFiles::Get().Add(fd), 0};
  return stream;
}

// The host descriptor of a write stream, or -1 (logged).
int WriteDescriptor(uint32_t stream, const char* call) {
  GuestStream* record = StreamAt(stream, call);
  if (!record) return -1;
  // A read stream passes StreamAt, but its descriptor belongs to the guest file calls and would
  // pick an unrelated slot in WriteFiles, so it counts as not writable.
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
  // The record is used without a new check: the caller must have got fd from WriteDescriptor for
  // this same stream.
  if (memory::Memory::active()->At<GuestStream>(stream)->tag != kTextWriteStreamTag) return WriteAll(fd, data, size);
  std::string text;
  text.reserve(size + size / 8);
  for (size_t i = 0; i < size; ++i) {
    // "a\nb" goes out as 4 bytes instead of 3. A CR already in front of the LF is not noticed, so
    // "\r\n" is stored as CR CR LF.
    if (data[i] == '\n') text.push_back('\r');
    text.push_back(data[i]);
  }
  return WriteAll(fd, text.data(), text.size());
}

// A host write may take only part of the data, so this goes on from where it stopped. False can
// therefore mean that some of the bytes did reach the file.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    // An interrupted call wrote nothing and is simply repeated. A result of 0 counts as failure,
    // or the loop might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// The characters of a read stream one at a time, read ahead in small pieces through a guest
// buffer; what was read ahead and not taken is given back to the file at the end.
class StreamReader {
 public:
  // The stream must already be checked as an open read stream, since Record() does no checks of
  // its own.
  explicit StreamReader(uint32_t stream) : stream_(stream) {}
  // A copy would seek back and free the scratch buffer a second time.
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  ~StreamReader() {
    // With 64 characters read ahead and 10 taken, this seeks by -54. Without it the next read of
    // the stream would start 54 characters too late.
    if (taken_ < filled_) GuestSeek(Record().descriptor, -int32_t(filled_ - taken_), kSeekCur);
    if (scratch_ != 0) GuestFree(scratch_);
  }
  // The next character, or -1 at the end (or on a failed read).
  int Peek() {
    // Does not advance, so repeated calls give the same character. The cast keeps a 0xFF byte at
    // 255, apart from the -1 that marks the end.
    if (taken_ == filled_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[taken_]);
  }
  void Take() {
    if (taken_ < filled_) ++taken_;
  }

 private:
  static constexpr uint32_t kPiece = 64;
  GuestStream& Record() { return *memory::Memory::active()->At<GuestStream>(stream_); }
  // Runs only when everything buffered was taken, so overwriting the buffer loses nothing.
  // GuestRead fills a guest address, which is why the piece passes through a guest allocation,
  // made on first use.
  bool Fill() {
    if (scratch_ == 0 && (scratch_ = GuestMalloc(kPiece)) == 0) return false;
    const int32_t n = GuestRead(Record().descriptor, scratch_, kPiece);
    if (n <= 0) {
      // Only a read of 0 bytes marks the end; a failed read or allocation leaves at_end as it was.
      if (n == 0) Record().at_end = 1;
      return false;
    }
    std::memcpy(buffer_, memory::Memory::active()->At<char>(scratch_), size_t(n));
    filled_ = uint32_t(n);
    taken_ = 0;
    return true;
  }

  uint32_t stream_;
  uint32_t scratch_ = 0;
  char buffer_[kPiece] = {};
  uint32_t filled_ = 0;
  uint32_t taken_ = 0;
};

// The longest number text a conversion takes.
constexpr size_t kNumberTextBound = 64;

// The text of a decimal number as scanf takes it (sign, digits, fraction and exponent for a
// float), or empty when none starts here.
std::string ScanNumber(StreamReader& in, bool floating) {
  std::string text;
  // Takes the next character only if it is accepted and the text is below its bound. Of a 65-digit
  // number the first 64 digits are taken and the last stays in the stream.
  auto take_if = [&](auto accept) {
    const int c = in.Peek();
    if (c < 0 || text.size() >= kNumberTextBound || !accept(char(c))) return false;
    text.push_back(char(c));
    in.Take();
    return true;
  };
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  take_if([](char c) { return c == '+' || c == '-'; });
  size_t digits = 0;
  while (take_if(digit)) ++digits;
  if (floating && take_if([](char c) { return c == '.'; })) {
    while (take_if(digit)) ++digits;
  }
  // A lone sign or point is no number. What was taken up to here stays taken, as only untaken
  // characters go back to the file.
  if (digits == 0) return {};
  // "-12.5e3x" gives "-12.5e3" and leaves the x. Once the e is taken a digit must follow, so "1e+"
  // fails as a whole instead of giving 1.
  if (floating && take_if([](char c) { return c == 'e' || c == 'E'; })) {
    take_if([](char c) { return c == '+' || c == '-'; });
    if (!take_if(digit)) return {};
    while (take_if(digit)) {
    }
  }
  return text;
}

void SkipSpace(StreamReader& in) {
  for (int c = in.Peek(); c >= 0 && std::isspace(c); c = in.Peek()) in.Take();
}

}  // namespace

uint32_t GuestFopen(uint32_t path, uint32_t mode) {
  const std::optional<std::string> mode_text = ReadGuestText(mode, kModeBound);
  // "wb" truncates and "at" appends in text mode. A '+' sends the mode to the check below, which
  // refuses it: "w+" does not start with r, and in "r+" the '+' is not among the allowed letters.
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
  // The t of a read mode has no effect: "rt" opens with the same flag as "rb".
  const int32_t descriptor = GuestOpen(path, kOpenBinary, 0);
  if (descriptor < 0) return 0;
  const uint32_t stream = GuestMalloc(sizeof(GuestStream));
  if (stream == 0) {
    GuestClose(descriptor);
    return 0;
  }
  *memory::Memory::active()->At<GuestStream>(stream) = GuestStream{kStreamTag, descriptor, 0};
  return stream;
}

uint32_t GuestFread(uint32_t buffer, uint32_t size, uint32_t count, uint32_t stream) {
  GuestStream* record = StreamAt(stream, "GuestFread");
  // A size of 0 must leave here, as the result is divided by it at the end.
  if (!record || size == 0 || count == 0) return 0;
  if (record->tag != kStreamTag) {
    SetGuestErrno(kErrnoBadDescriptor);
    return 0;
  }
  // Multiplied in 64 bits: 0x10000 items of 0x10000 bytes would wrap to 0 in 32 bits and pass the
  // limit below.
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
  // GuestRead may return less than asked for, so reading goes on until the total is reached, the
  // file ends or a read fails.
  while (done < total) {
    const int32_t n = GuestRead(descriptor, buffer + done, uint32_t(total) - done);
    if (n <= 0) {
      if (n == 0) record->at_end = 1;
      break;
    }
    done += uint32_t(n);
  }
  // Counts whole items only: 10 bytes left in the file, read as 3 items of 4, give 2. The 2 bytes
  // of the broken item are still in the buffer and the file position is past them.
  return done / size;
}

int32_t GuestFseek(uint32_t stream, int32_t offset, uint32_t origin) {
  GuestStream* record = StreamAt(stream, "GuestFseek");
  if (!record) return -1;
  if (GuestSeek(record->descriptor, offset, origin) < 0) return -1;
  // Cleared even when the new position is the end of the file; the next read that finds nothing
  // sets it again.
  record->at_end = 0;
  return 0;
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
    // The slot is emptied before the close, because the host may give the same descriptor number
    // to another file right afterwards.
    const int fd = WriteFiles::Get().Take(record->descriptor);
    record->tag = 0;
    GuestFree(stream);
    return fd >= 0 && ::close(fd) == 0 ? 0 : -1;
  }
  const int32_t result = GuestClose(record->descriptor);
  // Cleared while the record still belongs to the stream, so that a later call with this handle
  // does not find a valid tag. Record and handle are given up even when the close failed.
  record->tag = 0;
  GuestFree(stream);
  return result < 0 ? -1 : 0;
}

uint32_t GuestFwrite(uint32_t buffer, uint32_t size, uint32_t count, uint32_t stream) {
  const int fd = WriteDescriptor(stream, "GuestFwrite");
  if (fd < 0 || size == 0 || count == 0) return 0;
  const uint64_t total = uint64_t(size) * count;
  // Not null here: WriteDescriptor succeeds only through StreamAt, which needs active memory.
  memory::Memory* memory = memory::Memory::active();
  if (total > uint64_t(std::numeric_limits<int32_t>::max()) || !GuestRangeOk(*memory, buffer, total)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFwrite: {} items of {} bytes at {:#010x} refused", count, size, buffer);
    SetGuestErrno(kErrnoInvalidArgument);
    return 0;
  }
  // All or nothing for the caller: a write that fails part way reports 0 items. CRs added on a
  // text stream do not change the count.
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
  // Drops the unused rest of the buffer, which would otherwise be written as zero bytes. A cut
  // text keeps its first kPrintBound - 1 characters.
  text.resize(std::min<size_t>(size_t(length), kPrintBound - 1));
  if (!WriteStream(stream, fd, text.data(), text.size())) {
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  // The length before LF becomes CR LF, so a text stream may have stored more bytes than this.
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
  // The text goes out as it is, with no line end added.
  if (!WriteStream(stream, fd, line->data(), line->size())) {
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  return 0;
}

int32_t GuestVfscanf(uint32_t stream, uint32_t format, std::span<const uint32_t> outputs) {
  GuestStream* record = StreamAt(stream, "GuestFscanf");
  if (!record) return -1;
  if (record->tag != kStreamTag) {
    SetGuestErrno(kErrnoBadDescriptor);
    return -1;
  }
  const std::optional<std::string> format_text = ReadGuestText(format);
  if (!format_text) return -1;
  memory::Memory& memory = *memory::Memory::active();
  // Its destructor runs at every return below and gives back what was read ahead, so the next call
  // on the stream starts right after the last character taken.
  StreamReader in(stream);
  int32_t assigned = 0;
  size_t next_output = 0;
  const std::string& f = *format_text;
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      // White space in the format matches any run of white space in the input, even an empty one.
      SkipSpace(in);
      continue;
    }
    if (c != '%' || (i + 1 < f.size() && f[i + 1] == '%')) {
      // For "%%" this steps to the second percent sign, so the comparison below serves both cases.
      // At the end of the input Peek gives -1, which equals no character.
      if (c == '%') ++i;
      if (in.Peek() != static_cast<unsigned char>(f[i])) break;
      in.Take();
      continue;
    }
    bool wide = false;
    // The l matters only for floats: %lf stores 8 bytes, while %ld stores 4 just as %d does.
    if (i + 1 < f.size() && f[i + 1] == 'l') {
      wide = true;
      ++i;
    }
    if (i + 1 >= f.size()) break;
    const char conversion = f[++i];
    const bool floating = conversion == 'f' || conversion == 'e' || conversion == 'g';
    if (!floating && conversion != 'd' && conversion != 'i' && conversion != 'u') {
      ORVIX_LOG_WARN(LogCategory(), "GuestFscanf: conversion %{} is not offered", conversion);
      break;
    }
    SkipSpace(in);
    // Input that ends before the first value gives -1; after that the count so far is returned.
    // Text that is no number breaks out instead and can return 0.
    if (in.Peek() < 0) return assigned == 0 ? -1 : assigned;
    const std::string number = ScanNumber(in, floating);
    if (number.empty()) break;
    if (next_output >= outputs.size()) break;
    const uint32_t out = outputs[next_output++];
    const uint32_t size = floating && wide ? 8 : 4;
    if (!GuestRangeOk(memory, out, size, memory::kProtectReadWrite)) {
      ORVIX_LOG_WARN(LogCategory(), "GuestFscanf: output {:#010x} is not writable", out);
      break;
    }
    // Integers are parsed in 64 bits and cut to the low 32, so "-1" and "4294967295" both store
    // 0xFFFFFFFF.
    if (floating && wide) {
      *memory.At<be<double>>(out) = std::strtod(number.c_str(), nullptr);
    } else if (floating) {
      *memory.At<be<float>>(out) = std::strtof(number.c_str(), nullptr);
    } else {
      *memory.At<be<uint32_t>>(out) = uint32_t(std::strtoll(number.c_str(), nullptr, 10));
    }
    ++assigned;
  }
  return assigned;
}

int32_t GuestFeof(uint32_t stream) {
  GuestStream* record = StreamAt(stream, "GuestFeof");
  // Tells whether a read has already run into the end, not where the position is: reading exactly
  // the 10 bytes of a 10-byte file leaves this 0 until the next read.
  return record && record->at_end != 0 ? 1 : 0;
}

}  // namespace orvix::console
