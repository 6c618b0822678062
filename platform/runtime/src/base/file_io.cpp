#include "orvix/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace orvix {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, so that the caller sees a failed close (a delayed write error).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string Failure(const std::filesystem::path& path, std::string_view reason) {
  return fmt::format("{}: {}", path.string(), reason);
}

bool WriteAll(int fd, std::string_view data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, size_t max_bytes, std::string* error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before the type check refuses it.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    *error = Failure(path, std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    *error = Failure(path, std::strerror(errno));
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = Failure(path, "it is a folder");
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = Failure(path, "not a regular file");
    return std::nullopt;
  }
  const auto too_large = [&] {
    *error = Failure(path, fmt::format("larger than {} bytes", max_bytes));
    return std::nullopt;
  };
  if (uint64_t(info.st_size) > max_bytes) return too_large();
  // The size is read, not trusted: files of /proc report 0 and the file may grow meanwhile.
  std::string text(size_t(info.st_size) + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (text.size() > max_bytes) return too_large();
      text.resize(std::min(text.size() * 2 + 4096, max_bytes + 1));
    }
    const ssize_t n = ::read(file.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Failure(path, std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    have += size_t(n);
  }
  if (have > max_bytes) return too_large();
  text.resize(have);
  return text;
}

bool ReplaceFile(const std::filesystem::path& path, std::string_view data, std::string* error,
                 std::string_view temporary_suffix) {
  std::filesystem::path temporary = path;
  temporary += std::string(temporary_suffix);
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) {
    *error = Failure(temporary, std::strerror(errno));
    return false;
  }
  // On the disk before the rename, so that the name never points at a file that a crash cut short.
  bool written = WriteAll(file.get(), data) && ::fsync(file.get()) == 0;
  int code = errno;
  if (!file.Close() && written) {
    written = false;
    code = errno;
  }
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    code = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    *error = Failure(path, std::strerror(code));
    return false;
  }
  return true;
}

}  // namespace orvix
