/*
 * Fills the placed guest globals that definition objects refer to by address: texts, type records,
 * class tables, name counters and one shared float. DefinitionImageDataInit zeroes the texts and
 * records before filling them, so unused bytes read as zero, and ends by running three other table
 * initialisers. The address functions only do arithmetic on the globals' bases, so they do not
 * depend on the fill, but what they point at has meaning only once the init has run.
 */
#include "game/types/image_data.h"

#include <cstdio>
#include <cstring>

#include "bridge/guest_function.h"
#include "game/types/class_bindings.h"
#include "game/types/describe_texts.h"
#include "game/types/element_companions.h"
#include "game/types/small_classes.h"

namespace tarn::types {

bridge::PlacedGuestGlobal<DefinitionTexts> g_definition_texts{"types.definition_texts"};
bridge::PlacedGuestGlobal<ClassTables> g_class_tables{"types.class_tables"};
bridge::PlacedGuestGlobal<TypeRecordTable> g_type_record_table{"types.type_record_table"};
bridge::PlacedGuestGlobal<DefaultNameCounters> g_default_name_counters{"types.default_name_counters"};
bridge::PlacedGuestGlobal<be<float>> g_shared_float_g{"types.shared_float_g"};

namespace {

// The order must match the FieldName enum, since the init copies entry i to field_name[i]. A name
// longer than 15 characters would be cut by PutShort.
constexpr const char* kFieldNames[kFieldNameCount] = {
    "Value1", "Value2", "Value3", "Value4", "Value5", "Text1", "Text2", "Text3", "Text4", "Text5",
    "M11", "M12", "M13", "M21", "M22", "M23", "M31", "M32", "M33",
    "Vector1", "Vector2", "Vector3", "Vector4", "Colour1", "Colour2", "Colour3", "Colour4",
    "Direction1", "Direction2", "Direction3", "WordA", "WordB", "Index", "Scale", "Count", "Selector",
};

// A text of exactly the field's length, NUL included.
template <size_t N>
void Put(char (&field)[N], const char (&text)[N]) {
  // Both arrays share N, so a text whose length differs from its field does not compile:
  // "Constant" needs exactly char[9].
  std::memcpy(field, text, N);
}
template <size_t N>
void PutShort(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text);
}

}  // namespace

uint32_t ClassTableAddress(uint32_t id) {
  // Steps over the bytes in front of the slots, so the first word of an object leads straight to
  // its class's slots and not to the class_id.
  return g_class_tables.address() + uint32_t(offsetof(ClassTables, classes)) + id * uint32_t(sizeof(ClassTable)) +
         kClassTableSlotsOffset;
}

uint32_t RootClassTable() { return g_class_tables.address() + uint32_t(offsetof(ClassTables, root)) + kClassTableSlotsOffset; }

uint32_t TypeRecordAddress(uint32_t id) { return g_type_record_table.address() + id * uint32_t(sizeof(TypeRecord)); }

void DefinitionImageDataInit() {
  DefinitionTexts& t = Texts();
  std::memset(&t, 0, sizeof(t));
  PutShort(t.comment_marker, "//");
  PutShort(t.delimiter, "=");
  PutShort(t.end_marker, "[end]");
  PutShort(t.float_scan, "%f");
  PutShort(t.int_scan, "%d");
  PutShort(t.int_scan_b, "%u");
  // Nine significant digits bring every float back bit for bit; text fields hold no NUL of
  // their own once loaded from words, so their line reads at most the field.
  PutShort(t.float_line, "%s%s=%.9g\n");
  PutShort(t.int_line, "%s%s=%d\n");
  PutShort(t.int_line_b, "%s%s=%u\n");
  PutShort(t.text_line, "%s%s=%.127s\n");
  PutShort(t.base_name, "unnamed");
  Put(t.fixed_name17, "DefinitionOutput");
  Put(t.fixed_name9, "Constant");
  Put(t.fixed_name14, "SurfaceNormal");
  Put(t.first_text_a, "ShaderTextFirstA");
  Put(t.first_text_b, "ShaderTextFirstB");
  Put(t.first_text_c, "ShaderTextFirstC");
  Put(t.default_text2, "rgb");
  Put(t.default_text3, "float");
  Put(t.default_text4, "half");
  Put(t.default_text5, "point");
  for (uint32_t id = 0; id < kClassCount; ++id) {
    std::snprintf(t.class_name[id], kShortTextSize, "Definition%03u", id);
    // The doubled percent signs leave a format for a later call to fill: id 7 gives "d007_%u_%u".
    std::snprintf(t.name_format[id], kShortTextSize, "d%03u_%%u_%%u", id);
  }
  for (uint32_t i = 0; i < kFieldNameCount; ++i) PutShort(t.field_name[i], kFieldNames[i]);

  TypeRecordTable& records = *g_type_record_table;
  std::memset(&records, 0, sizeof(records));
  for (uint32_t id = 0; id < kClassCount; ++id) {
    records.records[id].class_id = id;
    // The record holds the guest address of the name, not a copy, so it follows whatever
    // class_name holds.
    records.records[id].class_name = TextAddress(t.class_name[id]);
  }

  ClassTables& tables = *g_class_tables;
  for (uint32_t id = 0; id < kClassCount; ++id) FillClassTable(id, tables.classes[id]);
  // Class ids end at 102, so this value cannot be mistaken for one.
  tables.root.class_id = 0xFFFFFFFFu;
  for (be<uint32_t>& slot : tables.root.slots) slot = 0;
  tables.root.slots[kSlotDefinitionDelete] = TARN_GUEST_ADDRESS(DefinitionDelete);

  for (be<uint32_t>& counter : g_default_name_counters->counter) counter = 0;
  *g_shared_float_g = kSharedFloatGInitial;
  DescribeTextsInit();
  SmallClassTablesInit();
  ElementCompanionTablesInit();
}
TARN_GUEST_FUNCTION(DefinitionImageDataInit);

}  // namespace tarn::types
