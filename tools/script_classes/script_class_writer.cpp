/*
 * Writes script classes, code records and component sets as material streams, with counts and
 * flags in the bytes and ids in the word table. The ids carry no markers of their own, so a reader
 * splits them by the stored counts and their order must not change.
 */
#include "tools/script_classes/script_class_writer.h"

#include <stdexcept>

namespace tarn::tools {

namespace {

constexpr uint16_t kHasBase = 1;
constexpr uint8_t kShortFormCountMask = 0x1F;
constexpr size_t kShortFormEntries = 8;

void Ids(MaterialStream& s, const std::vector<uint32_t>& ids) { s.words.insert(s.words.end(), ids.begin(), ids.end()); }

}  // namespace

MaterialStream WriteScriptClass(const ScriptClassDesc& d) {
  MaterialStream s;
  s.U32(d.class_data_size).U32(d.data_size);
  s.U32(d.slot_count_a.value_or(uint32_t(d.slots_a.size()))).U32(d.slot_count_b.value_or(uint32_t(d.slots_b.size())));
  s.U16(d.use_count.value_or(uint16_t(d.uses.size()))).U16(d.has_base ? kHasBase : 0);
  s.words.push_back(d.class_field_table);
  s.words.push_back(d.field_table);
  Ids(s, d.slots_a);
  Ids(s, d.slots_b);
  Ids(s, d.uses);
  // The base comes last and only when the flag is set, so the ids before it keep their places
  // either way.
  if (d.has_base) s.words.push_back(d.base);
  return s;
}

MaterialStream WriteScriptCodeRecord(std::span<const uint8_t> code) {
  if (code.size() < 4 || code.size() % 4 != 0) throw std::invalid_argument("a function is whole words, its head first");
  const uint32_t words = uint32_t(code.size() / 4);
  if (words > 0xFFFF) throw std::invalid_argument("a function of more than 65,535 words");
  MaterialStream s;
  for (uint32_t k = 0; k < words; ++k) {
    uint32_t w = uint32_t(code[4 * k]) << 24 | uint32_t(code[4 * k + 1]) << 16 | uint32_t(code[4 * k + 2]) << 8 |
                 uint32_t(code[4 * k + 3]);
    // The head's upper half is replaced by the function's length in words, head included: three
    // words with 2 locals give 0x00030002. This is why the length may not exceed 0xFFFF.
    if (k == 0) w = (words << 16) | (w & 0xFFFF);
    s.U32(w);
  }
  s.U16(kScriptIndexListEnd).U16(0);
  return s;
}

MaterialStream WriteComponentSet(const ComponentSetDesc& d) {
  if (d.entries.size() > kShortFormEntries || d.classes.size() > kShortFormCountMask) {
    throw std::invalid_argument("a short-form component set of more than 8 entries or 31 classes");
  }
  MaterialStream s;
  // The first byte has one low bit set per entry: three entries give (1 << 3) - 1 = 7, eight give
  // 0xFF.
  s.U8(uint8_t((1u << d.entries.size()) - 1)).U8(uint8_t(d.classes.size()));
  for (const ComponentEntryDesc& e : d.entries) s.U8(e.component).U8(e.state);
  Ids(s, d.classes);
  return s;
}

}  // namespace tarn::tools
