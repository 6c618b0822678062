/*
 * Describes how each supported vertex format lays out its components, and works out which 32-bit
 * words a fetch must read for the components it uses. GetVertexFormatInfo maps a format to a
 * constant table entry, and GetVertexFormatNeededWords combines that entry with a component mask.
 * An unsupported format gives null from the first and zero from the second.
 */
#include <bit>

#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"

namespace orvix::graphics::xenos {

namespace {

using Kind = VertexFormatInfo::Kind;

// Each triple is the word, the first bit in it and the width in bits, starting with component 0.
constexpr VertexFormatInfo k8888{Kind::kPacked, 4, {{{0, 0, 8}, {0, 8, 8}, {0, 16, 8}, {0, 24, 8}}}};
constexpr VertexFormatInfo k2101010{Kind::kPacked, 4, {{{0, 0, 10}, {0, 10, 10}, {0, 20, 10}, {0, 30, 2}}}};
constexpr VertexFormatInfo k101111{Kind::kPacked, 3, {{{0, 0, 11}, {0, 11, 11}, {0, 22, 10}}}};
// The narrow component comes first here, so the fields start at bits 0, 10 and 21, unlike the
// entry above.
constexpr VertexFormatInfo k111110{Kind::kPacked, 3, {{{0, 0, 10}, {0, 10, 11}, {0, 21, 11}}}};
constexpr VertexFormatInfo k1616{Kind::kPacked, 2, {{{0, 0, 16}, {0, 16, 16}}}};
constexpr VertexFormatInfo k16161616{Kind::kPacked, 4, {{{0, 0, 16}, {0, 16, 16}, {1, 0, 16}, {1, 16, 16}}}};
// Unpacked kinds need no triples: the component index alone gives the word.
constexpr VertexFormatInfo k1616Float{Kind::kHalfFloat, 2, {}};
constexpr VertexFormatInfo k16161616Float{Kind::kHalfFloat, 4, {}};
constexpr VertexFormatInfo k32{Kind::kInteger32, 1, {}};
constexpr VertexFormatInfo k3232{Kind::kInteger32, 2, {}};
constexpr VertexFormatInfo k32323232{Kind::kInteger32, 4, {}};
constexpr VertexFormatInfo k32Float{Kind::kFloat32, 1, {}};
constexpr VertexFormatInfo k3232Float{Kind::kFloat32, 2, {}};
constexpr VertexFormatInfo k323232Float{Kind::kFloat32, 3, {}};
constexpr VertexFormatInfo k32323232Float{Kind::kFloat32, 4, {}};

}  // namespace

// The result points at a constant that lives as long as the program, so callers never free it.
const VertexFormatInfo* GetVertexFormatInfo(VertexFormat format) {
  switch (format) {
    case VertexFormat::k_8_8_8_8:
      return &k8888;
    case VertexFormat::k_2_10_10_10:
      return &k2101010;
    case VertexFormat::k_10_11_11:
      return &k101111;
    case VertexFormat::k_11_11_10:
      return &k111110;
    case VertexFormat::k_16_16:
      return &k1616;
    case VertexFormat::k_16_16_16_16:
      return &k16161616;
    case VertexFormat::k_16_16_FLOAT:
      return &k1616Float;
    case VertexFormat::k_16_16_16_16_FLOAT:
      return &k16161616Float;
    case VertexFormat::k_32:
      return &k32;
    case VertexFormat::k_32_32:
      return &k3232;
    case VertexFormat::k_32_32_32_32:
      return &k32323232;
    case VertexFormat::k_32_FLOAT:
      return &k32Float;
    case VertexFormat::k_32_32_FLOAT:
      return &k3232Float;
    case VertexFormat::k_32_32_32_FLOAT:
      return &k323232Float;
    case VertexFormat::k_32_32_32_32_FLOAT:
      return &k32323232Float;
    default:
      return nullptr;
  }
}

uint32_t GetVertexFormatNeededWords(VertexFormat format, uint32_t used_components) {
  const VertexFormatInfo* info = GetVertexFormatInfo(format);
  if (!info) return 0;
  // Drops bits past the format's last component: a three-component format with mask 0b1010 keeps
  // only 0b0010.
  uint32_t used = used_components & ((1u << info->component_count) - 1);
  uint32_t words = 0;
  for (uint32_t c = 0; c < info->component_count; ++c) {
    if (!((used >> c) & 1)) continue;
    switch (info->kind) {
      case Kind::kPacked:
        words |= 1u << info->components[c].word;
        break;
      case Kind::kHalfFloat:
        // Two halves share a word, so components 2 and 3 both set bit 1.
        words |= 1u << (c >> 1);
        break;
      case Kind::kInteger32:
      case Kind::kFloat32:
        words |= 1u << c;
        break;
    }
  }
  return words;
}

}  // namespace orvix::graphics::xenos
