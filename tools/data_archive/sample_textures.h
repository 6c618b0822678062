// The sample title's textures, made here from noise and shapes (no picture of any game): a crate's
// planks, a stone, the ground's grass and earth, the sky from its top to the horizon, and a spark.
// Each is square, one level, rows from the top; all but the sky tile seamlessly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarn::tools {

// The textures' format: tiled A8R8G8B8 (four bytes a texel: alpha, red, green, blue), as a
// game's own colour textures are.
inline constexpr uint8_t kSampleTexelFormat = 5;

enum class SampleTexture : uint8_t { kWood, kStone, kGround, kSky, kSpark };

// A side of the texture: the crates' and the stones' are coarse (a face seen across the level
// covers about as many pixels as it has texels, so that it shows them without a shimmer), the
// ground's and the sky's finer.
uint16_t SampleTextureSide(SampleTexture texture);
std::vector<uint8_t> SampleTextureTexels(SampleTexture texture);
// The texel at (x, y) of the texture's texels as red, green, blue, alpha.
std::array<uint8_t, 4> SampleTexelRgba(SampleTexture texture, const std::vector<uint8_t>& texels, uint32_t x,
                                       uint32_t y);

}  // namespace tarn::tools
