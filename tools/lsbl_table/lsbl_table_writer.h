// Writes "LSBL" table files: 16-bit keys to 16-bit-character texts. Layout (integers little-endian):
// the tag, the header length H, two unused words and H − 16 further header bytes; then the chunk:
// its size K (counting its own 8-byte header), the entry count N, N + 1 entries of {u16 key,
// u32 offset in 16-bit units from the strings area} sorted by key (the last one a closing entry
// that readers do not search), and the strings, big-endian units each ended by a 0 unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarn::tools {

inline constexpr uint32_t kLsblMinimumHeaderLength = 16;
inline constexpr size_t kLsblEntrySize = 6;

// Where the parts of a written table lie, so that tests can damage them on purpose.
struct LsblLayout {
  size_t chunk = 0;    // offset of the chunk header (K, then N)
  size_t entries = 0;  // offset of the first entry
  size_t strings = 0;  // offset of the strings area
};

class LsblTableWriter {
 public:
  // False (nothing changes) when the key is there already.
  bool Add(uint16_t key, std::u16string text);
  // At least kLsblMinimumHeaderLength; the extra header bytes are zeros.
  void SetHeaderLength(uint32_t length);

  std::vector<uint8_t> Build(LsblLayout* layout = nullptr) const;
  bool WriteFile(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  std::map<uint16_t, std::u16string> texts_;
  uint32_t header_length_ = kLsblMinimumHeaderLength;
};

}  // namespace tarn::tools
