// The console GPU's texture formats (the 6-bit format of texture fetch constants and of resolve
// destinations) and what each one stores per block.
#pragma once

#include <cstdint>

namespace orvix::graphics::xenos {

// Turns a 6-bit texture format number into a constant record of block dimensions, bit depth and
// name, from which the storage size of a block is computed. An enumerator's value doubles as its
// index in the table, so the numbers, the order of the records and the count have to agree. A
// compile-time walk over the table stops the build when a record sits at the wrong index. Lookups
// take either a raw number or an enumerator, and nothing here changes at run time.
enum class TextureFormat : uint32_t {
  // Zero is a real format, so a zeroed format field does not mean "no texture". TextureKey carries
  // a separate is_valid bit for that reason.
  k_1_REVERSE = 0,
  k_1 = 1,
  k_8 = 2,
  k_1_5_5_5 = 3,
  k_5_6_5 = 4,
  k_6_5_5 = 5,
  // The names shared with VertexFormat have the same numbers there, from 6 here to 57 for
  // k_32_32_32_FLOAT.
  k_8_8_8_8 = 6,
  k_2_10_10_10 = 7,
  k_8_A = 8,
  k_8_B = 9,
  k_8_8 = 10,
  // This format and the next store two texels in one block of 2 x 1 x 16 = 32 bits, so a single
  // texel cannot be addressed by itself.
  k_Cr_Y1_Cb_Y0_REP = 11,
  k_Y1_Cr_Y0_Cb_REP = 12,
  k_16_16_EDRAM = 13,
  k_8_8_8_8_A = 14,
  k_4_4_4_4 = 15,
  k_10_11_11 = 16,
  k_11_11_10 = 17,
  k_DXT1 = 18,
  k_DXT2_3 = 19,
  k_DXT4_5 = 20,
  k_16_16_16_16_EDRAM = 21,
  k_24_8 = 22,
  k_24_8_FLOAT = 23,
  k_16 = 24,
  k_16_16 = 25,
  k_16_16_16_16 = 26,
  k_16_EXPAND = 27,
  k_16_16_EXPAND = 28,
  k_16_16_16_16_EXPAND = 29,
  k_16_FLOAT = 30,
  k_16_16_FLOAT = 31,
  k_16_16_16_16_FLOAT = 32,
  k_32 = 33,
  k_32_32 = 34,
  k_32_32_32_32 = 35,
  k_32_FLOAT = 36,
  k_32_32_FLOAT = 37,
  k_32_32_32_32_FLOAT = 38,
  // Recorded as compressed with a 4 x 1 block: four 8-bit texels fill one 32-bit block.
  // k_32_AS_8_8 gets the same 4 bytes from two 16-bit texels.
  k_32_AS_8 = 39,
  k_32_AS_8_8 = 40,
  k_16_MPEG = 41,
  k_16_16_MPEG = 42,
  k_8_INTERLACED = 43,
  k_32_AS_8_INTERLACED = 44,
  k_32_AS_8_8_INTERLACED = 45,
  k_16_INTERLACED = 46,
  k_16_MPEG_INTERLACED = 47,
  k_16_16_MPEG_INTERLACED = 48,
  k_DXN = 49,
  // For the _AS_ formats from here on, the record's sizes follow the part of the name before _AS_.
  // This one has 32 bits per texel, not 64, and k_DXT1_AS_16_16_16_16 keeps the 4 x 4 block of
  // k_DXT1.
  k_8_8_8_8_AS_16_16_16_16 = 50,
  k_DXT1_AS_16_16_16_16 = 51,
  k_DXT2_3_AS_16_16_16_16 = 52,
  k_DXT4_5_AS_16_16_16_16 = 53,
  k_2_10_10_10_AS_16_16_16_16 = 54,
  k_10_11_11_AS_16_16_16_16 = 55,
  k_11_11_10_AS_16_16_16_16 = 56,
  // At 96 bits a block takes 12 bytes, the one size in the table of a byte or more that is not a
  // power of two, so offsets cannot be formed with a shift alone.
  k_32_32_32_FLOAT = 57,
  k_DXT3A = 58,
  k_DXT5A = 59,
  k_CTX1 = 60,
  k_DXT3A_AS_1_1_1_1 = 61,
  k_8_8_8_8_GAMMA_EDRAM = 62,
  k_2_10_10_10_FLOAT_EDRAM = 63,
};
// One more than the highest enumerator, 63, and exactly the range of a 6-bit field. A format read
// from such a field, like the one in TextureKey, therefore cannot index past the table.
inline constexpr uint32_t kTextureFormatCount = 64;

}  // namespace orvix::graphics::xenos

namespace orvix::graphics {

// Uncompressed formats store one texel per block; compressed ones (block-compressed, and the
// packed formats that share bits between neighbouring texels) several.
enum class FormatType : uint32_t {
  // Each record of this type has a 1 x 1 block, so texel and block coordinates coincide.
  kUncompressed = 0,
  // Blocks here are 2 x 1, 4 x 1 or 4 x 4, so a size in texels has to be converted to blocks
  // before it is multiplied by the bytes per block.
  kCompressed = 1,
};

// An aggregate filled by position from the table's braces, so the order of the members must match
// the order of the columns. Swapping the two block dimensions would still compile, as they share a
// type.
struct FormatInfo {
  xenos::TextureFormat format;
  const char* name;  // the format's name without the k_ prefix, as in "8_8_8_8"
  FormatType type;
  // In texels, and never 0 in the table, so dividing a texture width by it is defined.
  uint32_t block_width;
  uint32_t block_height;
  // Averaged over the block for compressed formats: DXT1 has 4, because 16 texels share 64 bits.
  uint32_t bits_per_pixel;

  // Multiplies before dividing, since 4 / 8 alone would already truncate to 0 for DXT1; as written
  // it gives 4 * 4 * 4 / 8 = 8 bytes. The two 1-bit formats still yield 0, so sizes for them have
  // to be worked out from bits_per_block().
  uint32_t bytes_per_block() const { return block_width * block_height * bits_per_pixel / 8; }
  // Not a whole byte for the 1-bit formats.
  uint32_t bits_per_block() const { return block_width * block_height * bits_per_pixel; }

  // Every 6-bit format has a record; null only for numbers of 64 and above.
  static const FormatInfo* Get(uint32_t format);
  // A scoped enumeration does not convert to an integer implicitly, so this overload casts and
  // forwards. An enumerator cast from a number of 64 or more gets the same null result.
  static const FormatInfo* Get(xenos::TextureFormat format) { return Get(uint32_t(format)); }
};

// The GPU's own table, header-only so that the console library lays textures out by it too.
// In format order: format, name, type, block width and height in texels, bits per texel.
inline constexpr FormatInfo kFormatInfos[xenos::kTextureFormatCount] = {
    {xenos::TextureFormat::k_1_REVERSE, "1_REVERSE", FormatType::kUncompressed, 1, 1, 1},
    {xenos::TextureFormat::k_1, "1", FormatType::kUncompressed, 1, 1, 1},
    {xenos::TextureFormat::k_8, "8", FormatType::kUncompressed, 1, 1, 8},
    {xenos::TextureFormat::k_1_5_5_5, "1_5_5_5", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_5_6_5, "5_6_5", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_6_5_5, "6_5_5", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_8_8_8_8, "8_8_8_8", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_2_10_10_10, "2_10_10_10", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_8_A, "8_A", FormatType::kUncompressed, 1, 1, 8},
    {xenos::TextureFormat::k_8_B, "8_B", FormatType::kUncompressed, 1, 1, 8},
    {xenos::TextureFormat::k_8_8, "8_8", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_Cr_Y1_Cb_Y0_REP, "Cr_Y1_Cb_Y0_REP", FormatType::kCompressed, 2, 1, 16},
    {xenos::TextureFormat::k_Y1_Cr_Y0_Cb_REP, "Y1_Cr_Y0_Cb_REP", FormatType::kCompressed, 2, 1, 16},
    {xenos::TextureFormat::k_16_16_EDRAM, "16_16_EDRAM", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_8_8_8_8_A, "8_8_8_8_A", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_4_4_4_4, "4_4_4_4", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_10_11_11, "10_11_11", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_11_11_10, "11_11_10", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_DXT1, "DXT1", FormatType::kCompressed, 4, 4, 4},
    {xenos::TextureFormat::k_DXT2_3, "DXT2_3", FormatType::kCompressed, 4, 4, 8},
    {xenos::TextureFormat::k_DXT4_5, "DXT4_5", FormatType::kCompressed, 4, 4, 8},
    {xenos::TextureFormat::k_16_16_16_16_EDRAM, "16_16_16_16_EDRAM", FormatType::kUncompressed, 1, 1, 64},
    {xenos::TextureFormat::k_24_8, "24_8", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_24_8_FLOAT, "24_8_FLOAT", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_16, "16", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_16_16, "16_16", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_16_16_16_16, "16_16_16_16", FormatType::kUncompressed, 1, 1, 64},
    {xenos::TextureFormat::k_16_EXPAND, "16_EXPAND", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_16_16_EXPAND, "16_16_EXPAND", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_16_16_16_16_EXPAND, "16_16_16_16_EXPAND", FormatType::kUncompressed, 1, 1, 64},
    {xenos::TextureFormat::k_16_FLOAT, "16_FLOAT", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_16_16_FLOAT, "16_16_FLOAT", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_16_16_16_16_FLOAT, "16_16_16_16_FLOAT", FormatType::kUncompressed, 1, 1, 64},
    {xenos::TextureFormat::k_32, "32", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_32_32, "32_32", FormatType::kUncompressed, 1, 1, 64},
    {xenos::TextureFormat::k_32_32_32_32, "32_32_32_32", FormatType::kUncompressed, 1, 1, 128},
    {xenos::TextureFormat::k_32_FLOAT, "32_FLOAT", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_32_32_FLOAT, "32_32_FLOAT", FormatType::kUncompressed, 1, 1, 64},
    {xenos::TextureFormat::k_32_32_32_32_FLOAT, "32_32_32_32_FLOAT", FormatType::kUncompressed, 1, 1, 128},
    {xenos::TextureFormat::k_32_AS_8, "32_AS_8", FormatType::kCompressed, 4, 1, 8},
    {xenos::TextureFormat::k_32_AS_8_8, "32_AS_8_8", FormatType::kCompressed, 2, 1, 16},
    {xenos::TextureFormat::k_16_MPEG, "16_MPEG", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_16_16_MPEG, "16_16_MPEG", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_8_INTERLACED, "8_INTERLACED", FormatType::kUncompressed, 1, 1, 8},
    {xenos::TextureFormat::k_32_AS_8_INTERLACED, "32_AS_8_INTERLACED", FormatType::kCompressed, 4, 1, 8},
    {xenos::TextureFormat::k_32_AS_8_8_INTERLACED, "32_AS_8_8_INTERLACED", FormatType::kCompressed, 2, 1, 16},
    {xenos::TextureFormat::k_16_INTERLACED, "16_INTERLACED", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_16_MPEG_INTERLACED, "16_MPEG_INTERLACED", FormatType::kUncompressed, 1, 1, 16},
    {xenos::TextureFormat::k_16_16_MPEG_INTERLACED, "16_16_MPEG_INTERLACED", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_DXN, "DXN", FormatType::kCompressed, 4, 4, 8},
    {xenos::TextureFormat::k_8_8_8_8_AS_16_16_16_16, "8_8_8_8_AS_16_16_16_16", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_DXT1_AS_16_16_16_16, "DXT1_AS_16_16_16_16", FormatType::kCompressed, 4, 4, 4},
    {xenos::TextureFormat::k_DXT2_3_AS_16_16_16_16, "DXT2_3_AS_16_16_16_16", FormatType::kCompressed, 4, 4, 8},
    {xenos::TextureFormat::k_DXT4_5_AS_16_16_16_16, "DXT4_5_AS_16_16_16_16", FormatType::kCompressed, 4, 4, 8},
    {xenos::TextureFormat::k_2_10_10_10_AS_16_16_16_16, "2_10_10_10_AS_16_16_16_16", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_10_11_11_AS_16_16_16_16, "10_11_11_AS_16_16_16_16", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_11_11_10_AS_16_16_16_16, "11_11_10_AS_16_16_16_16", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_32_32_32_FLOAT, "32_32_32_FLOAT", FormatType::kUncompressed, 1, 1, 96},
    {xenos::TextureFormat::k_DXT3A, "DXT3A", FormatType::kCompressed, 4, 4, 4},
    {xenos::TextureFormat::k_DXT5A, "DXT5A", FormatType::kCompressed, 4, 4, 4},
    {xenos::TextureFormat::k_CTX1, "CTX1", FormatType::kCompressed, 4, 4, 4},
    {xenos::TextureFormat::k_DXT3A_AS_1_1_1_1, "DXT3A_AS_1_1_1_1", FormatType::kCompressed, 4, 4, 4},
    {xenos::TextureFormat::k_8_8_8_8_GAMMA_EDRAM, "8_8_8_8_GAMMA_EDRAM", FormatType::kUncompressed, 1, 1, 32},
    {xenos::TextureFormat::k_2_10_10_10_FLOAT_EDRAM, "2_10_10_10_FLOAT_EDRAM", FormatType::kUncompressed, 1, 1, 32},
};

namespace detail {
// Being constexpr lets the static_assert evaluate it during compilation, at no run-time cost. It
// compares formats with indices only; a wrong name, block size or bit depth passes unnoticed.
constexpr bool InFormatOrder() {
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) {
    // If the record of k_8 were left out, index 2 would hold k_1_5_5_5, and 3 != 2 fails here. If
    // the last record were left out, the fixed array bound would leave a zeroed entry at index 63,
    // whose format 0 fails as well.
    if (uint32_t(kFormatInfos[i].format) != i) return false;
  }
  // Reached only when all 64 records match, which also rules out duplicates and gaps.
  return true;
}
}  // namespace detail
// Indexing the table directly by format number relies on this holding, so a new or moved record
// must keep to its number's position.
static_assert(detail::InFormatOrder());

}  // namespace orvix::graphics
