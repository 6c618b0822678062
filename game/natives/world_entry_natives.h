// The natives that read the typed entries of the world controller's entry list by their 16-bit id:
// a record of sixteen values (kind 0), one of five bytes (kind 2), and four-slot records (kinds 4
// to 7). An id no entry carries, or an entry of another kind, gives the neutral answer and writes
// nothing; a slot of 4 or more reads slot 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr uint8_t kValuesEntryKind = 0;
inline constexpr uint8_t kBytesEntryKind = 2;
inline constexpr uint8_t kFirstSlotEntryKind = 4;
inline constexpr uint8_t kLastSlotEntryKind = 7;
inline constexpr uint32_t kEntrySlotCount = 4;
inline constexpr uint32_t kEntryValueCount = 16;
inline constexpr uint32_t kEntryByteCount = 5;

struct WorldEntryHeader {
  orvix::be<uint16_t> id;
  uint8_t kind;
  uint8_t byte3;
};
// Kind 0. The halves are 16-bit floats (app::HudHalfToFloat).
struct WorldValuesEntry {
  WorldEntryHeader header;
  orvix::be<float> a[2];
  orvix::be<uint16_t> half_a[2];
  orvix::be<float> b[2];
  orvix::be<uint16_t> half_b[2];
  orvix::be<float> rest[8];
};
static_assert(offsetof(WorldValuesEntry, half_a) == 12 && offsetof(WorldValuesEntry, b) == 16);
static_assert(offsetof(WorldValuesEntry, half_b) == 24 && offsetof(WorldValuesEntry, rest) == 28);
static_assert(sizeof(WorldValuesEntry) == 60);
// Kind 2.
struct WorldBytesEntry {
  WorldEntryHeader header;
  uint8_t bytes[kEntryByteCount];
};
static_assert(offsetof(WorldBytesEntry, bytes) == 4 && sizeof(WorldBytesEntry) == 9);
// Kinds 4 to 7.
struct WorldSlotsEntry {
  WorldEntryHeader header;
  orvix::be<float> floats[kEntrySlotCount];
  orvix::be<uint32_t> words[kEntrySlotCount];
  orvix::be<uint16_t> shorts[kEntrySlotCount];
  uint8_t bytes[kEntrySlotCount];
  orvix::be<uint32_t> bits;
};
static_assert(offsetof(WorldSlotsEntry, words) == 20 && offsetof(WorldSlotsEntry, shorts) == 36);
static_assert(offsetof(WorldSlotsEntry, bytes) == 44 && offsetof(WorldSlotsEntry, bits) == 48);
static_assert(sizeof(WorldSlotsEntry) == 52);

float NativeGetWorldEntryFloat(uint16_t id);
float NativeGetWorldEntryHalf(uint16_t id);
// 1 with the sixteen values written to out, else 0 with out untouched.
uint32_t NativeGetWorldEntryValues(uint16_t id, uint32_t out);
uint32_t NativeGetWorldEntryBytes(uint16_t id, uint32_t out);
float NativeGetWorldEntrySlotFloat(uint16_t id, uint8_t slot);
uint32_t NativeGetWorldEntrySlotWord(uint16_t id, uint8_t slot);
uint16_t NativeGetWorldEntrySlotShort(uint16_t id, uint8_t slot);
uint8_t NativeGetWorldEntrySlotByte(uint16_t id, uint8_t slot);
uint32_t NativeGetWorldEntryBits(uint16_t id);
// A bit number of 32 or more tests bit 31.
uint32_t NativeTestWorldEntryBit(uint16_t id, uint8_t bit);

}  // namespace tarn::natives
