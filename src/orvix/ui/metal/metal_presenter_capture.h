// Reading guest-output textures back: capture's conversion of the read texels to RGBA8, and the
// nine-texel probe that the paint and the guest-output copy encode on the GPU and judge when their
// command buffer completes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Metal/MTLPixelFormat.hpp"
#include "orvix/metal/ref.h"
#include "orvix/ui/surface.h"

namespace MTL {
class Buffer;
class CommandBuffer;
class Device;
class Texture;
}  // namespace MTL

namespace orvix::ui::metal {

// One RGB10A2Unorm texel as it lies in memory.
struct Rgb10A2Word {
  uint32_t raw;
  uint32_t red() const { return raw & 0x3FF; }
  uint32_t green() const { return raw >> 10 & 0x3FF; }
  uint32_t blue() const { return raw >> 20 & 0x3FF; }
  uint32_t alpha() const { return raw >> 30; }
};

// The texels of a texture of `format` read back into image (rows packed, four bytes each), turned
// in place into red, green, blue and alpha bytes with alpha 255.
void ConvertCapturedPixels(MTL::PixelFormat format, RawImage& image);

// The probe points lie at one, two and three quarters of each axis; sample k is point
// (k mod 3, k div 3) of that grid, at byte 256 k of the sample buffer.
inline constexpr size_t kProbeSamples = 9;
inline constexpr size_t kProbeSampleStride = 256;
inline constexpr size_t kProbeBufferBytes = kProbeSamples * kProbeSampleStride;

// Encodes a blit of the nine texels of level 0, slice 0 into a new shared buffer of the device; null
// (and nothing encoded) when the buffer or the blit encoder cannot be made.
orvix::metal::Ref<MTL::Buffer> EncodeProbeSamples(MTL::Device* device, MTL::CommandBuffer* command_buffer,
                                                  MTL::Texture* texture);
// The first 32-bit word of each sample, once the blit has run.
std::array<uint32_t, kProbeSamples> ReadProbeSamples(const MTL::Buffer* samples);

// The guest-output copy's probe of its source ("before_gamma") and destination ("after_gamma"):
// with QDXN_METAL_BLACK_PROBE set and the copy's event value at most 5,000,000, samples the texture
// on command_buffer and logs on completion when it is black, every 120th value, and when the GPU
// failed.
void ProbeOutputTexture(MTL::CommandBuffer* command_buffer, MTL::Texture* texture, uint64_t event_value,
                        const char* stage);

}  // namespace orvix::ui::metal
