// What the launcher's disc and update code share about files: a descriptor that closes with its
// owner, the error number as a file-system error, and bytes as hexadecimal text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tarn::launcher {

// Closes a descriptor when it goes out of scope; errors of close are of no use here.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  int get() const { return fd_; }
  void reset();

 private:
  int fd_;
};

// Throws errno as the file-system error of `what` on `path`.
[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path);

// Two lower-case hexadecimal digits per byte, no separators.
std::string HexText(std::span<const uint8_t> bytes);

}  // namespace tarn::launcher
