// Writes physics material entries as their loader reads them at the byte cursor: u16 id, u8 kind,
// four bytes passed over, then the kind's payload, all little-endian.
//   StoredBytes p; p.F32(0.4f); ...
//   std::vector<uint8_t> entry = WriteMaterialEntry(0x1234, 0, p.bytes);
//   archive.Add(id, kMaterialEntryType, {}, entry);
// A list is only ids: its block's word table, 0xFFFFFFFF for an empty place.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarn::tools {

struct StoredBytes {
  std::vector<uint8_t> bytes;
  void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
  void U16(uint32_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void U64(uint64_t v) { Put(v, 8); }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }

 private:
  void Put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
};

inline constexpr uint32_t kMaterialEntryHeadSkip = 4;

inline std::vector<uint8_t> WriteMaterialEntry(uint16_t id, uint8_t kind, const std::vector<uint8_t>& payload) {
  StoredBytes b;
  b.U16(id);
  b.U8(kind);
  for (uint32_t i = 0; i < kMaterialEntryHeadSkip; ++i) b.U8(0xEE);
  b.bytes.insert(b.bytes.end(), payload.begin(), payload.end());
  return b.bytes;
}

// The payload sizes of the stored kinds 0 to 7 (kinds 4 to 7 share one).
inline constexpr uint32_t kStoredMaterialPayload[8] = {60 - 4, 1, 5, 16, 48, 48, 48, 48};

}  // namespace tarn::tools
