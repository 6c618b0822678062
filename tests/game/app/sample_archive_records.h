// Where a record of a kind lies in an archive, as its index names it: for tests that change a byte
// of a record found by its kind, not by a fixed offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/data_archive/data_archive_writer.h"

namespace tarn::app::test {

// The little-endian value of width bytes at at.
inline uint32_t ArchiveLe(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint32_t(bytes.at(at + i)) << (8 * i);
  return value;
}

// Where the body (what follows the length word) of the first block of a record of this kind lies
// in the archive, as the index names it; npos when no single-copy record of the kind is there.
inline size_t FindRecordBody(const std::vector<uint8_t>& archive, uint16_t kind) {
  const uint32_t n = ArchiveLe(archive, 4, 4);
  const bool short_form = (archive.at(11) & tools::kShortIndexFlag) != 0;
  const uint32_t record = short_form ? tools::kShortIndexRecordSize : tools::kLongIndexRecordSize;
  const uint32_t type_at = short_form ? 8 : 12;
  const size_t index = tools::kArchiveHeaderSize + (short_form ? 0 : tools::kLongExtraRecordSize * ArchiveLe(archive, 2, 2));
  const size_t data_base = index + size_t(record) * n;
  for (uint32_t e = 0; e < n; ++e) {
    const size_t at = index + size_t(record) * e;
    const uint32_t location = ArchiveLe(archive, at, 4);
    if (ArchiveLe(archive, at + type_at, 2) != kind || location == tools::kNoBlockLocation) continue;
    if ((location & tools::kMultiCopyTag) == tools::kMultiCopyTag) continue;
    return data_base + location + 4;
  }
  return std::string::npos;
}

}  // namespace tarn::app::test
