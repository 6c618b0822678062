/*
 * Checks how the Metal texture cache translates guest texture formats, by asking it questions
 * about hand-built keys; no texture is created and no guest memory is read. Each test obtains a
 * cache from the fixture's Initialized, optionally with device traits that remove capabilities,
 * then compares the cache's answers with a table of expected values. The tables record pixel
 * formats, load kernel indices and swizzles as literal numbers, so renumbering the kernels or
 * changing a fallback means changing them too. The decompression test also switches a global
 * setting, which it puts back at its end.
 */
#include <map>

#include "orvix/graphics/metal/metal_texture_load_kernels.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

using F = xenos::TextureFormat;
using Cache = MetalTextureCache;
using TextureKey = TextureCache::TextureKey;

// What the cache should answer for one guest format. The three values are independent: k_32 has a
// load kernel although its pixel format is invalid.
struct Mapping {
  MTL::PixelFormat pixel;
  uint32_t load;
  uint32_t swizzle;
};

// Builds a key holding just what format selection needs, with no guest address. Sizes are stored
// less one, so 64 becomes 63, and a width or height of 0 would wrap round; pass at least 1. The
// default of 64 is a whole number of 4 x 4 blocks, which keeps block-compressed formats from being
// decompressed because of their size.
TextureKey KeyFor(F format, uint32_t width = 64, uint32_t height = 64, bool is_signed = false) {
  TextureKey key;
  key.format = format;
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.signed_separate = is_signed;
  key.is_valid = true;
  return key;
}

// Every guest format on a device with BC compression and 16-bit normalised formats; the unsigned
// version of each.
TEST_F(MetalTextureCacheTest, EveryGuestFormatHasItsHostFormatLoadKernelAndSwizzle) {
  MetalTextureCache& cache = Initialized();
  // A swizzle packs one source component per output in three bits, red lowest, with 0 to 3
  // standing for R, G, B and A. RGGG is 0 + 1 * 8 + 1 * 64 + 1 * 512 = 584, and RGBA is 0 + 1 * 8
  // + 2 * 64 + 3 * 512 = 1672.
  const uint32_t kRRRR = 0, kRGGG = 584, kRGBB = 1160, kRGBA = 1672;
  // Load indices 0 to 4 are shared by formats whose blocks are copied at the same size, 1 << index
  // bytes: k_DXT1 has 8-byte blocks and uses 3, as k_16_16_16_16 does. The higher indices belong
  // to formats whose data is converted on the way.
  const std::map<F, Mapping> mapped = {
      {F::k_8, {MTL::PixelFormatR8Unorm, 0, kRRRR}},
      {F::k_1_5_5_5, {MTL::PixelFormatA1BGR5Unorm, 5, kRGBA}},
      {F::k_5_6_5, {MTL::PixelFormatB5G6R5Unorm, 6, kRGBB}},
      {F::k_6_5_5, {MTL::PixelFormatB5G6R5Unorm, 8, kRGBA}},
      {F::k_8_8_8_8, {MTL::PixelFormatRGBA8Unorm, 2, kRGBA}},
      {F::k_2_10_10_10, {MTL::PixelFormatRGB10A2Unorm, 2, kRGBA}},
      {F::k_8_A, {MTL::PixelFormatR8Unorm, 0, kRRRR}},
      {F::k_8_B, {MTL::PixelFormatR8Unorm, 0, kRRRR}},
      {F::k_8_8, {MTL::PixelFormatRG8Unorm, 1, kRGGG}},
      {F::k_8_8_8_8_A, {MTL::PixelFormatRGBA8Unorm, 2, kRGBA}},
      {F::k_4_4_4_4, {MTL::PixelFormatABGR4Unorm, 9, kRGBA}},
      {F::k_10_11_11, {MTL::PixelFormatRGBA16Unorm, 18, kRGBB}},
      {F::k_11_11_10, {MTL::PixelFormatRGBA16Unorm, 16, kRGBB}},
      {F::k_DXT1, {MTL::PixelFormatBC1_RGBA, 3, kRGBA}},
      {F::k_DXT2_3, {MTL::PixelFormatBC2_RGBA, 4, kRGBA}},
      {F::k_DXT4_5, {MTL::PixelFormatBC3_RGBA, 4, kRGBA}},
      {F::k_24_8, {MTL::PixelFormatR32Float, 35, kRRRR}},
      {F::k_24_8_FLOAT, {MTL::PixelFormatR32Float, 36, kRRRR}},
      {F::k_16, {MTL::PixelFormatR16Unorm, 1, kRRRR}},
      {F::k_16_16, {MTL::PixelFormatRG16Unorm, 2, kRGGG}},
      {F::k_16_16_16_16, {MTL::PixelFormatRGBA16Unorm, 3, kRGBA}},
      {F::k_16_EXPAND, {MTL::PixelFormatR16Float, 1, kRRRR}},
      {F::k_16_16_EXPAND, {MTL::PixelFormatRG16Float, 2, kRGGG}},
      {F::k_16_16_16_16_EXPAND, {MTL::PixelFormatRGBA16Float, 3, kRGBA}},
      {F::k_16_FLOAT, {MTL::PixelFormatR16Float, 1, kRRRR}},
      {F::k_16_16_FLOAT, {MTL::PixelFormatRG16Float, 2, kRGGG}},
      {F::k_16_16_16_16_FLOAT, {MTL::PixelFormatRGBA16Float, 3, kRGBA}},
      {F::k_32, {MTL::PixelFormatInvalid, 2, kRGBA}},
      {F::k_32_32, {MTL::PixelFormatInvalid, 3, kRGBA}},
      {F::k_32_32_32_32, {MTL::PixelFormatInvalid, 4, kRGBA}},
      {F::k_32_FLOAT, {MTL::PixelFormatR32Float, 2, kRRRR}},
      {F::k_32_32_FLOAT, {MTL::PixelFormatRG32Float, 3, kRGGG}},
      {F::k_32_32_32_32_FLOAT, {MTL::PixelFormatRGBA32Float, 4, kRGBA}},
      {F::k_DXN, {MTL::PixelFormatBC5_RGUnorm, 4, kRGGG}},
      {F::k_DXT3A, {MTL::PixelFormatR8Unorm, 30, kRRRR}},
      {F::k_DXT5A, {MTL::PixelFormatR8Unorm, 33, kRRRR}},
      {F::k_CTX1, {MTL::PixelFormatRG8Unorm, 34, kRGBA}},
      {F::k_DXT3A_AS_1_1_1_1, {MTL::PixelFormatABGR4Unorm, 31, kRGBA}},
  };
  // Walks all the codes rather than the table, so that a format absent from the table is also
  // checked: it must give an invalid pixel format, the unknown kernel and the RGBA swizzle. The
  // kernel information lookup below is therefore also called with the unknown index.
  for (uint32_t code = 0; code < xenos::kTextureFormatCount; ++code) {
    const auto found = mapped.find(F(code));
    const Mapping expected =
        found != mapped.end() ? found->second : Mapping{MTL::PixelFormatInvalid, Cache::kLoadShaderIndexUnknown, kRGBA};
    const TextureKey key = KeyFor(F(code));
    EXPECT_EQ(cache.GetPixelFormatForKey(key), expected.pixel) << FormatInfo::Get(code)->name;
    EXPECT_EQ(cache.GetLoadShaderIndexForKey(key), expected.load) << FormatInfo::Get(code)->name;
    EXPECT_EQ(cache.GetHostFormatSwizzle(key), expected.swizzle) << FormatInfo::Get(code)->name;
    // Scaled data needs the scaled variant of the format's kernel; the decompressors have none.
    EXPECT_EQ(cache.IsScaledResolveSupportedForFormat(key), GetTextureLoadKernelInfo(expected.load).has_scaled)
        << FormatInfo::Get(code)->name;
  }
}

TEST_F(MetalTextureCacheTest, BlockCompressedFormatsAreDecompressedWhenTheHostCannotHoldThem) {
  struct Case {
    const char* name;
    bool bc_device, force;
    F format;
    uint32_t width, height;
    // The answer of IsDecompressionNeededForKey, which is not the same as having an uncompressed
    // host format: DXT5A becomes R8Unorm through kernel 33 and still answers false, while CTX1
    // answers true even with BC support.
    bool decompressed;
    MTL::PixelFormat pixel;
    uint32_t load;
  } cases[] = {
      {"DXT1 of whole blocks", true, false, F::k_DXT1, 8, 8, false, MTL::PixelFormatBC1_RGBA, 3},
      {"DXT1 6 wide", true, false, F::k_DXT1, 6, 8, true, MTL::PixelFormatRGBA8Unorm, 26},
      {"DXT1 6 high", true, false, F::k_DXT1, 8, 6, true, MTL::PixelFormatRGBA8Unorm, 26},
      {"DXT2_3 forced", true, true, F::k_DXT2_3, 64, 64, true, MTL::PixelFormatRGBA8Unorm, 27},
      {"DXT4_5 forced", true, true, F::k_DXT4_5, 64, 64, true, MTL::PixelFormatRGBA8Unorm, 28},
      {"DXN forced", true, true, F::k_DXN, 64, 64, true, MTL::PixelFormatRG8Unorm, 29},
      {"DXN without BC", false, false, F::k_DXN, 64, 64, true, MTL::PixelFormatRG8Unorm, 29},
      {"DXT1 without BC", false, false, F::k_DXT1, 8, 8, true, MTL::PixelFormatRGBA8Unorm, 26},
      {"CTX1 with BC", true, false, F::k_CTX1, 64, 64, true, MTL::PixelFormatRG8Unorm, 34},
      {"DXT5A is never decompressed", true, true, F::k_DXT5A, 6, 6, false, MTL::PixelFormatR8Unorm, 33},
  };
  for (const Case& c : cases) {
    // Fresh traits for each case, given to the cache when it is set up, because BC support is a
    // property of the device.
    orvix::metal::DeviceTraits traits;
    traits.bc_texture_compression = c.bc_device;
    MetalTextureCache& cache = Initialized(traits);
    EXPECT_EQ(cache.bc_texture_compression_supported(), c.bc_device) << c.name;
    // Set after the cache is initialised, so the forced cases pass only if the cache consults the
    // setting when asked about a key. The support flag checked above depends on the device alone.
    ASSERT_TRUE(cvars::metal_force_bc_decompress.set(c.force));
    const TextureKey key = KeyFor(c.format, c.width, c.height);
    EXPECT_EQ(cache.IsDecompressionNeededForKey(key), c.decompressed) << c.name;
    EXPECT_EQ(cache.GetPixelFormatForKey(key), c.pixel) << c.name;
    EXPECT_EQ(cache.GetLoadShaderIndexForKey(key), c.load) << c.name;
  }
  // The last case leaves the setting on, and it outlives the cache; left so, later tests would see
  // DXT and DXN formats decompressed.
  ASSERT_TRUE(cvars::metal_force_bc_decompress.set(false));
  EXPECT_TRUE(Logged("Metal: BC texture compression not supported by this device; forcing BCn decompression"));
}

// Covers the choice between normalised and float host formats. A missing format affects just the
// guest formats that need it: without R16Snorm, signed k_16 falls back to R16Float with kernel 21,
// while k_16_16 keeps RG16Unorm and kernel 2.
TEST_F(MetalTextureCacheTest, SignedDataAndMissingNorm16FormatsChooseTheirOwnHostFormats) {
  struct Case {
    const char* name;
    std::vector<MTL::PixelFormat> unsupported;
    F format;
    bool is_signed;
    MTL::PixelFormat pixel;
    uint32_t load;
    // Whether signed and unsigned data need separate textures. In these cases it follows the
    // kernel, not the pixel format: signed k_16 uses R16Snorm instead of R16Unorm but shares
    // kernel 1, so it is not separate. With neither 16-bit normalised format, k_16_16_16_16 is
    // RGBA16Float both ways, yet kernels 24 and 25 differ, so it is. Both versions of a format
    // must give the same answer.
    bool separate;
  } cases[] = {
      {"signed 10_11_11", {}, F::k_10_11_11, true, MTL::PixelFormatRGBA16Snorm, 19, true},
      {"signed 11_11_10", {}, F::k_11_11_10, true, MTL::PixelFormatRGBA16Snorm, 17, true},
      {"signed 16", {}, F::k_16, true, MTL::PixelFormatR16Snorm, 1, false},
      {"signed 16_16_16_16", {}, F::k_16_16_16_16, true, MTL::PixelFormatRGBA16Snorm, 3, false},
      {"signed 8_8_8_8 reads a view", {}, F::k_8_8_8_8, true, MTL::PixelFormatRGBA8Unorm, 2, false},
      {"16 without R16Snorm", {MTL::PixelFormatR16Snorm}, F::k_16, false, MTL::PixelFormatR16Unorm, 1, true},
      {"signed 16 without R16Snorm", {MTL::PixelFormatR16Snorm}, F::k_16, true, MTL::PixelFormatR16Float, 21, true},
      {"16_16 without R16Snorm", {MTL::PixelFormatR16Snorm}, F::k_16_16, false, MTL::PixelFormatRG16Unorm, 2,
       false},
      {"16_16 without RG16Unorm", {MTL::PixelFormatRG16Unorm}, F::k_16_16, false, MTL::PixelFormatRG16Float, 22,
       true},
      {"signed 16_16 without RG16Unorm", {MTL::PixelFormatRG16Unorm}, F::k_16_16, true, MTL::PixelFormatRG16Snorm, 2,
       true},
      {"16_16_16_16 without either", {MTL::PixelFormatRGBA16Unorm, MTL::PixelFormatRGBA16Snorm}, F::k_16_16_16_16,
       false, MTL::PixelFormatRGBA16Float, 24, true},
      {"signed 16_16_16_16 without either", {MTL::PixelFormatRGBA16Unorm, MTL::PixelFormatRGBA16Snorm},
       F::k_16_16_16_16, true, MTL::PixelFormatRGBA16Float, 25, true},
  };
  for (const Case& c : cases) {
    orvix::metal::DeviceTraits traits;
    traits.unsupported_pixel_formats = c.unsupported;
    MetalTextureCache& cache = Initialized(traits);
    const TextureKey key = KeyFor(c.format, 64, 64, c.is_signed);
    EXPECT_EQ(cache.GetPixelFormatForKey(key), c.pixel) << c.name;
    EXPECT_EQ(cache.GetLoadShaderIndexForKey(key), c.load) << c.name;
    EXPECT_EQ(cache.IsSignedVersionSeparateForFormat(key), c.separate) << c.name;
  }
}

// Width and height are limited to 2048 for 3D textures against 16384 for the other dimensions; the
// depth or array limit is 2048 for all four.
TEST_F(MetalTextureCacheTest, HostSizeLimitsByDimension) {
  MetalTextureCache& cache = Initialized();
  using D = xenos::DataDimension;
  for (const D dimension : {D::k1D, D::k2DOrStacked, D::kCube}) {
    EXPECT_EQ(cache.GetMaxHostTextureWidthHeight(dimension), 16384u);
    EXPECT_EQ(cache.GetMaxHostTextureDepthOrArraySize(dimension), 2048u);
  }
  EXPECT_EQ(cache.GetMaxHostTextureWidthHeight(D::k3D), 2048u);
  EXPECT_EQ(cache.GetMaxHostTextureDepthOrArraySize(D::k3D), 2048u);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
