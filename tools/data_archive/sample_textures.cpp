#include "tools/data_archive/sample_textures.h"

#include <algorithm>
#include <cmath>

namespace tarn::tools {
namespace {

constexpr float kPi = 3.14159265f;
constexpr size_t kTexelBytes = 4;

struct Rgb {
  float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

// A lattice value in [0, 1) from a seed and integer coordinates.
float Lattice(uint32_t seed, uint32_t x, uint32_t y) {
  uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return float(h >> 8) / float(1u << 24);
}

// Value noise of `cells` cells across the texture, wrapping at its edges, smoothly interpolated.
float Noise(uint32_t seed, float u, float v, uint32_t cells) {
  const float x = u * float(cells), y = v * float(cells);
  const auto x0 = uint32_t(std::floor(x)), y0 = uint32_t(std::floor(y));
  const float fx = x - std::floor(x), fy = y - std::floor(y);
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  const auto at = [&](uint32_t i, uint32_t j) { return Lattice(seed, i % cells, j % cells); };
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Octaves of the noise, from `cells` cells on, each half as strong: in [0, 1).
float Fractal(uint32_t seed, float u, float v, uint32_t cells, uint32_t octaves) {
  float sum = 0.0f, weight = 1.0f, total = 0.0f;
  for (uint32_t o = 0; o < octaves; ++o) {
    sum += Noise(seed + o, u, v, cells << o) * weight;
    total += weight;
    weight *= 0.5f;
  }
  return sum / total;
}

// Planks across the crate's face, their grain wavy along them, in a darker frame.
Rgb Wood(float u, float v) {
  constexpr uint32_t kPlanks = 3;
  const float across = v * float(kPlanks);
  const float plank = std::floor(across), within = across - plank;
  const float grain = 0.5f + 0.5f * std::sin((within * 2.0f + Fractal(7, u, v, 2, 2) * 3.0f + plank * 1.7f) * kPi);
  Rgb c = Mix({0.50f, 0.32f, 0.16f}, {0.74f, 0.54f, 0.31f}, grain * 0.7f + Lattice(11, uint32_t(plank), 0) * 0.3f);
  if (within < 0.1f || within > 0.9f) c = Scale(c, 0.5f);  // the gaps between planks
  if (std::min({u, v, 1.0f - u, 1.0f - v}) < 0.1f) c = {0.36f, 0.22f, 0.10f};  // the frame
  return c;
}

// Grey rock: noise of several sizes, darker cracks where one of them crosses its middle.
Rgb Stone(float u, float v) {
  const float n = Fractal(21, u, v, 4, 4);
  const float crack = std::abs(Fractal(29, u, v, 3, 3) - 0.5f);
  Rgb c = Mix({0.38f, 0.37f, 0.35f}, {0.66f, 0.64f, 0.60f}, n);
  if (crack < 0.025f) c = Scale(c, 0.6f);
  return c;
}

// Grass over earth: patches of each, speckled.
Rgb Ground(float u, float v) {
  const float patches = Fractal(41, u, v, 2, 3);
  const float speckle = Lattice(43, uint32_t(u * 64.0f), uint32_t(v * 64.0f));  // a texel's own
  const Rgb grass = Mix({0.22f, 0.38f, 0.14f}, {0.32f, 0.50f, 0.20f}, speckle);
  const Rgb earth = Mix({0.36f, 0.29f, 0.19f}, {0.45f, 0.37f, 0.25f}, speckle);
  return Mix(earth, grass, std::clamp((patches - 0.35f) * 4.0f, 0.0f, 1.0f));
}

// Deep blue at the top (the first row) to a pale haze at the horizon (the last row).
Rgb Sky(float, float v) { return Mix({0.14f, 0.26f, 0.55f}, {0.50f, 0.58f, 0.66f}, v * v); }

}  // namespace

uint16_t SampleTextureSide(SampleTexture texture) {
  return texture == SampleTexture::kGround || texture == SampleTexture::kSky ? 64 : 32;
}

std::vector<uint8_t> SampleTextureTexels(SampleTexture texture) {
  const uint32_t side = SampleTextureSide(texture);
  std::vector<uint8_t> t(size_t(side) * side * kTexelBytes);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const float u = (float(x) + 0.5f) / float(side), v = (float(y) + 0.5f) / float(side);
      Rgb c{};
      float alpha = 1.0f;
      switch (texture) {
        case SampleTexture::kWood: c = Wood(u, v); break;
        case SampleTexture::kStone: c = Stone(u, v); break;
        case SampleTexture::kGround: c = Ground(u, v); break;
        case SampleTexture::kSky: c = Sky(u, v); break;
        case SampleTexture::kSpark: {
          const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
          alpha = std::clamp(1.0f - d, 0.0f, 1.0f);
          c = {1.0f, 1.0f, 1.0f};
          break;
        }
      }
      const auto byte = [](float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
      uint8_t* at = &t[(size_t(y) * side + x) * kTexelBytes];
      at[0] = byte(alpha), at[1] = byte(c.r), at[2] = byte(c.g), at[3] = byte(c.b);
    }
  }
  return t;
}

std::array<uint8_t, 4> SampleTexelRgba(SampleTexture texture, const std::vector<uint8_t>& texels, uint32_t x,
                                       uint32_t y) {
  const uint8_t* texel = &texels.at((size_t(y) * SampleTextureSide(texture) + x) * kTexelBytes);
  return {texel[1], texel[2], texel[3], texel[0]};
}

}  // namespace tarn::tools
