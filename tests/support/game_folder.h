// A temporary game folder with a runtime whose game: volume it is, for tests of the console's file
// calls and of what reads through them; removed with everything in it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/memory/memory.h"
#include "orvix/runtime/runtime.h"

namespace orvix::test {

class GameFolder {
 public:
  // base: where the folder is made (a memory file system keeps a test's saves off the disk).
  explicit GameFolder(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "tarn-game-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    runtime_ = std::make_unique<Runtime>(path_, path_ / "user", path_ / "update", path_ / "cache", path_ / "meta");
  }
  ~GameFolder() {
    runtime_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes relative (folders created as needed) and returns its host path.
  std::filesystem::path Write(const std::filesystem::path& relative, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
  std::unique_ptr<Runtime> runtime_;
};

// Bytes whose value tells their offset: byte i of a file is (i * 7 + i / 251) & 0xFF, so a
// misplaced range shows.
inline uint8_t PatternByte(uint64_t i) { return uint8_t((i * 7 + i / 251) & 0xFF); }
inline std::vector<uint8_t> PatternBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

// Stores a zero-terminated name at address.
inline void WriteGuestName(memory::Memory& memory, uint32_t address, std::string_view name) {
  char* host = memory.At<char>(address);
  name.copy(host, name.size());
  host[name.size()] = '\0';
}

}  // namespace orvix::test
