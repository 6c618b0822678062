// The serialised fields of the definition classes: each layout lists its fields (offset, kind,
// name) in text order and, where it differs, the order of its binary words. One member per
// operation serves every layout; it finds its class's layout through the binding table.
#pragma once

#include <cstdint>
#include <span>

#include "game/types/image_data.h"

namespace tarn::types {

enum class FieldLayoutId : uint8_t {
  kNone,
  kFiveFloats,
  kFiveFloatsFiveTexts,
  kNineFloats,
  kFourFloatsFrom440,
  kTwoIntegers,
  kFourFloats,
  kFourFloatsX,
  kThreeFloats,
  kOneInteger,
  kIntegerFloat,
  kIntegerFloatInteger,
  kSelectorWord,
  kCount,
};

enum class FieldKind : uint8_t { kFloat, kInt, kIntB, kText };

inline constexpr uint32_t kTextFieldSize = 128;
inline constexpr uint32_t kTextFieldWords = kTextFieldSize / 4;
// The most words any layout reads or writes: five floats and five texts.
inline constexpr uint32_t kMaxFieldWords = 165;
// Buffers of older versions carry no text fields.
inline constexpr uint32_t kTextFieldsVersion = 3;

struct FieldDesc {
  uint16_t offset;
  FieldKind read_kind;   // the typed reader of the text form
  FieldKind write_kind;  // the line format of the text form
  FieldName name;
};

struct FieldLayout {
  std::span<const FieldDesc> fields;        // text order
  std::span<const uint8_t> binary_order;    // field indexes; empty: text order
};

const FieldLayout& LayoutOf(FieldLayoutId id);
// Words that ReadFieldsBinary consumes for the layout at a format version, and that
// WriteFieldsBinary produces (the newest version).
uint32_t FieldWordCount(FieldLayoutId id, uint32_t version);
uint32_t FieldWordCount(FieldLayoutId id);

uint32_t ReadFieldsText(uint32_t object, uint32_t reader);
uint32_t WriteFieldsText(uint32_t object, uint32_t writer);
uint32_t ReadFieldsBinary(uint32_t object, uint32_t buffer, uint32_t cursor, uint32_t version);
uint32_t WriteFieldsBinary(uint32_t object, uint32_t buffer, uint32_t cursor);
// Copies the 128 bytes at text as 32 words to buffer + *cursor.
void WriteWords32(uint32_t buffer, uint32_t cursor, uint32_t text);

}  // namespace tarn::types
