// Guest texture formats to Metal pixel formats, load kernels and swizzles.
#include "orvix/graphics/metal/metal_texture_cache.h"

namespace orvix::graphics::metal {
namespace {

using F = xenos::TextureFormat;
using Cache = MetalTextureCache;

// Host limits of the device family: 3D textures are 2048 a side, others 16384.
constexpr uint32_t kMaxTextureWidthHeight = 16384;
// Applies to width and height of 3D textures only; their depth goes through the limit below.
constexpr uint32_t kMaxTexture3DExtent = 2048;
// One limit serves both meanings of the third dimension: slices of a 3D texture and layers of an
// array.
constexpr uint32_t kMaxTextureDepthOrArraySize = 2048;

// Names the pair of device support flags, one unsigned and one signed, that decides whether a
// format needs its float fallback. IsNorm16UnsupportedForKey does the lookup.
enum class Norm16 : uint8_t { kNone, kR16, kRG16, kRGBA16 };

// Where a format goes on the host. The signed, decompressed and norm16 fallback entries apply
// only to the formats that have them (their pixel format not Invalid).
struct HostFormat {
  // Invalid here means the format can't be created on the host, even when a load kernel is set.
  MTL::PixelFormat pixel = MTL::PixelFormatInvalid;
  uint32_t load = Cache::kLoadShaderIndexUnknown;
  // One swizzle serves every variant of the format, since GetHostFormatSwizzle doesn't look at
  // which one was chosen. A signed, decompressed or fallback entry must therefore keep the channel
  // order of the main one.
  uint32_t swizzle = Cache::kSwizzleRGBA;
  MTL::PixelFormat pixel_signed = MTL::PixelFormatInvalid;
  // Read only when pixel_signed is valid; otherwise a signed key uses the plain pixel format and
  // kernel.
  uint32_t load_signed = Cache::kLoadShaderIndexUnknown;
  MTL::PixelFormat pixel_decompressed = MTL::PixelFormatInvalid;
  uint32_t load_decompressed = Cache::kLoadShaderIndexUnknown;
  // Without 16-bit normalised textures: a float texture of the same width and a conversion.
  Norm16 norm16 = Norm16::kNone;
  // Shared by the signed and unsigned fallbacks: a float holds both ranges, so only the kernels
  // below differ.
  MTL::PixelFormat pixel_norm16_fallback = MTL::PixelFormatInvalid;
  uint32_t load_norm16_fallback = Cache::kLoadShaderIndexUnknown;
  uint32_t load_norm16_fallback_signed = Cache::kLoadShaderIndexUnknown;
};

// Builds the table indexed by format number. Formats not set here keep the defaults, an Invalid
// pixel format and the unknown kernel, which the lookups return as they are.
constexpr std::array<HostFormat, xenos::kTextureFormatCount> MakeHostFormats() {
  std::array<HostFormat, xenos::kTextureFormatCount> t{};
  // Returns a reference into the table so that the helpers below can add variants to the same
  // entry. The reference is good only while the table is being built.
  auto set = [&t](F format, MTL::PixelFormat pixel, uint32_t load, uint32_t swizzle) -> HostFormat& {
    HostFormat& entry = t[uint32_t(format)];
    entry.pixel = pixel;
    entry.load = load;
    entry.swizzle = swizzle;
    return entry;
  };
  auto decompressed = [](HostFormat& entry, MTL::PixelFormat pixel, uint32_t load) {
    entry.pixel_decompressed = pixel;
    entry.load_decompressed = load;
  };
  auto with_signed = [](HostFormat& entry, MTL::PixelFormat pixel, uint32_t load) {
    entry.pixel_signed = pixel;
    entry.load_signed = load;
  };
  auto norm16 = [](HostFormat& entry, Norm16 kind, MTL::PixelFormat fallback, uint32_t load, uint32_t load_signed) {
    entry.norm16 = kind;
    entry.pixel_norm16_fallback = fallback;
    entry.load_norm16_fallback = load;
    entry.load_norm16_fallback_signed = load_signed;
  };
  set(F::k_8, MTL::PixelFormatR8Unorm, Cache::kLoadShaderIndex8bpb, Cache::kSwizzleRRRR);
  set(F::k_1_5_5_5, MTL::PixelFormatA1BGR5Unorm, Cache::kLoadShaderIndexR5G5B5A1ToB5G5R5A1, Cache::kSwizzleRGBA);
  set(F::k_5_6_5, MTL::PixelFormatB5G6R5Unorm, Cache::kLoadShaderIndexR5G6B5ToB5G6R5, Cache::kSwizzleRGBB);
  set(F::k_6_5_5, MTL::PixelFormatB5G6R5Unorm, Cache::kLoadShaderIndexR5G5B6ToB5G6R5WithRBGASwizzle,
      Cache::kSwizzleRGBA);
  set(F::k_8_8_8_8, MTL::PixelFormatRGBA8Unorm, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGBA);
  set(F::k_2_10_10_10, MTL::PixelFormatRGB10A2Unorm, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGBA);
  set(F::k_8_A, MTL::PixelFormatR8Unorm, Cache::kLoadShaderIndex8bpb, Cache::kSwizzleRRRR);
  set(F::k_8_B, MTL::PixelFormatR8Unorm, Cache::kLoadShaderIndex8bpb, Cache::kSwizzleRRRR);
  set(F::k_8_8, MTL::PixelFormatRG8Unorm, Cache::kLoadShaderIndex16bpb, Cache::kSwizzleRGGG);
  set(F::k_8_8_8_8_A, MTL::PixelFormatRGBA8Unorm, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGBA);
  set(F::k_4_4_4_4, MTL::PixelFormatABGR4Unorm, Cache::kLoadShaderIndexRGBA4ToBGRA4, Cache::kSwizzleRGBA);
  // Metal has no matching 10:11:11 normalised layout in use here, so the fields are widened to 16
  // bits a channel. Widening depends on the sign, hence a second kernel and not just a second
  // pixel format. Kernel names list the fields in the opposite order to the format names:
  // k_10_11_11 goes with R11G11B10, and k_11_11_10 with R10G11B11.
  with_signed(set(F::k_10_11_11, MTL::PixelFormatRGBA16Unorm, Cache::kLoadShaderIndexR11G11B10ToRGBA16,
                  Cache::kSwizzleRGBB),
              MTL::PixelFormatRGBA16Snorm, Cache::kLoadShaderIndexR11G11B10ToRGBA16SNorm);
  with_signed(set(F::k_11_11_10, MTL::PixelFormatRGBA16Unorm, Cache::kLoadShaderIndexR10G11B11ToRGBA16,
                  Cache::kSwizzleRGBB),
              MTL::PixelFormatRGBA16Snorm, Cache::kLoadShaderIndexR10G11B11ToRGBA16SNorm);
  // While the data stays compressed, the kernel moves whole blocks: DXT1 has 64 bits for 4x4
  // texels, DXT2_3 and DXT4_5 have 128. Hence the kernel is chosen by block size, not texel size.
  decompressed(set(F::k_DXT1, MTL::PixelFormatBC1_RGBA, Cache::kLoadShaderIndex64bpb, Cache::kSwizzleRGBA),
               MTL::PixelFormatRGBA8Unorm, Cache::kLoadShaderIndexDXT1ToRGBA8);
  decompressed(set(F::k_DXT2_3, MTL::PixelFormatBC2_RGBA, Cache::kLoadShaderIndex128bpb, Cache::kSwizzleRGBA),
               MTL::PixelFormatRGBA8Unorm, Cache::kLoadShaderIndexDXT3ToRGBA8);
  decompressed(set(F::k_DXT4_5, MTL::PixelFormatBC3_RGBA, Cache::kLoadShaderIndex128bpb, Cache::kSwizzleRGBA),
               MTL::PixelFormatRGBA8Unorm, Cache::kLoadShaderIndexDXT5ToRGBA8);
  set(F::k_24_8, MTL::PixelFormatR32Float, Cache::kLoadShaderIndexDepthUnorm, Cache::kSwizzleRRRR);
  set(F::k_24_8_FLOAT, MTL::PixelFormatR32Float, Cache::kLoadShaderIndexDepthFloat, Cache::kSwizzleRRRR);
  HostFormat& r16 = set(F::k_16, MTL::PixelFormatR16Unorm, Cache::kLoadShaderIndex16bpb, Cache::kSwizzleRRRR);
  // The same kernel as the unsigned entry: the stored bits don't change, only how the pixel format
  // reads them.
  with_signed(r16, MTL::PixelFormatR16Snorm, Cache::kLoadShaderIndex16bpb);
  // Integer bits can't be read as a float, so the fallback needs converting kernels, one for each
  // sign. A half float has 11 significant bits, so close to 1.0 it can't tell neighbouring 16-bit
  // values apart.
  norm16(r16, Norm16::kR16, MTL::PixelFormatR16Float, Cache::kLoadShaderIndexR16UNormToFloat,
         Cache::kLoadShaderIndexR16SNormToFloat);
  HostFormat& rg16 = set(F::k_16_16, MTL::PixelFormatRG16Unorm, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGGG);
  with_signed(rg16, MTL::PixelFormatRG16Snorm, Cache::kLoadShaderIndex32bpb);
  norm16(rg16, Norm16::kRG16, MTL::PixelFormatRG16Float, Cache::kLoadShaderIndexRG16UNormToFloat,
         Cache::kLoadShaderIndexRG16SNormToFloat);
  HostFormat& rgba16 =
      set(F::k_16_16_16_16, MTL::PixelFormatRGBA16Unorm, Cache::kLoadShaderIndex64bpb, Cache::kSwizzleRGBA);
  with_signed(rgba16, MTL::PixelFormatRGBA16Snorm, Cache::kLoadShaderIndex64bpb);
  norm16(rgba16, Norm16::kRGBA16, MTL::PixelFormatRGBA16Float, Cache::kLoadShaderIndexRGBA16UNormToFloat,
         Cache::kLoadShaderIndexRGBA16SNormToFloat);
  set(F::k_16_EXPAND, MTL::PixelFormatR16Float, Cache::kLoadShaderIndex16bpb, Cache::kSwizzleRRRR);
  set(F::k_16_16_EXPAND, MTL::PixelFormatRG16Float, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGGG);
  set(F::k_16_16_16_16_EXPAND, MTL::PixelFormatRGBA16Float, Cache::kLoadShaderIndex64bpb, Cache::kSwizzleRGBA);
  set(F::k_16_FLOAT, MTL::PixelFormatR16Float, Cache::kLoadShaderIndex16bpb, Cache::kSwizzleRRRR);
  set(F::k_16_16_FLOAT, MTL::PixelFormatRG16Float, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGGG);
  set(F::k_16_16_16_16_FLOAT, MTL::PixelFormatRGBA16Float, Cache::kLoadShaderIndex64bpb, Cache::kSwizzleRGBA);
  // Integer 32-bit data has a kernel but no host format: creating such a texture fails.
  set(F::k_32, MTL::PixelFormatInvalid, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRGBA);
  set(F::k_32_32, MTL::PixelFormatInvalid, Cache::kLoadShaderIndex64bpb, Cache::kSwizzleRGBA);
  set(F::k_32_32_32_32, MTL::PixelFormatInvalid, Cache::kLoadShaderIndex128bpb, Cache::kSwizzleRGBA);
  set(F::k_32_FLOAT, MTL::PixelFormatR32Float, Cache::kLoadShaderIndex32bpb, Cache::kSwizzleRRRR);
  set(F::k_32_32_FLOAT, MTL::PixelFormatRG32Float, Cache::kLoadShaderIndex64bpb, Cache::kSwizzleRGGG);
  set(F::k_32_32_32_32_FLOAT, MTL::PixelFormatRGBA32Float, Cache::kLoadShaderIndex128bpb, Cache::kSwizzleRGBA);
  // Both variants have two channels, so RGGG suits the compressed and the decompressed texture
  // alike.
  decompressed(set(F::k_DXN, MTL::PixelFormatBC5_RGUnorm, Cache::kLoadShaderIndex128bpb, Cache::kSwizzleRGGG),
               MTL::PixelFormatRG8Unorm, Cache::kLoadShaderIndexDXNToRG8);
  set(F::k_DXT3A, MTL::PixelFormatR8Unorm, Cache::kLoadShaderIndexDXT3A, Cache::kSwizzleRRRR);
  set(F::k_DXT5A, MTL::PixelFormatR8Unorm, Cache::kLoadShaderIndexDXT5AToR8, Cache::kSwizzleRRRR);
  set(F::k_CTX1, MTL::PixelFormatRG8Unorm, Cache::kLoadShaderIndexCTX1, Cache::kSwizzleRGBA);
  set(F::k_DXT3A_AS_1_1_1_1, MTL::PixelFormatABGR4Unorm, Cache::kLoadShaderIndexDXT3AAs1111ToBGRA4,
      Cache::kSwizzleRGBA);
  return t;
}

// Evaluated at compile time, so a format number outside the table in MakeHostFormats stops the
// build.
constexpr std::array<HostFormat, xenos::kTextureFormatCount> kHostFormats = MakeHostFormats();

// The index isn't checked here: the key's format must be below kTextureFormatCount.
const HostFormat& HostFormatOf(const TextureCache::TextureKey& key) { return kHostFormats[uint32_t(key.format.value())]; }

}  // namespace

// Tells whether the guest's compressed blocks must become plain texels. The pixel format and
// kernel lookups both ask it, so one key gets the same answer in both.
bool MetalTextureCache::IsDecompressionNeededForKey(TextureKey key) const {
  switch (key.format) {
    // CTX1 counts as decompressed on every device, yet its table entry has no decompressed
    // variant: its main pixel format is already plain RG8, so the lookups below fall through to
    // that.
    case F::k_CTX1:
      return true;
    case F::k_DXT1:
    case F::k_DXT2_3:
    case F::k_DXT4_5:
    case F::k_DXN: {
      // The switch and the missing device support both win over the size, so the block check is
      // reached only when BC textures can be used.
      if (cvars::metal_force_bc_decompress.get() || !bc_texture_compression_supported_) return true;
      const FormatInfo* info = FormatInfo::Get(key.format);
      if (!info) return false;
      // BC textures are whole blocks.
      return key.GetWidth() % info->block_width != 0 || key.GetHeight() % info->block_height != 0;
    }
    default:
      return false;
  }
}

// Signed and unsigned support are tested apart, so a device may use the fallback for one and the
// native format for the other. Formats without a Norm16 kind give false.
bool MetalTextureCache::IsNorm16UnsupportedForKey(TextureKey key) const {
  const bool is_signed = key.signed_separate;
  switch (HostFormatOf(key).norm16) {
    case Norm16::kR16: return is_signed ? r16_snorm_unsupported_ : r16_unorm_unsupported_;
    case Norm16::kRG16: return is_signed ? rg16_snorm_unsupported_ : rg16_unorm_unsupported_;
    case Norm16::kRGBA16: return is_signed ? rgba16_snorm_unsupported_ : rgba16_unorm_unsupported_;
    case Norm16::kNone: break;
  }
  return false;
}

// Picks the variant in a fixed order: decompressed, 16-bit fallback, signed, plain.
// GetLoadShaderIndexForKey must take the same branches for the same key, or the kernel would write
// texels of another layout than the texture has.
MTL::PixelFormat MetalTextureCache::GetPixelFormatForKey(TextureKey key) const {
  const HostFormat& host = HostFormatOf(key);
  if (host.pixel_decompressed != MTL::PixelFormatInvalid && IsDecompressionNeededForKey(key)) {
    return host.pixel_decompressed;
  }
  // Tested before the signed entry, since a signed 16-bit key has a valid pixel_signed even on a
  // device that can't use it.
  if (IsNorm16UnsupportedForKey(key)) return host.pixel_norm16_fallback;
  if (key.signed_separate && host.pixel_signed != MTL::PixelFormatInvalid) return host.pixel_signed;
  return host.pixel;
}

// The kernel that matches GetPixelFormatForKey. For example, a signed k_16 key without R16Snorm
// support gets R16Float there and the SNorm-to-float kernel here; with support it gets R16Snorm
// and the plain 16-bit copy.
uint32_t MetalTextureCache::GetLoadShaderIndexForKey(TextureKey key) const {
  const HostFormat& host = HostFormatOf(key);
  if (host.pixel_decompressed != MTL::PixelFormatInvalid && IsDecompressionNeededForKey(key)) {
    return host.load_decompressed;
  }
  if (IsNorm16UnsupportedForKey(key)) {
    return key.signed_separate ? host.load_norm16_fallback_signed : host.load_norm16_fallback;
  }
  if (key.signed_separate && host.pixel_signed != MTL::PixelFormatInvalid) return host.load_signed;
  return host.load;
}

uint32_t MetalTextureCache::GetHostFormatSwizzle(TextureKey key) const { return HostFormatOf(key).swizzle; }

// True where signed and unsigned data need different texels on the host, so one loaded texture
// can't serve both.
bool MetalTextureCache::IsSignedVersionSeparateForFormat(TextureKey key) const {
  switch (key.format) {
    case F::k_10_11_11:
    case F::k_11_11_10: return true;
    // One unsupported sign is enough: its texture then holds converted floats while the other
    // holds raw integers. With both supported, the two signs load identical bits.
    case F::k_16: return r16_unorm_unsupported_ || r16_snorm_unsupported_;
    case F::k_16_16: return rg16_unorm_unsupported_ || rg16_snorm_unsupported_;
    case F::k_16_16_16_16: return rgba16_unorm_unsupported_ || rgba16_snorm_unsupported_;
    default: return false;
  }
}

bool MetalTextureCache::IsScaledResolveSupportedForFormat(TextureKey key) const {
  const uint32_t load = GetLoadShaderIndexForKey(key);
  // The unknown index must be ruled out first, because the index goes straight into the pipeline
  // array. An empty slot there means the format can't be loaded from scaled resolve data.
  return load != kLoadShaderIndexUnknown && scaled_load_pipelines_[load] != nullptr;
}

// Only 3D textures get the smaller limit; every other dimension shares the 2D one.
uint32_t MetalTextureCache::GetMaxHostTextureWidthHeight(xenos::DataDimension dimension) const {
  return dimension == xenos::DataDimension::k3D ? kMaxTexture3DExtent : kMaxTextureWidthHeight;
}

// The dimension is ignored because depth and layer count have the same limit.
uint32_t MetalTextureCache::GetMaxHostTextureDepthOrArraySize(xenos::DataDimension) const {
  return kMaxTextureDepthOrArraySize;
}

}  // namespace orvix::graphics::metal
