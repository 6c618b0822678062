// The read-only data of the definition classes that the title image would carry: the class
// tables, the TypeRecordTable with the class names, the DefaultNameCounter words, and the texts
// (formats, keys, field names, fixed names). DefinitionImageDataInit writes them into their placed
// globals once guest memory exists, before the title starts.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/types/class_slots.h"
#include "game/types/definition_records.h"

namespace tarn::types {

inline constexpr uint32_t kClassCount = 103;

// Default values that the initialisers store.
inline constexpr float kLowConst = 0.0f;
inline constexpr float kHighConst = 1.0f;
inline constexpr float kNoiseConstZ = 0.25f;
inline constexpr float kSharedFloatGInitial = 0.5f;

// Field names of the serialised layouts, one distinct text each.
enum FieldName : uint32_t {
  kFieldValue1, kFieldValue2, kFieldValue3, kFieldValue4, kFieldValue5,
  kFieldText1, kFieldText2, kFieldText3, kFieldText4, kFieldText5,
  kFieldM11, kFieldM12, kFieldM13, kFieldM21, kFieldM22, kFieldM23, kFieldM31, kFieldM32, kFieldM33,
  kFieldVector1, kFieldVector2, kFieldVector3, kFieldVector4,
  kFieldColour1, kFieldColour2, kFieldColour3, kFieldColour4,
  kFieldDirection1, kFieldDirection2, kFieldDirection3,
  kFieldWordA, kFieldWordB,
  kFieldIndex, kFieldScale, kFieldCount,
  kFieldSelector,
  kFieldNameCount,
};

inline constexpr uint32_t kShortTextSize = 16;

struct DefinitionTexts {
  char comment_marker[4];
  char delimiter[2];
  char end_marker[8];  // DefinitionEndMarker
  char float_scan[4];
  char int_scan[4];
  char int_scan_b[4];
  char float_line[kShortTextSize];
  char int_line[kShortTextSize];
  char int_line_b[kShortTextSize];
  char text_line[kShortTextSize];
  char base_name[kShortTextSize];
  char fixed_name17[17];
  char fixed_name9[9];
  char fixed_name14[14];
  char first_text_a[17];
  char first_text_b[17];
  char first_text_c[17];
  char default_text2[4];
  char default_text3[6];
  char default_text4[5];
  char default_text5[6];
  char name_format[kClassCount][kShortTextSize];
  char class_name[kClassCount][kShortTextSize];
  char field_name[kFieldNameCount][kShortTextSize];
};

struct ClassTables {
  ClassTable classes[kClassCount];
  ClassTable root;  // the common root's table, which DefinitionDelete installs; no id uses it
};

extern bridge::PlacedGuestGlobal<DefinitionTexts> g_definition_texts;
extern bridge::PlacedGuestGlobal<ClassTables> g_class_tables;
struct TypeRecordTable {
  TypeRecord records[kClassCount];
};
static_assert(sizeof(TypeRecordTable) == 116 * kClassCount);

struct DefaultNameCounters {
  be<uint32_t> counter[kClassCount];  // only the counter classes use theirs
};

extern bridge::PlacedGuestGlobal<TypeRecordTable> g_type_record_table;
extern bridge::PlacedGuestGlobal<DefaultNameCounters> g_default_name_counters;  // DefaultNameCounter
extern bridge::PlacedGuestGlobal<be<float>> g_shared_float_g;                    // SharedFloatG

inline DefinitionTexts& Texts() { return *g_definition_texts; }
// The guest address of a text inside DefinitionTexts.
inline uint32_t TextAddress(const char* text) {
  return g_definition_texts.address() + uint32_t(text - reinterpret_cast<const char*>(g_definition_texts.get()));
}

uint32_t ClassTableAddress(uint32_t id);  // what objects of class id hold at +0
uint32_t RootClassTable();
uint32_t TypeRecordAddress(uint32_t id);

// Writes the class tables, type records and texts; the counters start at 0.
void DefinitionImageDataInit();

}  // namespace tarn::types
