// The vertex fetch constant (two words of the fetch constant file) and the layout of the vertex
// formats that vertex fetches read. The shader translator, the CPU shader interpreter, the draw
// path and the resolve all read the constant through this one declaration.
#pragma once

#include <array>
#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics::xenos {

// A vertex fetch constant: two words, three to a six-word fetch constant slot.
struct vn_gpu_vertex_fetch_t {
  union {
    uint32_t value;
    BitField<0, 2> type;  // kFetchConstantTypeVertex for a vertex buffer
    BitField<2, 30> address;  // in words
  } dword_0;
  union {
    uint32_t value;
    BitField<0, 2, Endian> endian;
    BitField<2, 24> size;  // in words
  } dword_1;
};
static_assert(sizeof(vn_gpu_vertex_fetch_t) == 8);
inline constexpr uint32_t kFetchConstantTypeVertex = 3;

// How a vertex format lays out its components in the words of one element.
struct VertexFormatInfo {
  enum class Kind : uint8_t {
    kPacked,     // bit fields of 8 to 16 bits
    kHalfFloat,  // two IEEE halves per word
    kInteger32,  // one 32-bit integer per component
    kFloat32,    // one float per component
  };
  struct Component {
    uint8_t word;
    uint8_t offset;
    uint8_t width;
  };
  Kind kind;
  uint32_t component_count;
  std::array<Component, 4> components;  // packed formats only
};

// The layout of a format, or null for a format that yields no value.
const VertexFormatInfo* GetVertexFormatInfo(VertexFormat format);
// Bit i: word i of an element is needed for the components in used_components (bit c: component c).
uint32_t GetVertexFormatNeededWords(VertexFormat format, uint32_t used_components);

}  // namespace orvix::graphics::xenos
