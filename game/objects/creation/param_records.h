// Typed parameter records (kind 0x40C5): a counted 20-byte header (two words, two half floats and
// a resource bound by id) followed by none, two, four or six floats by the record's type. The
// loader reads one record at the object directory's cursors; a type above 3 builds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kParamRecordKind = 0x40C5;

struct ParamRecord {
  be<uint16_t> reference_count;
  uint8_t type;  // ParamRecordType
  uint8_t zero3;
  be<uint32_t> word_a;  // kParamRecordNoWord until read
  be<uint32_t> word_b;
  be<uint16_t> half_a;  // half floats, 0 until read
  be<uint16_t> half_b;
  be<uint32_t> resource;  // bound by the record's id, 0 when not bound
};
static_assert(offsetof(ParamRecord, type) == 2 && offsetof(ParamRecord, word_a) == 4);
static_assert(offsetof(ParamRecord, word_b) == 8 && offsetof(ParamRecord, half_a) == 12);
static_assert(offsetof(ParamRecord, half_b) == 14 && offsetof(ParamRecord, resource) == 16);
static_assert(sizeof(ParamRecord) == 20);

struct ParamRecord1 {
  ParamRecord head;
  be<float> values[2];
};
static_assert(offsetof(ParamRecord1, values) == 20 && sizeof(ParamRecord1) == 28);

struct ParamRecord2 {
  ParamRecord head;
  be<float> values[4];
};
static_assert(offsetof(ParamRecord2, values) == 20 && sizeof(ParamRecord2) == 36);

struct ParamRecord3 {
  ParamRecord head;
  math::Vec3 first;
  math::Vec3 second;
};
static_assert(offsetof(ParamRecord3, first) == 20 && offsetof(ParamRecord3, second) == 32);
static_assert(sizeof(ParamRecord3) == 44);

struct ParamRecordType {
  static constexpr uint8_t kPlain = 0;
  static constexpr uint8_t kTwo = 1;
  static constexpr uint8_t kFour = 2;
  static constexpr uint8_t kSix = 3;
};
inline constexpr uint32_t kParamRecordNoWord = 0xFFFFFFFF;
// The game data's zero, in both of its forms.
inline constexpr float kParamZero = 0.0f;
inline constexpr uint16_t kParamHalfZero = 0;

// The load handler of kind 0x40C5: the record of element's block, or 0 (an unknown type, no block,
// a block that does not hold the record). owner goes to the id's acquisition.
uint32_t ParamRecordLoad(uint32_t element, uint32_t owner);
// New records of types 1 to 3 with their defaults; 0 when the heap has no room.
uint32_t ParamRecordCreate1(uint32_t owner);
uint32_t ParamRecordCreate2(uint32_t owner);
uint32_t ParamRecordCreate3(uint32_t owner);

}  // namespace tarn::objects
