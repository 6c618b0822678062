// What the launcher's tests share: scratch folders, hand-built images and the sample edition.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/launcher/build_paths.h"
#include "tools/disc_image/disc_image_writer.h"

namespace tarn::test {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "tarn-launcher-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Bytes that differ per position and per seed, so that a misplaced chunk shows.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

// The sample disc's tree: the edition's executables and the required items.
inline std::filesystem::path SampleDisc() { return TARN_SAMPLE_DISC; }

inline void AddEdition(disc_image::Writer& writer) {
  for (const char* name : {"default.xex", "Brumo_Final_Xenon.exe", "KV7Xenon_Release.exe"}) {
    writer.AddHostFile(name, SampleDisc() / name);
  }
  writer.AddFile("Brumo.big", Bytes("archive"));
  for (const char* folder : {"data", "video", "Language", "Sound_Bin"}) {
    writer.AddFile(std::string(folder) + "/readme.txt", Bytes(folder));
  }
}

// A named pipe that nobody writes to: opening it for reading blocks until a writer comes. It comes
// as that writer when released (at the latest when it goes), so that a test of code that wrongly
// blocks on it fails instead of hanging; declare it after whatever joins the blocked thread.
class UnansweredPipe {
 public:
  explicit UnansweredPipe(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
      throw std::filesystem::filesystem_error("mkfifo", path_, std::error_code(errno, std::generic_category()));
    }
  }
  ~UnansweredPipe() { release(); }
  UnansweredPipe(const UnansweredPipe&) = delete;
  UnansweredPipe& operator=(const UnansweredPipe&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Opens and closes the writing end once; a reader blocked in its open then goes on.
  void release() const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

 private:
  std::filesystem::path path_;
};

// A file of `size` bytes that takes no room on the disk: it reads as zeros.
inline void SparseFile(const std::filesystem::path& file, uint64_t size) {
  std::filesystem::remove(file);
  WriteFile(file, {});
  std::filesystem::resize_file(file, size);
}

// The bytes this process has read through the read calls so far.
inline uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// An image built byte by byte, for layouts the writer would never produce.
struct RawDisc {
  uint64_t base = 0;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000 + 64 * disc_image::kSectorSize, 0);

  void Put(uint64_t at, std::span<const uint8_t> data) {
    if (bytes.size() < at + data.size()) bytes.resize(at + data.size(), 0);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void Descriptor(uint32_t rootSector, uint32_t rootSize) {
    Put(base + disc_image::kDescriptorOffset, disc_image::EncodeVolumeDescriptor(rootSector, rootSize));
  }
  // Entries laid one after another from the table's start; returns the table's length.
  uint32_t Table(uint32_t sector, std::initializer_list<std::vector<uint8_t>> entries) {
    std::vector<uint8_t> table;
    for (const std::vector<uint8_t>& entry : entries) table.insert(table.end(), entry.begin(), entry.end());
    Put(base + uint64_t{sector} * disc_image::kSectorSize, table);
    return static_cast<uint32_t>(table.size());
  }
  void Save(const std::filesystem::path& file) const { WriteFile(file, bytes); }
};

// An entry whose links are byte offsets in its table.
inline std::vector<uint8_t> RawEntry(const std::string& name, uint32_t sector, uint32_t size, uint8_t attributes = 0,
                                     uint32_t leftOffset = 0, uint32_t rightOffset = 0) {
  const std::vector<uint8_t> stored(name.begin(), name.end());
  return disc_image::EncodeEntry(static_cast<uint16_t>(leftOffset / 4), static_cast<uint16_t>(rightOffset / 4), sector,
                                 size, attributes, stored);
}

}  // namespace tarn::test
