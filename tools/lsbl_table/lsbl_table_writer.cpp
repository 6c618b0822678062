/*
 * Collects texts in a map and lays them out as one table file in memory. Build first makes the
 * strings area, because the entries need its offsets and the chunk header needs its size, and then
 * writes header, entries and strings in file order. The map's ordering gives the sorted keys,
 * whatever the order of the Add calls.
 */
#include "tools/lsbl_table/lsbl_table_writer.h"

#include <algorithm>

#include "orvix/base/file_io.h"

namespace tarn::tools {
namespace {

constexpr uint8_t kTag[4] = {'L', 'S', 'B', 'L'};
constexpr uint16_t kClosingKey = 0xFFFF;
constexpr size_t kChunkHeaderSize = 8;

void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

}  // namespace

bool LsblTableWriter::Add(uint16_t key, std::u16string text) { return texts_.emplace(key, std::move(text)).second; }

// Build writes 16 header bytes before resizing to this length, so a smaller value would cut them
// off.
void LsblTableWriter::SetHeaderLength(uint32_t length) { header_length_ = std::max(length, kLsblMinimumHeaderLength); }

std::vector<uint8_t> LsblTableWriter::Build(LsblLayout* layout) const {
  std::vector<uint8_t> strings;
  std::vector<std::pair<uint16_t, uint32_t>> entries;
  for (const auto& [key, text] : texts_) {
    // Offsets count 16-bit units, hence the halving. Texts "ab" and "c" start at 0 and 3, with the
    // closing entry at 5.
    entries.emplace_back(key, uint32_t(strings.size() / 2));
    for (char16_t unit : text) PutBe16(strings, uint16_t(unit));
    PutBe16(strings, 0);
  }
  entries.emplace_back(kClosingKey, uint32_t(strings.size() / 2));

  std::vector<uint8_t> out(kTag, kTag + 4);
  PutLe32(out, header_length_);
  PutLe32(out, 0);
  PutLe32(out, 0);
  out.resize(header_length_, 0);
  LsblLayout where;
  where.chunk = out.size();
  // For those two texts this is 8 + 3 * 6 + 10 = 36, closing entry included, while the count
  // written below is 2.
  const size_t chunk_size = kChunkHeaderSize + entries.size() * kLsblEntrySize + strings.size();
  PutLe32(out, uint32_t(chunk_size));
  PutLe32(out, uint32_t(texts_.size()));
  where.entries = out.size();
  for (const auto& [key, offset] : entries) {
    PutLe16(out, key);
    PutLe32(out, offset);
  }
  where.strings = out.size();
  out.insert(out.end(), strings.begin(), strings.end());
  if (layout) *layout = where;
  return out;
}

bool LsblTableWriter::WriteFile(const std::filesystem::path& path, std::string* error) const {
  const std::vector<uint8_t> bytes = Build();
  return orvix::ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

}  // namespace tarn::tools
