#include "tools/render_resources/render_resource_writer.h"

namespace tarn::tools {

MaterialStream WriteShaderSet(const ShaderSetDesc& set) {
  MaterialStream s;
  s.U8(set.kind);
  s.U16(set.count.value_or(uint16_t(set.entries.size())));
  for (const ShaderSetEntryDesc& e : set.entries) {
    const uint32_t size = e.size.value_or(uint32_t(e.code.size()));
    s.U32(size);
    if (size == 0) continue;
    // Each big-endian word of the code is stored as a little-endian word of the same value.
    for (size_t i = 0; i + 4 <= e.code.size(); i += 4) {
      s.U32(uint32_t(e.code[i]) << 24 | uint32_t(e.code[i + 1]) << 16 | uint32_t(e.code[i + 2]) << 8 | e.code[i + 3]);
    }
    for (size_t i = e.code.size() & ~size_t(3); i < e.code.size(); ++i) s.U8(e.code[i]);
    s.U32(e.key);
  }
  return s;
}

MaterialStream WriteMaterialResource(const MaterialResourceDesc& m) {
  MaterialStream s;
  s.U8(m.byte2).U8(m.byte3).U16(m.value4).U16(m.value6).U16(m.value8).U8(m.byte10);
  for (uint32_t w : m.words12) s.U32(w);
  s.U8(m.byte64);
  for (uint32_t w : m.words68) s.U32(w);
  s.U8(m.kind);
  if (m.kind == 1) {
    s.words.push_back(m.texture_id);
    return s;
  }
  s.U8(0).U16(m.value158);
  for (uint32_t w : m.trailer) s.U32(w);
  return s;
}

}  // namespace tarn::tools
