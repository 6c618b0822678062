// The vertex fetch constant (two words of the fetch constant file) and the layout of the vertex
// formats that vertex fetches read. The CPU shader interpreter reads the same fields.
#pragma once

#include <array>
#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics {

union VertexFetchConstantWord0 {
  uint32_t value;
  BitField<0, 2> type;  // 3: vertex data
  BitField<2, 30> address;  // in words
};
union VertexFetchConstantWord1 {
  uint32_t value;
  BitField<0, 2, xenos::Endian> endian;
  BitField<2, 24> size;  // in words
};
struct VertexFetchConstant {
  VertexFetchConstantWord0 w0;
  VertexFetchConstantWord1 w1;
};
static_assert(sizeof(VertexFetchConstant) == 8);

namespace xenos {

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

}  // namespace xenos
}  // namespace orvix::graphics
