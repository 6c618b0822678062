// Reading back what the recording Metal stand-in was given: the render encoders' calls, and the
// indices of an indexed draw as the GPU reads them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <variant>
#include <vector>

#include "orvix/metal/command_record.h"

namespace tarn::render::test {

template <typename F>
void ForEachRenderEncoder(const std::vector<orvix::metal::CommandBufferRecord>& buffers, F&& visit) {
  for (const orvix::metal::CommandBufferRecord& buffer : buffers) {
    for (const orvix::metal::EncoderRecord* encoder : buffer.Encoders()) {
      if (encoder->kind == orvix::metal::EncoderKind::kRender) visit(*encoder);
    }
  }
}

// The plug-in reads the guest's big-endian indices where they lie.
inline std::vector<uint16_t> IndicesOf(const orvix::metal::call::DrawIndexedPrimitives& draw) {
  const auto* bytes = static_cast<const uint8_t*>(draw.index_buffer->contents()) + draw.index_buffer_offset;
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < draw.index_count; ++i) out.push_back(uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]));
  return out;
}
inline uint32_t FirstIndexValue(const orvix::metal::call::DrawIndexedPrimitives& draw) {
  const auto* bytes = static_cast<const uint8_t*>(draw.index_buffer->contents()) + draw.index_buffer_offset;
  return uint32_t(bytes[0] << 8 | bytes[1]);
}
// The indices of every indexed draw, in the order drawn.
inline std::vector<std::vector<uint16_t>> IndexedDrawIndices(const std::vector<orvix::metal::CommandBufferRecord>& buffers) {
  std::vector<std::vector<uint16_t>> out;
  ForEachRenderEncoder(buffers, [&](const orvix::metal::EncoderRecord& encoder) {
    for (const orvix::metal::EncoderCall& c : encoder.calls) {
      if (const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) out.push_back(IndicesOf(*draw));
    }
  });
  return out;
}

// A draw as the stand-in recorded it; where index i is i, first is where an indexed draw starts.
struct Drawn {
  bool indexed;
  uint32_t first;  // first index value; 0 for a draw without indices
  uint32_t count;
  bool operator==(const Drawn&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Drawn& d) {
  return o << "{" << (d.indexed ? "indexed " : "vertices ") << d.first << ", " << d.count << "}";
}
// A quad list the plug-in drew as triangles through its own index buffer (the interface's glyph
// quads): its first quad's indices are {0, 1, 2, 0, 2, 3} in that buffer's little-endian order. The
// game's own indexed quads (the effects' sprites) index {0, 1, 2, 2, 1, 3} in the data ring.
inline bool ConvertedQuadListDraw(const orvix::metal::call::DrawIndexedPrimitives& draw) {
  constexpr uint16_t kFirstQuad[6] = {0, 1 << 8, 2 << 8, 0, 2 << 8, 3 << 8};
  if (draw.index_count < 6) return false;
  const std::vector<uint16_t> indices = IndicesOf(draw);
  return std::equal(std::begin(kFirstQuad), std::end(kFirstQuad), indices.begin());
}
// With only_quad_lists, the converted quad lists alone.
inline std::vector<Drawn> DrawsOf(const std::vector<orvix::metal::CommandBufferRecord>& buffers,
                                  bool only_quad_lists = false) {
  std::vector<Drawn> out;
  ForEachRenderEncoder(buffers, [&](const orvix::metal::EncoderRecord& encoder) {
    for (const orvix::metal::EncoderCall& c : encoder.calls) {
      if (const auto* draw = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) {
        if (only_quad_lists && !ConvertedQuadListDraw(*draw)) continue;
        out.push_back({true, FirstIndexValue(*draw), uint32_t(draw->index_count)});
      } else if (const auto* plain = std::get_if<orvix::metal::call::DrawPrimitives>(&c); plain != nullptr && !only_quad_lists) {
        // The first vertex reaches the stand-in through the vertex fetch, not as the start.
        out.push_back({false, 0, uint32_t(plain->vertex_count)});
      }
    }
  });
  return out;
}

// A draw's primitive type and its vertex or index count, in the order drawn.
struct PrimitiveDraw {
  MTL::PrimitiveType type;
  uint32_t count;
  bool indexed;
};
inline std::vector<PrimitiveDraw> PrimitiveDrawsOf(const std::vector<orvix::metal::CommandBufferRecord>& buffers) {
  std::vector<PrimitiveDraw> out;
  ForEachRenderEncoder(buffers, [&](const orvix::metal::EncoderRecord& encoder) {
    for (const orvix::metal::EncoderCall& c : encoder.calls) {
      if (const auto* d = std::get_if<orvix::metal::call::DrawIndexedPrimitives>(&c)) {
        out.push_back({d->type, uint32_t(d->index_count), true});
      } else if (const auto* d = std::get_if<orvix::metal::call::DrawPrimitives>(&c)) {
        out.push_back({d->type, uint32_t(d->vertex_count), false});
      }
    }
  });
  return out;
}
inline std::vector<uint32_t> DrawCountsOf(const std::vector<orvix::metal::CommandBufferRecord>& buffers) {
  std::vector<uint32_t> out;
  for (const PrimitiveDraw& d : PrimitiveDrawsOf(buffers)) out.push_back(d.count);
  return out;
}

}  // namespace tarn::render::test
