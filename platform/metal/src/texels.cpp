// Pixel formats: texel size, and conversion between their bytes and shader values.
#include "src/texels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "src/objects.h"
#include "src/vulkan_draws.h"

namespace orvix::metal::detail {
namespace {

constexpr float kByteMax = 255.0f;
constexpr float k10BitMax = 1023.0f;
constexpr float k2BitMax = 3.0f;
constexpr float k24BitMax = 16777215.0f;
constexpr float kUnorm16Max = 65535.0f;
constexpr float kSnorm16Max = 32767.0f;
constexpr float kSnorm8Max = 127.0f;
constexpr uint32_t kDepth24Mask = 0x00FFFFFF;
// Depth32Float_Stencil8 and its stencil view keep the stencil in the byte after the float.
constexpr size_t kStencilByteOf64BitDepth = 4;

// v / max for every v of a channel width: decoding reads a table instead of dividing, with the
// same quotients (division is correctly rounded, at compile time as at run time).
template <size_t kCount>
constexpr std::array<float, kCount> UnormTable() {
  std::array<float, kCount> table{};
  for (size_t i = 0; i < kCount; ++i) table[i] = float(i) / float(kCount - 1);
  return table;
}
constexpr std::array<float, 256> kUnorm8 = UnormTable<256>();
constexpr std::array<float, 1024> kUnorm10 = UnormTable<1024>();
constexpr std::array<float, 4> kUnorm2 = UnormTable<4>();
static_assert(kUnorm8[255] == 1.0f && kUnorm10[1023] == 1.0f && kUnorm2[3] == 1.0f);

// The row loops' per-texel steps: inlined, so that a texel's four floats stay in registers instead
// of going back through the stack in two halves, which costs a stalled load per texel.
#define TEXEL_STEP [[gnu::always_inline]] inline

TEXEL_STEP float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// std::nearbyint for v >= 0, without the library call it is on baseline x86-64: past 2^23 a float
// has no fraction bits, so adding 2^23 rounds in the current mode and taking it away is exact.
TEXEL_STEP float RoundNonNegative(float v) {
  constexpr float kFirstWithoutFraction = 8388608.0f;
  return v < kFirstWithoutFraction ? (v + kFirstWithoutFraction) - kFirstWithoutFraction : v;
}

TEXEL_STEP uint32_t ToUnorm(float v, float max) { return uint32_t(RoundNonNegative(Saturate(v) * max)); }

float SrgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float c) {
  c = Saturate(c);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

TEXEL_STEP uint32_t LoadWord(const std::byte* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

TEXEL_STEP void StoreWord(std::byte* p, uint32_t w) { std::memcpy(p, &w, sizeof(w)); }

// 16-bit normalised channels: the first count of the texel, the others 0 (alpha 1).
Float4 Norm16(const std::byte* p, int count, bool is_signed) {
  Float4 c{0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < count; ++i) {
    uint16_t bits;
    std::memcpy(&bits, p + 2 * i, sizeof(bits));
    c[i] = is_signed ? std::max(float(int16_t(bits)) / kSnorm16Max, -1.0f) : float(bits) / kUnorm16Max;
  }
  return c;
}

void StoreNorm16(std::byte* p, int count, bool is_signed, const Float4& v) {
  for (int i = 0; i < count; ++i) {
    uint16_t bits;
    if (is_signed) {
      const float c = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], -1.0f, 1.0f);
      bits = uint16_t(int16_t(std::nearbyint(c * kSnorm16Max)));
    } else {
      bits = uint16_t(ToUnorm(v[i], kUnorm16Max));
    }
    std::memcpy(p + 2 * i, &bits, sizeof(bits));
  }
}

float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000) << 16;
  const uint32_t exponent = h >> 10 & 0x1F;
  const uint32_t mantissa = h & 0x3FF;
  float magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(float(mantissa), -24);
  } else if (exponent == 0x1F) {
    magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  } else {
    magnitude = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
  }
  uint32_t bits;
  std::memcpy(&bits, &magnitude, sizeof(bits));
  bits |= sign;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Round to nearest even, as a render target stores.
uint16_t FloatToHalf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  const uint16_t sign = uint16_t(bits >> 16 & 0x8000);
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude > 0x7F800000) return uint16_t(sign | 0x7E00);
  if (magnitude >= 0x477FF000) return uint16_t(sign | 0x7C00);  // rounds past the largest half
  if (magnitude < 0x38800000) {  // below the smallest normal half
    float scaled;
    uint32_t m = magnitude;
    std::memcpy(&scaled, &m, sizeof(scaled));
    return uint16_t(sign | uint16_t(std::nearbyint(std::ldexp(scaled, 24))));
  }
  const uint32_t rebased = magnitude - 0x38000000;
  const uint32_t rounded = rebased + 0xFFF + (rebased >> 13 & 1);
  return uint16_t(sign | (rounded >> 13));
}

template <int kCount>
Float4 Halves(const std::byte* p) {
  Float4 c{0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < kCount; ++i) {
    uint16_t bits;
    std::memcpy(&bits, p + 2 * i, sizeof(bits));
    c[i] = HalfToFloat(bits);
  }
  return c;
}

template <int kCount>
void StoreHalves(std::byte* p, const Float4& v) {
  for (int i = 0; i < kCount; ++i) {
    const uint16_t bits = FloatToHalf(v[i]);
    std::memcpy(p + 2 * i, &bits, sizeof(bits));
  }
}

template <int kCount>
Float4 Floats(const std::byte* p) {
  Float4 c{0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(c.data(), p, sizeof(float) * kCount);
  return c;
}

// Unsigned integer channels, as the shader reads them.
template <int kCount, class T>
Float4 Uints(const std::byte* p) {
  Float4 c{0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < kCount; ++i) {
    T bits;
    std::memcpy(&bits, p + sizeof(T) * i, sizeof(bits));
    c[i] = float(bits);
  }
  return c;
}

template <int kCount, class T>
void StoreUints(std::byte* p, const Float4& v) {
  for (int i = 0; i < kCount; ++i) {
    // In double, where the largest 32-bit word is exact: as a float it rounds up to 2^32, which
    // no u32 holds.
    const double c = v[i] > 0.0f ? std::min(double(v[i]), double(std::numeric_limits<T>::max())) : 0.0;
    const T bits = T(std::nearbyint(c));
    std::memcpy(p + sizeof(T) * i, &bits, sizeof(bits));
  }
}

Float4 SignedBytes4(const std::byte* p) {
  Float4 c;
  for (int i = 0; i < 4; ++i) c[i] = std::max(float(int8_t(p[i])) / kSnorm8Max, -1.0f);
  return c;
}

void StoreSignedBytes4(std::byte* p, const Float4& v) {
  for (int i = 0; i < 4; ++i) {
    const float c = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], -1.0f, 1.0f);
    p[i] = std::byte(uint8_t(int8_t(std::nearbyint(c * kSnorm8Max))));
  }
}

// One- and two-channel byte formats: the first count channels, the others 0 (alpha 1).
Float4 Norm8(const std::byte* p, int count, bool is_signed) {
  Float4 c{0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < count; ++i) {
    c[i] = is_signed ? std::max(float(int8_t(p[i])) / kSnorm8Max, -1.0f) : kUnorm8[uint8_t(p[i])];
  }
  return c;
}

void StoreNorm8(std::byte* p, int count, bool is_signed, const Float4& v) {
  for (int i = 0; i < count; ++i) {
    if (is_signed) {
      const float c = std::isnan(v[i]) ? 0.0f : std::clamp(v[i], -1.0f, 1.0f);
      p[i] = std::byte(uint8_t(int8_t(std::nearbyint(c * kSnorm8Max))));
    } else {
      p[i] = std::byte(uint8_t(ToUnorm(v[i], kByteMax)));
    }
  }
}

TEXEL_STEP Float4 Bytes4(const std::byte* p) {
  return {kUnorm8[uint8_t(p[0])], kUnorm8[uint8_t(p[1])], kUnorm8[uint8_t(p[2])], kUnorm8[uint8_t(p[3])]};
}

// ToUnorm of four channels as one vector, the same steps lane by lane, stored as one word.
using Float4Vector = float __attribute__((vector_size(16)));
using Int4Vector = int32_t __attribute__((vector_size(16)));
using Byte4Vector = uint8_t __attribute__((vector_size(4)));
TEXEL_STEP void StoreBytes4(std::byte* p, float a, float b, float c, float d) {
  constexpr float kFirstWithoutFraction = 8388608.0f;
  const Float4Vector zero{}, one = zero + 1.0f;
  const Float4Vector v{a, b, c, d};
  const Float4Vector saturated = v > zero ? (v < one ? v : one) : zero;  // NaN gives 0
  const Float4Vector scaled = saturated * kByteMax;
  const Float4Vector rounded =
      scaled < kFirstWithoutFraction ? (scaled + kFirstWithoutFraction) - kFirstWithoutFraction : scaled;
  const Int4Vector ints = __builtin_convertvector(rounded, Int4Vector);
#if defined(__SSE2__)
  // The channels are whole numbers in [0, 255]: the two saturating packs keep them as they are, in
  // two instructions where the plain narrowing goes through memory a lane at a time.
  const __m128i halves = _mm_packs_epi32(__m128i(ints), __m128i(ints));
  const uint32_t word = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
  std::memcpy(p, &word, sizeof(word));
#else
  const Byte4Vector bytes = __builtin_convertvector(ints, Byte4Vector);
  std::memcpy(p, &bytes, sizeof(bytes));
#endif
}

TEXEL_STEP Float4 Bgra8(const std::byte* p) {
  const Float4 c = Bytes4(p);
  return {c[2], c[1], c[0], c[3]};
}

Float4 Rgba8Srgb(const std::byte* p) {
  const Float4 c = Bytes4(p);
  return {SrgbToLinear(c[0]), SrgbToLinear(c[1]), SrgbToLinear(c[2]), c[3]};
}

Float4 Bgra8Srgb(const std::byte* p) {
  const Float4 c = Bytes4(p);
  return {SrgbToLinear(c[2]), SrgbToLinear(c[1]), SrgbToLinear(c[0]), c[3]};
}

TEXEL_STEP Float4 Rgb10A2(const std::byte* p) {
  const uint32_t w = LoadWord(p);
  return {kUnorm10[w & 0x3FF], kUnorm10[(w >> 10) & 0x3FF], kUnorm10[(w >> 20) & 0x3FF], kUnorm2[w >> 30]};
}

TEXEL_STEP void StoreRgba8(std::byte* p, const Float4& v) { StoreBytes4(p, v[0], v[1], v[2], v[3]); }
TEXEL_STEP void StoreBgra8(std::byte* p, const Float4& v) { StoreBytes4(p, v[2], v[1], v[0], v[3]); }

TEXEL_STEP void StoreRgb10A2(std::byte* p, const Float4& v) {
  StoreWord(p, ToUnorm(v[0], k10BitMax) | ToUnorm(v[1], k10BitMax) << 10 | ToUnorm(v[2], k10BitMax) << 20 |
                   ToUnorm(v[3], k2BitMax) << 30);
}

// The unsigned integer formats: channel count and bytes per channel; no channels for the others.
struct UintLayout {
  int count;
  size_t channel_bytes;
};
UintLayout UintLayoutOf(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatRG16Uint: return {2, 2};
    case MTL::PixelFormatRGBA16Uint: return {4, 2};
    case MTL::PixelFormatR32Uint: return {1, 4};
    case MTL::PixelFormatRG32Uint: return {2, 4};
    case MTL::PixelFormatRGBA8Uint: return {4, 1};
    default: return {0, 0};
  }
}

template <class Value>
Value Swizzled(const std::array<Value, 4>& c, MTL::TextureSwizzle s) {
  switch (s) {
    case MTL::TextureSwizzleZero: return Value(0);
    case MTL::TextureSwizzleOne: return Value(1);
    case MTL::TextureSwizzleRed: return c[0];
    case MTL::TextureSwizzleGreen: return c[1];
    case MTL::TextureSwizzleBlue: return c[2];
    case MTL::TextureSwizzleAlpha: return c[3];
  }
  return Value(0);
}

template <class Fill>
void ForEachTexel(const TexelImage& image, uint32_t z, Fill fill) {
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      for (uint32_t s = 0; s < image.samples; ++s) fill(image.Texel(x, y, z, s));
    }
  }
}

// What a texel outside the image reads: transparent black for ClampToZero, else the border colour.
Float4 Outside(const MTL::SamplerDescriptor& sampler) {
  const bool border = sampler.sAddressMode() == MTL::SamplerAddressModeClampToBorderColor ||
                      sampler.tAddressMode() == MTL::SamplerAddressModeClampToBorderColor;
  if (!border) return {0, 0, 0, 0};
  switch (sampler.borderColor()) {
    case MTL::SamplerBorderColorOpaqueBlack: return {0, 0, 0, 1};
    case MTL::SamplerBorderColorOpaqueWhite: return {1, 1, 1, 1};
    case MTL::SamplerBorderColorTransparentBlack: break;
  }
  return {0, 0, 0, 0};
}

int Address(int i, int size, MTL::SamplerAddressMode mode, bool& outside) {
  switch (mode) {
    case MTL::SamplerAddressModeRepeat: return ((i % size) + size) % size;
    case MTL::SamplerAddressModeMirrorRepeat: {
      int period = 2 * size;
      int m = ((i % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case MTL::SamplerAddressModeMirrorClampToEdge: return std::clamp(i < 0 ? -1 - i : i, 0, size - 1);
    case MTL::SamplerAddressModeClampToZero:
    case MTL::SamplerAddressModeClampToBorderColor:
      if (i < 0 || i >= size) outside = true;
      return std::clamp(i, 0, size - 1);
    case MTL::SamplerAddressModeClampToEdge: break;
  }
  return std::clamp(i, 0, size - 1);
}

// A floored sample coordinate as a texel index: saturated (NaN as 0), and kept far enough inside
// int that the next texel and the mirrored index still fit.
int SampleIndex(float floored) {
  constexpr float kLargestIndex = 2147483520.0f;  // the largest float below 2^31
  if (!(floored == floored)) return 0;
  return int(std::clamp(floored, -kLargestIndex, kLargestIndex));
}

bool IsIdentity(const MTL::TextureSwizzleChannels& s) {
  return s.red == MTL::TextureSwizzleRed && s.green == MTL::TextureSwizzleGreen && s.blue == MTL::TextureSwizzleBlue &&
         s.alpha == MTL::TextureSwizzleAlpha;
}

template <class Decode>
void DecodeRun(const std::byte* p, size_t stride, std::span<Float4> out, Decode decode) {
  for (Float4& texel : out) {
    texel = decode(p);
    p += stride;
  }
}

// v / max as v * high + v * low: high keeps so few bits that v * high is exact, and the sum is
// rounded once. That this is the correctly rounded quotient for every v is checked at compile
// time, for the sum rounded after each step and for it fused into one rounding.
struct SplitInverse {
  float high, low;
};
constexpr SplitInverse SplitInverseOf(uint32_t max, uint32_t bits) {
  const double inverse = 1.0 / double(max);
  const double scale = double(uint64_t(1) << (bits + 12));
  const float high = float(double(uint64_t(inverse * scale)) / scale);
  return {high, float(inverse - double(high))};
}
constexpr bool QuotientsMatch(uint32_t max, SplitInverse s) {
  for (uint32_t v = 0; v <= max; ++v) {
    const float f = float(v);
    const float quotient = f / float(max);
    if (f * s.high + f * s.low != quotient) return false;
    if (float(double(f) * s.high + double(f) * s.low) != quotient) return false;  // both products exact
  }
  return true;
}
constexpr SplitInverse kInverse255 = SplitInverseOf(255, 8);
static_assert(QuotientsMatch(255, kInverse255));

#if defined(__SSE2__)
// Bytes4 (or Bgra8) of packed texels, four at a time, by the split inverse.
template <bool kBgra>
void DecodeBytes4Packed(const std::byte* p, std::span<Float4> out) {
  const __m128 high = _mm_set1_ps(kInverse255.high), low = _mm_set1_ps(kInverse255.low);
  const __m128i zero = _mm_setzero_si128();
  // One texel's channels, each in a lane; in registers, which an array of the four would not be.
  auto decode = [&](Float4& texel, __m128i channels) {
    const __m128i ordered = kBgra ? _mm_shuffle_epi32(channels, _MM_SHUFFLE(3, 0, 1, 2)) : channels;
    const __m128 v = _mm_cvtepi32_ps(ordered);
    _mm_storeu_ps(texel.data(), _mm_add_ps(_mm_mul_ps(v, high), _mm_mul_ps(v, low)));
  };
  size_t i = 0;
  for (; i + 4 <= out.size(); i += 4) {
    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
    const __m128i first = _mm_unpacklo_epi8(texels, zero), second = _mm_unpackhi_epi8(texels, zero);
    decode(out[i], _mm_unpacklo_epi16(first, zero));
    decode(out[i + 1], _mm_unpackhi_epi16(first, zero));
    decode(out[i + 2], _mm_unpacklo_epi16(second, zero));
    decode(out[i + 3], _mm_unpackhi_epi16(second, zero));
  }
  for (; i < out.size(); ++i) out[i] = kBgra ? Bgra8(p + i * 4) : Bytes4(p + i * 4);
}

// StoreRgba8 (or StoreBgra8) of packed texels, four at a time, by StoreBytes4's steps: minps with
// 1 first keeps a NaN, which maxps with 0 then makes 0, as the comparisons there do; and on values
// in [0, 255] the conversion rounds in the current mode as adding and taking away 2^23 does.
template <bool kBgra>
void EncodeBytes4Packed(std::byte* p, std::span<const Float4> values) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), max = _mm_set1_ps(kByteMax);
  auto channels = [&](const Float4& v) {
    __m128 c = _mm_loadu_ps(v.data());
    if (kBgra) c = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 1, 2));
    return _mm_cvtps_epi32(_mm_mul_ps(_mm_max_ps(_mm_min_ps(one, c), zero), max));
  };
  size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    const __m128i first = _mm_packs_epi32(channels(values[i]), channels(values[i + 1]));
    const __m128i second = _mm_packs_epi32(channels(values[i + 2]), channels(values[i + 3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), _mm_packus_epi16(first, second));
  }
  for (; i < values.size(); ++i) kBgra ? StoreBgra8(p + i * 4, values[i]) : StoreRgba8(p + i * 4, values[i]);
}

// The same two rows in AVX2, twice the texels a step, lane by lane the SSE2 rows' operations (the
// stores' one exception noted there). The build's baseline is SSE2: these are compiled for AVX2
// alone and taken where the CPU has it.
#define WIDE_ROW [[gnu::target("avx2")]]
#define WIDE_STEP [[gnu::always_inline, gnu::target("avx2")]] inline

// pshufb patterns: texels `first` and `first + 1` of four (broadcast to both halves) spread into a
// word a channel, in the order Bytes4 (or Bgra8) gives them.
struct SpreadPattern {
  alignas(32) std::array<int8_t, 32> bytes;
};
constexpr SpreadPattern SpreadOf(int first, bool bgra) {
  SpreadPattern pattern{};
  for (int lane = 0; lane < 2; ++lane) {
    for (int c = 0; c < 4; ++c) {
      const int at = 16 * lane + 4 * c;
      pattern.bytes[at] = int8_t(4 * (first + lane) + (bgra && c != 3 ? 2 - c : c));
      pattern.bytes[at + 1] = pattern.bytes[at + 2] = pattern.bytes[at + 3] = -1;  // zeroed
    }
  }
  return pattern;
}
constexpr SpreadPattern kSpread[2][2] = {{SpreadOf(0, false), SpreadOf(2, false)},
                                         {SpreadOf(0, true), SpreadOf(2, true)}};

WIDE_STEP __m256i LoadPattern(const SpreadPattern& pattern) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(pattern.bytes.data()));
}

WIDE_STEP void StoreDecoded(Float4* texels, __m256i channels) {
  const __m256 high = _mm256_set1_ps(kInverse255.high), low = _mm256_set1_ps(kInverse255.low);
  const __m256 v = _mm256_cvtepi32_ps(channels);
  _mm256_storeu_ps(texels->data(), _mm256_add_ps(_mm256_mul_ps(v, high), _mm256_mul_ps(v, low)));
}

template <bool kBgra>
WIDE_ROW void DecodeBytes4Wide(const std::byte* p, std::span<Float4> out) {
  const __m256i first_two = LoadPattern(kSpread[kBgra][0]), last_two = LoadPattern(kSpread[kBgra][1]);
  size_t i = 0;
  // A store across a cache line costs two: a row that starts halfway into 32 bytes takes a texel
  // alone first.
  if (!out.empty() && reinterpret_cast<uintptr_t>(out.data()) % 32 == 16) {
    out[0] = kBgra ? Bgra8(p) : Bytes4(p);
    i = 1;
  }
  for (; i + 4 <= out.size(); i += 4) {
    const __m256i texels = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4)));
    StoreDecoded(&out[i], _mm256_shuffle_epi8(texels, first_two));
    StoreDecoded(&out[i + 2], _mm256_shuffle_epi8(texels, last_two));
  }
  for (; i < out.size(); ++i) out[i] = kBgra ? Bgra8(p + i * 4) : Bytes4(p + i * 4);
}

// Texels a and b (a in the low half) by EncodeBytes4Packed's steps, but for maxps with 0: a
// negative channel or a NaN converts to a negative word, which the unsigned pack makes 0 as well.
WIDE_STEP __m256i WideChannels(const Float4& a, const Float4& b) {
  const __m256 one = _mm256_set1_ps(1.0f), max = _mm256_set1_ps(kByteMax);
  const __m256 c = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a.data())), _mm_loadu_ps(b.data()), 1);
  return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(one, c), max));
}

template <bool kBgra>
WIDE_ROW void EncodeBytes4Wide(std::byte* p, std::span<const Float4> values) {
  const __m256i to_bgra = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15,  //
                                           2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  size_t i = 0;
  for (; i + 8 <= values.size(); i += 8) {
    // Texels i and i + 4 share a vector, so that the packs, which work within halves, leave the
    // eight in order.
    const Float4* v = &values[i];
    const __m256i first = _mm256_packs_epi32(WideChannels(v[0], v[4]), WideChannels(v[1], v[5]));
    const __m256i second = _mm256_packs_epi32(WideChannels(v[2], v[6]), WideChannels(v[3], v[7]));
    __m256i bytes = _mm256_packus_epi16(first, second);
    if (kBgra) bytes = _mm256_shuffle_epi8(bytes, to_bgra);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i * 4), bytes);
  }
  for (; i < values.size(); ++i) kBgra ? StoreBgra8(p + i * 4, values[i]) : StoreRgba8(p + i * 4, values[i]);
}
#undef WIDE_ROW
#undef WIDE_STEP

// The same two rows in AVX-512, four texels a vector: a texel's channels widened straight to its
// four lanes, the SSE2 rows' operations lane by lane (the encoding's minps then maxps, its
// conversion in the current rounding mode), the bytes narrowed by truncation, exact on [0, 255].
#define WIDEST_ROW [[gnu::target("avx512f")]]
// GCC 12's AVX-512 intrinsics start their results from a self-initialised "undefined" vector,
// which its uninitialised-use check reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Texels before the first that starts a 64-byte line of the floats: a store across two lines
// costs two. None where the floats are not 16-byte aligned, which no texel would mend.
inline size_t TexelsBeforeLine(const Float4* texels, size_t count) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(texels);
  return at % 16 ? 0 : std::min(count, size_t((64 - at % 64) % 64 / 16));
}

template <bool kBgra>
WIDEST_ROW void DecodeBytes4Widest(const std::byte* p, std::span<Float4> out) {
  const __m512 high = _mm512_set1_ps(kInverse255.high), low = _mm512_set1_ps(kInverse255.low);
  size_t i = TexelsBeforeLine(out.data(), out.size());
  for (size_t k = 0; k < i; ++k) out[k] = kBgra ? Bgra8(p + k * 4) : Bytes4(p + k * 4);
  for (; i + 4 <= out.size(); i += 4) {
    __m512i channels = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4)));
    if (kBgra) channels = _mm512_shuffle_epi32(channels, _MM_PERM_ENUM(_MM_SHUFFLE(3, 0, 1, 2)));
    const __m512 v = _mm512_cvtepi32_ps(channels);
    _mm512_storeu_ps(out[i].data(), _mm512_add_ps(_mm512_mul_ps(v, high), _mm512_mul_ps(v, low)));
  }
  for (; i < out.size(); ++i) out[i] = kBgra ? Bgra8(p + i * 4) : Bytes4(p + i * 4);
}

template <bool kBgra>
WIDEST_ROW void EncodeBytes4Widest(std::byte* p, std::span<const Float4> values) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f), max = _mm512_set1_ps(kByteMax);
  size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    __m512 c = _mm512_loadu_ps(values[i].data());
    if (kBgra) c = _mm512_permute_ps(c, _MM_SHUFFLE(3, 0, 1, 2));
    const __m512i ints = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_max_ps(_mm512_min_ps(one, c), zero), max));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), _mm512_cvtepi32_epi8(ints));
  }
  for (; i < values.size(); ++i) kBgra ? StoreBgra8(p + i * 4, values[i]) : StoreRgba8(p + i * 4, values[i]);
}
#pragma GCC diagnostic pop
#undef WIDEST_ROW

bool IsBytes4(MTL::PixelFormat format) {
  return format == MTL::PixelFormatRGBA8Unorm || format == MTL::PixelFormatBGRA8Unorm;
}

// Checked once: the processor and the system's saved state both allow the kernel's instructions.
Bytes4Kernel WidestBytes4Kernel() {
  static const Bytes4Kernel widest = __builtin_cpu_supports("avx512f") ? Bytes4Kernel::kAvx512
                                     : __builtin_cpu_supports("avx2")  ? Bytes4Kernel::kAvx2
                                                                       : Bytes4Kernel::kSse2;
  return widest;
}
#endif

// DecodeTexel over texels `stride` bytes apart, the format chosen once.
void DecodeRow(MTL::PixelFormat format, const std::byte* p, size_t stride, std::span<Float4> out) {
#if defined(__SSE2__)
  if (stride == 4 && IsBytes4(format)) {
    return DecodeBytes4Row(WidestBytes4Kernel(), format == MTL::PixelFormatBGRA8Unorm, p, out);
  }
#endif
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm: return DecodeRun(p, stride, out, [](const std::byte* t) { return Bytes4(t); });
    case MTL::PixelFormatBGRA8Unorm: return DecodeRun(p, stride, out, [](const std::byte* t) { return Bgra8(t); });
    case MTL::PixelFormatRGBA8Unorm_sRGB: return DecodeRun(p, stride, out, [](const std::byte* t) { return Rgba8Srgb(t); });
    case MTL::PixelFormatBGRA8Unorm_sRGB: return DecodeRun(p, stride, out, [](const std::byte* t) { return Bgra8Srgb(t); });
    case MTL::PixelFormatRGB10A2Unorm: return DecodeRun(p, stride, out, [](const std::byte* t) { return Rgb10A2(t); });
    case MTL::PixelFormatRGBA16Float: return DecodeRun(p, stride, out, [](const std::byte* t) { return Halves<4>(t); });
    default: return DecodeRun(p, stride, out, [format](const std::byte* t) { return DecodeTexel(format, t); });
  }
}

template <class Encode>
void EncodeRun(std::byte* p, size_t stride, std::span<const Float4> values, Encode encode) {
  for (const Float4& value : values) {
    encode(p, value);
    p += stride;
  }
}

// EncodeTexel over texels `stride` bytes apart, the format chosen once.
void EncodeRow(MTL::PixelFormat format, std::byte* p, size_t stride, std::span<const Float4> values) {
#if defined(__SSE2__)
  if (stride == 4 && IsBytes4(format)) {
    return EncodeBytes4Row(WidestBytes4Kernel(), format == MTL::PixelFormatBGRA8Unorm, p, values);
  }
#endif
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm: return EncodeRun(p, stride, values, [](std::byte* t, const Float4& v) { StoreRgba8(t, v); });
    case MTL::PixelFormatBGRA8Unorm: return EncodeRun(p, stride, values, [](std::byte* t, const Float4& v) { StoreBgra8(t, v); });
    case MTL::PixelFormatRGB10A2Unorm: return EncodeRun(p, stride, values, [](std::byte* t, const Float4& v) { StoreRgb10A2(t, v); });
    case MTL::PixelFormatRGBA16Float: return EncodeRun(p, stride, values, [](std::byte* t, const Float4& v) { StoreHalves<4>(t, v); });
    default:
      return EncodeRun(p, stride, values, [format](std::byte* t, const Float4& v) { EncodeTexel(format, t, v); });
  }
}

// How many of `size` texels from x lie inside a row of `width`.
size_t InsideRow(uint32_t x, size_t size, uint32_t width) { return x < width ? std::min<size_t>(size, width - x) : 0; }

}  // namespace

#if defined(__SSE2__)
bool CanRun(Bytes4Kernel kernel) { return int(kernel) <= int(WidestBytes4Kernel()); }

void DecodeBytes4Row(Bytes4Kernel kernel, bool bgra, const std::byte* p, std::span<Float4> out) {
  if (kernel == Bytes4Kernel::kAvx512) {
    return bgra ? DecodeBytes4Widest<true>(p, out) : DecodeBytes4Widest<false>(p, out);
  }
  if (kernel == Bytes4Kernel::kAvx2) return bgra ? DecodeBytes4Wide<true>(p, out) : DecodeBytes4Wide<false>(p, out);
  return bgra ? DecodeBytes4Packed<true>(p, out) : DecodeBytes4Packed<false>(p, out);
}

void EncodeBytes4Row(Bytes4Kernel kernel, bool bgra, std::byte* p, std::span<const Float4> values) {
  if (kernel == Bytes4Kernel::kAvx512) {
    return bgra ? EncodeBytes4Widest<true>(p, values) : EncodeBytes4Widest<false>(p, values);
  }
  if (kernel == Bytes4Kernel::kAvx2) return bgra ? EncodeBytes4Wide<true>(p, values) : EncodeBytes4Wide<false>(p, values);
  return bgra ? EncodeBytes4Packed<true>(p, values) : EncodeBytes4Packed<false>(p, values);
}
#endif

const PixelFormatInfo* FindPixelFormat(MTL::PixelFormat format) {
  static constexpr PixelFormatInfo kColor1{1, true, false, false};
  static constexpr PixelFormatInfo kColor2{2, true, false, false};
  static constexpr PixelFormatInfo kColor4{4, true, false, false};
  static constexpr PixelFormatInfo kColor8{8, true, false, false};
  static constexpr PixelFormatInfo kDepth32{4, false, true, false};
  static constexpr PixelFormatInfo kDepth24Stencil8{4, false, true, true};
  static constexpr PixelFormatInfo kDepth32Stencil8{8, false, true, true};
  static constexpr PixelFormatInfo kStencilOf64{8, false, false, true};
  switch (format) {
    case MTL::PixelFormatR8Unorm:
    case MTL::PixelFormatR8Snorm: return &kColor1;
    case MTL::PixelFormatRG8Unorm:
    case MTL::PixelFormatRG8Snorm:
    case MTL::PixelFormatR16Unorm:
    case MTL::PixelFormatR16Snorm: return &kColor2;
    case MTL::PixelFormatRGBA16Unorm:
    case MTL::PixelFormatRGBA16Snorm:
    case MTL::PixelFormatRGBA16Uint:
    case MTL::PixelFormatRGBA16Float:
    case MTL::PixelFormatRG32Uint:
    case MTL::PixelFormatRG32Float: return &kColor8;
    case MTL::PixelFormatRG16Unorm:
    case MTL::PixelFormatRG16Snorm:
    case MTL::PixelFormatRG16Uint:
    case MTL::PixelFormatRG16Float:
    case MTL::PixelFormatR32Uint:
    case MTL::PixelFormatR32Float:
    case MTL::PixelFormatRGBA8Unorm:
    case MTL::PixelFormatRGBA8Unorm_sRGB:
    case MTL::PixelFormatRGBA8Snorm:
    case MTL::PixelFormatRGBA8Uint:
    case MTL::PixelFormatBGRA8Unorm:
    case MTL::PixelFormatBGRA8Unorm_sRGB:
    case MTL::PixelFormatRGB10A2Unorm: return &kColor4;
    case MTL::PixelFormatDepth32Float: return &kDepth32;
    case MTL::PixelFormatDepth24Unorm_Stencil8: return &kDepth24Stencil8;
    case MTL::PixelFormatDepth32Float_Stencil8: return &kDepth32Stencil8;
    case MTL::PixelFormatX32_Stencil8: return &kStencilOf64;
    default: break;
  }
  return nullptr;
}

Float4 DecodeTexel(MTL::PixelFormat format, const std::byte* p) {
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm: return Bytes4(p);
    case MTL::PixelFormatRGBA8Snorm: return SignedBytes4(p);
    case MTL::PixelFormatRGBA8Unorm_sRGB: return Rgba8Srgb(p);
    case MTL::PixelFormatBGRA8Unorm: return Bgra8(p);
    case MTL::PixelFormatBGRA8Unorm_sRGB: return Bgra8Srgb(p);
    case MTL::PixelFormatRGB10A2Unorm: return Rgb10A2(p);
    case MTL::PixelFormatRG16Uint: {
      uint16_t rg[2];
      std::memcpy(rg, p, sizeof(rg));
      return {float(rg[0]), float(rg[1]), 0.0f, 1.0f};
    }
    case MTL::PixelFormatDepth32Float:
    case MTL::PixelFormatDepth32Float_Stencil8: {
      float d;
      std::memcpy(&d, p, sizeof(d));
      return {d, 0.0f, 0.0f, 1.0f};
    }
    case MTL::PixelFormatDepth24Unorm_Stencil8:
      return {float(LoadWord(p) & kDepth24Mask) / k24BitMax, 0.0f, 0.0f, 1.0f};
    case MTL::PixelFormatX32_Stencil8:
      return {float(uint8_t(p[kStencilByteOf64BitDepth])), 0.0f, 0.0f, 1.0f};
    case MTL::PixelFormatR8Unorm: return Norm8(p, 1, false);
    case MTL::PixelFormatR8Snorm: return Norm8(p, 1, true);
    case MTL::PixelFormatRG8Unorm: return Norm8(p, 2, false);
    case MTL::PixelFormatRG8Snorm: return Norm8(p, 2, true);
    case MTL::PixelFormatR16Unorm: return Norm16(p, 1, false);
    case MTL::PixelFormatR16Snorm: return Norm16(p, 1, true);
    case MTL::PixelFormatRG16Unorm: return Norm16(p, 2, false);
    case MTL::PixelFormatRG16Snorm: return Norm16(p, 2, true);
    case MTL::PixelFormatRGBA16Unorm: return Norm16(p, 4, false);
    case MTL::PixelFormatRGBA16Snorm: return Norm16(p, 4, true);
    case MTL::PixelFormatRG16Float: return Halves<2>(p);
    case MTL::PixelFormatRGBA16Float: return Halves<4>(p);
    case MTL::PixelFormatR32Float: return Floats<1>(p);
    case MTL::PixelFormatRG32Float: return Floats<2>(p);
    case MTL::PixelFormatRGBA16Uint: return Uints<4, uint16_t>(p);
    case MTL::PixelFormatR32Uint: return Uints<1, uint32_t>(p);
    case MTL::PixelFormatRG32Uint: return Uints<2, uint32_t>(p);
    case MTL::PixelFormatRGBA8Uint: return Uints<4, uint8_t>(p);
    default: break;
  }
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

void EncodeTexel(MTL::PixelFormat format, std::byte* p, const Float4& v) {
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm: StoreRgba8(p, v); return;
    case MTL::PixelFormatRGBA8Snorm: StoreSignedBytes4(p, v); return;
    case MTL::PixelFormatRGBA8Unorm_sRGB:
      StoreBytes4(p, LinearToSrgb(v[0]), LinearToSrgb(v[1]), LinearToSrgb(v[2]), v[3]);
      return;
    case MTL::PixelFormatBGRA8Unorm: StoreBgra8(p, v); return;
    case MTL::PixelFormatBGRA8Unorm_sRGB:
      StoreBytes4(p, LinearToSrgb(v[2]), LinearToSrgb(v[1]), LinearToSrgb(v[0]), v[3]);
      return;
    case MTL::PixelFormatRGB10A2Unorm: StoreRgb10A2(p, v); return;
    case MTL::PixelFormatRG16Uint: {
      uint16_t rg[2];
      for (int i = 0; i < 2; ++i) {
        float c = v[i] > 0.0f ? std::min(v[i], 65535.0f) : 0.0f;
        rg[i] = uint16_t(std::nearbyint(c));
      }
      std::memcpy(p, rg, sizeof(rg));
      return;
    }
    case MTL::PixelFormatDepth32Float:
    case MTL::PixelFormatDepth32Float_Stencil8: std::memcpy(p, &v[0], sizeof(float)); return;
    case MTL::PixelFormatDepth24Unorm_Stencil8:
      StoreWord(p, (LoadWord(p) & ~kDepth24Mask) | ToUnorm(v[0], k24BitMax));
      return;
    case MTL::PixelFormatX32_Stencil8:
      p[kStencilByteOf64BitDepth] = std::byte(ToUnorm(v[0] / kByteMax, kByteMax));
      return;
    case MTL::PixelFormatR8Unorm: StoreNorm8(p, 1, false, v); return;
    case MTL::PixelFormatR8Snorm: StoreNorm8(p, 1, true, v); return;
    case MTL::PixelFormatRG8Unorm: StoreNorm8(p, 2, false, v); return;
    case MTL::PixelFormatRG8Snorm: StoreNorm8(p, 2, true, v); return;
    case MTL::PixelFormatR16Unorm: StoreNorm16(p, 1, false, v); return;
    case MTL::PixelFormatR16Snorm: StoreNorm16(p, 1, true, v); return;
    case MTL::PixelFormatRG16Unorm: StoreNorm16(p, 2, false, v); return;
    case MTL::PixelFormatRG16Snorm: StoreNorm16(p, 2, true, v); return;
    case MTL::PixelFormatRGBA16Unorm: StoreNorm16(p, 4, false, v); return;
    case MTL::PixelFormatRGBA16Snorm: StoreNorm16(p, 4, true, v); return;
    case MTL::PixelFormatRG16Float: StoreHalves<2>(p, v); return;
    case MTL::PixelFormatRGBA16Float: StoreHalves<4>(p, v); return;
    case MTL::PixelFormatR32Float: std::memcpy(p, v.data(), sizeof(float)); return;
    case MTL::PixelFormatRG32Float: std::memcpy(p, v.data(), 2 * sizeof(float)); return;
    case MTL::PixelFormatRGBA16Uint: StoreUints<4, uint16_t>(p, v); return;
    case MTL::PixelFormatR32Uint: StoreUints<1, uint32_t>(p, v); return;
    case MTL::PixelFormatRG32Uint: StoreUints<2, uint32_t>(p, v); return;
    case MTL::PixelFormatRGBA8Uint: StoreUints<4, uint8_t>(p, v); return;
    default: return;
  }
}

bool DecodeTexelUint(MTL::PixelFormat format, const std::byte* p, Uint4& value) {
  const UintLayout layout = UintLayoutOf(format);
  if (!layout.count) return false;
  value = {0, 0, 0, 1};
  for (int i = 0; i < layout.count; ++i) {
    if (layout.channel_bytes == 1) {
      value[i] = uint32_t(p[i]);
    } else if (layout.channel_bytes == 2) {
      uint16_t bits;
      std::memcpy(&bits, p + 2 * i, sizeof(bits));
      value[i] = bits;
    } else {
      std::memcpy(&value[i], p + 4 * i, sizeof(uint32_t));
    }
  }
  return true;
}

bool EncodeTexelUint(MTL::PixelFormat format, std::byte* p, const Uint4& value) {
  const UintLayout layout = UintLayoutOf(format);
  if (!layout.count) return false;
  for (int i = 0; i < layout.count; ++i) {
    if (layout.channel_bytes == 1) {
      p[i] = std::byte(std::min<uint32_t>(value[i], std::numeric_limits<uint8_t>::max()));
    } else if (layout.channel_bytes == 2) {
      const uint16_t bits = uint16_t(std::min<uint32_t>(value[i], std::numeric_limits<uint16_t>::max()));
      std::memcpy(p + 2 * i, &bits, sizeof(bits));
    } else {
      std::memcpy(p + 4 * i, &value[i], sizeof(uint32_t));
    }
  }
  return true;
}

namespace {
// Clears store one row texel by texel and copy it to the other rows: the same bytes, one memcpy a
// row. Rows that overlap (a pitch short of a row) take the texel-by-texel order instead.
// Rows that do not overlap are copied on the device's row threads, each from the first.
void FillPattern(const TexelImage& image, uint32_t z, std::span<const std::byte> pattern, const MTL::Device* device) {
  const size_t bytes = image.bytes_per_sample;
  if (!image.data || !image.width || !image.height || !bytes || bytes > pattern.size()) return;
  const size_t row_bytes = size_t(image.width) * image.samples * bytes;
  if (image.bytes_per_row < row_bytes) {
    ForEachTexel(image, z, [&](std::byte* t) { std::memcpy(t, pattern.data(), bytes); });
    return;
  }
  std::byte* first = image.Texel(0, 0, z);
  for (size_t i = 0; i < row_bytes; i += bytes) std::memcpy(first + i, pattern.data(), bytes);
  ForEachRowBlock(device, image.height - 1, [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin + 1; y <= end; ++y) std::memcpy(image.Texel(0, y, z), first, row_bytes);
  });
}
}  // namespace

void FillColor(const TexelImage& image, const Float4& color, uint32_t z, const MTL::Device* device) {
  std::byte pattern[8] = {};
  EncodeTexel(image.format, pattern, color);
  FillPattern(image, z, pattern, device);
}

void EncodeClearColor(MTL::PixelFormat format, const std::array<double, 4>& color, std::byte* pattern) {
  if (!UintLayoutOf(format).count) {
    EncodeTexel(format, pattern, Float4{float(color[0]), float(color[1]), float(color[2]), float(color[3])});
    return;
  }
  // A double holds every 32-bit word, which a float does not past 2^24.
  Uint4 value;
  for (int i = 0; i < 4; ++i) {
    const double c = color[i] > 0.0 ? std::min(color[i], double(std::numeric_limits<uint32_t>::max())) : 0.0;
    value[i] = uint32_t(std::nearbyint(c));
  }
  EncodeTexelUint(format, pattern, value);
}

void FillColor(const TexelImage& image, const std::array<double, 4>& color, uint32_t z, const MTL::Device* device) {
  std::byte pattern[8] = {};
  EncodeClearColor(image.format, color, pattern);
  FillPattern(image, z, pattern, device);
}

namespace {
// Stores `bits` into the word at `offset` of every sample, keeping the word's `keep` bits: a plane
// of a depth-stencil texel, the other plane left as it is. One loop a row, rows on the device's row
// threads; rows that overlap (a pitch short of a row) run in order on the caller.
void FillWord(const TexelImage& image, uint32_t z, size_t offset, uint32_t keep, uint32_t bits,
              const MTL::Device* device) {
  const size_t bytes = image.bytes_per_sample;
  if (!image.data || !image.width || !image.height || bytes < offset + sizeof(uint32_t)) return;
  const size_t samples = size_t(image.width) * image.samples;
  auto rows = [&](uint32_t begin, uint32_t end) {
    for (uint32_t y = begin; y < end; ++y) {
      std::byte* p = image.Texel(0, y, z) + offset;
      for (size_t i = 0; i < samples; ++i, p += bytes) StoreWord(p, (LoadWord(p) & keep) | bits);
    }
  };
  if (image.bytes_per_row < samples * bytes) {
    rows(0, image.height);
    return;
  }
  ForEachRowBlock(device, image.height, rows);
}
}  // namespace

void FillDepth(const TexelImage& image, float depth, uint32_t z, const MTL::Device* device) {
  uint32_t float_bits;
  std::memcpy(&float_bits, &depth, sizeof(float_bits));
  switch (image.format) {
    case MTL::PixelFormatDepth32Float: {
      std::byte pattern[sizeof(float)];
      std::memcpy(pattern, &depth, sizeof(depth));
      FillPattern(image, z, pattern, device);
      return;
    }
    case MTL::PixelFormatDepth32Float_Stencil8: FillWord(image, z, 0, 0, float_bits, device); return;
    case MTL::PixelFormatDepth24Unorm_Stencil8:
      FillWord(image, z, 0, ~kDepth24Mask, ToUnorm(depth, k24BitMax), device);
      return;
    default:
      ForEachTexel(image, z, [&](std::byte* t) { EncodeTexel(image.format, t, Float4{depth, 0, 0, 0}); });
      return;
  }
}

void FillStencil(const TexelImage& image, uint8_t stencil, uint32_t z, const MTL::Device* device) {
  switch (image.format) {
    case MTL::PixelFormatDepth24Unorm_Stencil8:
      FillWord(image, z, 0, kDepth24Mask, uint32_t(stencil) << 24, device);
      return;
    case MTL::PixelFormatDepth32Float_Stencil8:
    case MTL::PixelFormatX32_Stencil8:
      // The stencil byte is the low byte of the texel's second word.
      FillWord(image, z, kStencilByteOf64BitDepth, ~uint32_t{0xFF}, stencil, device);
      return;
    default: return;
  }
}

}  // namespace orvix::metal::detail

namespace orvix::metal {

using detail::DecodeTexel;
using detail::EncodeTexel;
using detail::TextureImpl;

TexelImage TextureImage(const MTL::Texture* texture, uint32_t level, uint32_t slice) {
  return texture ? TextureImpl::Of(texture)->Image(level, slice) : TexelImage{};
}

TexelImage TextureImageToRead(const MTL::Texture* texture, uint32_t level, uint32_t slice) {
  return texture ? TextureImpl::Of(texture)->ImageForCopy(level, slice) : TexelImage{};
}

void MarkTexelsWritten(const MTL::Texture* texture, uint32_t level, uint32_t slice, MTL::ScissorRect region) {
  if (!texture || region.width == 0 || region.height == 0) return;
  // Clipped to 32 bits here, without a sum that wraps, and to the level by the mark.
  const uint32_t x0 = uint32_t(std::min<NS::UInteger>(region.x, UINT32_MAX));
  const uint32_t y0 = uint32_t(std::min<NS::UInteger>(region.y, UINT32_MAX));
  const uint32_t x1 = x0 + uint32_t(std::min<NS::UInteger>(region.width, UINT32_MAX - x0));
  const uint32_t y1 = y0 + uint32_t(std::min<NS::UInteger>(region.height, UINT32_MAX - y0));
  TextureImpl::Of(texture)->MarkWritten(level, slice, {x0, y0, x1, y1});
}

bool FillRegionOnDevice(const MTL::Texture* texture, uint32_t level, uint32_t slice, MTL::ScissorRect region,
                        const TexelFill& fill) {
  return detail::FillRegion(texture, level, slice, region, fill);
}

Float4 ReadTexel(const TexelImage& image, uint32_t x, uint32_t y, uint32_t z) {
  if (!image.data || x >= image.width || y >= image.height || z >= image.depth) return {0, 0, 0, 0};
  Float4 c = DecodeTexel(image.format, image.Texel(x, y, z));
  const MTL::TextureSwizzleChannels& s = image.swizzle;
  return {detail::Swizzled(c, s.red), detail::Swizzled(c, s.green), detail::Swizzled(c, s.blue),
          detail::Swizzled(c, s.alpha)};
}

void WriteTexel(const TexelImage& image, uint32_t x, uint32_t y, const Float4& value, uint32_t z) {
  if (!image.data || x >= image.width || y >= image.height || z >= image.depth) return;
  for (uint32_t s = 0; s < image.samples; ++s) EncodeTexel(image.format, image.Texel(x, y, z, s), value);
}

Uint4 ReadTexelUint(const TexelImage& image, uint32_t x, uint32_t y, uint32_t z) {
  Uint4 c{0, 0, 0, 0};
  if (!image.data || x >= image.width || y >= image.height || z >= image.depth) return c;
  if (!detail::DecodeTexelUint(image.format, image.Texel(x, y, z), c)) return {0, 0, 0, 0};
  const MTL::TextureSwizzleChannels& s = image.swizzle;
  return {detail::Swizzled(c, s.red), detail::Swizzled(c, s.green), detail::Swizzled(c, s.blue),
          detail::Swizzled(c, s.alpha)};
}

void WriteTexelUint(const TexelImage& image, uint32_t x, uint32_t y, const Uint4& value, uint32_t z) {
  if (!image.data || x >= image.width || y >= image.height || z >= image.depth) return;
  for (uint32_t s = 0; s < image.samples; ++s) detail::EncodeTexelUint(image.format, image.Texel(x, y, z, s), value);
}

Float4 Sample(const TexelImage& image, const MTL::SamplerDescriptor& sampler, float u, float v) {
  if (!image.data || image.width == 0 || image.height == 0) return {0, 0, 0, 0};
  const int w = int(image.width);
  const int h = int(image.height);
  auto fetch = [&](int x, int y) -> Float4 {
    bool outside = false;
    int ax = detail::Address(x, w, sampler.sAddressMode(), outside);
    int ay = detail::Address(y, h, sampler.tAddressMode(), outside);
    if (outside) return detail::Outside(sampler);
    return ReadTexel(image, uint32_t(ax), uint32_t(ay));
  };
  if (sampler.magFilter() == MTL::SamplerMinMagFilterNearest) {
    return fetch(detail::SampleIndex(std::floor(u * float(w))), detail::SampleIndex(std::floor(v * float(h))));
  }
  const float x = u * float(w) - 0.5f;
  const float y = v * float(h) - 0.5f;
  const float x0 = std::floor(x);
  const float y0 = std::floor(y);
  const float fx = x - x0;
  const float fy = y - y0;
  const int ix = detail::SampleIndex(x0), iy = detail::SampleIndex(y0);
  const Float4 a = fetch(ix, iy);
  const Float4 b = fetch(ix + 1, iy);
  const Float4 c = fetch(ix, iy + 1);
  const Float4 d = fetch(ix + 1, iy + 1);
  Float4 out;
  for (int i = 0; i < 4; ++i) {
    const float top = a[i] + (b[i] - a[i]) * fx;
    const float bottom = c[i] + (d[i] - c[i]) * fx;
    out[i] = top + (bottom - top) * fy;
  }
  return out;
}

void ReadTexelRow(const TexelImage& image, uint32_t x, uint32_t y, std::span<Float4> out, uint32_t z) {
  const size_t inside =
      image.data && y < image.height && z < image.depth ? detail::InsideRow(x, out.size(), image.width) : 0;
  std::fill(out.begin() + inside, out.end(), Float4{0, 0, 0, 0});
  if (!inside) return;
  const std::span<Float4> texels = out.first(inside);
  detail::DecodeRow(image.format, image.Texel(x, y, z), size_t(image.samples) * image.bytes_per_sample, texels);
  const MTL::TextureSwizzleChannels& s = image.swizzle;
  if (detail::IsIdentity(s)) return;
  for (Float4& c : texels) {
    c = {detail::Swizzled(c, s.red), detail::Swizzled(c, s.green), detail::Swizzled(c, s.blue),
         detail::Swizzled(c, s.alpha)};
  }
}

void WriteTexelRow(const TexelImage& image, uint32_t x, uint32_t y, std::span<const Float4> values, uint32_t z) {
  const size_t inside =
      image.data && y < image.height && z < image.depth ? detail::InsideRow(x, values.size(), image.width) : 0;
  if (!inside) return;
  const size_t stride = size_t(image.samples) * image.bytes_per_sample;
  for (uint32_t s = 0; s < image.samples; ++s) {
    detail::EncodeRow(image.format, image.Texel(x, y, z, s), stride, values.first(inside));
  }
}

GridSampler::GridSampler(const TexelImage& image, const MTL::SamplerDescriptor& sampler, std::span<const float> u)
    : image_(image),
      nearest_(sampler.magFilter() == MTL::SamplerMinMagFilterNearest),
      t_mode_(sampler.tAddressMode()),
      outside_(detail::Outside(sampler)) {
  if (!image_.data || image_.width == 0 || image_.height == 0) return;
  columns_.reserve(u.size());
  for (float coordinate : u) columns_.push_back(TapOf(coordinate, int32_t(image_.width), sampler.sAddressMode()));
  for (const Tap& tap : columns_) columns_outside_ = columns_outside_ || tap.outside0 || tap.outside1;
}

// As Sample() finds them: floor(c * size) for nearest, else the texels either side of c * size - 0.5.
GridSampler::Tap GridSampler::TapOf(float coordinate, int32_t size, MTL::SamplerAddressMode mode) const {
  Tap tap{};
  if (nearest_) {
    tap.index0 = detail::Address(detail::SampleIndex(std::floor(coordinate * float(size))), size, mode, tap.outside0);
    return tap;
  }
  const float texel = coordinate * float(size) - 0.5f;
  const float lower = std::floor(texel);
  tap.fraction = texel - lower;
  const int index = detail::SampleIndex(lower);
  tap.index0 = detail::Address(index, size, mode, tap.outside0);
  tap.index1 = detail::Address(index + 1, size, mode, tap.outside1);
  return tap;
}

GridSampler::Rows::Row* GridSampler::Rows::Find(int32_t y) {
  for (Row& row : rows_) {
    if (row.y == y) return &row;
  }
  return nullptr;
}

std::pair<const Float4*, const Float4*> GridSampler::Rows::Get(const TexelImage& image, int32_t y0, int32_t y1) {
  auto fill = [&](Row& row, int32_t y) {
    row.y = y;
    row.texels.resize(image.width);
    ReadTexelRow(image, 0, uint32_t(y), row.texels);
  };
  // A row is decoded into the slot the other one does not hold.
  Row* row0 = Find(y0);
  Row* row1 = Find(y1);
  if (!row0) {
    row0 = row1 == &rows_[0] ? &rows_[1] : &rows_[0];
    fill(*row0, y0);
    if (y1 == y0) row1 = row0;
  }
  if (!row1) {
    row1 = row0 == &rows_[0] ? &rows_[1] : &rows_[0];
    fill(*row1, y1);
  }
  return {row0->texels.data(), row1->texels.data()};
}

namespace {

// The four taps blended across, then down. Copies in, the result made locally: with no store that
// might alias them the four channels go as one vector.
[[gnu::always_inline]] inline Float4 Bilinear(const Float4 a, const Float4 b, const Float4 c, const Float4 d,
                                              float fx, float fy) {
  Float4 result;
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const float top = a[k] + (b[k] - a[k]) * fx;
    const float bottom = c[k] + (d[k] - c[k]) * fx;
    result[k] = top + (bottom - top) * fy;
  }
  return result;
}

}  // namespace

template <class ColumnOf>
void GridSampler::SampleAt(float v, ColumnOf column_of, std::span<Float4> out, Rows& rows) const {
  if (columns_.empty()) {
    std::fill(out.begin(), out.end(), Float4{0, 0, 0, 0});
    return;
  }
  const Tap row = TapOf(v, int32_t(image_.height), t_mode_);
  auto column = [&](size_t i) -> const Tap& { return columns_[column_of(i)]; };
  if (nearest_) {
    const Float4* texels = rows.Get(image_, row.index0, row.index0).first;
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = column(i).outside0 || row.outside0 ? outside_ : texels[column(i).index0];
    }
    return;
  }
  const auto [upper, lower] = rows.Get(image_, row.index0, row.index1);
  const float fy = row.fraction;
  if (!columns_outside_ && !row.outside0 && !row.outside1) {
    // Every tap inside (the clamping and repeating modes): the same sums without the choices.
    for (size_t i = 0; i < out.size(); ++i) {
      const Tap& tap = column(i);
      const Float4 a = upper[tap.index0], b = upper[tap.index1];
      const Float4 c = lower[tap.index0], d = lower[tap.index1];
      out[i] = Bilinear(a, b, c, d, tap.fraction, fy);
    }
    return;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const Tap& tap = column(i);
    const Float4 a = tap.outside0 || row.outside0 ? outside_ : upper[tap.index0];
    const Float4 b = tap.outside1 || row.outside0 ? outside_ : upper[tap.index1];
    const Float4 c = tap.outside0 || row.outside1 ? outside_ : lower[tap.index0];
    const Float4 d = tap.outside1 || row.outside1 ? outside_ : lower[tap.index1];
    out[i] = Bilinear(a, b, c, d, tap.fraction, fy);
  }
}

void GridSampler::SampleRow(float v, size_t first, std::span<Float4> out, Rows& rows) const {
  SampleAt(v, [first](size_t i) { return first + i; }, out, rows);
}

void GridSampler::SampleColumns(float v, std::span<const uint32_t> columns, std::span<Float4> out,
                                Rows& rows) const {
  SampleAt(v, [columns](size_t i) { return columns[i]; }, out.first(std::min(out.size(), columns.size())), rows);
}

int32_t GridSampler::WholeColumn(size_t column) const {
  if (column >= columns_.size()) return -1;
  const Tap& tap = columns_[column];
  return !tap.outside0 && (nearest_ || tap.fraction == 0.0f) ? tap.index0 : -1;
}

int32_t GridSampler::WholeRow(float v) const {
  if (columns_.empty()) return -1;
  const Tap row = TapOf(v, int32_t(image_.height), t_mode_);
  return !row.outside0 && (nearest_ || row.fraction == 0.0f) ? row.index0 : -1;
}

Float4 ReadTexel(const MTL::Texture* texture, uint32_t x, uint32_t y, uint32_t slice, uint32_t level) {
  return ReadTexel(TextureImageToRead(texture, level, slice), x, y);
}

void WriteTexel(MTL::Texture* texture, uint32_t x, uint32_t y, const Float4& value, uint32_t slice,
                uint32_t level) {
  WriteTexel(TextureImage(texture, level, slice), x, y, value);
}

}  // namespace orvix::metal
