#include "orvix/console/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_log.h"
#include "content_storage.h"
#include "kernel_handles.h"
#include "orvix/console/content.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/errors.h"
#include "orvix/console/files_testing.h"
#include "orvix/kernel/xevent.h"
#include "orvix/console/system_time.h"
#include "orvix/memory/memory.h"
#include "orvix/memory/teardown_callbacks.h"
#include "orvix/runtime/runtime.h"
#include "writable_storage.h"

namespace orvix::console {
namespace {

// The longest name the console's file calls take, with its terminator.
constexpr uint32_t kMaxPathBytes = 260;
// Reads move through a host buffer in pieces of this size; a cancelled read stops between pieces.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr uint32_t kFirstHandle = 0xF0000004;
constexpr uint32_t kInvalidFileSize = 0xFFFFFFFF;
constexpr uint32_t kHandleStep = 4;
constexpr int32_t kFirstDescriptor = 3;
constexpr int32_t kDescriptorLimit = 256;

struct OpenFile {
  int fd = -1;
  std::string name;       // as the title gave it, for the log
  bool overlapped = false;
  bool unbuffered = false;
  bool writable = false;  // a cache file opened for writing
  // A package file created "create always": written to temporary, which replaces target when
  // the handle closes.
  std::filesystem::path temporary;
  std::filesystem::path target;
  bool failed = false;  // a write fell short; guarded by the service's mutex
  uint64_t position = 0;  // of synchronous reads; guarded by the service's mutex
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

struct ReadJob {
  std::shared_ptr<OpenFile> file;
  uint32_t handle = 0;
  memory::Memory* memory = nullptr;
  uint64_t offset = 0;
  uint32_t buffer = 0;
  uint32_t length = 0;
  uint32_t overlapped = 0;
  // The request's event (none when its word is 0): reset when the read is queued, set once its
  // status is stored.
  kernel::object_ref<kernel::XEvent> event;
  bool cancelled = false;  // guarded by the service's mutex
  // The memory's teardown gave up waiting for the read: nothing more is stored. Guarded by the
  // service's store mutex.
  bool memory_gone = false;
};

GuestOverlapped& Request(memory::Memory& memory, uint32_t overlapped) {
  return *memory.At<GuestOverlapped>(overlapped);
}

// The request's status, stored whole and after everything the read wrote.
void PublishStatus(memory::Memory& memory, uint32_t overlapped, uint32_t status) {
  store_shared_be(Request(memory, overlapped).status, status);
}

uint32_t LoadStatus(memory::Memory& memory, uint32_t overlapped) {
  return load_shared_be(Request(memory, overlapped).status);
}

// Guest stores in ascending order, each aligned 8-byte word whole and ordered after the bytes in
// front of it, so that a poller that sees a word change may read everything before it.
void CopyToGuestOrdered(uint8_t* destination, const uint8_t* source, size_t n) {
  size_t i = 0;
  for (; i < n && (reinterpret_cast<uintptr_t>(destination + i) & 7) != 0; ++i) destination[i] = source[i];
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, source + i, sizeof(word));
    __atomic_store_n(reinterpret_cast<uint64_t*>(destination + i), word, __ATOMIC_RELEASE);
  }
  for (; i < n; ++i) destination[i] = source[i];
}

std::atomic<FileReadCall> g_file_read{&::pread};
std::atomic<FileWriteCall> g_file_write{&::pwrite};

// Stores each piece straight into memory.
auto StoreInto(memory::Memory& memory) {
  return [&memory](uint32_t at, const uint8_t* piece, size_t n) {
    CopyToGuestOrdered(memory.TranslateVirtual(at), piece, n);
    return true;
  };
}

// Reads up to length bytes of fd at offset into guest memory at buffer, piece by piece through a
// host buffer: a kernel read straight into a watched guest page would fail, a store of ours runs
// the page watches. stop is asked between pieces; store(at, piece, n) copies a piece in, false when
// it may not, which ends the read. The bytes read, or -1 (errno kept) when the first piece failed.
// *failed (when given) tells whether a piece failed after the first, with the bytes before it
// returned and errno kept; without it such a read ends short.
template <typename Stop, typename Store>
int64_t ReadIntoGuest(int fd, uint64_t offset, uint32_t buffer, uint32_t length, Stop stop, Store store,
                      bool* failed = nullptr) {
  if (failed != nullptr) *failed = false;
  std::vector<uint8_t> piece(std::min<size_t>(length, kPieceBytes));
  const FileReadCall read = g_file_read.load();
  uint64_t done = 0;
  while (done < length && !stop()) {
    const uint32_t at = uint32_t(buffer + done);
    // A piece ends where the high view starts: on the host that view lies one page further on.
    const uint64_t before_high_view = at < memory::kHighViewStart ? memory::kHighViewStart - at : kPieceBytes;
    const size_t want = std::min<uint64_t>({length - done, kPieceBytes, before_high_view});
    const ssize_t got = read(fd, piece.data(), want, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return -1;
      if (failed != nullptr) *failed = true;
      break;
    }
    if (got == 0 || !store(at, piece.data(), size_t(got))) break;
    done += uint64_t(got);
  }
  return int64_t(done);
}

// The zero-terminated name at path, when it lies in readable guest memory and fits.
std::optional<std::string> ReadGuestName(memory::Memory& memory, uint32_t path) {
  std::string name;
  for (uint32_t i = 0; i < kMaxPathBytes; ++i) {
    if (path + i < path || !GuestRangeOk(memory, path + i, 1)) return std::nullopt;
    const char c = *memory.At<char>(path + i);
    if (c == '\0') return name;
    name.push_back(c);
  }
  return std::nullopt;
}

// Whether the file open at fd lies inside folder once every symbolic link of both is followed.
bool InsideFolder(int fd, const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical("/proc/self/fd/" + std::to_string(fd), error);
  if (error) return false;
  const std::filesystem::path root = std::filesystem::canonical(folder, error);
  if (error) return false;
  const auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return r == root.end() && f != file.end();
}

// The count of one title file's failed opens: a title that looks for a file every frame (a save's
// thumbnail on each save) leaves its 1st, 10th, 100th ... line, while each other file still gets a
// first line of its own. Past kCountedNames names, the rest share one count.
RepeatedLine& OpenFailureLine(const std::string& name) {
  constexpr size_t kCountedNames = 256;
  static std::mutex mutex;
  static std::map<std::string, RepeatedLine> lines;
  static RepeatedLine rest;
  std::lock_guard lock(mutex);
  if (const auto it = lines.find(name); it != lines.end()) return it->second;
  return lines.size() < kCountedNames ? lines.try_emplace(name).first->second : rest;
}

// Opens the title's file named at path for reading: the descriptor, or -1 with *error_name set
// to what went wrong for the log.
int OpenTitleFile(memory::Memory& memory, uint32_t path, std::string* name, const char** reason, bool* missing) {
  *missing = false;
  const std::optional<std::string> guest_name = ReadGuestName(memory, path);
  if (!guest_name) {
    *reason = "no readable name of at most 259 characters";
    return -1;
  }
  *name = *guest_name;
  Runtime* runtime = Runtime::active();
  if (const std::optional<std::filesystem::path> cache = CacheFilePath(*name)) {
    const int fd = ::open(cache->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    *missing = fd < 0 && errno == ENOENT;
    *reason = fd < 0 ? std::strerror(errno) : "not a regular file";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const std::optional<std::filesystem::path> host = runtime ? runtime->ResolveGuestPath(*name) : std::nullopt;
  if (!host) {
    *reason = runtime ? "not a file of the game folder" : "no runtime, so no game folder";
    *missing = true;
    return -1;
  }
  // Non-blocking, so that a FIFO cannot stall the open; regular files ignore the flag.
  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    *reason = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *reason = "not a regular file";
    return -1;
  }
  if (!InsideFolder(fd, runtime->game_data_root())) {
    ::close(fd);
    *reason = "a symbolic link to a file outside the game folder";
    return -1;
  }
  return fd;
}

}  // namespace

uint32_t GuestGetFileAttributes(uint32_t path) {
  memory::Memory* memory = memory::Memory::active();
  Runtime* runtime = Runtime::active();
  const std::optional<std::string> name = memory ? ReadGuestName(*memory, path) : std::nullopt;
  const std::optional<std::filesystem::path> host = name && runtime ? runtime->ResolveGuestPath(*name) : std::nullopt;
  std::error_code error;
  const std::filesystem::path found = host ? std::filesystem::canonical(*host, error) : std::filesystem::path();
  const std::filesystem::path root = runtime ? std::filesystem::canonical(runtime->game_data_root(), error)
                                               : std::filesystem::path();
  const auto inside = [&] {
    const auto [r, f] = std::mismatch(root.begin(), root.end(), found.begin(), found.end());
    return r == root.end();
  };
  if (!host || found.empty() || root.empty() || !inside()) {
    GuestSetLastError(kErrorFileNotFound);
    return kInvalidFileAttributes;
  }
  const std::filesystem::file_status status = std::filesystem::status(found, error);
  if (std::filesystem::is_directory(status)) return kFileAttributeDirectory;
  if (std::filesystem::is_regular_file(status)) return kFileAttributeNormal;
  GuestSetLastError(kErrorFileNotFound);
  return kInvalidFileAttributes;
}

namespace {

class FileService {
 public:
  static FileService& Get() {
    // Never destroyed: guest threads may still call in while the process exits.
    static FileService* service = [] {
      auto* made = new FileService;
      memory::AddTeardownCallback([](memory::Memory& memory) { Get().EndReadsOf(memory); });
      return made;
    }();
    return *service;
  }

  uint32_t AddHandle(std::shared_ptr<OpenFile> file) {
    std::lock_guard lock(mutex_);
    while (handles_.count(next_handle_) != 0 || next_handle_ == kInvalidHandleValue || next_handle_ == 0) {
      next_handle_ += kHandleStep;
    }
    const uint32_t handle = next_handle_;
    next_handle_ += kHandleStep;
    handles_[handle] = std::move(file);
    return handle;
  }

  std::shared_ptr<OpenFile> Handle(uint32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second;
  }

  int32_t AddDescriptor(std::shared_ptr<OpenFile> file) {
    std::lock_guard lock(mutex_);
    for (int32_t d = kFirstDescriptor; d < kDescriptorLimit; ++d) {
      if (descriptors_.count(d) == 0) {
        descriptors_[d] = std::move(file);
        return d;
      }
    }
    return -1;
  }

  bool RemoveDescriptor(int32_t descriptor) {
    std::lock_guard lock(mutex_);
    return descriptors_.erase(descriptor) != 0;
  }

  std::shared_ptr<OpenFile> Descriptor(int32_t descriptor) {
    std::lock_guard lock(mutex_);
    const auto it = descriptors_.find(descriptor);
    return it == descriptors_.end() ? nullptr : it->second;
  }

  std::mutex& mutex() { return mutex_; }

  bool WritesTemporary(const std::filesystem::path& temporary) {
    std::lock_guard lock(mutex_);
    return std::any_of(handles_.begin(), handles_.end(),
                       [&](const auto& entry) { return entry.second->temporary == temporary; });
  }

  // Marks the request pending and queues its read, in one step with the check that the job's handle
  // is still open, so that a close either finds the read queued or has already ended the handle.
  // False, with the request left alone, when the handle was closed since it was looked up.
  bool Queue(std::shared_ptr<ReadJob> job) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(job->handle);
    if (it == handles_.end() || it->second != job->file) return false;
    GuestOverlapped& request = Request(*job->memory, job->overlapped);
    request.information = 0;
    request.status = kStatusPending;
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    queue_.push_back(std::move(job));
    changed_.notify_all();
    return true;
  }

  // Waits until the request at overlapped has ended; false when kReadWaitBound passed first.
  bool WaitForRequest(memory::Memory& memory, uint32_t overlapped) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kReadWaitBound),
                             [&] { return LoadStatus(memory, overlapped) != kStatusPending; });
  }

  // Ends the handle's queued reads cancelled, stops its running one and waits until it stopped.
  // Closes the handle as well when close is set. False for a handle that is not open.
  bool Cancel(uint32_t handle, bool close) {
    std::unique_lock lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    const std::shared_ptr<OpenFile> file = it->second;
    std::vector<kernel::object_ref<kernel::XEvent>> ended;  // set once the lock is let go
    for (auto job = queue_.begin(); job != queue_.end();) {
      if ((*job)->handle == handle) {
        PublishStatus(*(*job)->memory, (*job)->overlapped, kStatusCancelled);
        if ((*job)->event) ended.push_back((*job)->event);
        job = queue_.erase(job);
      } else {
        ++job;
      }
    }
    if (running_ && running_->handle == handle) running_->cancelled = true;
    const bool stopped = changed_.wait_for(lock, std::chrono::milliseconds(kReadWaitBound),
                                           [&] { return !running_ || running_->handle != handle; });
    if (!stopped) {
      ORVIX_LOG_ERROR(LogCategory(), "File {}: a read did not stop within {} ms of its cancel",
                      file->name, kReadWaitBound);
    }
    changed_.notify_all();
    if (close) handles_.erase(handle);
    lock.unlock();
    for (const auto& event : ended) event->Set();
    return true;
  }

  // Drops the queued reads into memory, stops its running one and waits until it stopped; a read
  // that outlasts the wait stores nothing more. Once it returns, no read writes into memory.
  void EndReadsOf(const memory::Memory& memory) {
    std::unique_lock lock(mutex_);
    std::erase_if(queue_, [&](const std::shared_ptr<ReadJob>& job) { return job->memory == &memory; });
    if (!running_ || running_->memory != &memory) return;
    running_->cancelled = true;
    const bool stopped = changed_.wait_for(lock, std::chrono::milliseconds(kReadWaitBound),
                                           [&] { return !running_ || running_->memory != &memory; });
    if (stopped) return;
    const std::shared_ptr<ReadJob> job = running_;
    lock.unlock();
    ORVIX_LOG_ERROR(LogCategory(), "File {}: a read did not stop within {} ms of its memory's teardown",
                    job->file->name, kReadWaitBound);
    std::lock_guard stores(stores_);
    job->memory_gone = true;
  }

 private:
  FileService() = default;

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty(); });
      running_ = std::move(queue_.front());
      queue_.pop_front();
      std::shared_ptr<ReadJob> job = running_;
      lock.unlock();
      const uint32_t status = Run(*job);
      lock.lock();
      {
        std::lock_guard stores(stores_);
        if (!job->memory_gone) PublishStatus(*job->memory, job->overlapped, status);
      }
      running_.reset();
      changed_.notify_all();
      if (job->event) {
        // Not under the lock: the kernel's own lock is never taken inside the service's.
        lock.unlock();
        job->event->Set();
        lock.lock();
      }
    }
  }

  // One overlapped read; its status. The information word is written before the status.
  uint32_t Run(ReadJob& job) {
    auto cancelled = [&] {
      std::lock_guard lock(mutex_);
      return job.cancelled;
    };
    auto store = [&](uint32_t at, const uint8_t* piece, size_t n) {
      std::lock_guard lock(stores_);
      if (job.memory_gone) return false;
      CopyToGuestOrdered(job.memory->TranslateVirtual(at), piece, n);
      return true;
    };
    bool failed = false;
    const int64_t got = ReadIntoGuest(job.file->fd, job.offset, job.buffer, job.length, cancelled, store, &failed);
    const int error = errno;
    const bool stopped = cancelled();
    std::lock_guard stores(stores_);
    if (job.memory_gone) return kStatusCancelled;
    GuestOverlapped& request = Request(*job.memory, job.overlapped);
    if (got < 0 || failed) {
      const uint64_t done = got < 0 ? 0 : uint64_t(got);
      ORVIX_LOG_ERROR(LogCategory(), "File {}: cannot read {} bytes at {}: {}", job.file->name, job.length - done,
                      job.offset + done, std::strerror(error));
      request.information = uint32_t(done);
      return kStatusDeviceError;
    }
    request.information = uint32_t(got);
    if (stopped && uint64_t(got) < job.length) return kStatusCancelled;
    if (got == 0 && job.length != 0) return kStatusEndOfFile;
    return kStatusSuccess;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint32_t, std::shared_ptr<OpenFile>> handles_;
  std::map<int32_t, std::shared_ptr<OpenFile>> descriptors_;
  uint32_t next_handle_ = kFirstHandle;
  std::deque<std::shared_ptr<ReadJob>> queue_;
  std::shared_ptr<ReadJob> running_;
  // Held by the worker while it stores into a job's memory; after mutex_ when both are held.
  std::mutex stores_;
  std::thread worker_;
};

memory::Memory* ActiveMemory() { return memory::Memory::active(); }

}  // namespace

FileReadCall SetFileReadCallForTesting(FileReadCall call) {
  return g_file_read.exchange(call != nullptr ? call : &::pread);
}

FileWriteCall SetFileWriteCallForTesting(FileWriteCall call) {
  return g_file_write.exchange(call != nullptr ? call : &::pwrite);
}

ssize_t ContentFileWrite(int fd, const void* buffer, size_t count, off_t offset) {
  return g_file_write.load()(fd, buffer, count, offset);
}

namespace {

bool Aligned(uint64_t value) { return value % kFileSectorSize == 0; }

uint32_t FailCall(uint32_t error) {
  GuestSetLastError(error);
  return 0;
}

// A file of the cache folder opened for writing (and reading with kGenericRead): created anew
// with kCreateNew, which fails when it exists, or opened with kOpenExisting. Synchronous only.
uint32_t CreateCacheFile(memory::Memory& memory, uint32_t path, uint32_t access, uint32_t disposition) {
  auto file = std::make_shared<OpenFile>();
  const std::optional<std::string> name = ReadGuestName(memory, path);
  const std::optional<std::filesystem::path> host = name ? CacheFilePath(*name) : std::nullopt;
  if (!host || (disposition != kCreateNew && disposition != kOpenExisting)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestCreateFile: \"{}\" disposition {} refused: files are written only in the "
                   "cache folder, created new or opened", name.value_or("?"), disposition);
    GuestSetLastError(kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  file->name = *name;
  std::error_code error;
  std::filesystem::create_directories(host->parent_path(), error);
  const int mode = (access & kGenericRead) != 0 ? O_RDWR : O_WRONLY;
  const int create = disposition == kCreateNew ? O_CREAT | O_EXCL : 0;
  // No following a link: a link in the cache folder would lead the write out of it.
  file->fd = ::open(host->c_str(), mode | create | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (file->fd < 0) {
    GuestSetLastError(errno == ENOENT ? kErrorFileNotFound : errno == EEXIST ? kErrorFileExists : kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  file->writable = true;
  GuestSetLastError(kErrorSuccess);
  return FileService::Get().AddHandle(std::move(file));
}

// A file of an open content package: kCreateAlways writes a temporary file that replaces the old
// one at close, kOpenExisting opens it for reading.
uint32_t CreateContentFile(const std::string& name, const std::filesystem::path& host, uint32_t access,
                           uint32_t disposition) {
  auto file = std::make_shared<OpenFile>();
  file->name = name;
  const bool write = (access & kGenericWrite) != 0;
  if (write ? disposition != kCreateAlways : disposition != kOpenExisting) {
    ORVIX_LOG_WARN(LogCategory(), "GuestCreateFile: \"{}\" access {:08X} disposition {} refused: package files are "
                   "created always or opened for reading", name, access, disposition);
    GuestSetLastError(kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  if (write) {
    file->temporary = ContentTemporaryPath(host);
    file->target = host;
    file->fd = ::open(file->temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    file->writable = true;
  } else {
    file->fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (file->fd >= 0 && (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(file->fd);
      file->fd = -1;
      errno = EACCES;
    }
  }
  if (file->fd < 0) {
    GuestSetLastError(errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  GuestSetLastError(kErrorSuccess);
  return FileService::Get().AddHandle(std::move(file));
}

}  // namespace

bool ContentTemporaryInUse(const std::filesystem::path& temporary) {
  return FileService::Get().WritesTemporary(temporary);
}

uint32_t GuestCreateFile(uint32_t path, uint32_t access, uint32_t share, uint32_t security, uint32_t disposition,
                         uint32_t flags, uint32_t template_file) {
  (void)share;
  (void)security;
  (void)template_file;
  memory::Memory* memory = ActiveMemory();
  if (!memory) {
    GuestSetLastError(kErrorInvalidParameter);
    return kInvalidHandleValue;
  }
  if (const std::optional<std::string> name = ReadGuestName(*memory, path)) {
    if (const std::optional<std::filesystem::path> host = ContentFilePath(*name)) {
      return CreateContentFile(*name, *host, access, disposition);
    }
  }
  if ((access & kGenericWrite) != 0) return CreateCacheFile(*memory, path, access, disposition);
  if ((access & ~kGenericRead) != 0 || disposition != kOpenExisting) {
    ORVIX_LOG_WARN(LogCategory(), "GuestCreateFile: access {:08X} disposition {} refused: the title's files are "
                   "only opened for reading", access, disposition);
    GuestSetLastError(kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  auto file = std::make_shared<OpenFile>();
  const char* reason = "";
  bool missing = false;
  file->fd = OpenTitleFile(*memory, path, &file->name, &reason, &missing);
  if (file->fd < 0) {
    ORVIX_LOG_COUNTED_AT(OpenFailureLine(file->name), LogCategory(), ::spdlog::level::warn, "GuestCreateFile {}: {}",
                         file->name, reason);
    GuestSetLastError(missing ? kErrorFileNotFound : kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  file->overlapped = (flags & kFileFlagOverlapped) != 0;
  file->unbuffered = (flags & kFileFlagNoBuffering) != 0;
  GuestSetLastError(kErrorSuccess);
  return FileService::Get().AddHandle(std::move(file));
}

uint32_t GuestReadFile(uint32_t handle, uint32_t buffer, uint32_t length, uint32_t bytes_read, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  FileService& service = FileService::Get();
  const std::shared_ptr<OpenFile> file = memory ? service.Handle(handle) : nullptr;
  if (!file) return FailCall(kErrorInvalidHandle);
  if (length != 0 && !GuestRangeInMemory("GuestReadFile", buffer, length, memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestReadFile {}: buffer {:08X}+{:X} is not writable guest memory", file->name,
                   buffer, length);
    return FailCall(kErrorNoAccess);
  }
  if (bytes_read != 0 && !GuestRangeOk(*memory, bytes_read, 4, memory::kProtectReadWrite)) {
    return FailCall(kErrorNoAccess);
  }
  if (file->overlapped) {
    if (overlapped == 0 || !GuestRangeOk(*memory, overlapped, sizeof(GuestOverlapped), memory::kProtectReadWrite)) {
      return FailCall(kErrorInvalidParameter);
    }
    GuestOverlapped& request = Request(*memory, overlapped);
    const uint64_t offset = (uint64_t(request.offset_high) << 32) | request.offset_low;
    if (file->unbuffered && !(Aligned(offset) && Aligned(length) && Aligned(buffer))) {
      ORVIX_LOG_WARN(LogCategory(), "GuestReadFile {}: unbuffered read of {:X} bytes at {:X} into {:08X} is not "
                     "sector-aligned", file->name, length, offset, buffer);
      return FailCall(kErrorInvalidParameter);
    }
    if (bytes_read != 0) *memory->At<be<uint32_t>>(bytes_read) = 0;
    auto job = std::make_shared<ReadJob>();
    job->file = file;
    job->handle = handle;
    job->memory = memory;
    job->offset = offset;
    job->buffer = buffer;
    job->length = length;
    job->overlapped = overlapped;
    if (const uint32_t event = request.event; event != 0) job->event = KernelHandleAs<kernel::XEvent>(event);
    if (job->event) job->event->Reset();  // before the read can end and set it
    if (!service.Queue(std::move(job))) return FailCall(kErrorInvalidHandle);
    return FailCall(kErrorIoPending);
  }
  uint64_t position;
  {
    std::lock_guard lock(service.mutex());
    position = file->position;
  }
  const int64_t got =
      ReadIntoGuest(file->fd, position, buffer, length, [] { return false; }, StoreInto(*memory));
  if (got < 0) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestReadFile {}: {}", file->name, std::strerror(errno));
    return FailCall(kErrorIoDevice);
  }
  {
    std::lock_guard lock(service.mutex());
    file->position = position + uint64_t(got);
  }
  if (bytes_read != 0) *memory->At<be<uint32_t>>(bytes_read) = uint32_t(got);
  GuestSetLastError(kErrorSuccess);
  return 1;
}

uint32_t GuestGetOverlappedResultHandle(uint32_t handle, uint32_t overlapped, uint32_t bytes, uint32_t wait) {
  memory::Memory* memory = ActiveMemory();
  FileService& service = FileService::Get();
  if (!memory || !service.Handle(handle)) return FailCall(kErrorInvalidHandle);
  if (overlapped == 0 || !GuestRangeOk(*memory, overlapped, sizeof(GuestOverlapped), memory::kProtectReadWrite) ||
      (bytes != 0 && !GuestRangeOk(*memory, bytes, 4, memory::kProtectReadWrite))) {
    return FailCall(kErrorInvalidParameter);
  }
  uint32_t status = LoadStatus(*memory, overlapped);
  if (status == kStatusPending && wait != 0) {
    if (!service.WaitForRequest(*memory, overlapped)) {
      ORVIX_LOG_ERROR(LogCategory(), "GuestGetOverlappedResultHandle: the read did not end within {} ms",
                      kReadWaitBound);
    }
    status = LoadStatus(*memory, overlapped);
  }
  if (status == kStatusPending) return FailCall(kErrorIoIncomplete);
  // Written before the status: readable once the status is no longer pending.
  const uint32_t information = Request(*memory, overlapped).information;
  switch (status) {
    case kStatusSuccess:
      if (bytes != 0) *memory->At<be<uint32_t>>(bytes) = information;
      GuestSetLastError(kErrorSuccess);
      return 1;
    case kStatusEndOfFile:
      if (bytes != 0) *memory->At<be<uint32_t>>(bytes) = 0;
      return FailCall(kErrorHandleEof);
    case kStatusCancelled:
      if (bytes != 0) *memory->At<be<uint32_t>>(bytes) = information;
      return FailCall(kErrorOperationAborted);
    default:
      return FailCall(kErrorIoDevice);
  }
}

uint32_t GuestCancelIo(uint32_t handle) {
  if (!FileService::Get().Cancel(handle, /*close=*/false)) return FailCall(kErrorInvalidHandle);
  GuestSetLastError(kErrorSuccess);
  return 1;
}

uint32_t GuestCloseHandle(uint32_t handle) {
  FileService& service = FileService::Get();
  const std::shared_ptr<OpenFile> file = service.Handle(handle);
  if (!file || !service.Cancel(handle, /*close=*/true)) {
    if (ContentCloseEnumerator(handle)) return 1;
    if (CloseKernelHandle(handle)) return 1;
    return FailCall(kErrorInvalidHandle);
  }
  if (!file->temporary.empty()) {
    bool failed = false;
    {
      std::lock_guard lock(service.mutex());
      failed = file->failed;
    }
    // The handle is gone from the table: the sync runs without the service's lock.
    // A write that failed answered its own call; its close fails as a device error.
    const int cause = failed ? EIO : ContentReplaceFile(file->fd, file->temporary, file->target);
    if (cause != 0) {
      ::unlink(file->temporary.c_str());
      return FailCall(ContentWriteError(cause, kErrorIoDevice));
    }
  }
  GuestSetLastError(kErrorSuccess);
  return 1;
}

uint32_t GuestWriteFile(uint32_t handle, uint32_t buffer, uint32_t length, uint32_t bytes_written,
                        uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  FileService& service = FileService::Get();
  const std::shared_ptr<OpenFile> file = memory ? service.Handle(handle) : nullptr;
  if (!file || !file->writable) return FailCall(kErrorInvalidHandle);
  if (overlapped != 0) return FailCall(kErrorInvalidParameter);
  if ((length != 0 && !GuestRangeInMemory("GuestWriteFile", buffer, length)) ||
      (bytes_written != 0 && !GuestRangeOk(*memory, bytes_written, 4, memory::kProtectReadWrite))) {
    return FailCall(kErrorNoAccess);
  }
  if (bytes_written != 0) *memory->At<be<uint32_t>>(bytes_written) = 0;
  uint64_t position;
  {
    std::lock_guard lock(service.mutex());
    position = file->position;
  }
  // Through a host copy: the guest range may cross into the high view.
  std::vector<uint8_t> data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = *memory->At<uint8_t>(buffer + i);
  const FileWriteCall write = g_file_write.load();
  uint64_t done = 0;
  // Taken at the call that failed: later calls may set errno to anything.
  int cause = 0;
  while (done < length) {
    const ssize_t n = write(file->fd, data.data() + done, length - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing of a file found no room.
      cause = n < 0 ? errno : ENOSPC;
      break;
    }
    done += uint64_t(n);
  }
  {
    std::lock_guard lock(service.mutex());
    file->position = position + done;
    // A package file that missed bytes never replaces the old one.
    if (done < length) file->failed = true;
  }
  if (bytes_written != 0) *memory->At<be<uint32_t>>(bytes_written) = uint32_t(done);
  if (done < length) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestWriteFile {}: {} of {} bytes written: {}", file->name, done, length,
                    std::strerror(cause));
    return FailCall(ContentWriteError(cause, kErrorIoDevice));
  }
  GuestSetLastError(kErrorSuccess);
  return 1;
}

uint32_t GuestSetFilePointer(uint32_t handle, int32_t distance, uint32_t distance_high, uint32_t method) {
  FileService& service = FileService::Get();
  const std::shared_ptr<OpenFile> file = service.Handle(handle);
  if (!file || file->overlapped) {
    GuestSetLastError(kErrorInvalidHandle);
    return kInvalidSetFilePointer;
  }
  if (distance_high != 0) {
    GuestSetLastError(kErrorInvalidParameter);
    return kInvalidSetFilePointer;
  }
  struct stat st {};
  if (method == kFileEnd && ::fstat(file->fd, &st) != 0) {
    GuestSetLastError(kErrorIoDevice);
    return kInvalidSetFilePointer;
  }
  std::lock_guard lock(service.mutex());
  int64_t from;
  switch (method) {
    case kFileBegin: from = 0; break;
    case kFileCurrent: from = int64_t(file->position); break;
    case kFileEnd: from = int64_t(st.st_size); break;
    default:
      GuestSetLastError(kErrorInvalidParameter);
      return kInvalidSetFilePointer;
  }
  const int64_t position = from + distance;
  if (position < 0 || position >= int64_t(kInvalidSetFilePointer)) {
    GuestSetLastError(kErrorNegativeSeek);
    return kInvalidSetFilePointer;
  }
  file->position = uint64_t(position);
  GuestSetLastError(kErrorSuccess);
  return uint32_t(position);
}

namespace {

void StoreFileTime(memory::Memory& memory, uint32_t address, const struct timespec& t) {
  if (address == 0) return;
  // 100-nanosecond units from 1601-01-01 to the host's epoch.
  constexpr uint64_t kEpochOffset = 116444736000000000ull;
  const uint64_t value = kEpochOffset + uint64_t(t.tv_sec) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  GuestFileTime& time = *memory.At<GuestFileTime>(address);
  time.high = uint32_t(value >> 32);
  time.low = uint32_t(value);
}

}  // namespace

uint32_t GuestGetFileTime(uint32_t handle, uint32_t creation, uint32_t access, uint32_t write) {
  memory::Memory* memory = ActiveMemory();
  const std::shared_ptr<OpenFile> file = memory ? FileService::Get().Handle(handle) : nullptr;
  if (!file) return FailCall(kErrorInvalidHandle);
  for (const uint32_t address : {creation, access, write}) {
    if (address != 0 && !GuestRangeOk(*memory, address, sizeof(GuestFileTime), memory::kProtectReadWrite)) {
      return FailCall(kErrorNoAccess);
    }
  }
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) return FailCall(kErrorIoDevice);
  StoreFileTime(*memory, creation, st.st_ctim);
  StoreFileTime(*memory, access, st.st_atim);
  StoreFileTime(*memory, write, st.st_mtim);
  GuestSetLastError(kErrorSuccess);
  return 1;
}

uint32_t GuestQueryFileSize(uint32_t handle, uint32_t size_high) {
  memory::Memory* memory = ActiveMemory();
  const std::shared_ptr<OpenFile> file = memory ? FileService::Get().Handle(handle) : nullptr;
  struct stat st {};
  if (!file || (size_high != 0 && !GuestRangeOk(*memory, size_high, 4, memory::kProtectReadWrite))) {
    GuestSetLastError(file ? kErrorNoAccess : kErrorInvalidHandle);
    return kInvalidFileSize;
  }
  if (::fstat(file->fd, &st) != 0) {
    GuestSetLastError(kErrorIoDevice);
    return kInvalidFileSize;
  }
  if (size_high != 0) *memory->At<be<uint32_t>>(size_high) = uint32_t(uint64_t(st.st_size) >> 32);
  GuestSetLastError(kErrorSuccess);
  return uint32_t(uint64_t(st.st_size));
}

uint32_t GuestGetFileSizeEx(uint32_t handle, uint32_t size) {
  memory::Memory* memory = ActiveMemory();
  if (!memory || !GuestRangeOk(*memory, size, 8, memory::kProtectReadWrite)) {
    GuestSetLastError(kErrorNoAccess);
    return 0;
  }
  const std::shared_ptr<OpenFile> file = FileService::Get().Handle(handle);
  struct stat st {};
  if (!file) {
    GuestSetLastError(kErrorInvalidHandle);
    return 0;
  }
  if (::fstat(file->fd, &st) != 0) {
    GuestSetLastError(kErrorIoDevice);
    return 0;
  }
  *memory->At<be<uint64_t>>(size) = uint64_t(st.st_size);
  GuestSetLastError(kErrorSuccess);
  return 1;
}

int32_t GuestOpen(uint32_t path, uint32_t flags, uint32_t mode) {
  (void)mode;
  memory::Memory* memory = ActiveMemory();
  if (!memory) {
    SetGuestErrno(kErrnoInvalidArgument);
    return -1;
  }
  if ((flags & kOpenAccessMask) != 0) {
    ORVIX_LOG_WARN(LogCategory(), "GuestOpen: flags {:X} refused: the title's files are only opened for reading",
                   flags);
    SetGuestErrno(kErrnoAccess);
    return -1;
  }
  auto file = std::make_shared<OpenFile>();
  const char* reason = "";
  bool missing = false;
  file->fd = OpenTitleFile(*memory, path, &file->name, &reason, &missing);
  if (file->fd < 0) {
    // A title probes for files it can do without (a cache's files before its first write): an
    // absent file is the caller's to warn of; a file that is there and cannot be opened is a fault.
    ORVIX_LOG_COUNTED_AT(OpenFailureLine(file->name), LogCategory(),
                         missing ? ::spdlog::level::info : ::spdlog::level::warn, "GuestOpen {}: {}", file->name, reason);
    SetGuestErrno(missing ? kErrnoNoEntry : kErrnoAccess);
    return -1;
  }
  const std::string name = file->name;
  const int32_t descriptor = FileService::Get().AddDescriptor(std::move(file));
  if (descriptor < 0) {
    ORVIX_LOG_WARN(LogCategory(), "GuestOpen {}: {} descriptors are open already", name,
                   kDescriptorLimit - kFirstDescriptor);
    SetGuestErrno(kErrnoTooManyFiles);
  }
  return descriptor;
}

int32_t GuestFilelength(int32_t descriptor) {
  const std::shared_ptr<OpenFile> file = FileService::Get().Descriptor(descriptor);
  if (!file) {
    SetGuestErrno(kErrnoBadDescriptor);
    return -1;
  }
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) {
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    ORVIX_LOG_WARN(LogCategory(), "GuestFilelength {}: {} bytes do not fit the 32-bit result", file->name,
                   st.st_size);
    SetGuestErrno(kErrnoInvalidArgument);
    return -1;
  }
  return int32_t(st.st_size);
}

int32_t GuestSeek(int32_t descriptor, int32_t offset, uint32_t origin) {
  FileService& service = FileService::Get();
  const std::shared_ptr<OpenFile> file = service.Descriptor(descriptor);
  if (!file) {
    SetGuestErrno(kErrnoBadDescriptor);
    return -1;
  }
  struct stat st {};
  if (origin == kSeekEnd && ::fstat(file->fd, &st) != 0) {
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  std::lock_guard lock(service.mutex());
  int64_t from;
  switch (origin) {
    case kSeekSet: from = 0; break;
    case kSeekCur: from = int64_t(file->position); break;
    case kSeekEnd: from = int64_t(st.st_size); break;
    default:
      SetGuestErrno(kErrnoInvalidArgument);
      return -1;
  }
  const int64_t position = from + offset;
  if (position < 0 || position > std::numeric_limits<int32_t>::max()) {
    SetGuestErrno(kErrnoInvalidArgument);
    return -1;
  }
  file->position = uint64_t(position);
  return int32_t(position);
}

int32_t GuestRead(int32_t descriptor, uint32_t buffer, uint32_t count) {
  memory::Memory* memory = ActiveMemory();
  FileService& service = FileService::Get();
  const std::shared_ptr<OpenFile> file = memory ? service.Descriptor(descriptor) : nullptr;
  if (!file) {
    SetGuestErrno(kErrnoBadDescriptor);
    return -1;
  }
  if (count > uint32_t(std::numeric_limits<int32_t>::max()) ||
      (count != 0 && !GuestRangeInMemory("GuestRead", buffer, count, memory::kProtectReadWrite))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestRead {}: buffer {:08X}+{:X} is not writable guest memory", file->name, buffer,
                   count);
    SetGuestErrno(kErrnoInvalidArgument);
    return -1;
  }
  uint64_t position;
  {
    std::lock_guard lock(service.mutex());
    position = file->position;
  }
  const int64_t got =
      ReadIntoGuest(file->fd, position, buffer, count, [] { return false; }, StoreInto(*memory));
  if (got < 0) {
    ORVIX_LOG_ERROR(LogCategory(), "GuestRead {}: {}", file->name, std::strerror(errno));
    SetGuestErrno(kErrnoIo);
    return -1;
  }
  std::lock_guard lock(service.mutex());
  file->position = position + uint64_t(got);
  return int32_t(got);
}

int32_t GuestClose(int32_t descriptor) {
  if (!FileService::Get().RemoveDescriptor(descriptor)) {
    SetGuestErrno(kErrnoBadDescriptor);
    return -1;
  }
  return 0;
}

}  // namespace orvix::console
