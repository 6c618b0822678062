// The constant table's guest layout: written after an HLSL program's compiled code, read back by
// the listing and by the library when it creates a shader (its default values).
#include <algorithm>
#include <cstring>

#include "orvix/console/shader_compiler.h"

namespace orvix::console {

// Turns a list of shader constants into one byte block and reads such a block back. The block
// holds a header, one fixed-size record per constant, the zero-terminated names, then the default
// values as big-endian words, and records point at names and defaults by byte offsets from the
// block's start. The parser treats its input as unchecked: it tests the header's sizes first, then
// each record's offsets against the table's stated size, and one bad record refuses the whole
// table.
std::vector<uint8_t> ShaderConstantTableBytes(const std::vector<ShaderConstantTableEntry>& table) {
  const size_t records_at = sizeof(ShaderConstantTableHeader);
  std::vector<uint8_t> bytes(records_at + table.size() * sizeof(ShaderConstantTableRecord));
  std::vector<ShaderConstantTableRecord> records(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const ShaderConstantTableEntry& e = table[i];
    records[i].name = uint32_t(bytes.size());
    records[i].register_set = uint32_t(e.register_set);
    records[i].register_index = e.register_index;
    records[i].register_count = e.register_count;
    bytes.insert(bytes.end(), e.name.begin(), e.name.end());
    bytes.push_back(0);
  }
  // For example, 45 bytes become 48; the reader refuses a default whose offset is not a multiple
  // of 4.
  bytes.resize((bytes.size() + 3) & ~size_t(3));  // the defaults and the buffer stay whole words
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].default_value.empty()) continue;
    // The header comes first, so a real offset is never 0, which the reader takes as no default.
    records[i].default_value = uint32_t(bytes.size());
    for (const uint32_t w : table[i].default_value) {
      const be<uint32_t> word(w);
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&word);
      bytes.insert(bytes.end(), p, p + sizeof(word));
    }
  }
  // Copied last, once the offsets are known; a pointer into bytes taken earlier would dangle when
  // an insert reallocates it.
  if (!records.empty()) std::memcpy(bytes.data() + records_at, records.data(), records.size() * sizeof(ShaderConstantTableRecord));
  ShaderConstantTableHeader header{};
  header.magic = kShaderConstantTableMagic;
  header.count = uint32_t(table.size());
  header.size = uint32_t(bytes.size());
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

namespace {

// A record's default value: its registers' words within the table, for an int constant only, and
// within what is left of the bound on defaults.
bool ReadDefaultValue(const uint8_t* bytes, uint32_t table_size, uint32_t at, ShaderConstantTableEntry& entry,
                      uint32_t& default_registers) {
  if (at == 0) return true;
  const uint32_t count = entry.register_count;
  // The subtraction cannot wrap: default_registers grows only after passing this test, so it never
  // exceeds the bound.
  if (entry.register_set != ShaderRegisterSet::kInt4 || at % 4 != 0 || count == 0 ||
      count > kShaderConstantDefaultRegisterBound - default_registers) {
    return false;
  }
  const uint32_t size = count * kShaderConstantDefaultWords * 4;
  // Testing size first keeps the subtraction from wrapping: with a table of 100 bytes and a size
  // of 16, the last offset accepted is 84.
  if (size > table_size || at > table_size - size) return false;
  default_registers += count;
  entry.default_value.resize(count * kShaderConstantDefaultWords);
  for (size_t w = 0; w < entry.default_value.size(); ++w) {
    be<uint32_t> word;
    std::memcpy(&word, bytes + at + w * 4, sizeof(word));
    entry.default_value[w] = word;
  }
  return true;
}

}  // namespace

std::optional<std::vector<ShaderConstantTableEntry>> ParseShaderConstantTable(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < sizeof(ShaderConstantTableHeader)) return std::nullopt;
  ShaderConstantTableHeader header;
  std::memcpy(&header, bytes, sizeof(header));
  const uint32_t count = header.count, table_size = header.size;
  // The order matters: table_size is known to cover the header before the header's size is
  // subtracted from it. Bytes after table_size are allowed and ignored.
  if (header.magic != kShaderConstantTableMagic || count > kShaderConstantTableBound || table_size > size ||
      table_size < sizeof(ShaderConstantTableHeader) || table_size > kShaderConstantTableSizeBound ||
      count * sizeof(ShaderConstantTableRecord) > table_size - sizeof(ShaderConstantTableHeader)) {
    return std::nullopt;
  }
  std::vector<ShaderConstantTableEntry> table(count);
  uint32_t default_registers = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ShaderConstantTableRecord record;
    std::memcpy(&record, bytes + sizeof(header) + i * sizeof(record), sizeof(record));
    const uint32_t name = record.name, set = record.register_set;
    if (set > uint32_t(ShaderRegisterSet::kSampler) || name >= table_size) return std::nullopt;
    // The extra 1 leaves room for the terminator after a name of the longest length, and the
    // search stops at the table's end.
    const void* end = std::memchr(bytes + name, 0, std::min<size_t>(table_size - name, kShaderConstantNameBound + 1));
    if (end == nullptr) return std::nullopt;
    table[i].name.assign(reinterpret_cast<const char*>(bytes + name), static_cast<const uint8_t*>(end) - (bytes + name));
    table[i].register_set = ShaderRegisterSet(set);
    table[i].register_index = record.register_index;
    table[i].register_count = record.register_count;
    if (!ReadDefaultValue(bytes, table_size, record.default_value, table[i], default_registers)) return std::nullopt;
  }
  return table;
}

}  // namespace orvix::console
