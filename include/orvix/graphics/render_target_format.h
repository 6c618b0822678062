// The formats of the GPU's render targets in its embedded memory, and of multisampling.
#pragma once

#include <cstdint>

namespace orvix::graphics::xenos {

enum class ColorRenderTargetFormat : uint32_t {
  k_8_8_8_8 = 0,
  k_8_8_8_8_GAMMA = 1,
  k_2_10_10_10 = 2,
  k_2_10_10_10_FLOAT = 3,
  k_16_16 = 4,
  k_16_16_16_16 = 5,
  k_16_16_FLOAT = 6,
  k_16_16_16_16_FLOAT = 7,
  k_2_10_10_10_AS_10_10_10_10 = 10,
  k_2_10_10_10_FLOAT_AS_16_16_16_16 = 12,
  k_32_FLOAT = 14,
  k_32_32_FLOAT = 15,
};

enum class DepthRenderTargetFormat : uint32_t {
  kD24S8 = 0,
  kD24FS8 = 1,  // 24-bit 20e4 float depth
};

enum class MsaaSamples : uint32_t {
  k1X = 0,
  k2X = 1,
  k4X = 2,
};

// Formats 8, 9, 11 and 13 are not render-target formats: no components.
constexpr uint32_t GetColorRenderTargetFormatComponentCount(ColorRenderTargetFormat format) {
  constexpr uint32_t kCounts[16] = {4, 4, 4, 4, 2, 4, 2, 4, 0, 0, 4, 0, 4, 0, 1, 2};
  return kCounts[uint32_t(format) & 15];
}

constexpr bool IsColorRenderTargetFormat64bpp(ColorRenderTargetFormat format) {
  return format == ColorRenderTargetFormat::k_16_16_16_16 || format == ColorRenderTargetFormat::k_16_16_16_16_FLOAT ||
         format == ColorRenderTargetFormat::k_32_32_FLOAT;
}

// "8_8_8_8" and so on; "invalid" for the numbers that name no format.
constexpr const char* GetColorRenderTargetFormatName(ColorRenderTargetFormat format) {
  constexpr const char* kNames[16] = {"8_8_8_8", "8_8_8_8_GAMMA", "2_10_10_10", "2_10_10_10_FLOAT",
                                      "16_16", "16_16_16_16", "16_16_FLOAT", "16_16_16_16_FLOAT",
                                      "invalid", "invalid", "2_10_10_10_AS_10_10_10_10", "invalid",
                                      "2_10_10_10_FLOAT_AS_16_16_16_16", "invalid", "32_FLOAT", "32_32_FLOAT"};
  return kNames[uint32_t(format) & 15];
}

constexpr const char* GetDepthRenderTargetFormatName(DepthRenderTargetFormat format) {
  return format == DepthRenderTargetFormat::kD24FS8 ? "D24FS8" : "D24S8";
}

}  // namespace orvix::graphics::xenos
