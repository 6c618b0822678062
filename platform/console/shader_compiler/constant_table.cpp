// The constant table's guest layout: written after an HLSL program's compiled code, read back by
// the listing.
#include <algorithm>
#include <cstring>

#include "orvix/console/shader_compiler.h"

namespace orvix::console {

std::vector<uint8_t> ShaderConstantTableBytes(const std::vector<ShaderConstantTableEntry>& table) {
  const uint32_t names_at = uint32_t(sizeof(ShaderConstantTableHeader) + table.size() * sizeof(ShaderConstantTableRecord));
  std::vector<uint8_t> bytes(names_at);
  for (size_t i = 0; i < table.size(); ++i) {
    const ShaderConstantTableEntry& e = table[i];
    ShaderConstantTableRecord record{};
    record.name = uint32_t(bytes.size());
    record.register_set = uint32_t(e.register_set);
    record.register_index = e.register_index;
    record.register_count = e.register_count;
    std::memcpy(bytes.data() + sizeof(ShaderConstantTableHeader) + i * sizeof(record), &record, sizeof(record));
    bytes.insert(bytes.end(), e.name.begin(), e.name.end());
    bytes.push_back(0);
  }
  bytes.resize((bytes.size() + 3) & ~size_t(3));  // the buffer stays whole words
  ShaderConstantTableHeader header{};
  header.magic = kShaderConstantTableMagic;
  header.count = uint32_t(table.size());
  header.size = uint32_t(bytes.size());
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

std::optional<std::vector<ShaderConstantTableEntry>> ParseShaderConstantTable(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || size < sizeof(ShaderConstantTableHeader)) return std::nullopt;
  ShaderConstantTableHeader header;
  std::memcpy(&header, bytes, sizeof(header));
  const uint32_t count = header.count, table_size = header.size;
  if (header.magic != kShaderConstantTableMagic || count > kShaderConstantTableBound || table_size > size ||
      table_size < sizeof(ShaderConstantTableHeader) || table_size > kShaderConstantTableSizeBound ||
      count * sizeof(ShaderConstantTableRecord) > table_size - sizeof(ShaderConstantTableHeader)) {
    return std::nullopt;
  }
  std::vector<ShaderConstantTableEntry> table(count);
  for (uint32_t i = 0; i < count; ++i) {
    ShaderConstantTableRecord record;
    std::memcpy(&record, bytes + sizeof(header) + i * sizeof(record), sizeof(record));
    const uint32_t name = record.name, set = record.register_set;
    if (set > uint32_t(ShaderRegisterSet::kSampler) || name >= table_size) return std::nullopt;
    const void* end = std::memchr(bytes + name, 0, std::min<size_t>(table_size - name, kShaderConstantNameBound + 1));
    if (end == nullptr) return std::nullopt;
    table[i].name.assign(reinterpret_cast<const char*>(bytes + name), static_cast<const uint8_t*>(end) - (bytes + name));
    table[i].register_set = ShaderRegisterSet(set);
    table[i].register_index = record.register_index;
    table[i].register_count = record.register_count;
  }
  return table;
}

}  // namespace orvix::console
