// A scratch folder and a large file of a known byte pattern, for the benchmarks that read files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarn::bench {

// Where the file goes: shared memory keeps it in the page cache and off a disk that may be full.
inline std::filesystem::path BenchFolderParent() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// A new folder under BenchFolderParent named from prefix; empty when none can be made.
inline std::filesystem::path BenchFolderMake(const std::string& prefix) {
  std::string pattern = (BenchFolderParent() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Writes bytes bytes whose byte k is k * 7 (mod 256); false when the file is not written whole.
inline bool PatternFileWrite(const std::filesystem::path& path, uint32_t bytes) {
  std::vector<uint8_t> piece(1u << 20);
  std::ofstream out(path, std::ios::binary);
  for (uint32_t written = 0; written < bytes; written += uint32_t(piece.size())) {
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = uint8_t((written + i) * 7);
    out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
  }
  out.close();
  return bool(out);
}

}  // namespace tarn::bench
