/*
 * Smooths edges in the presented image with a cheap FXAA, kept in two forms that must agree: a
 * Metal fragment shader as text, and the same arithmetic in C++ for running the draw on the host.
 * The registration ties the two together by function name and the text's first line. A host draw
 * reads its textures, sampler and constants from the invocation, clips the quad to a pixel
 * rectangle, then computes each pixel from the source image. A change to a threshold, weight or
 * tap position belongs in both forms.
 */
#include "orvix/ui/metal/presenter_fxaa.h"

#include <algorithm>
#include <cmath>

#include "Metal/Metal.hpp"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/inspect.h"

namespace orvix::ui::metal {
namespace {

using orvix::metal::DrawInvocation;

// The first line is the marker that the host registration below repeats, so the two must change
// together. PaintConstants has to keep the field order of GuestOutputFragmentConstants, which the
// host side reads from the same buffer slot.
constexpr char kGuestOutputFxaaText[] = R"(// guest_output_fxaa
#include <metal_stdlib>
using namespace metal;

struct PaintConstants {
  int2 output_offset;
  float2 output_size_inv;
};

static float luma(float3 color) { return dot(color, float3(0.299, 0.587, 0.114)); }

fragment float4 guest_output_fxaa(float4 position [[position]],
                                  constant PaintConstants& constants [[buffer(0)]],
                                  texture2d<float> image [[texture(0)]],
                                  sampler linear_filter [[sampler(0)]]) {
  float2 uv = (position.xy - float2(constants.output_offset)) * constants.output_size_inv;
  float2 texel = 1.0 / float2(image.get_width(), image.get_height());
  float3 centre = image.sample(linear_filter, uv).rgb;
  float nw = luma(image.sample(linear_filter, uv + texel * float2(-1.0, -1.0)).rgb);
  float ne = luma(image.sample(linear_filter, uv + texel * float2(1.0, -1.0)).rgb);
  float sw = luma(image.sample(linear_filter, uv + texel * float2(-1.0, 1.0)).rgb);
  float se = luma(image.sample(linear_filter, uv + texel * float2(1.0, 1.0)).rgb);
  float luma_centre = luma(centre);
  float luma_min = min(luma_centre, min(min(nw, ne), min(sw, se)));
  float luma_max = max(luma_centre, max(max(nw, ne), max(sw, se)));
  if (luma_max - luma_min < max(0.045, luma_max * 0.15)) {
    return float4(centre, 1.0);
  }
  float2 direction = float2((sw + se) - (nw + ne), (nw + sw) - (ne + se));
  float reduction = max((nw + ne + sw + se) * 0.03125, 0.0078125);
  direction = clamp(direction / (min(abs(direction.x), abs(direction.y)) + reduction), -4.0, 4.0) * texel;
  float3 inner = 0.5 * (image.sample(linear_filter, uv - direction / 6.0).rgb +
                        image.sample(linear_filter, uv + direction / 6.0).rgb);
  float3 outer = 0.5 * inner + 0.25 * (image.sample(linear_filter, uv - direction * 0.5).rgb +
                                       image.sample(linear_filter, uv + direction * 0.5).rgb);
  float luma_outer = luma(outer);
  return float4((luma_outer < luma_min || luma_outer > luma_max) ? inner : outer, 1.0);
}
)";

struct Rgb {
  float r, g, b;
};

Rgb Add(const Rgb& a, const Rgb& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Scale(float s, const Rgb& c) { return {s * c.r, s * c.g, s * c.b}; }
// The weights sum to 1, so white has luma 1 and the contrast thresholds can be read as fractions
// of full brightness.
float Luma(const Rgb& c) { return c.r * 0.299f + c.g * 0.587f + c.b * 0.114f; }

// The pixels whose centres lie in [from, to) along one axis.
std::pair<int64_t, int64_t> CentresWithin(double from, double to) {
  // Corners may arrive in either order, as a negative width or height mirrors the quad.
  if (to < from) std::swap(from, to);
  // Pixel n has its centre at n + 0.5, so the ceiling of the edge less 0.5 is the first pixel at
  // or past it. From 10.5 to 12.5 gives [10, 12): centre 10.5 is in, centre 12.5 is out.
  return {int64_t(std::ceil(from - 0.5)), int64_t(std::ceil(to - 0.5))};
}

// The paint quad covers an axis-aligned rectangle: by the top-left rule exactly the pixels whose
// centres lie inside it, its left and top edges included.
void DrawFxaa(const DrawInvocation& draw) {
  // Four strip vertices are needed because the rectangle is taken from corners 0 and 3.
  if (draw.primitive != MTL::PrimitiveTypeTriangleStrip || draw.indexed || draw.vertex_count < 4) return;
  const MTL::RenderPassColorAttachmentDescriptor* attachment = draw.pass->colorAttachments()->object(0);
  const TexelImage target =
      orvix::metal::TextureImage(attachment->texture(), uint32_t(attachment->level()), uint32_t(attachment->slice()));
  const TexelImage image = orvix::metal::TextureImageToRead(draw.fragment.Texture(0));
  const MTL::SamplerState* sampler = draw.fragment.Sampler(0);
  if (!target.data || !image.data || !sampler) return;
  const MTL::SamplerDescriptor& sampler_descriptor = orvix::metal::DescriptorOf(sampler);
  const auto vertex_constants = draw.vertex.Read<GuestOutputVertexConstants>(0);
  const auto fragment_constants = draw.fragment.Read<GuestOutputFragmentConstants>(0);

  const MTL::Viewport& viewport = draw.viewport;
  auto window_x = [&](float clip) { return viewport.originX + (double(clip) + 1.0) * 0.5 * viewport.width; };
  // Clip space grows upwards and window space downwards, hence the flip: in a viewport 600 high at
  // origin 0, clip y 1 lands on 0 and -1 on 600.
  auto window_y = [&](float clip) { return viewport.originY + (1.0 - double(clip)) * 0.5 * viewport.height; };
  // The vertex id's two low bits choose the corner, so 0 and 3 are diagonally opposite and bound
  // the whole quad.
  const std::array<float, 2> first = GuestOutputVertexPosition(0, vertex_constants);
  const std::array<float, 2> last = GuestOutputVertexPosition(3, vertex_constants);
  const auto [quad_left, quad_right] = CentresWithin(window_x(first[0]), window_x(last[0]));
  const auto [quad_top, quad_bottom] = CentresWithin(window_y(first[1]), window_y(last[1]));
  const auto [viewport_left, viewport_right] = CentresWithin(viewport.originX, viewport.originX + viewport.width);
  const auto [viewport_top, viewport_bottom] = CentresWithin(viewport.originY, viewport.originY + viewport.height);
  // The bounds stay signed until after clipping: a quad partly off the target has negative edges.
  // The limits of 0 and the target's size make the later casts to uint32_t lossless, and an empty
  // intersection simply runs no iterations.
  const int64_t left = std::max({quad_left, viewport_left, int64_t(draw.scissor.x), int64_t{0}});
  const int64_t top = std::max({quad_top, viewport_top, int64_t(draw.scissor.y), int64_t{0}});
  const int64_t right =
      std::min({quad_right, viewport_right, int64_t(draw.scissor.x + draw.scissor.width), int64_t{target.width}});
  const int64_t bottom =
      std::min({quad_bottom, viewport_bottom, int64_t(draw.scissor.y + draw.scissor.height), int64_t{target.height}});
  for (int64_t y = top; y < bottom; ++y) {
    for (int64_t x = left; x < right; ++x) {
      orvix::metal::WriteTexel(
          target, uint32_t(x), uint32_t(y),
          GuestOutputFxaaColor(image, sampler_descriptor, fragment_constants, uint32_t(x), uint32_t(y)));
    }
  }
}

const orvix::metal::HostFunctionRegistration kFxaaRegistration(orvix::metal::HostFunction{
    kFxaaFunctionName, "// guest_output_fxaa\n", orvix::metal::DrawFunction(DrawFxaa)});

}  // namespace

const EmbeddedShader& GuestOutputFxaaShader() {
  // The size counts the text's terminating null.
  static constexpr EmbeddedShader shader{"guest_output_fxaa", kGuestOutputFxaaText, sizeof(kGuestOutputFxaaText)};
  return shader;
}

Float4 GuestOutputFxaaColor(const TexelImage& image, const MTL::SamplerDescriptor& sampler,
                            const GuestOutputFragmentConstants& constants, uint32_t x, uint32_t y) {
  // The half moves to the pixel's centre, as the shader's position input does. With offset 10 and
  // an output 100 wide, pixel 10 gives u = 0.005.
  const float u = (float(x) + 0.5f - float(constants.output_offset[0])) * constants.output_size_inv[0];
  const float v = (float(y) + 0.5f - float(constants.output_offset[1])) * constants.output_size_inv[1];
  const float texel_u = 1.0f / float(image.width);
  const float texel_v = 1.0f / float(image.height);
  auto sample = [&](float du, float dv) {
    const Float4 c = orvix::metal::Sample(image, sampler, u + du, v + dv);
    return Rgb{c[0], c[1], c[2]};
  };
  const Rgb centre = sample(0.0f, 0.0f);
  const float nw = Luma(sample(-texel_u, -texel_v));
  const float ne = Luma(sample(texel_u, -texel_v));
  const float sw = Luma(sample(-texel_u, texel_v));
  const float se = Luma(sample(texel_u, texel_v));
  const float luma_centre = Luma(centre);
  const float luma_min = std::min(luma_centre, std::min(std::min(nw, ne), std::min(sw, se)));
  const float luma_max = std::max(luma_centre, std::max(std::max(nw, ne), std::max(sw, se)));
  // Flat areas keep their centre colour and skip the four edge taps. The fixed floor of 0.045
  // rules up to a luma_max of 0.3; above it the limit grows with brightness, reaching 0.15 at 1.
  if (luma_max - luma_min < std::max(0.045f, luma_max * 0.15f)) return {centre.r, centre.g, centre.b, 1.0f};

  // The vertical difference drives u and the horizontal one v, which turns the gradient by a right
  // angle: the blur runs along the edge, not across it.
  float direction_u = (sw + se) - (nw + ne);
  float direction_v = (nw + sw) - (ne + se);
  // At least 1/128, so the divisor stays positive even when one difference is zero.
  const float reduction = std::max((nw + ne + sw + se) * 0.03125f, 0.0078125f);
  const float divisor = std::min(std::fabs(direction_u), std::fabs(direction_v)) + reduction;
  // For a bright top over a black bottom (nw = ne = 1, sw = se = 0), direction_u is -2 and the
  // divisor 0.0625; -32 is clamped to -4 texels, and direction_v stays 0.
  direction_u = std::clamp(direction_u / divisor, -4.0f, 4.0f) * texel_u;
  direction_v = std::clamp(direction_v / divisor, -4.0f, 4.0f) * texel_v;
  const Rgb inner = Scale(
      0.5f, Add(sample(-direction_u / 6.0f, -direction_v / 6.0f), sample(direction_u / 6.0f, direction_v / 6.0f)));
  // Halving inner gives all four taps a weight of 0.25, the new pair lying up to 2 texels out on
  // each axis.
  const Rgb outer = Add(Scale(0.5f, inner), Scale(0.25f, Add(sample(-direction_u * 0.5f, -direction_v * 0.5f),
                                                             sample(direction_u * 0.5f, direction_v * 0.5f))));
  const float luma_outer = Luma(outer);
  // An outer luma beyond the neighbourhood's range means the far taps picked up something other
  // than this edge, so the nearer pair is used.
  const Rgb& result = (luma_outer < luma_min || luma_outer > luma_max) ? inner : outer;
  return {result.r, result.g, result.b, 1.0f};
}

}  // namespace orvix::ui::metal
