// The C++ implementation of the transfer and transfer-clear programs, as the graphics stand-in runs
// them, with the per-pixel steps exposed for tests: where a destination sample reads its source,
// and how a source's EDRAM bit pattern becomes the destination's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "orvix/graphics/metal/metal_transfer_shader.h"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/texels.h"

namespace orvix::graphics::metal::transfer_host {

using orvix::metal::Float4;
using UInt4 = std::array<uint32_t, 4>;

// --- The console's number encodings

uint32_t Float32To7e3(float value);
float Float7e3To32(uint32_t bits);
uint32_t Float32To20e4(float value, bool round);
float Float20e4To32(uint32_t bits, bool halve);
float Unorm24To32(uint32_t value);
// A non-negative float to the nearest integer, ties to even.
uint32_t RoundToNearestEven(float value);
float PwlGammaToLinear(float gamma);
float LinearToPwlGamma(float linear);
uint32_t PackRgba8(const Float4& color);
uint32_t PackRgb10A2(const Float4& color);
uint32_t PackRgb10A2Float(const Float4& color);

// --- Addressing

// A destination fragment: pixel, sample, and the tile instance that drew it on the tile path.
struct TransferFragment {
  uint32_t x;
  uint32_t y;
  uint32_t sample;
  const TransferTileInstance* tile = nullptr;
};

// The destination fragment's place in its tile: position in pixels and tile index relative to the
// destination's first tile.
struct TransferTilePosition {
  uint32_t x;
  uint32_t y;
  uint32_t tile;
};
TransferTilePosition LocateInDestTile(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                                      const TransferFragment& fragment);

// The source sample, its position inside the source tile, and the half of a 64-bit source value
// that a 32-bit destination keeps.
struct TransferSourceSample {
  uint32_t sample;
  uint32_t x;
  uint32_t y;
  uint32_t half;
};
TransferSourceSample MapToSourceSample(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                                       uint32_t x, uint32_t y, uint32_t s);

struct TransferPixel {
  uint32_t x;
  uint32_t y;
  uint32_t sample;
};
// The source texel of the (first) read.
TransferPixel SourcePixel(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                          const TransferFragment& fragment);

// --- Conversion

// One read of the source: colour as integers (unsigned textures) or floats, or depth and stencil.
struct TransferSourceValue {
  UInt4 u{};
  Float4 f{};
  float depth = 0.0f;
  uint32_t stencil = 0;
};

struct TransferColorOutput {
  UInt4 u{};   // unsigned destinations
  Float4 f{};  // float destinations
};
// The colour of a destination sample from its one or two source reads.
TransferColorOutput ConvertToColor(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                                   uint32_t half, TransferSourceValue v0, const TransferSourceValue& v1);
// The guest depth (24 bits) of a source read, as a depth destination sees it.
uint32_t GuestDepthOf(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                      const TransferSourceValue& v);
// The fragment depth of guest depth g24 in the destination's format.
float DepthOfGuestDepth(const TransferShaderDefinitions& d, uint32_t g24);
// The guest depth that a host depth value encodes in the destination's format.
uint32_t GuestDepthOfHostDepth(const TransferShaderDefinitions& d, const TransferShaderConstants& c, float h32);
// Whether the stencil-bit pass keeps the fragment.
bool StencilBitKept(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                    const TransferSourceValue& v);
// Where host depth is read: the EDRAM word of a copy, or the host-depth texture's texel.
uint64_t HostDepthCopyWord(const TransferShaderConstants& c, uint32_t dest_samples, const TransferTilePosition& p,
                           uint32_t s);
TransferPixel HostDepthPixel(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                             const TransferFragment& fragment);

// --- Whole draws

void DrawTransfer(const orvix::metal::DrawInvocation& draw);
enum class ClearKind { kColorFloat, kColorUint, kDepth };
void DrawTransferClear(ClearKind kind, const orvix::metal::DrawInvocation& draw);

}  // namespace orvix::graphics::metal::transfer_host
