/*
 * Keeps saved-game packages as host folders and serves the guest's content calls on them. The
 * package calls check their arguments and hand a closure to Issue, which runs it at once or stores
 * it until Query completes it. Closures run under the service's mutex and use its tables directly.
 * A package's own files are written under a temporary name, synced and renamed into place, and
 * enumeration sweeps away what interrupted writes left. The device selector goes its own way: a
 * thread stores the answer after a delay, unless the guest memory's teardown cancels it.
 */
#include "content_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console_log.h"
#include "kernel_handles.h"
#include "orvix/console/content.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/guest_range.h"
#include "orvix/kernel/xevent.h"
#include "orvix/memory/memory.h"
#include "orvix/memory/teardown_callbacks.h"
#include "orvix/runtime/runtime.h"

namespace orvix::console {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFirstEnumeratorHandle = 0xD0000004;
constexpr uint32_t kEnumeratorHandleStep = 4;
constexpr uint32_t kMaxEnumerationItems = 1000;
// Bounds the copy of the guest's image that a request carries, to 1 MiB.
constexpr uint32_t kMaxThumbnailBytes = 1u << 20;
constexpr uint32_t kDefaultSelectorDelayMs = 5;
// The package's own files begin with a dot, which PlainName refuses, so a title's file can never
// take one of these names.
constexpr char kDisplayNameFile[] = ".display";
constexpr char kThumbnailFile[] = ".thumbnail";
// In a package made by "create always" until its first file is in place.
constexpr char kNewPackageFile[] = ".new";
// Must match the ending that ContentTemporaryPath appends, or SweepPackage would not recognise the
// leftovers.
constexpr std::string_view kTemporarySuffix = ".partial";

// One pass over a device's packages or over another service's records. done is set by the first
// enumeration that reaches it, and later ones get kErrorNoMoreFiles.
struct Enumerator {
  uint32_t user = 0;
  uint32_t device = 0;
  uint32_t max_items = 0;
  bool done = false;
  EnumerationFill fill;  // another service's records; empty for packages
};

// A call waiting on a guest completion record, kept from Issue until Query finishes it.
struct Request {
  // Runs the request under the service's mutex: its result, and the transferred word.
  std::function<uint32_t(uint32_t& transferred)> run;
  // Set by the first query that does not wait, which is answered as incomplete; the next one may
  // finish the request.
  bool queried = false;
  // Keeps queries that do not wait incomplete until ReleaseHeld; a waiting query finishes the
  // request all the same.
  bool held = false;
  // The request completes with kErrorIoDevice and run is never called, so it changes nothing on
  // the host.
  bool fails = false;
  // The record's event, referenced while the request is pending: a close of its handle meanwhile
  // leaves it to the request, and a later handle of the same number is not set by mistake.
  kernel::object_ref<kernel::XEvent> event;
};

bool ValidDevice(uint32_t device) { return device == kContentDeviceHardDrive || device == kContentDeviceMemoryUnit; }

// 0, or the cause of the failure taken at the call that failed (a write that takes nothing found
// no room).
int WriteAll(int fd, const uint8_t* data, size_t size) {
  off_t at = 0;
  while (size != 0) {
    // A write may take only part of the data: if 6 of 10 bytes are taken, the next turn writes the
    // other 4 at offset 6.
    const ssize_t n = ContentFileWrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    at += n;
    size -= size_t(n);
  }
  return 0;
}

// A rename or removal is a change to the folder, so the folder itself has to be synced for the
// change to outlast a crash.
bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Writes a package's own file whole or not at all: 0, or the cause of the failure (logged).
int WriteFileReplacing(const fs::path& target, const std::vector<uint8_t>& bytes) {
  const fs::path temporary = ContentTemporaryPath(target);
  // O_TRUNC drops what an earlier unfinished write left under this name, and O_NOFOLLOW makes the
  // open fail if a symbolic link stands there.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int cause = errno;
    ORVIX_LOG_ERROR(LogCategory(), "Content file {}: cannot create: {}", target.string(), std::strerror(cause));
    return cause;
  }
  int cause = WriteAll(fd, bytes.data(), bytes.size());
  if (cause != 0) {
    ORVIX_LOG_ERROR(LogCategory(), "Content file {}: cannot write: {}", target.string(), std::strerror(cause));
  } else {
    // The descriptor is still open because ContentReplaceFile syncs the data through it before the
    // rename.
    cause = ContentReplaceFile(fd, temporary, target);
  }
  ::close(fd);
  // After a successful rename the temporary name is gone, so only a failure has something to
  // remove.
  if (cause != 0) ::unlink(temporary.c_str());
  return cause;
}

// Marks a package that has no file of its own yet: 0, or the cause of the failure.
int MarkNew(const fs::path& folder) {
  // Only the presence of the file counts; it stays empty. ContentReplaceFile removes it when a
  // file without a leading dot arrives.
  const int fd = ::open((folder / kNewPackageFile).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool IsTemporary(std::string_view name) {
  // At least one character must stand between the dot and the suffix: ".a.partial" has 10
  // characters and passes, ".partial" has 8 and does not.
  return name.size() > 1 + kTemporarySuffix.size() && name[0] == '.' && name.ends_with(kTemporarySuffix);
}

// The leftovers of writes that did not finish (a process killed part-way): temporary files that no
// handle writes are removed, so the files they would have replaced stay as they were, and a
// package whose first file never arrived (still marked new) is removed whole. True when the
// package went.
bool SweepPackage(const fs::path& folder) {
  std::error_code error;
  bool marked = false;
  bool writing = false;
  // Collected first and removed after the loop, so the folder does not change while it is being
  // iterated.
  std::vector<fs::path> orphans;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == kNewPackageFile) {
      marked = true;
    } else if (IsTemporary(name)) {
      if (ContentTemporaryInUse(it->path())) {
        writing = true;
      } else {
        orphans.push_back(it->path());
      }
    }
  }
  // A folder that could not be read to the end is left alone, since a mark or a running write may
  // have been missed.
  if (error) return false;
  for (const fs::path& orphan : orphans) {
    if (::unlink(orphan.c_str()) == 0) {
      ORVIX_LOG_INFO(LogCategory(), "Content package {}: removed {}, left by a write that did not finish",
                     folder.string(), orphan.filename().string());
    }
  }
  // A write still running may be bringing the first file, so even a marked package stays while one
  // is in progress.
  if (!marked || writing) {
    if (!orphans.empty()) SyncFolder(folder);
    return false;
  }
  fs::remove_all(folder, error);
  if (error) {
    ORVIX_LOG_WARN(LogCategory(), "Content package {}: its first file never arrived, but it cannot be removed: {}",
                   folder.string(), error.message());
    return false;
  }
  ORVIX_LOG_INFO(LogCategory(), "Content package {}: removed, its first file never arrived", folder.string());
  // The entry that vanished belongs to the parent folder, so that is the one to sync.
  SyncFolder(folder.parent_path());
  return true;
}

// The longest name of a file inside a package.
constexpr size_t kMaxFileNameBytes = 255;

// A name of 1 to limit printable characters, no separator, not starting with '.': a package's
// (limit 41) or a file's inside it.
bool PlainName(std::string_view name, size_t limit = kContentFileNameBytes - 1) {
  // The name becomes one component of a host path, so refusing a leading dot also rules out "."
  // and "..".
  if (name.empty() || name.size() > limit || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative; the cast lets the range test see them
    // as large values.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F && c != '/' && c != '\\' && c != ':' && c != '*' && c != '?';
  });
}

// The zero-terminated 8-bit text at address of fewer than limit bytes.
std::optional<std::string> GuestText(memory::Memory& memory, uint32_t address, uint32_t limit) {
  std::string text;
  for (uint32_t i = 0; i < limit; ++i) {
    // Each byte is checked by itself, because the length is unknown and the text may end right
    // before unreadable memory. The first test stops an address that wraps past 32 bits.
    if (address + i < address || !GuestRangeOk(memory, address + i, 1)) return std::nullopt;
    const char c = *memory.At<char>(address + i);
    if (c == '\0') return text;
    text.push_back(c);
  }
  // No zero within limit bytes: the text is refused, not cut short.
  return std::nullopt;
}

// The single holder of open packages, pending requests, enumerators and the selector, all guarded
// by one mutex. Some methods take it themselves, while FindEnumerator and open_packages expect the
// caller to hold it. It is not recursive, so a request's run must not call a method that locks.
class ContentService {
 public:
  static ContentService& Get() {
    // Never destroyed: guest threads may still call in while the process exits.
    static ContentService* service = [] {
      auto* made = new ContentService;
      // Registered once, together with the service, because the static's initialiser runs only
      // once.
      memory::AddTeardownCallback([](memory::Memory& memory) { Get().EndSelectorOf(memory); });
      return made;
    }();
    return *service;
  }

  std::mutex& mutex() { return mutex_; }

  // Only builds the path and creates nothing. The device becomes eight hex digits under the user's
  // folder, so user 2 and a device 0x1A would end in user2/0000001A.
  std::optional<fs::path> DeviceFolder(uint32_t user, uint32_t device) {
    Runtime* runtime = Runtime::active();
    if (!runtime || user >= kContentUserCount || !ValidDevice(device)) return std::nullopt;
    char name[16];
    std::snprintf(name, sizeof(name), "%08X", device);
    return runtime->user_data_root() / "content" / ("user" + std::to_string(user)) / name;
  }

  // The package folder that record describes, for user; nothing (logged) for a bad record.
  std::optional<fs::path> PackageFolder(memory::Memory& memory, uint32_t user, uint32_t record, const char* routine) {
    if (!GuestRangeOk(memory, record, sizeof(ContentDataRecord), memory::kProtectRead)) {
      ORVIX_LOG_WARN(LogCategory(), "{}: content record {:08X} is not readable guest memory", routine, record);
      return std::nullopt;
    }
    const ContentDataRecord& r = *memory.At<ContentDataRecord>(record);
    // The field need not hold a terminator, so the length is bounded by its size; a name that
    // fills it completely is refused below.
    const std::string_view file(r.file_name, strnlen(r.file_name, sizeof(r.file_name)));
    const std::optional<fs::path> device = DeviceFolder(user, r.device_id);
    if (!device || file.size() == sizeof(r.file_name) || !PlainName(file)) {
      ORVIX_LOG_WARN(LogCategory(), "{}: user {} device {:08X} package \"{}\" refused", routine, user,
                     uint32_t(r.device_id), file);
      return std::nullopt;
    }
    return *device / std::string(file);
  }

  // Runs run at once without a record, else queues it on the record: see content.h.
  uint32_t Issue(memory::Memory& memory, uint32_t overlapped, std::function<uint32_t(uint32_t&)> run) {
    // The lock is held while run executes, so a request sees the tables unchanged by other
    // threads.
    std::lock_guard lock(mutex_);
    if (overlapped == 0) {
      uint32_t transferred = 0;
      return run(transferred);
    }
    if (!GuestRangeOk(memory, overlapped, sizeof(ContentOverlapped), memory::kProtectReadWrite)) {
      return kErrorInvalidParameter;
    }
    Request request;
    request.run = std::move(run);
    // Only requests with a record use up the test mode: after a count of 2, two such requests are
    // affected and the third is normal.
    if (mode_count_ != 0) {
      --mode_count_;
      request.fails = mode_ == ContentRequestMode::kFail;
      request.held = mode_ == ContentRequestMode::kStayPending;
    }
    ContentOverlapped& o = *memory.At<ContentOverlapped>(overlapped);
    if (const uint32_t event = o.event; event != 0) request.event = KernelHandleAs<kernel::XEvent>(event);
    o.transferred = 0;
    o.extended_error = 0;
    store_shared_be(o.status, kErrorIoPending);
    // A new request on a record that is still pending replaces the older one, whose work is then
    // never done.
    requests_[overlapped] = std::move(request);
    return kErrorIoPending;
  }

  uint32_t Query(memory::Memory& memory, uint32_t overlapped, uint32_t transferred_out, bool wait) {
    std::lock_guard lock(mutex_);
    if (!GuestRangeOk(memory, overlapped, sizeof(ContentOverlapped), memory::kProtectReadWrite) ||
        (transferred_out != 0 && !GuestRangeOk(memory, transferred_out, 4, memory::kProtectReadWrite))) {
      return kErrorInvalidParameter;
    }
    ContentOverlapped& o = *memory.At<ContentOverlapped>(overlapped);
    const auto it = requests_.find(overlapped);
    // No request here means the record was finished earlier or belongs to the selector, so its
    // stored status is the answer. A pending one is reported incomplete even when the caller asked
    // to wait.
    if (it == requests_.end()) {
      const uint32_t status = load_shared_be(o.status);
      if (status == kErrorIoPending) return kErrorIoIncomplete;
      if (transferred_out != 0) *memory.At<be<uint32_t>>(transferred_out) = uint32_t(o.transferred);
      return status;
    }
    Request& request = it->second;
    // Without wait, the first query marks the request and reports it incomplete, and the second
    // runs it unless it is held. With wait the first query runs it.
    if (!wait && (request.held || !request.queried)) {
      request.queried = true;
      return kErrorIoIncomplete;
    }
    uint32_t transferred = 0;
    // The work is done here, on the querying thread, and not when the request was issued.
    const uint32_t result = request.fails ? kErrorIoDevice : request.run(transferred);
    // Taken out first, because the erase destroys the request and leaves the reference to it
    // dangling.
    const kernel::object_ref<kernel::XEvent> event = std::move(request.event);
    requests_.erase(it);
    o.transferred = transferred;
    o.extended_error = result;
    store_shared_be(o.status, result);
    if (transferred_out != 0) *memory.At<be<uint32_t>>(transferred_out) = transferred;
    // Set last, so a thread woken by the event finds the result words and the status already
    // written.
    if (event) event->Set();
    return result;
  }

  // Handles go 0xD0000004, 0xD0000008, 0xD000000C and so on. Once the counter has started over,
  // numbers still open are skipped, so no live enumerator is overwritten.
  uint32_t AddEnumerator(const Enumerator& e) {
    std::lock_guard lock(mutex_);
    while (enumerators_.count(next_enumerator_) != 0) next_enumerator_ += kEnumeratorHandleStep;
    const uint32_t handle = next_enumerator_;
    next_enumerator_ += kEnumeratorHandleStep;
    // The counter starts over at 0xD1000004, after 0x01000000 / 4 = 4194304 handles.
    if (next_enumerator_ >= kFirstEnumeratorHandle + 0x01000000) next_enumerator_ = kFirstEnumeratorHandle;
    enumerators_[handle] = e;
    return handle;
  }
  // Under the mutex.
  Enumerator* FindEnumerator(uint32_t handle) {
    // The pointer holds only while the mutex does, since CloseEnumerator may erase the entry
    // afterwards.
    const auto it = enumerators_.find(handle);
    return it == enumerators_.end() ? nullptr : &it->second;
  }
  bool CloseEnumerator(uint32_t handle) {
    // Closing does not cancel a queued enumeration; when that runs it finds no entry and reports
    // kErrorInvalidHandle.
    std::lock_guard lock(mutex_);
    return enumerators_.erase(handle) != 0;
  }

  // Under the mutex.
  std::map<std::string, fs::path>& open_packages() { return open_; }

  void SetMode(ContentRequestMode mode, uint32_t count) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    // A zero count is what Issue tests, so normal mode takes effect at once whatever count was
    // passed.
    mode_count_ = mode == ContentRequestMode::kNormal ? 0 : count;
  }
  void ReleaseHeld() {
    std::lock_guard lock(mutex_);
    // This completes nothing by itself: the requests still need a query to run them.
    for (auto& [record, request] : requests_) request.held = false;
  }

  // The selector: completes on a thread of the service after the set delay. Its answer is stored
  // under the mutex and only while selector_memory_ still names its memory, so that the memory's
  // teardown (EndSelectorOf) leaves it nothing to store into.
  void ShowSelector(memory::Memory& memory, uint32_t device_out, uint32_t overlapped) {
    std::unique_lock lock(mutex_);
    const uint32_t device = selector_device_;
    const uint32_t delay = selector_delay_ms_;
    // A device and delay set through SetSelector serve one showing; the next falls back to the
    // hard drive and the default delay.
    selector_device_ = kContentDeviceHardDrive;
    selector_delay_ms_ = kDefaultSelectorDelayMs;
    ContentOverlapped& o = *memory.At<ContentOverlapped>(overlapped);
    o.extended_error = 0;
    store_shared_be(o.status, kErrorIoPending);
    std::thread previous = std::move(selector_);
    lock.unlock();
    // Joined without the lock, because the earlier thread needs the mutex to store its answer and
    // would otherwise never end. It must be joined before selector_ is assigned, as assigning over
    // a running std::thread terminates the process.
    if (previous.joinable()) previous.join();
    lock.lock();
    selector_memory_ = &memory;
    selector_ = std::thread([this, &memory, device_out, overlapped, device, delay] {
      std::unique_lock lock(mutex_);
      // The wait gives up the mutex, and ends after the delay or as soon as EndSelectorOf clears
      // the pointer.
      selector_wake_.wait_for(lock, std::chrono::milliseconds(delay), [&] { return selector_memory_ != &memory; });
      // Only the address is compared here, so memory that has gone is not touched.
      if (selector_memory_ != &memory) {
        ORVIX_LOG_WARN(LogCategory(), "GuestShowDeviceSelectorUI: the memory went before the answer; nothing stored");
        return;
      }
      selector_memory_ = nullptr;
      // The guest may have released or reprotected these addresses during the delay, so they are
      // checked again just before the stores.
      if (!GuestRangeOk(memory, overlapped, sizeof(ContentOverlapped), memory::kProtectReadWrite) ||
          !GuestRangeOk(memory, device_out, 4, memory::kProtectReadWrite)) {
        ORVIX_LOG_WARN(LogCategory(), "GuestShowDeviceSelectorUI: the answer's record is no longer writable");
        return;
      }
      ContentOverlapped& record = *memory.At<ContentOverlapped>(overlapped);
      // Device 0 means the user cancelled: the guest's device word keeps its value, and both error
      // and status become kErrorCancelled.
      if (device != 0) *memory.At<be<uint32_t>>(device_out) = device;
      record.extended_error = device != 0 ? kErrorSuccess : kErrorCancelled;
      store_shared_be(record.status, device != 0 ? kErrorSuccess : kErrorCancelled);
    });
  }
  // Once it returns, a selector shown on memory stores nothing into it: the answer is stored under
  // the mutex, so this waits at most for a store already begun. The selector's thread is joined
  // here too, since the service itself is never destroyed to join it.
  void EndSelectorOf(const memory::Memory& memory) {
    std::unique_lock lock(mutex_);
    if (selector_memory_ == &memory) {
      selector_memory_ = nullptr;
      // Wakes the thread so that teardown does not sit out the rest of the delay.
      selector_wake_.notify_all();
    }
    std::thread finished = std::move(selector_);
    // The woken thread has to take the mutex again before it can return, so the join must come
    // after the unlock.
    lock.unlock();
    if (finished.joinable()) finished.join();
  }
  void SetSelector(uint32_t device, uint32_t delay_ms) {
    std::lock_guard lock(mutex_);
    selector_device_ = device;
    selector_delay_ms_ = delay_ms;
  }
  // Pending requests are dropped without running and their records keep the pending status. A
  // selector still due is not cancelled: the join waits for its answer. The handle counter carries
  // on, so old handle numbers do not come back at once.
  void Reset() {
    std::unique_lock lock(mutex_);
    std::thread previous = std::move(selector_);
    open_.clear();
    requests_.clear();
    enumerators_.clear();
    mode_ = ContentRequestMode::kNormal;
    mode_count_ = 0;
    selector_device_ = kContentDeviceHardDrive;
    selector_delay_ms_ = kDefaultSelectorDelayMs;
    lock.unlock();
    if (previous.joinable()) previous.join();
  }

 private:
  ContentService() = default;

  std::mutex mutex_;
  std::map<std::string, fs::path> open_;  // root name to package folder
  std::map<uint32_t, Request> requests_;  // by completion record
  std::map<uint32_t, Enumerator> enumerators_;
  uint32_t next_enumerator_ = kFirstEnumeratorHandle;
  ContentRequestMode mode_ = ContentRequestMode::kNormal;
  uint32_t mode_count_ = 0;
  uint32_t selector_device_ = kContentDeviceHardDrive;
  uint32_t selector_delay_ms_ = kDefaultSelectorDelayMs;
  std::thread selector_;
  const memory::Memory* selector_memory_ = nullptr;  // while a selector's answer is due there
  std::condition_variable selector_wake_;
};

memory::Memory* ActiveMemory() { return memory::Memory::active(); }

void WriteWord(memory::Memory& memory, uint32_t address, uint32_t value) {
  // Address 0 means the caller does not want the word. Nothing is checked here, so WordWritable,
  // which accepts 0 in the same way, has to come first.
  if (address != 0) *memory.At<be<uint32_t>>(address) = value;
}

bool WordWritable(memory::Memory& memory, uint32_t address) {
  return address == 0 || GuestRangeOk(memory, address, 4, memory::kProtectReadWrite);
}

// The display name stored in the package's folder (at most 127 units); the file name widened
// when there is none.
void ReadDisplayName(const fs::path& folder, const std::string& file, ContentDataRecord& record) {
  std::fill(std::begin(record.display_name), std::end(record.display_name), be<uint16_t>(0));
  std::vector<uint8_t> bytes;
  const int fd = ::open((folder / kDisplayNameFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // One unit less than the field holds, so the last unit of the zeroed display name stays as the
    // terminator.
    uint8_t buffer[(kContentDisplayNameUnits - 1) * 2];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) bytes.assign(buffer, buffer + n);
    ::close(fd);
  }
  // A missing, unreadable or empty file leads here, so a package saved with no display name shows
  // its file name.
  if (bytes.size() < 2) {
    for (size_t i = 0; i < file.size(); ++i) record.display_name[i] = uint8_t(file[i]);
    return;
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Units are stored high byte first, as GuestContentCreate writes them: bytes 00 41 give
    // 0x0041. A lone byte at the end is ignored by the loop's bound.
    const uint16_t unit = uint16_t(bytes[i] << 8 | bytes[i + 1]);
    if (unit == 0) break;
    record.display_name[i / 2] = unit;
  }
}

}  // namespace

std::filesystem::path ContentTemporaryPath(const std::filesystem::path& file) {
  // "save.dat" becomes ".save.dat.partial" in the same folder, which keeps the rename within one
  // file system and lets IsTemporary find it.
  return file.parent_path() / ("." + file.filename().string() + ".partial");
}

int ContentReplaceFile(int fd, const std::filesystem::path& temporary, const std::filesystem::path& target) {
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on incomplete contents. On failure the target is as it was, and the caller still has to
  // close fd and remove the temporary file.
  if (::fsync(fd) != 0) {
    const int cause = errno;
    ORVIX_LOG_ERROR(LogCategory(), "Content file {}: cannot sync: {}", target.string(), std::strerror(cause));
    return cause;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int cause = errno;
    ORVIX_LOG_ERROR(LogCategory(), "Content file {}: cannot replace: {}", target.string(), std::strerror(cause));
    return cause;
  }
  // A package's first file of its own: the package is whole from now on.
  if (!target.filename().string().starts_with('.')) ::unlink((target.parent_path() / kNewPackageFile).c_str());
  // The rename has already happened, so this is only a warning and the call still succeeds.
  if (!SyncFolder(target.parent_path())) {
    ORVIX_LOG_WARN(LogCategory(), "Content file {}: the folder could not be synced", target.string());
  }
  return 0;
}

uint32_t ContentWriteError(int cause, uint32_t otherwise) {
  // A full disk and an exhausted quota look the same to the guest; other causes take the caller's
  // own code.
  return cause == ENOSPC || cause == EDQUOT ? kErrorDiskFull : otherwise;
}

std::optional<std::filesystem::path> ContentFilePath(std::string_view name) {
  const size_t colon = name.find(':');
  // With "game:\save.dat", "game" is looked up among the open packages and save.dat is joined to
  // its folder. At least one character must follow the colon, because the next line reads it.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= name.size()) return std::nullopt;
  const char separator = name[colon + 1];
  if (separator != '\\' && separator != '/') return std::nullopt;
  const std::string file(name.substr(colon + 2));
  // "game:\" alone leaves an empty file name, which is refused here.
  if (!PlainName(file, kMaxFileNameBytes)) return std::nullopt;
  ContentService& service = ContentService::Get();
  std::lock_guard lock(service.mutex());
  const auto it = service.open_packages().find(std::string(name.substr(0, colon)));
  if (it == service.open_packages().end()) return std::nullopt;
  return it->second / file;
}

bool ContentCloseEnumerator(uint32_t handle) { return ContentService::Get().CloseEnumerator(handle); }

uint32_t ContentAddEnumerator(EnumerationFill fill) {
  // The package fields keep their defaults, since GuestEnumerate hands over to fill before it
  // reads them.
  Enumerator e;
  e.fill = std::move(fill);
  return ContentService::Get().AddEnumerator(e);
}

uint32_t GuestContentCreateEnumerator(uint32_t user, uint32_t device_id, uint32_t content_type, uint32_t flags,
                                      uint32_t max_items, uint32_t buffer_size_out, uint32_t handle_out) {
  (void)flags;
  memory::Memory* memory = ActiveMemory();
  ContentService& service = ContentService::Get();
  // Everything is checked before the first write, so a refused call leaves both output words
  // alone. The handle word is required, the size word optional. No folder is read until
  // GuestEnumerate.
  if (!memory || handle_out == 0 || !WordWritable(*memory, handle_out) || !WordWritable(*memory, buffer_size_out) ||
      !service.DeviceFolder(user, device_id) || content_type != kContentTypeSavedGame || max_items == 0 ||
      max_items > kMaxEnumerationItems) {
    ORVIX_LOG_WARN(LogCategory(), "GuestContentCreateEnumerator: user {} device {:08X} type {} items {} refused", user,
                   device_id, content_type, max_items);
    return kErrorInvalidParameter;
  }
  WriteWord(*memory, buffer_size_out, max_items * uint32_t(sizeof(ContentDataRecord)));
  WriteWord(*memory, handle_out, service.AddEnumerator(Enumerator{user, device_id, max_items, false, {}}));
  return kErrorSuccess;
}

uint32_t GuestEnumerate(uint32_t handle, uint32_t buffer, uint32_t size, uint32_t count_out, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory || !WordWritable(*memory, count_out) ||
      !GuestRangeOk(*memory, buffer, size, memory::kProtectReadWrite)) {
    return kErrorInvalidParameter;
  }
  ContentService& service = ContentService::Get();
  return service.Issue(*memory, overlapped, [&service, memory, handle, buffer, size, count_out](uint32_t& n) {
    n = 0;
    // Checked again: the request completes later than it was made.
    if (!WordWritable(*memory, count_out) || !GuestRangeOk(*memory, buffer, size, memory::kProtectReadWrite)) {
      return kErrorInvalidParameter;
    }
    Enumerator* e = service.FindEnumerator(handle);
    if (!e) return kErrorInvalidHandle;
    if (e->done) return kErrorNoMoreFiles;
    // Set before the folder is read, so packages that do not fit the buffer are not offered by a
    // second call on this handle.
    e->done = true;
    if (e->fill) {
      n = e->fill(*memory, buffer, size);
      WriteWord(*memory, count_out, n);
      return kErrorSuccess;
    }
    // Whole records only: a buffer with room for 3 and a limit of 10 gives 3, and spare bytes at
    // the end stay unused.
    const uint32_t room = std::min<uint32_t>(size / uint32_t(sizeof(ContentDataRecord)), e->max_items);
    std::vector<std::string> names;
    const fs::path device = *service.DeviceFolder(e->user, e->device);
    std::error_code error;
    for (fs::directory_iterator it(device, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      // is_directory follows links, so the separate test is what keeps a link to a folder
      // elsewhere out of the list and out of the sweep.
      if (PlainName(name) && it->is_directory(error) && !it->is_symlink(error)) names.push_back(name);
    }
    // Packages in use are left alone; the others lose what unfinished writes left in them.
    std::erase_if(names, [&](const std::string& name) {
      const fs::path folder = device / name;
      for (const auto& [root, open] : service.open_packages()) {
        if (open == folder) return false;
      }
      // True means the package was just removed, so its name leaves the list as well.
      return SweepPackage(folder);
    });
    // Directory order is unspecified; sorting before the cut at room makes the choice of packages
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (n == room) break;
      ContentDataRecord& r = *memory->At<ContentDataRecord>(buffer + n * uint32_t(sizeof(ContentDataRecord)));
      // Zeroing first gives the file name its terminator, as the copy below takes only the
      // characters.
      std::memset(&r, 0, sizeof(r));
      r.device_id = e->device;
      r.content_type = kContentTypeSavedGame;
      std::memcpy(r.file_name, name.data(), name.size());
      ReadDisplayName(device / name, name, r);
      ++n;
    }
    WriteWord(*memory, count_out, n);
    return kErrorSuccess;
  });
}

uint32_t GuestContentCreate(uint32_t user, uint32_t root_name, uint32_t record, uint32_t disposition, uint32_t,
                            uint32_t, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory) return kErrorInvalidParameter;
  ContentService& service = ContentService::Get();
  const std::optional<std::string> root = GuestText(*memory, root_name, kContentRootNameBytes);
  const std::optional<fs::path> folder = service.PackageFolder(*memory, user, record, "GuestContentCreate");
  if (!root || root->empty() || !folder ||
      (disposition != kContentCreateAlways && disposition != kContentOpenExisting)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestContentCreate: root \"{}\" disposition {} refused", root.value_or("?"),
                   disposition);
    return kErrorInvalidParameter;
  }
  std::vector<uint8_t> display;
  // The display name is read now, not in the closure, because the guest may reuse the record
  // before a queued request runs. It stops at the first zero unit and is stored high byte first.
  const ContentDataRecord& r = *memory->At<ContentDataRecord>(record);
  for (uint32_t i = 0; i + 1 < kContentDisplayNameUnits && r.display_name[i] != 0; ++i) {
    display.push_back(uint8_t(r.display_name[i] >> 8));
    display.push_back(uint8_t(r.display_name[i]));
  }
  return service.Issue(*memory, overlapped, [&service, root = *root, folder = *folder, disposition,
                                             display](uint32_t&) {
    // A root name stands for one package at a time and must be closed before it is used again.
    if (service.open_packages().count(root) != 0) return kErrorInvalidParameter;
    std::error_code error;
    if (disposition == kContentOpenExisting) {
      // symlink_status does not follow links, so a link in place of the folder counts as not
      // found.
      if (!fs::is_directory(fs::symlink_status(folder, error))) return kErrorFileNotFound;
    } else {
      // made is false when the folder already existed. Such a package keeps its files, gets no new
      // mark, and is not removed if a later step fails.
      const bool made = fs::create_directories(folder, error);
      // The cause of the first step that failed: a full disk reaches the title as one.
      int cause = error ? error.value() : 0;
      if (cause == 0 && !fs::is_directory(fs::symlink_status(folder, error))) cause = ENOTDIR;
      // The mark goes in before the display name, so a process killed between the two leaves a
      // package that SweepPackage will remove. The display file itself starts with a dot and does
      // not clear the mark.
      if (cause == 0 && made) cause = MarkNew(folder);
      if (cause == 0) cause = WriteFileReplacing(folder / kDisplayNameFile, display);
      if (cause != 0) {
        ORVIX_LOG_ERROR(LogCategory(), "GuestContentCreate: cannot make package {}: {}", folder.string(),
                        std::strerror(cause));
        // A new package that could not be made whole leaves nothing behind.
        if (made) fs::remove_all(folder, error);
        return ContentWriteError(cause, kErrorAccessDenied);
      }
    }
    service.open_packages()[root] = folder;
    return kErrorSuccess;
  });
}

uint32_t GuestContentClose(uint32_t root_name, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  const std::optional<std::string> root = memory ? GuestText(*memory, root_name, kContentRootNameBytes) : std::nullopt;
  if (!root) return kErrorInvalidParameter;
  ContentService& service = ContentService::Get();
  return service.Issue(*memory, overlapped, [&service, root = *root](uint32_t&) {
    // Closing only forgets the root name, after which ContentFilePath no longer resolves it; the
    // folder is not touched.
    return service.open_packages().erase(root) != 0 ? kErrorSuccess : kErrorNotFound;
  });
}

uint32_t GuestContentDelete(uint32_t user, uint32_t record, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory) return kErrorInvalidParameter;
  ContentService& service = ContentService::Get();
  const std::optional<fs::path> folder = service.PackageFolder(*memory, user, record, "GuestContentDelete");
  if (!folder) return kErrorInvalidParameter;
  return service.Issue(*memory, overlapped, [&service, folder = *folder](uint32_t&) {
    // The table is keyed by root name, so finding out whether the folder is open takes a look at
    // the entries' values.
    for (const auto& [root, open] : service.open_packages()) {
      if (open == folder) return kErrorAccessDenied;  // open under a root name
    }
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return kErrorFileNotFound;
    fs::remove_all(folder, error);
    if (error) {
      ORVIX_LOG_ERROR(LogCategory(), "GuestContentDelete {}: {}", folder.string(), error.message());
      return kErrorAccessDenied;
    }
    SyncFolder(folder.parent_path());
    return kErrorSuccess;
  });
}

uint32_t GuestContentSetThumbnail(uint32_t user, uint32_t record, uint32_t image, uint32_t size,
                                  uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory) return kErrorInvalidParameter;
  ContentService& service = ContentService::Get();
  const std::optional<fs::path> folder = service.PackageFolder(*memory, user, record, "GuestContentSetThumbnail");
  if (!folder || size == 0 || size > kMaxThumbnailBytes || !GuestRangeOk(*memory, image, size)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestContentSetThumbnail: image {:08X}+{:X} refused", image, size);
    return kErrorInvalidParameter;
  }
  std::vector<uint8_t> bytes(size);
  // The image is copied before the request is issued, so the guest may reuse its buffer while the
  // request is pending.
  for (uint32_t i = 0; i < size; ++i) bytes[i] = *memory->At<uint8_t>(image + i);
  return service.Issue(*memory, overlapped, [folder = *folder, bytes = std::move(bytes)](uint32_t&) {
    std::error_code error;
    // A thumbnail does not create a package; the folder must exist when the request runs.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return kErrorFileNotFound;
    const int cause = WriteFileReplacing(folder / kThumbnailFile, bytes);
    return cause == 0 ? kErrorSuccess : ContentWriteError(cause, kErrorAccessDenied);
  });
}

uint32_t GuestContentGetDeviceState(uint32_t device_id, uint32_t overlapped) {
  memory::Memory* memory = ActiveMemory();
  if (!memory) return kErrorInvalidParameter;
  // An unknown device is not refused here: the request is issued as usual and carries the error as
  // its result.
  const uint32_t state = ValidDevice(device_id) ? kErrorSuccess : kErrorDeviceNotConnected;
  return ContentService::Get().Issue(*memory, overlapped, [state](uint32_t& n) {
    n = 0;
    return state;
  });
}

uint32_t GuestShowDeviceSelectorUI(uint32_t user, uint32_t content_type, uint32_t content_flags,
                                   uint64_t bytes_requested, uint32_t device_id_out, uint32_t overlapped) {
  (void)content_flags;
  (void)bytes_requested;
  memory::Memory* memory = ActiveMemory();
  // Unlike the package calls, this one has no immediate form: ShowSelector writes the pending
  // status into the record straight away, so the record must be writable.
  if (!memory || user >= kContentUserCount || content_type != kContentTypeSavedGame ||
      !GuestRangeOk(*memory, device_id_out, 4, memory::kProtectReadWrite) ||
      !GuestRangeOk(*memory, overlapped, sizeof(ContentOverlapped), memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestShowDeviceSelectorUI: user {} type {} refused", user, content_type);
    return kErrorInvalidParameter;
  }
  ContentService::Get().ShowSelector(*memory, device_id_out, overlapped);
  return kErrorIoPending;
}

uint32_t GuestGetOverlappedResult(uint32_t overlapped, uint32_t transferred_out, uint32_t wait) {
  memory::Memory* memory = ActiveMemory();
  if (!memory) return kErrorInvalidParameter;
  return ContentService::Get().Query(*memory, overlapped, transferred_out, wait != 0);
}

void ContentRequestModeForTesting(ContentRequestMode mode, uint32_t count) {
  ContentService::Get().SetMode(mode, count);
}
void ContentReleasePendingForTesting() { ContentService::Get().ReleaseHeld(); }
void ContentSelectorForTesting(uint32_t device, uint32_t delay_ms) {
  ContentService::Get().SetSelector(device, delay_ms);
}
void ContentResetForTesting() { ContentService::Get().Reset(); }

}  // namespace orvix::console
