/*
 * Carries out guest requests to remove, rename, look up and copy files on the host. The guest
 * calls first resolve their names through CacheName, which stops them when a name is refused.
 * WritableFilePath maps a name to a single file directly inside a folder of the user data root.
 * Removal, renaming and lookup return -1 and set the guest error number on failure, while
 * GuestCopyFile returns 0 or 1 and also sets the last error.
 */
#include "writable_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console_log.h"
#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/storage_files.h"
#include "orvix/runtime/runtime.h"

namespace orvix::console {
namespace {

constexpr uint32_t kNameBound = 260;
constexpr size_t kCopyPiece = 64 * 1024;

// The host path of the cache name at path, or nothing (logged, error number set).
std::optional<std::filesystem::path> CacheName(uint32_t path, const char* call) {
  const std::optional<std::string> name = ReadGuestText(path, kNameBound);
  std::optional<std::filesystem::path> host = name ? CacheFilePath(*name) : std::nullopt;
  if (!host) {
    ORVIX_LOG_WARN(LogCategory(), "{}: \"{}\" refused: only the cache folder is reached", call, name.value_or("?"));
    SetGuestErrno(kErrnoAccess);
  }
  return host;
}

bool IsRegularFile(const std::filesystem::path& host) {
  // lstat examines a symbolic link itself, so links count as not regular, as do directories and
  // missing files.
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// write may take fewer bytes than asked: if 4096 of 65536 are taken, the next round starts there
// with 61440 left. An interrupted call is retried, but a result of 0 is a failure, which keeps the
// loop from spinning.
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

std::optional<std::filesystem::path> WritableFilePath(std::string_view name, std::string_view folder) {
  Runtime* runtime = Runtime::active();
  // The name needs a separator and at least one more character, which also makes
  // name[folder.size()] valid below. With folder "cache", a bare "cache/" is refused.
  if (!runtime || name.size() <= folder.size() + 1) return std::nullopt;
  for (size_t i = 0; i < folder.size(); ++i) {
    // Only the name is lowered, so folder must be given in lower case. The file part keeps the
    // guest's letter case.
    if (std::tolower(static_cast<unsigned char>(name[i])) != folder[i]) return std::nullopt;
  }
  const char separator = name[folder.size()];
  if (separator != '\\' && separator != '/') return std::nullopt;
  const std::string file(name.substr(folder.size() + 1));
  // Refusing separators, colons and the two dot names keeps the result directly inside the folder,
  // so subfolders cannot be named either.
  if (file == "." || file == ".." || file.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  return runtime->user_data_root() / std::string(folder) / file;
}

int32_t GuestRemoveFile(uint32_t path) {
  const std::optional<std::filesystem::path> host = CacheName(path, "GuestRemoveFile");
  if (!host) return -1;
  if (::unlink(host->c_str()) != 0) {
    SetGuestErrno(errno == ENOENT ? kErrnoNoEntry : kErrnoAccess);
    return -1;
  }
  return 0;
}

int32_t GuestRenameFile(uint32_t from, uint32_t to) {
  const std::optional<std::filesystem::path> source = CacheName(from, "GuestRenameFile");
  // The second name is resolved only if the first was accepted, so a refused source is the only
  // one logged.
  const std::optional<std::filesystem::path> target = source ? CacheName(to, "GuestRenameFile") : std::nullopt;
  if (!target) return -1;
  if (!IsRegularFile(*source)) {
    SetGuestErrno(kErrnoNoEntry);
    return -1;
  }
  // No replacing: the runtime library's rename fails when the new name exists.
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
    SetGuestErrno(errno == ENOENT ? kErrnoNoEntry : kErrnoAccess);
    return -1;
  }
  return 0;
}

int32_t GuestStat(uint32_t path, uint32_t buffer) {
  (void)buffer;
  const std::optional<std::filesystem::path> host = CacheName(path, "GuestStat");
  if (!host) return -1;
  if (!IsRegularFile(*host)) {
    SetGuestErrno(kErrnoNoEntry);
    return -1;
  }
  return 0;
}

uint32_t GuestCopyFile(uint32_t from, uint32_t to, uint32_t fail_if_exists) {
  const std::optional<std::filesystem::path> source = CacheName(from, "GuestCopyFile");
  const std::optional<std::filesystem::path> target = source ? CacheName(to, "GuestCopyFile") : std::nullopt;
  if (!target) {
    GuestSetLastError(kErrorAccessDenied);
    return 0;
  }
  // O_NOFOLLOW makes the open fail if the name is a symbolic link. Every open failure is reported
  // as file not found.
  const int in = ::open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    GuestSetLastError(kErrorFileNotFound);
    return 0;
  }
  // A fresh file beside the target, renamed over it once whole: a failed copy leaves the old one.
  const std::filesystem::path part = target->string() + ".part";
  ::unlink(part.c_str());
  // O_EXCL fails if the name exists, so a leftover part file has to be unlinked first.
  const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  bool copied = out >= 0;
  std::vector<char> piece(kCopyPiece);
  while (copied) {
    const ssize_t n = ::read(in, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A result of 0 is the end of the file; a negative one is a read error and fails the copy.
      copied = n == 0;
      break;
    }
    copied = WriteAll(out, piece.data(), size_t(n));
  }
  ::close(in);
  // close can report a write error that was held back, so its result decides too, before the part
  // file may take the target's name.
  if (out >= 0 && ::close(out) != 0) copied = false;
  if (copied && fail_if_exists != 0 && IsRegularFile(*target)) copied = false;
  if (copied) copied = ::rename(part.c_str(), target->c_str()) == 0;
  if (!copied) {
    ::unlink(part.c_str());
    GuestSetLastError(kErrorAccessDenied);
    return 0;
  }
  GuestSetLastError(kErrorSuccess);
  return 1;
}

}  // namespace orvix::console
