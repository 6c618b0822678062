// The presenter's GPU programs: their shading-language texts, compiled on the device when first
// needed, their parameter blocks, and what each computes per texel. The same per-texel functions
// are the host implementations that run the programs on this machine (registered with the graphics
// stand-in under each program's entry name) and the reference that tests compare pixels with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "orvix/metal/spirv_library.h"
#include "orvix/metal/texels.h"

namespace MTL {
class SamplerDescriptor;
}

namespace orvix::ui::metal {

using Float4 = orvix::metal::Float4;
using TexelImage = orvix::metal::TexelImage;

// A text embedded in the plug-in. Its first line is "// <name>": texts that share an entry name
// are told apart by it.
struct EmbeddedShader {
  const char* name;  // for messages
  const char* text;  // NUL-terminated
  size_t size;       // bytes including the terminator
};

inline constexpr char kShaderEntryName[] = "entry_vn";
inline constexpr char kCopyTextureConvert2dEntryName[] = "vn_copy_texture_convert_2d";
inline constexpr char kCopyTextureConvert2dArrayEntryName[] = "vn_copy_texture_convert_2d_array";

const EmbeddedShader& GuestOutputVertexShader();          // "guest_output_vs"
const EmbeddedShader& GuestOutputBilinearShader();        // "guest_output_bilinear_ps"
const EmbeddedShader& GuestOutputBilinearDitherShader();  // "guest_output_bilinear_dither_ps"
const EmbeddedShader& ApplyGammaTableShader();            // "apply_gamma_table_cs"
const EmbeddedShader& ApplyGammaPwlShader();              // "apply_gamma_pwl_cs"
const EmbeddedShader& CopyTextureConvertShader();         // both conversion kernels

// The swap's pass over the front buffer: the slot through the ramp, or as the source is, and the
// window's drawable painted from the same texels in one dispatch.
enum class PresentGamma : uint32_t { kNone, kTable, kPwl };
const EmbeddedShader& PresentGuestOutputShader(PresentGamma gamma);  // "present_guest_output_*cs"

// --- Parameter blocks

// The conversion kernels' block, buffer index 0.
struct CopyConstants {
  uint32_t width;  // the region written, from pixel (0, 0)
  uint32_t height;
  uint32_t slice;  // the slice the array kernel reads
  uint32_t flags;  // CopyFlags
};
static_assert(sizeof(CopyConstants) == 16);
static_assert(offsetof(CopyConstants, slice) == 8 && offsetof(CopyConstants, flags) == 12);

enum CopyFlags : uint32_t {
  kCopyFlagSwapRB = 1,
  kCopyFlagDecodeSRGB = 2,
  kCopyFlagEncodeSRGB = 4,
  kCopyFlagOpaque = 8,  // alpha written as 1, as the gamma kernels write it
};

// The ramps as the presenter's buffer holds them: 256 words of 10:10:10 (red in the high bits),
// viewed as RGB10A2Unorm, and 128 segments x 3 channels of 16-bit pairs, viewed as RG16Uint.
inline constexpr uint32_t kGammaTableTexels = 256;
inline constexpr uint32_t kGammaPwlTexels = 128 * 3;

// What the gamma kernels' device modules read at buffer index 1: GammaOutputLevels.
inline constexpr uint32_t kGammaLevelsBuffer = 1;
inline constexpr uint32_t kGammaTableLevels = 256;
inline constexpr uint32_t kGammaPwlLevels = 1024;
// Their workgroup, whose whole groups a dispatch covers.
inline constexpr uint32_t kGammaGroupWidth = 16;
inline constexpr uint32_t kGammaGroupHeight = 8;

// The gamma kernels' block, buffer index 0: the region processed, and kCopyFlagSwapRB for a
// red-blue exchange that no view of the source could make.
struct ApplyGammaConstants {
  uint32_t width;
  uint32_t height;
  uint32_t flags = 0;
  uint32_t padding = 0;
};
static_assert(sizeof(ApplyGammaConstants) == 16);
static_assert(offsetof(ApplyGammaConstants, flags) == 8);

// The swap pass's block, buffer index 0. Textures: 0 the ramp's view (host kernel), 1 the source,
// 2 the slot, 3 the target; sampler 0 the paint's; buffer 1 the slot levels (GammaSlotLevels).
struct PresentGuestOutputConstants {
  std::array<uint32_t, 2> size;  // the slot's region from (0, 0), which the paint samples
  uint32_t flags;                // PresentFlags
  uint32_t padding = 0;
  std::array<int32_t, 2> output_offset;  // the output rectangle in the target, in pixels
  std::array<uint32_t, 2> output_size;
  std::array<uint32_t, 2> target_size;  // the target's pixels written: black outside the rectangle
  std::array<float, 2> output_size_inv;
};
static_assert(sizeof(PresentGuestOutputConstants) == 48);
static_assert(offsetof(PresentGuestOutputConstants, flags) == 8);
static_assert(offsetof(PresentGuestOutputConstants, output_offset) == 16);
static_assert(offsetof(PresentGuestOutputConstants, output_size) == 24);
static_assert(offsetof(PresentGuestOutputConstants, target_size) == 32);
static_assert(offsetof(PresentGuestOutputConstants, output_size_inv) == 40);

enum PresentFlags : uint32_t {
  kPresentFlagSwapRB = 1,  // an exchange no view of the source could make
  kPresentFlagDither = 2,
  kPresentFlagSlot10Bit = 4,  // the slot's steps for a pass without gamma
};
inline constexpr uint32_t kPresentLevelsBuffer = 1;

// The paint quad's vertex block, vertex buffer index 0; the vertex shader reads the first 16 bytes.
struct GuestOutputVertexConstants {
  std::array<float, 2> rect_offset;  // clip space of the rectangle's top-left corner
  std::array<float, 2> rect_size;    // clip-space extent; the height is negative
  std::array<int32_t, 2> output_offset;
  std::array<float, 2> output_size_inv;
};
static_assert(sizeof(GuestOutputVertexConstants) == 32);
static_assert(offsetof(GuestOutputVertexConstants, rect_size) == 8);
static_assert(offsetof(GuestOutputVertexConstants, output_offset) == 16);
static_assert(offsetof(GuestOutputVertexConstants, output_size_inv) == 24);

// The paint's fragment block, fragment buffer index 0.
struct GuestOutputFragmentConstants {
  std::array<int32_t, 2> output_offset;  // of the output rectangle in the target, in pixels
  std::array<float, 2> output_size_inv;
};
static_assert(sizeof(GuestOutputFragmentConstants) == 16);

struct GuestOutputPaintConstants {
  GuestOutputVertexConstants vertex;
  GuestOutputFragmentConstants fragment;
};

// The blocks that draw the guest output into the rectangle at (x, y) of width by height pixels of
// a target_width by target_height target.
GuestOutputPaintConstants MakeGuestOutputPaintConstants(uint32_t target_width, uint32_t target_height, int32_t x,
                                                        int32_t y, uint32_t width, uint32_t height);

// --- What the programs compute

// Clip-space position of vertex `vertex_id` of the paint quad's triangle strip.
std::array<float, 2> GuestOutputVertexPosition(uint32_t vertex_id, const GuestOutputVertexConstants& constants);
// The bilinear shaders' colour at window pixel (x, y); alpha is 1.
Float4 GuestOutputBilinearColor(const TexelImage& source, const MTL::SamplerDescriptor& sampler,
                                const GuestOutputFragmentConstants& constants, uint32_t x, uint32_t y, bool dither);
// Noise in (-0.5, 0.5) steps of 8 bits, from a 16 x 16 tile, at output pixel (x, y).
float DitherOffset8bpc(uint32_t x, uint32_t y);
// The tile's permutation of 0 to 255, row by row.
const std::array<uint8_t, 256>& DitherNoise8bpc();

// The standard sRGB transfer functions; the encoder clamps to 0..1 first.
float SrgbToLinear(float value);
float LinearToSrgb(float value);
// value as the nearest half-precision number (ties to even), as a half texture write stores it.
float RoundToHalf(float value);
// The conversion kernels' result for one texel read from the source, before the half write.
Float4 ConvertCopyTexel(Float4 texel, uint32_t flags);

// Ramp indices: an input in 0..1 quantised to 8 bits (table) or 10 bits (PWL). Inputs outside
// 0..1 (float sources) are clamped first, so that the index stays inside the ramp.
uint32_t GammaTableIndex(float value);
uint32_t GammaPwlInput(float value);
// The gamma kernels' output for a source texel; `ramp` is the RGB10A2Unorm table view of 256
// texels or the RG16Uint PWL view of 384.
Float4 ApplyGammaTable(const TexelImage& ramp, const Float4& source);
Float4 ApplyGammaPwl(const TexelImage& ramp, const Float4& source);
// What a gamma kernel writes for a ramp's output in any guest-output format: the output held to 10
// bits, then at half precision and exchanged as the flags ask, so that an 8-bit output gets in one
// pass the bytes of a 10-bit pass and a conversion after it.
Float4 GammaOutputTexel(const Float4& gamma, uint32_t flags);

// The ramp as its device module reads it: for every ramp index (kGammaTableLevels table indices or
// kGammaPwlLevels PWL inputs) of red, then green, then blue, the channel GammaOutputTexel holds for
// it, as float bits. Empty when the ramp has fewer than its texels.
std::vector<uint32_t> GammaOutputLevels(std::span<const uint32_t> ramp, bool pwl);
// The gamma kernel's device module: the block at buffer 0, the levels at kGammaLevelsBuffer, the
// source (texture 1) as a 2D array and the slot (texture 2) as a storage image.
const orvix::metal::SpirvSource& ApplyGammaSpirv(bool pwl);

// Levels (GammaOutputLevels) as a slot of the format holds them, read back: what the swap pass's
// paint samples, and stores into the slot as the gamma kernel's bytes.
std::vector<uint32_t> GammaSlotLevels(std::span<const uint32_t> levels, MTL::PixelFormat slot);
// The swap pass's device module: the block at buffer 0, the slot levels at kPresentLevelsBuffer
// (with gamma), the source (texture 1) as a 2D array, the slot and the target (2, 3) as storage images.
const orvix::metal::SpirvSource& PresentGuestOutputSpirv(PresentGamma gamma);

// Whether the gamma kernel through `ramp` (kGammaTableTexels or kGammaPwlTexels words) into
// `destination` gives every texel of `source` format the bytes that the opaque conversion alone
// gives: then the ramp's pass can be left out. Only for
// 32-bit formats whose colour channels have fields of their own (linear 8-bit and 10-bit sources),
// and views that exchange no channels after the kernel.
bool GammaRampIsIdentity(std::span<const uint32_t> ramp, bool pwl, MTL::PixelFormat source,
                         MTL::PixelFormat destination);

}  // namespace orvix::ui::metal
