// Writes script classes, their code records and the component sets of game objects as the class
// loaders and the object's creation read them: every value little-endian at the byte cursor, the
// ids at the id cursor.
//   ScriptClassDesc c;
//   c.data_size = 4;
//   c.slots_a = {0x8101};                              // state 0's code record
//   archive.Add(0x8001, kScriptClassTypeCode, WriteScriptClass(c).words, WriteScriptClass(c).bytes);
//   archive.Add(0x8101, kScriptCodeRecordTypeCode, ..., WriteScriptCodeRecord(code, 0).bytes);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

inline constexpr uint16_t kScriptClassTypeCode = 13445;
inline constexpr uint16_t kScriptFieldTableATypeCode = 22949;
inline constexpr uint16_t kScriptFieldTableBTypeCode = 22821;
inline constexpr uint16_t kScriptCodeRecordTypeCode = 2309;
inline constexpr uint16_t kScriptCodeRecordBTypeCode = 6245;
inline constexpr uint16_t kScriptValueListsTypeCode = 1334;
// A code record's reference list ends with this halfword.
inline constexpr uint16_t kScriptIndexListEnd = 0xFFFF;

// The class header (class data size, per-object data size, the two slot counts, the use count and
// the base flag), then the ids: class field table, field table, the slots' code records, the used
// classes and the base class.
struct ScriptClassDesc {
  uint32_t class_data_size = 0;
  uint32_t data_size = 0;
  uint32_t class_field_table = kNoStreamId;
  uint32_t field_table = kNoStreamId;
  std::vector<uint32_t> slots_a;  // state functions, by state
  std::vector<uint32_t> slots_b;
  std::vector<uint32_t> uses;
  bool has_base = false;
  uint32_t base = kNoStreamId;
  // The counts written; default: the ids' numbers.
  std::optional<uint32_t> slot_count_a, slot_count_b;
  std::optional<uint16_t> use_count;
};
MaterialStream WriteScriptClass(const ScriptClassDesc& d);

// A code record of a function: code is the assembled function (big-endian words, its head word
// first), stored as little-endian words with the word count in the head's high half, then an empty
// reference list.
MaterialStream WriteScriptCodeRecord(std::span<const uint8_t> code);

// A game object's component set as its creation stream holds it (short form, no value lists):
// the mask of present entries, the class count, then per present entry its component and state;
// the classes' ids.
struct ComponentEntryDesc {
  uint8_t component = 0;
  uint8_t state = 0;
};
struct ComponentSetDesc {
  std::vector<uint32_t> classes;
  std::vector<ComponentEntryDesc> entries;  // at most 8, all present
};
MaterialStream WriteComponentSet(const ComponentSetDesc& d);

}  // namespace tarn::tools
