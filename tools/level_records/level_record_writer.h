// Writes the registered record types that the creation routines read, as the load stream reads
// them: bytes little-endian at the byte cursor, ids in the block's word table. Each record is one
// resource of a data archive:
//   CountedRecordDesc r;
//   r.objects = {0x300};
//   AddLevelRecord(archive, 0x100, kCountedRecordTypeCode, WriteCountedRecord(r));
// Counts follow from a desc's contents unless set: tests of damaged data set them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/area_data/area_data_writer.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kCountedRecordTypeCode = 0x395C;
inline constexpr uint16_t kPairRecordTypeCode = 0xAC5C;
inline constexpr uint16_t kRefArrayRecordTypeCode = 0x3268;

// Adds the record as one resource; the archive element's index.
uint32_t AddLevelRecord(DataArchiveWriter& archive, uint32_t id, uint16_t type, const MaterialStream& record);

struct CountedEntryDesc {
  uint16_t first = 0;
  uint16_t second = 0;
  uint32_t object_id = kNoStreamId;
};

struct CountedRecordDesc {
  std::vector<uint32_t> objects;  // bound with a reference
  std::vector<CountedEntryDesc> entries;
  uint8_t flags = 0;  // 0x02 own area, 0x04 area by id, 0x08 trailing values; 0x20, 0x40 the area's
  uint8_t value = 0;
  std::optional<AreaBlockData> area;  // written whenever set (flag 0x02 reads it)
  uint32_t area_id = kNoStreamId;     // written with flag 0x04
  std::optional<uint32_t> word;       // written whenever set (flags 0x02, 0x08 read it)
  std::optional<uint16_t> mask;       // written whenever set (flags 0x02, 0x04, 0x08 read it)
  std::optional<uint16_t> object_count;
  std::optional<uint16_t> entry_count;
};
MaterialStream WriteCountedRecord(const CountedRecordDesc& d);

struct PairRecordDesc {
  uint16_t value = 0;
  uint32_t first_id = kNoStreamId;
  uint32_t second_id = kNoStreamId;
};
MaterialStream WritePairRecord(const PairRecordDesc& d);

struct RefArrayRecordDesc {
  std::vector<uint32_t> ids;  // bound with a reference
  uint8_t flag = 0;
  std::optional<uint8_t> count;
};
MaterialStream WriteRefArrayRecord(const RefArrayRecordDesc& d);

}  // namespace tarn::tools
