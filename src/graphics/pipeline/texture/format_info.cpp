#include "orvix/graphics/pipeline/texture/format_info.h"

namespace orvix::graphics {
namespace {

// In format order: format, name, type, block width and height in texels, bits per texel.
constexpr FormatInfo kFormatInfos[xenos::kTextureFormatCount] = {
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

constexpr bool InFormatOrder() {
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) {
    if (uint32_t(kFormatInfos[i].format) != i) return false;
  }
  return true;
}
static_assert(InFormatOrder());

}  // namespace

const FormatInfo* FormatInfo::Get(uint32_t format) {
  return format < xenos::kTextureFormatCount ? &kFormatInfos[format] : nullptr;
}

}  // namespace orvix::graphics
