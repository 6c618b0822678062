/*
 * Rasterises the immediate drawer's triangles and lines on the CPU, following the two shaders and
 * the fixed steps around them. DrawImmediateOnHost gathers the attachment, texture, sampler and
 * pixel bounds into one DrawTarget, then walks the elements primitive by primitive. ShadeVertex
 * turns an element into a window position in fixed point, DrawTriangle or DrawLine finds the
 * covered pixels and interpolates, and ShadeFragment samples, blends and stores each of them.
 * Pixels are written at once, so a later primitive blends over the earlier ones. Input that is
 * missing or out of range drops the draw or the primitive without a report.
 */
#include "orvix/ui/metal/metal_immediate_drawer_host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "Metal/Metal.hpp"
#include "orvix/metal/inspect.h"
#include "orvix/metal/texels.h"

namespace orvix::ui::metal {
namespace {

using orvix::metal::DrawInvocation;
using orvix::metal::Float4;
using orvix::metal::StageBindings;
using orvix::metal::TexelImage;

// The stage inputs of "immediate_vs", by attribute number.
constexpr NS::UInteger kPositionAttribute = 0;
constexpr NS::UInteger kTexcoordAttribute = 1;
constexpr NS::UInteger kColorAttribute = 2;
// "immediate_vs" takes vn_coordinate_space_size_inv here; "immediate_ps" its texture and sampler.
constexpr size_t kPushConstantsBuffer = 0;
constexpr size_t kImageTexture = 0;
constexpr size_t kImageSampler = 0;

// Window positions snap to 1/256 pixel, as on GPUs, and edges are tested in that fixed point: a
// pixel centre on an edge that two triangles share belongs to exactly one of them.
constexpr int64_t kSubpixelBits = 8;
constexpr int64_t kSubpixelSteps = int64_t{1} << kSubpixelBits;
// Added to reach a pixel's centre: that of pixel 3 lies at 3 * 256 + 128 = 896.
constexpr int64_t kHalfPixel = kSubpixelSteps / 2;
// Positions farther out than this are not drawn: it keeps the edge products within 64 bits.
constexpr float kMaxWindowPosition = float(1 << 20);

// A vertex after the vertex shader and the viewport transform. The shader's w is 1 throughout, so
// u, v and the colour are interpolated linearly, with no perspective division.
struct Vertex {
  int64_t x, y;  // window position in 1/256 pixel
  float u, v;
  Float4 color;
};

// Everything one draw needs, resolved once.
struct DrawTarget {
  TexelImage image;
  // This and the sampler point into descriptors owned by the draw's pipeline and sampler state, so
  // a DrawTarget must not outlive its draw.
  const MTL::RenderPipelineColorAttachmentDescriptor* blend;
  std::array<float, 4> blend_color;
  TexelImage texture;
  // Null when none is bound; ShadeFragment then does not sample.
  const MTL::SamplerDescriptor* sampler;
  // Pixels whose centres lie inside the viewport, the scissor and the attachment.
  int64_t left, top, right, bottom;
};

// Finds an attribute as the vertex descriptor lays it out: with stride 20 and offset 16, vertex 3
// is read from byte 76. Knows the two formats that the drawer's pipeline uses and returns nothing
// for others, for a negative vertex or for a read past the end of the bound bytes.
std::optional<Float4> FetchAttribute(const StageBindings& bindings, const MTL::VertexDescriptor& layout,
                                     NS::UInteger attribute, int64_t vertex) {
  const MTL::VertexAttributeDescriptor* a = layout.attributes()->object(attribute);
  if (!a || vertex < 0) return std::nullopt;
  const MTL::VertexBufferLayoutDescriptor* buffer_layout = layout.layouts()->object(a->bufferIndex());
  if (!buffer_layout) return std::nullopt;
  const std::span<const std::byte> bytes = bindings.Bytes(a->bufferIndex());
  const size_t offset = size_t(vertex) * buffer_layout->stride() + a->offset();
  switch (a->format()) {
    case MTL::VertexFormatFloat2: {
      float xy[2];
      if (offset + sizeof(xy) > bytes.size()) return std::nullopt;
      // Copied rather than read through a float pointer, as nothing here guarantees the alignment
      // of the bytes. The two components the buffer lacks are filled with 0 and 1.
      std::memcpy(xy, bytes.data() + offset, sizeof(xy));
      return Float4{xy[0], xy[1], 0.0f, 1.0f};
    }
    case MTL::VertexFormatUChar4Normalized: {
      uint8_t c[4];
      if (offset + sizeof(c) > bytes.size()) return std::nullopt;
      std::memcpy(c, bytes.data() + offset, sizeof(c));
      return Float4{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
    }
    default: return std::nullopt;
  }
}

// "immediate_vs", then the viewport transform. Nothing when the vertex lies outside its buffer.
std::optional<Vertex> ShadeVertex(const DrawInvocation& draw, const MTL::VertexDescriptor& layout, int64_t index) {
  const std::optional<Float4> position = FetchAttribute(draw.vertex, layout, kPositionAttribute, index);
  const std::optional<Float4> texcoord = FetchAttribute(draw.vertex, layout, kTexcoordAttribute, index);
  const std::optional<Float4> color = FetchAttribute(draw.vertex, layout, kColorAttribute, index);
  if (!position || !texcoord || !color) return std::nullopt;
  // The next lines repeat the arithmetic of the vertex source and have to change with it.
  const auto inv = draw.vertex.Read<std::array<float, 2>>(kPushConstantsBuffer);
  const float clip_x = (*position)[0] * inv[0] * 2.0f - 1.0f;
  const float clip_y = (*position)[1] * inv[1] * -2.0f + 1.0f;
  const MTL::Viewport& vp = draw.viewport;
  // Clip x from -1 to 1 spans the viewport's width; clip y points up and window y down, hence 1 -
  // clip_y below. Position 50 in a space 200 wide has clip x -0.5, which in a viewport 400 wide at
  // origin 0 is 0.5 * 0.5 * 400 = 100.
  const float x = float(vp.originX) + (clip_x + 1.0f) * 0.5f * float(vp.width);
  const float y = float(vp.originY) + (1.0f - clip_y) * 0.5f * float(vp.height);
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with positions that are too large.
  if (!(std::fabs(x) <= kMaxWindowPosition) || !(std::fabs(y) <= kMaxWindowPosition)) return std::nullopt;
  // Rounded to the nearest step and not cut off: 10.3 pixels are 2636.8 steps and become 2637.
  return Vertex{int64_t(std::nearbyint(x * float(kSubpixelSteps))), int64_t(std::nearbyint(y * float(kSubpixelSteps))),
                (*texcoord)[0], (*texcoord)[1], *color};
}

// The weight of one channel in the blend. The factors named after a colour use the channel's own
// value, those named after alpha use component 3 for all four channels.
float Factor(MTL::BlendFactor factor, size_t channel, const Float4& source, const Float4& destination,
             const std::array<float, 4>& constant) {
  const bool alpha = channel == 3;
  switch (factor) {
    case MTL::BlendFactorZero: return 0.0f;
    case MTL::BlendFactorOne: return 1.0f;
    case MTL::BlendFactorSourceColor: return source[channel];
    case MTL::BlendFactorOneMinusSourceColor: return 1.0f - source[channel];
    case MTL::BlendFactorSourceAlpha: return source[3];
    case MTL::BlendFactorOneMinusSourceAlpha: return 1.0f - source[3];
    case MTL::BlendFactorDestinationColor: return destination[channel];
    case MTL::BlendFactorOneMinusDestinationColor: return 1.0f - destination[channel];
    case MTL::BlendFactorDestinationAlpha: return destination[3];
    case MTL::BlendFactorOneMinusDestinationAlpha: return 1.0f - destination[3];
    // With source alpha 0.75 over destination alpha 0.5, the colour channels get min(0.75, 0.5) =
    // 0.5 and the alpha channel gets 1.
    case MTL::BlendFactorSourceAlphaSaturated: return alpha ? 1.0f : std::min(source[3], 1.0f - destination[3]);
    case MTL::BlendFactorBlendColor: return constant[channel];
    case MTL::BlendFactorOneMinusBlendColor: return 1.0f - constant[channel];
    case MTL::BlendFactorBlendAlpha: return constant[3];
    case MTL::BlendFactorOneMinusBlendAlpha: return 1.0f - constant[3];
  }
  return 0.0f;
}

float Combine(MTL::BlendOperation operation, float source, float destination) {
  switch (operation) {
    case MTL::BlendOperationAdd: return source + destination;
    case MTL::BlendOperationSubtract: return source - destination;
    case MTL::BlendOperationReverseSubtract: return destination - source;
    case MTL::BlendOperationMin: return std::min(source, destination);
    case MTL::BlendOperationMax: return std::max(source, destination);
  }
  return source;
}

// "immediate_ps" at one pixel, then blending into the attachment.
void ShadeFragment(const DrawTarget& target, uint32_t x, uint32_t y, float u, float v, const Float4& color) {
  // Stays transparent black without a texture or sampler; under the drawer's blend factors that
  // leaves the destination unchanged.
  Float4 source{0, 0, 0, 0};
  if (target.texture.data && target.sampler) {
    const Float4 texel = orvix::metal::Sample(target.texture, *target.sampler, u, v);
    for (size_t i = 0; i < 4; ++i) source[i] = color[i] * texel[i];
  }
  for (float& c : source) c = std::clamp(c, 0.0f, 1.0f);  // a normalised attachment
  const MTL::RenderPipelineColorAttachmentDescriptor& b = *target.blend;
  // Read before anything is stored, as both the blend and the write mask below need the old value.
  const Float4 destination = orvix::metal::ReadTexel(target.image, x, y);
  Float4 result = source;
  if (b.isBlendingEnabled()) {
    // Each channel is computed from the unchanged source and destination, so the order of channels
    // has no effect. Red 1.0 with alpha 0.25 over red 0.4 gives, with the drawer's factors, 0.25 +
    // 0.4 * 0.75 = 0.55.
    for (size_t i = 0; i < 4; ++i) {
      const bool alpha = i == 3;
      const float s = source[i] * Factor(alpha ? b.sourceAlphaBlendFactor() : b.sourceRGBBlendFactor(), i, source,
                                         destination, target.blend_color);
      const float d = destination[i] * Factor(alpha ? b.destinationAlphaBlendFactor() : b.destinationRGBBlendFactor(),
                                              i, source, destination, target.blend_color);
      result[i] = Combine(alpha ? b.alphaBlendOperation() : b.rgbBlendOperation(), s, d);
    }
  }
  constexpr std::array<MTL::ColorWriteMask, 4> kChannelMasks = {MTL::ColorWriteMaskRed, MTL::ColorWriteMaskGreen,
                                                                MTL::ColorWriteMaskBlue, MTL::ColorWriteMaskAlpha};
  for (size_t i = 0; i < 4; ++i) {
    // Channels outside the mask get their old value back, because WriteTexel is handed all four.
    if (!(b.writeMask() & kChannelMasks[i])) result[i] = destination[i];
  }
  orvix::metal::WriteTexel(target.image, x, y, result);
}

// Twice the signed area of the triangle a, b and the point: zero on the line through a and b, and
// positive to the right of the way from a to b, with y pointing down. For a = (0, 0), b = (256, 0)
// and the point (128, 128) it is 256 * 128 = 32768.
int64_t Edge(const Vertex& a, const Vertex& b, int64_t px, int64_t py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// The pixel whose area holds the fixed-point position, and the first pixel past it.
int64_t PixelFloor(int64_t position) { return position >> kSubpixelBits; }
// Position 600 lies in pixel 2 and gives 3 here, while 512, right on a boundary, gives 2 from both
// functions. The shift rounds down for negative positions too, so -1 falls in pixel -1, where a
// division would give 0.
int64_t PixelCeil(int64_t position) { return (position + kSubpixelSteps - 1) >> kSubpixelBits; }

void DrawTriangle(const DrawTarget& target, const Vertex& a, const Vertex& b, const Vertex& c) {
  int64_t area = Edge(a, b, c.x, c.y);
  // Corners on one line cover no pixel, and the division by the area below needs it to be nonzero.
  if (area == 0) return;
  // Both windings draw (no culling): order the corners one way.
  const Vertex* v0 = &a;
  const Vertex* v1 = &b;
  const Vertex* v2 = &c;
  // Swapping two corners flips the sign of the area and of the edge values, so the test below can
  // take positive weights as inside for both windings.
  if (area < 0) {
    std::swap(v1, v2);
    area = -area;
  }
  // The box around the corners, cut to the target's bounds. It may be a little too large, as the
  // edge tests decide on each pixel, but it keeps px and py at 0 or above for the casts to
  // uint32_t.
  const int64_t start_x = std::max(target.left, PixelFloor(std::min({v0->x, v1->x, v2->x})));
  const int64_t end_x = std::min(target.right, PixelCeil(std::max({v0->x, v1->x, v2->x})) + 1);
  const int64_t start_y = std::max(target.top, PixelFloor(std::min({v0->y, v1->y, v2->y})));
  const int64_t end_y = std::min(target.bottom, PixelCeil(std::max({v0->y, v1->y, v2->y})) + 1);
  // Top-left rule: a centre on an edge belongs to the triangle only for its top and left edges.
  auto is_top_left = [](const Vertex* from, const Vertex* to) {
    const int64_t dy = to->y - from->y;
    // With a positive area the corners run clockwise on the screen, so a left edge goes up (dy <
    // 0) and a top edge goes to the right. Two triangles on either side of an edge walk it in
    // opposite directions, which is why only one of them owns it.
    return dy < 0 || (dy == 0 && to->x - from->x > 0);
  };
  const bool top_left_12 = is_top_left(v1, v2);
  const bool top_left_20 = is_top_left(v2, v0);
  const bool top_left_01 = is_top_left(v0, v1);
  auto inside = [](int64_t weight, bool top_left) { return weight > 0 || (weight == 0 && top_left); };
  const auto area_inv = 1.0f / float(area);
  for (int64_t py = start_y; py < end_y; ++py) {
    const int64_t cy = py * kSubpixelSteps + kHalfPixel;
    for (int64_t px = start_x; px < end_x; ++px) {
      const int64_t cx = px * kSubpixelSteps + kHalfPixel;
      // Each weight is taken from the edge opposite its corner and grows towards that corner. The
      // three add up to the area exactly: for an area of 65536, weights of 16384, 16384 and 32768
      // become shares of 0.25, 0.25 and 0.5.
      const int64_t w0 = Edge(*v1, *v2, cx, cy);
      const int64_t w1 = Edge(*v2, *v0, cx, cy);
      const int64_t w2 = Edge(*v0, *v1, cx, cy);
      if (!inside(w0, top_left_12) || !inside(w1, top_left_20) || !inside(w2, top_left_01)) continue;
      const float b0 = float(w0) * area_inv;
      const float b1 = float(w1) * area_inv;
      const float b2 = float(w2) * area_inv;
      Float4 color;
      for (size_t i = 0; i < 4; ++i) color[i] = v0->color[i] * b0 + v1->color[i] * b1 + v2->color[i] * b2;
      ShadeFragment(target, uint32_t(px), uint32_t(py), v0->u * b0 + v1->u * b1 + v2->u * b2,
                    v0->v * b0 + v1->v * b1 + v2->v * b2, color);
    }
  }
}

// One pixel wide, one pixel per step along the longer axis.
void DrawLine(const DrawTarget& target, const Vertex& a, const Vertex& b) {
  const float ax = float(a.x) / float(kSubpixelSteps);
  const float ay = float(a.y) / float(kSubpixelSteps);
  const float dx = float(b.x - a.x) / float(kSubpixelSteps);
  const float dy = float(b.y - a.y) / float(kSubpixelSteps);
  // A line from x 10.5 to 13.5 that rises by 1 has 3 steps and so 4 pixels, in columns 10 to 13:
  // both ends are drawn.
  const int steps = int(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
  for (int i = 0; i <= steps; ++i) {
    // A line without length has no steps and draws its single pixel with t at 0, which avoids 0 /
    // 0.
    const float t = steps ? float(i) / float(steps) : 0.0f;
    const auto px = int64_t(std::floor(ax + dx * t));
    const auto py = int64_t(std::floor(ay + dy * t));
    // Pixels are skipped one by one instead of shortening the line, so the colours and texture
    // coordinates of the visible part do not shift.
    if (px < target.left || py < target.top || px >= target.right || py >= target.bottom) continue;
    Float4 color;
    for (size_t k = 0; k < 4; ++k) color[k] = a.color[k] + (b.color[k] - a.color[k]) * t;
    ShadeFragment(target, uint32_t(px), uint32_t(py), a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, color);
  }
}

// The pixel range whose centres lie in [origin, origin + size).
std::pair<int64_t, int64_t> CentresWithin(double origin, double size) {
  // Pixel p has its centre at p + 0.5, so the first one is origin - 0.5 rounded up, and the second
  // value is one past the last. Origin 0 and size 2.5 give 0 and 2: the centre of pixel 2 lies on
  // the end and is left out.
  return {int64_t(std::ceil(origin - 0.5)), int64_t(std::ceil(origin + size - 0.5))};
}

}  // namespace

void DrawImmediateOnHost(const DrawInvocation& draw) {
  const MTL::RenderPassColorAttachmentDescriptor* attachment = draw.pass->colorAttachments()->object(0);
  if (!attachment->texture()) return;
  const MTL::RenderPipelineDescriptor& pipeline = orvix::metal::DescriptorOf(draw.pipeline);
  const MTL::VertexDescriptor* layout = pipeline.vertexDescriptor();
  // Without a vertex layout there is no telling where the attributes lie in the buffers.
  if (!layout) return;

  // Zeroed, so that the texture's data and the sampler stay null when the draw binds none;
  // ShadeFragment tests for both.
  DrawTarget target{};
  target.image =
      orvix::metal::TextureImage(attachment->texture(), uint32_t(attachment->level()), uint32_t(attachment->slice()));
  target.blend = pipeline.colorAttachments()->object(0);
  target.blend_color = draw.blend_color;
  if (MTL::Texture* texture = draw.fragment.Texture(kImageTexture))
    target.texture = orvix::metal::TextureImageToRead(texture);
  if (MTL::SamplerState* sampler = draw.fragment.Sampler(kImageSampler)) {
    target.sampler = &orvix::metal::DescriptorOf(sampler);
  }
  const auto [viewport_left, viewport_right] = CentresWithin(draw.viewport.originX, draw.viewport.width);
  const auto [viewport_top, viewport_bottom] = CentresWithin(draw.viewport.originY, draw.viewport.height);
  const MTL::ScissorRect& s = draw.scissor;
  // The largest start and the smallest end give the common area, with right and bottom left out of
  // it. A viewport from 0 to 640, a scissor at 100 with width 200 and an attachment 256 wide leave
  // columns 100 to 255.
  target.left = std::max({int64_t{0}, viewport_left, int64_t(s.x)});
  target.top = std::max({int64_t{0}, viewport_top, int64_t(s.y)});
  target.right = std::min({int64_t{target.image.width}, viewport_right, int64_t(s.x + s.width)});
  target.bottom = std::min({int64_t{target.image.height}, viewport_bottom, int64_t(s.y + s.height)});
  if (target.right <= target.left || target.bottom <= target.top) return;

  const bool triangles = draw.primitive == MTL::PrimitiveTypeTriangle;
  if (!triangles && draw.primitive != MTL::PrimitiveTypeLine) return;
  const NS::UInteger per_primitive = triangles ? 3 : 2;
  const size_t index_size = draw.index_type == MTL::IndexTypeUInt32 ? 4 : 2;
  // The vertex of element k; nothing when it lies outside the index or vertex buffer.
  auto vertex_at = [&](NS::UInteger k) -> std::optional<Vertex> {
    int64_t index;
    if (draw.indexed) {
      // Tests the end of index k, so that the copy below stays within the index bytes.
      if ((k + 1) * index_size > draw.indices.size()) return std::nullopt;
      uint32_t value = 0;
      if (index_size == 4) {
        std::memcpy(&value, draw.indices.data() + k * 4, 4);
      } else {
        uint16_t value16;
        std::memcpy(&value16, draw.indices.data() + k * 2, 2);
        value = value16;
      }
      // Added in 64 bits, so a negative sum stays negative and FetchAttribute refuses it instead
      // of reading a wrapped index.
      index = int64_t{value} + draw.base_vertex;
    } else {
      index = int64_t(draw.vertex_start + k);
    }
    return ShadeVertex(draw, *layout, index);
  };
  // Nothing below depends on the instance number, so each instance draws the same primitives again
  // over the last ones.
  for (NS::UInteger instance = 0; instance < draw.instance_count; ++instance) {
    // Leftover elements at the end are ignored: 7 elements make two triangles, and the seventh is
    // not used.
    for (NS::UInteger first = 0; first + per_primitive <= draw.vertex_count; first += per_primitive) {
      const std::optional<Vertex> a = vertex_at(first);
      const std::optional<Vertex> b = vertex_at(first + 1);
      // Only this primitive is skipped; the ones after it are still drawn.
      if (!a || !b) continue;
      if (!triangles) {
        DrawLine(target, *a, *b);
        continue;
      }
      if (const std::optional<Vertex> c = vertex_at(first + 2)) DrawTriangle(target, *a, *b, *c);
    }
  }
}

}  // namespace orvix::ui::metal
