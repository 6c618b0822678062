// Stored shader sets (type 0x04D1): a kind byte, then a table of vertex or pixel shaders, each
// entry a code block built into a shader record and the first word of its key. Entries whose code
// is empty or does not build are removed; the second key word of every loaded entry is 0.
//
// The entry count is bounded by the block (each entry takes at least its size word) and each code
// size by what remains of it: a set that claims more is cut where its bytes end, logged.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint16_t kShaderSetType = 0x04D1;

enum class ShaderSetKind : uint8_t { kVertex = 0, kPixel = 1 };

// The handler: a new ShaderKeyTable (no reference) or 0 for an empty block or an unknown kind.
uint32_t ShaderSetLoadFromStream(uint32_t handle, uint32_t argument);
// The same from the block open in the object directory, at its cursors.
uint32_t ShaderSetReadStream();
// Fill a fresh table from the stream, the count first.
void VertexShaderSetLoad(uint32_t table);
void PixelShaderSetLoad(uint32_t table);
// Drops one reference of a loaded table, whose records are of kind's shaders.
void ShaderSetRelease(uint32_t table, ShaderSetKind kind);

}  // namespace tarn::render
