#include "orvix/graphics/metal/texture_load_kernels/texture_load_host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/metal_texture_load_kernels.h"
#include "orvix/graphics/metal/guest_tiling.h"
#include "orvix/graphics/metal/shader_numbers.h"
#include "orvix/metal/texels.h"
#include "Metal/Metal.hpp"

namespace orvix::graphics::metal {
namespace {

using Index = MetalTextureCache::LoadShaderIndex;

// --- Bounded access to the bindings
// kChecked false: the caller found every access of its threads inside the bindings beforehand.

template <bool kChecked>
[[gnu::always_inline]] inline bool Inside(size_t binding_size, uint64_t offset, size_t size) {
  return !kChecked || (binding_size >= size && offset <= binding_size - size);
}

template <bool kChecked>
[[gnu::always_inline]] inline uint32_t LoadWord(std::span<const std::byte> source, uint64_t offset) {
  uint32_t value = 0;
  if (Inside<kChecked>(source.size(), offset, 4)) std::memcpy(&value, source.data() + offset, 4);
  return value;
}

// Four words from the offset, into an array or a vector of them; zeros when they are not all
// inside the source.
template <bool kChecked, class Words>
[[gnu::always_inline]] inline void LoadPiece(std::span<const std::byte> source, uint64_t offset, Words& words) {
  if (Inside<kChecked>(source.size(), offset, sizeof(words))) {
    std::memcpy(&words, source.data() + offset, sizeof(words));
  } else {
    words = Words{};
  }
}

template <bool kChecked>
[[gnu::always_inline]] inline void StoreBytes(std::span<std::byte> dest, uint64_t offset, const void* bytes,
                                              size_t size) {
  if (Inside<kChecked>(dest.size(), offset, size)) std::memcpy(dest.data() + offset, bytes, size);
}

template <bool kChecked, class T>
[[gnu::always_inline]] inline void Store(std::span<std::byte> dest, uint64_t offset, T value) {
  StoreBytes<kChecked>(dest, offset, &value, sizeof(value));
}

// --- Endian modes

// The endian swap of a piece's four words (16-bit texels: only the byte swap), the mode chosen
// once, on the words as one vector: word by word, the compiler makes a byte swap of each through
// memory, and the piece's next load of all 16 bytes then waits for the four stores.
using PieceWords = uint32_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline void SwapWords(PieceWords& v, uint32_t mode, bool sixteen_bit) {
  const uint32_t swap = sixteen_bit ? (mode == 1 ? 1 : 0) : mode;
  if (swap == 1 || swap == 2) v = ((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8);
  if (swap == 2 || swap == 3) v = (v << 16) | (v >> 16);
}
// The same for a piece kept as words, which the decompressors address one by one.
[[gnu::always_inline]] inline void SwapWords(std::array<uint32_t, 4>& words, uint32_t mode, bool sixteen_bit) {
  const uint32_t swap = sixteen_bit ? (mode == 1 ? 1 : 0) : mode;
  if (swap == 0) return;
  PieceWords v;
  std::memcpy(&v, words.data(), sizeof(v));
  SwapWords(v, mode, sixteen_bit);
  std::memcpy(words.data(), &v, sizeof(v));
}

using tiling::Tiled2D;
using tiling::Tiled3D;
using tiling::XInMacroTile;

struct Parameters {
  TextureLoadConstants constants;
  bool tiled;
  bool is_3d;
  uint32_t endian;
  uint32_t scale_x;
  uint32_t scale_y;
};

Parameters Decode(const TextureLoadConstants& c, bool scaled) {
  const uint32_t word = c.is_tiled_3d_endian_scale;
  Parameters p{c, scaled || (word & kTextureLoadTiled) != 0, (word & kTextureLoad3D) != 0,
               (word >> kTextureLoadEndianShift) & 3, 1, 1};
  if (scaled) {
    p.scale_x = (word >> kTextureLoadScaleXShift) & kTextureLoadScaleMask;
    p.scale_y = (word >> kTextureLoadScaleYShift) & kTextureLoadScaleMask;
  }
  return p;
}

uint32_t TiledOffset(const Parameters& p, uint32_t x, uint32_t y, uint32_t z, uint32_t b) {
  const uint32_t pitch_macro = p.constants.guest_pitch_aligned >> 5;
  if (p.is_3d) return Tiled3D(x, y, z, pitch_macro, p.constants.guest_z_stride_block_rows_aligned >> 4, b);
  return Tiled2D(x, y, pitch_macro, b);
}

uint32_t ScaledOffset(const Parameters& p, uint32_t x, uint32_t y, uint32_t z, uint32_t b) {
  return tiling::ScaledOffset(x, y, b, p.scale_x, p.scale_y,
                              [&](uint32_t gx, uint32_t gy) { return TiledOffset(p, gx, gy, z, b); });
}

// --- Conversions of one 16-byte piece (four 32-bit words after the swap)

using Piece = std::array<uint32_t, 4>;

uint32_t WidenUnsigned(uint32_t v, uint32_t bits) { return (v << (16 - bits)) | (v >> (2 * bits - 16)); }

// Signed normalised n-bit to 16-bit: the most negative code reads as the next one, the magnitude
// widens by repeating its bits, the sign comes back.
uint32_t WidenSigned(uint32_t v, uint32_t bits) {
  const uint32_t sign = 1u << (bits - 1);
  int32_t s = int32_t(v & (sign - 1)) - int32_t(v & sign);
  s = std::max(s, -int32_t(sign - 1));
  const uint32_t m = uint32_t(std::abs(s));
  const uint32_t w = (m << (16 - bits)) | (m >> (2 * bits - 17));
  return uint32_t(s < 0 ? -int32_t(w) : int32_t(w)) & 0xFFFF;
}

using numbers::HalfBits;

uint32_t Unorm16ToHalf(uint32_t v) { return HalfBits(float(v & 0xFFFF) / 65535.0f); }
uint32_t Snorm16ToHalf(uint32_t v) {
  return HalfBits(std::max(-1.0f, float(int16_t(uint16_t(v))) / 32767.0f));
}

// The depth conversions over a piece's four words at once, without branches.
using SignedPieceWords = int32_t __attribute__((vector_size(16)));
using FloatPieceWords = float __attribute__((vector_size(16)));

// The top 24 bits n as (n + (n >> 23)) / 2^24, so that the largest reads as 1; exact as floats.
[[gnu::always_inline]] inline PieceWords DepthUnorm(PieceWords v) {
  const PieceWords n = v >> 8;
  return PieceWords(__builtin_convertvector(SignedPieceWords(n + (n >> 23)), FloatPieceWords) / 16777216.0f);
}

// 20e4 in the top 24 bits: a normal value is the float's bits with the exponent rebiased (15 to
// 127); one of exponent 0 (zero too) is its 20-bit mantissa times 2^-34, which the conversion of
// the mantissa to a float normalises exactly, a normal float whether or not denormals are flushed.
[[gnu::always_inline]] inline PieceWords DepthFloat(PieceWords v) {
  const PieceWords f24 = v >> 8;
  const PieceWords normal = (f24 << 3) + (112u << 23);
  const PieceWords small =
      PieceWords(__builtin_convertvector(SignedPieceWords(f24), FloatPieceWords) * 0x1p-34f);
  return (f24 >> 20) == 0 ? small : normal;
}

// Two 16-bit texels per word.
template <class F>
uint32_t PerTexel16(uint32_t v, F f) {
  return (f(v & 0xFFFF) & 0xFFFF) | ((f(v >> 16) & 0xFFFF) << 16);
}

// The conversions made of bit operations alone, over a piece's words lane by lane; the others
// (and the copies) give the words as they are.
[[gnu::always_inline]] inline PieceWords ConvertBits(uint32_t index, PieceWords v) {
  switch (index) {
    case Index::kLoadShaderIndexR5G5B5A1ToB5G5R5A1:
      return (v & 0x83E083E0u) | ((v & 0x001F001Fu) << 10) | ((v >> 10) & 0x001F001Fu);
    case Index::kLoadShaderIndexR5G6B5ToB5G6R5:
      return (v & 0x07E007E0u) | ((v & 0x001F001Fu) << 11) | ((v >> 11) & 0x001F001Fu);
    case Index::kLoadShaderIndexR5G5B6ToB5G6R5WithRBGASwizzle:
      return ((v & 0x001F001Fu) << 11) | ((v >> 5) & 0x07FF07FFu);
    case Index::kLoadShaderIndexRGBA4ToBGRA4:
      return (v & 0xF0F0F0F0u) | ((v & 0x000F000Fu) << 8) | ((v >> 8) & 0x000F000Fu);
    case Index::kLoadShaderIndexRGBA4ToARGB4: return ((v << 4) & 0xFFF0FFF0u) | ((v >> 12) & 0x000F000Fu);
    case Index::kLoadShaderIndexGBGR8ToGRGB8:
      return (v & 0x00FF00FFu) | ((v & 0x0000FF00u) << 16) | ((v >> 16) & 0x0000FF00u);
    case Index::kLoadShaderIndexBGRG8ToRGBG8:
      return (v & 0xFF00FF00u) | ((v & 0x000000FFu) << 16) | ((v >> 16) & 0x000000FFu);
    default: return v;
  }
}

// This and the other steps a thread takes by its kernel index are inlined into each kernel's own
// row loop (LoadRows), where the index is a constant and their choices fold away.
[[gnu::always_inline]] inline PieceWords ConvertPiece(uint32_t index, PieceWords v) {
  // Made from the words' values, not filled word by word through memory.
  auto each_texel16 = [&v](auto f) {
    return PieceWords{PerTexel16(v[0], f), PerTexel16(v[1], f), PerTexel16(v[2], f), PerTexel16(v[3], f)};
  };
  switch (index) {
    case Index::kLoadShaderIndexR16UNormToFloat:
    case Index::kLoadShaderIndexRG16UNormToFloat:
    case Index::kLoadShaderIndexRGBA16UNormToFloat: return each_texel16(Unorm16ToHalf);
    case Index::kLoadShaderIndexR16SNormToFloat:
    case Index::kLoadShaderIndexRG16SNormToFloat:
    case Index::kLoadShaderIndexRGBA16SNormToFloat: return each_texel16(Snorm16ToHalf);
    case Index::kLoadShaderIndexDepthUnorm: return DepthUnorm(v);
    case Index::kLoadShaderIndexDepthFloat: return DepthFloat(v);
    default: return ConvertBits(index, v);
  }
}

uint32_t Byte(uint32_t v, uint32_t i) { return (v >> (8 * i)) & 0xFF; }

// One word holding two texels that share red and blue: two RGBA8 texels, blue also in alpha.
uint64_t RgbPair(uint32_t v, uint32_t r, uint32_t g0, uint32_t g1, uint32_t b) {
  const uint32_t red = Byte(v, r);
  const uint32_t blue = Byte(v, b);
  const uint32_t first = red | (Byte(v, g0) << 8) | (blue << 16) | (blue << 24);
  const uint32_t second = red | (Byte(v, g1) << 8) | (blue << 16) | (blue << 24);
  return uint64_t(first) | (uint64_t(second) << 32);
}

// RGBA16 of a packed 32-bit colour with channels of the given widths, red lowest.
uint64_t WidenRgb(uint32_t v, uint32_t r_bits, uint32_t g_bits, uint32_t b_bits, bool snorm) {
  auto widen = [snorm](uint32_t c, uint32_t bits) { return snorm ? WidenSigned(c, bits) : WidenUnsigned(c, bits); };
  const uint64_t r = widen(v & ((1u << r_bits) - 1), r_bits);
  const uint64_t g = widen((v >> r_bits) & ((1u << g_bits) - 1), g_bits);
  const uint64_t b = widen(v >> (r_bits + g_bits), b_bits);
  const uint64_t a = snorm ? 0x7FFF : 0xFFFF;
  return r | (g << 16) | (b << 32) | (a << 48);
}

// Kernels whose pieces widen each word into a 64-bit texel pair or texel.
bool WidensWords(uint32_t index) {
  switch (index) {
    case Index::kLoadShaderIndexGBGR8ToRGB8:
    case Index::kLoadShaderIndexBGRG8ToRGB8:
    case Index::kLoadShaderIndexR10G11B11ToRGBA16:
    case Index::kLoadShaderIndexR10G11B11ToRGBA16SNorm:
    case Index::kLoadShaderIndexR11G11B10ToRGBA16:
    case Index::kLoadShaderIndexR11G11B10ToRGBA16SNorm: return true;
    default: return false;
  }
}

// The bytes StorePiece (or the 8-bit copy) writes for one piece.
constexpr uint64_t kPieceBytes = sizeof(Piece);
uint64_t PieceStoreBytes(uint32_t index, uint32_t b) {
  if (b == 0) return kPieceBytes / 2;
  return WidensWords(index) ? kPieceBytes * 2 : kPieceBytes;
}

// Writes the host bytes of one piece.
template <bool kChecked>
[[gnu::always_inline]] inline void StorePiece(uint32_t index, PieceWords v, std::span<std::byte> dest, uint64_t offset) {
  switch (index) {
    case Index::kLoadShaderIndexGBGR8ToRGB8:
    case Index::kLoadShaderIndexBGRG8ToRGB8: {
      const bool gbgr = index == Index::kLoadShaderIndexGBGR8ToRGB8;
      for (uint32_t i = 0; i < 4; ++i) {
        Store<kChecked>(dest, offset + 8 * i, gbgr ? RgbPair(v[i], 3, 0, 2, 1) : RgbPair(v[i], 2, 1, 3, 0));
      }
      return;
    }
    case Index::kLoadShaderIndexR10G11B11ToRGBA16:
    case Index::kLoadShaderIndexR10G11B11ToRGBA16SNorm:
    case Index::kLoadShaderIndexR11G11B10ToRGBA16:
    case Index::kLoadShaderIndexR11G11B10ToRGBA16SNorm: {
      const bool r10 = index == Index::kLoadShaderIndexR10G11B11ToRGBA16 ||
                       index == Index::kLoadShaderIndexR10G11B11ToRGBA16SNorm;
      const bool snorm = index == Index::kLoadShaderIndexR10G11B11ToRGBA16SNorm ||
                         index == Index::kLoadShaderIndexR11G11B10ToRGBA16SNorm;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t texel = r10 ? WidenRgb(v[i], 10, 11, 11, snorm) : WidenRgb(v[i], 11, 11, 10, snorm);
        Store<kChecked>(dest, offset + 8 * i, texel);
      }
      return;
    }
    default: break;
  }
  // As one vector: four words made one by one would go through memory to the 16-byte store.
  const PieceWords converted = ConvertPiece(index, v);
  StoreBytes<kChecked>(dest, offset, &converted, sizeof(converted));
}

// --- Block decompression

// The four colours as RGBA8 words, red lowest. The two endpoints' channels are made in the eight
// 16-bit lanes of one vector (colour 0 low, colour 1 high), each 5- or 6-bit field moved to the
// top of its lane and widened by repeating its top bits; the two colours between them are the
// lanes against the halves exchanged, and one pack narrows all sixteen channels to bytes.
using ChannelLanes = uint16_t __attribute__((vector_size(16)));
using ChannelPairs = uint16_t __attribute__((vector_size(32)));
using ChannelBytes = uint8_t __attribute__((vector_size(16)));
using HalfLanes = uint64_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline PieceWords ColourPalette(uint32_t endpoints, bool four_colours) {
  const uint16_t e0 = uint16_t(endpoints);
  const uint16_t e1 = uint16_t(endpoints >> 16);
  const ChannelLanes both = ChannelLanes{} - uint16_t(four_colours || e0 > e1);
  const ChannelLanes fields = ChannelLanes{e0, e0, e0, e0, e1, e1, e1, e1};
  // Red, green, blue shifted to the lane's top, alpha none.
  const ChannelLanes top = (fields * ChannelLanes{1, 32, 2048, 0, 1, 32, 2048, 0}) &
                           ChannelLanes{0xF800, 0xFC00, 0xF800, 0, 0xF800, 0xFC00, 0xF800, 0};
  const ChannelLanes five_bits = ChannelLanes{0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0};
  const ChannelLanes ends = (top >> 8) | ((top >> 13) & five_bits) | ((top >> 14) & ~five_bits) |
                            ChannelLanes{0, 0, 0, 255, 0, 0, 0, 255};
  const HalfLanes halves = HalfLanes(ends);
  const ChannelLanes other = ChannelLanes(HalfLanes{halves[1], halves[0]});
  // Four colours: two thirds of the way from each end; three: halfway, then transparent black.
  const ChannelLanes thirds = (ends + ends + other) / 3;
  const ChannelLanes half = ((ends + other) >> 1) & ChannelLanes{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0};
  const ChannelLanes between = (thirds & both) | (half & ~both);
  const ChannelPairs all = {ends[0],    ends[1],    ends[2],    ends[3],    ends[4],    ends[5],
                            ends[6],    ends[7],    between[0], between[1], between[2], between[3],
                            between[4], between[5], between[6], between[7]};
  return PieceWords(__builtin_convertvector(all, ChannelBytes));
}

uint32_t ColourIndex(uint32_t indices, uint32_t i) { return (indices >> (2 * i)) & 3; }

// An 8-byte block of two endpoints and sixteen 3-bit codes.
uint32_t InterpolatedChannel(uint32_t low, uint32_t high, uint32_t i) {
  const uint32_t a0 = low & 0xFF;
  const uint32_t a1 = (low >> 8) & 0xFF;
  const uint64_t codes = (uint64_t(low) | (uint64_t(high) << 32)) >> 16;
  const uint32_t code = uint32_t(codes >> (3 * i)) & 7;
  if (code == 0) return a0;
  if (code == 1) return a1;
  const uint32_t w = code - 1;
  if (a0 > a1) return ((7 - w) * a0 + w * a1) / 7;
  if (code == 6) return 0;
  if (code == 7) return 255;
  return ((5 - w) * a0 + w * a1) / 5;
}

uint32_t Alpha4(uint32_t low, uint32_t high, uint32_t i) { return ((i < 8 ? low : high) >> (4 * (i & 7))) & 15; }

// The 1111 kernels: bit 3, 2, 1, 0 of the alpha go to these nibble positions.
constexpr std::array<uint32_t, 4> kBgra4Shifts = {8, 4, 0, 12};
constexpr std::array<uint32_t, 4> kArgb4Shifts = {4, 8, 12, 0};

uint16_t AlphaAs1111(uint32_t a, const std::array<uint32_t, 4>& shifts) {
  uint32_t texel = 0;
  for (uint32_t bit = 0; bit < 4; ++bit) texel |= (((a >> (3 - bit)) & 1) * 15) << shifts[bit];
  return uint16_t(texel);
}


// A block's four rows of four texels, each texel in its host bytes (low first), texel(i) for the
// i-th in row order. Each row is made as one vector from its texels in registers: a row read back
// from texels stored one by one would wait for the four stores.
using BlockRows = std::array<PieceWords, 4>;
template <class Texel>
[[gnu::always_inline]] inline BlockRows RowsOf(Texel texel) {
  BlockRows rows;
  for (uint32_t r = 0; r < 4; ++r) {
    rows[r] = PieceWords{texel(4 * r), texel(4 * r + 1), texel(4 * r + 2), texel(4 * r + 3)};
  }
  return rows;
}

// A palette colour spread to every lane by a shuffle of the palette's vector, which stays in its
// register where a lane taken out and spread again goes through a general register and back.
template <int kLane>
[[gnu::always_inline]] inline PieceWords Spread(PieceWords v) {
  return __builtin_shufflevector(v, v, kLane, kLane, kLane, kLane);
}

// The texels of sixteen 2-bit codes, each its palette colour: the two bits of each code become lane
// masks that choose between the colours held in every lane, which leaves the palette in registers
// where sixteen lookups would store it and load it back.
[[gnu::always_inline]] inline BlockRows PaletteRows(PieceWords palette, uint32_t indices) {
  const PieceWords codes = PieceWords{} + indices;
  auto select = [](PieceWords mask, PieceWords set, PieceWords clear) { return clear ^ ((clear ^ set) & mask); };
  const PieceWords colour0 = Spread<0>(palette), colour1 = Spread<1>(palette);
  const PieceWords colour2 = Spread<2>(palette), colour3 = Spread<3>(palette);
  BlockRows rows;
  // Unrolled, so that the rows stay in registers on their way to the destination.
#pragma GCC unroll 4
  for (uint32_t r = 0; r < 4; ++r) {
    const PieceWords low_bit = PieceWords{1, 4, 16, 64} << (8 * r);
    const PieceWords high_bit = low_bit << 1;
    const PieceWords low = PieceWords((codes & low_bit) == low_bit);
    const PieceWords high = PieceWords((codes & high_bit) == high_bit);
    rows[r] = select(high, select(low, colour3, colour2), select(low, colour1, colour0));
  }
  return rows;
}

// The texels of a block of 2 (8-byte blocks) or 4 words.
[[gnu::always_inline]] inline BlockRows DecodeBlock(uint32_t index, const uint32_t* w) {
  switch (index) {
    case Index::kLoadShaderIndexDXT1ToRGBA8: return PaletteRows(ColourPalette(w[0], false), w[1]);
    case Index::kLoadShaderIndexDXT3ToRGBA8:
    case Index::kLoadShaderIndexDXT5ToRGBA8: {
      const PieceWords palette = ColourPalette(w[2], true);
      const bool dxt3 = index == Index::kLoadShaderIndexDXT3ToRGBA8;
      return RowsOf([&](uint32_t i) {
        const uint32_t a = dxt3 ? Alpha4(w[0], w[1], i) * 17 : InterpolatedChannel(w[0], w[1], i);
        return (palette[ColourIndex(w[3], i)] & 0x00FFFFFFu) | (a << 24);
      });
    }
    case Index::kLoadShaderIndexDXNToRG8:
      return RowsOf([&](uint32_t i) {
        return InterpolatedChannel(w[0], w[1], i) | (InterpolatedChannel(w[2], w[3], i) << 8);
      });
    case Index::kLoadShaderIndexDXT3A: return RowsOf([&](uint32_t i) { return Alpha4(w[0], w[1], i) * 17; });
    case Index::kLoadShaderIndexDXT3AAs1111ToBGRA4:
    case Index::kLoadShaderIndexDXT3AAs1111ToARGB4: {
      const auto& shifts = index == Index::kLoadShaderIndexDXT3AAs1111ToBGRA4 ? kBgra4Shifts : kArgb4Shifts;
      return RowsOf([&](uint32_t i) { return uint32_t(AlphaAs1111(Alpha4(w[0], w[1], i), shifts)); });
    }
    case Index::kLoadShaderIndexDXT5AToR8:
      return RowsOf([&](uint32_t i) { return InterpolatedChannel(w[0], w[1], i); });
    case Index::kLoadShaderIndexCTX1: {
      const uint32_t r0 = Byte(w[0], 1), g0 = Byte(w[0], 0), r1 = Byte(w[0], 3), g1 = Byte(w[0], 2);
      const PieceWords palette = {r0 | (g0 << 8), r1 | (g1 << 8), (2 * r0 + r1) / 3 | (((2 * g0 + g1) / 3) << 8),
                                  (r0 + 2 * r1) / 3 | (((g0 + 2 * g1) / 3) << 8)};
      return PaletteRows(palette, w[1]);
    }
    default: return BlockRows{};
  }
}

#if defined(__x86_64__)
// DXT1's two pieces of a thread in AVX2, each piece's two blocks at once, one in each 128-bit half:
// ColourPalette's steps on the same 16-bit lanes, and each texel's colour taken from its block's
// palette by its code (vpermilps reads the low two bits of each lane's shifted codes). Row r of a
// piece is 32 bytes, both blocks' texels: stored from `origin`, the piece's rows `pitch` apart.
// Compiled for AVX2 alone (the build's baseline is SSE2) and taken where the CPU has it.
[[gnu::target("avx2")]] void StoreDxt1Pieces(const Piece (&pieces)[2], std::byte* origin, uint64_t pitch) {
  // Each half: its block's colour 0 in the low four lanes, colour 1 in the high four.
  const __m256i spread_fields = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                                 8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
  const __m256i codes_of_block = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
  const __m256i sign = _mm256_set1_epi16(int16_t(0x8000));
  const __m256i field_scale = _mm256_setr_epi16(1, 32, 2048, 0, 1, 32, 2048, 0, 1, 32, 2048, 0, 1, 32, 2048, 0);
  const __m256i field_mask = _mm256_setr_epi16(
      int16_t(0xF800), int16_t(0xFC00), int16_t(0xF800), 0, int16_t(0xF800), int16_t(0xFC00), int16_t(0xF800), 0,
      int16_t(0xF800), int16_t(0xFC00), int16_t(0xF800), 0, int16_t(0xF800), int16_t(0xFC00), int16_t(0xF800), 0);
  const __m256i five_bits = _mm256_set1_epi64x(0x0000FFFF0000FFFF);
  const __m256i alpha = _mm256_set1_epi64x(0x00FF000000000000);
  const __m256i colour2_lanes = _mm256_setr_epi64x(-1, 0, -1, 0);
  const __m256i third = _mm256_set1_epi16(int16_t(0xAAAB));  // x / 3 as (x * 0xAAAB) >> 17
  for (uint32_t piece = 0; piece < 2; ++piece) {
    const __m256i words =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pieces[piece].data())));
    const __m256i fields = _mm256_shuffle_epi8(words, spread_fields);
    // Four colours where endpoint 0 is the greater as unsigned: each lane against the other
    // endpoint's, the low four lanes' answer then spread to all eight of the block.
    const __m256i greater = _mm256_cmpgt_epi16(_mm256_xor_si256(fields, sign),
                                               _mm256_xor_si256(_mm256_shuffle_epi32(fields, 0x4E), sign));
    const __m256i four_colours = _mm256_shuffle_epi32(greater, 0x44);
    const __m256i top = _mm256_and_si256(_mm256_mullo_epi16(fields, field_scale), field_mask);
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_srli_epi16(top, 8), _mm256_and_si256(_mm256_srli_epi16(top, 13), five_bits)),
        _mm256_or_si256(_mm256_andnot_si256(five_bits, _mm256_srli_epi16(top, 14)), alpha));
    const __m256i sum = _mm256_add_epi16(ends, _mm256_shuffle_epi32(ends, 0x4E));
    const __m256i thirds = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(ends, sum), third), 1);
    const __m256i half = _mm256_and_si256(_mm256_srli_epi16(sum, 1), colour2_lanes);
    const __m256 palette =
        _mm256_castsi256_ps(_mm256_packus_epi16(ends, _mm256_blendv_epi8(half, thirds, four_colours)));
    const __m256i codes = _mm256_permutevar8x32_epi32(words, codes_of_block);
    std::byte* at = origin + piece * 32;
#pragma GCC unroll 4
    for (uint32_t row = 0; row < 4; ++row) {
      const int first = int(8 * row);
      const __m256i shifts = _mm256_setr_epi32(first, first + 2, first + 4, first + 6, first, first + 2, first + 4,
                                               first + 6);
      const __m256 texels = _mm256_permutevar_ps(palette, _mm256_srlv_epi32(codes, shifts));
      _mm256_storeu_ps(reinterpret_cast<float*>(at + row * pitch), texels);
    }
  }
}

// Checked once: the processor and the system's saved state both allow AVX2.
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// --- One thread

// tiled_offset(x): TiledOffset of block x of the thread's row, for an unscaled tiled texture.
// wide_dxt1: DXT1's whole blocks are stored by StoreDxt1Pieces.
template <bool kChecked, class TiledRowOffset>
[[gnu::always_inline]] inline void RunThread(uint32_t index, const TextureLoadKernelInfo& info, const Parameters& p,
                                             bool scaled, uint32_t tx, uint32_t ty, uint32_t tz,
                                             std::span<const std::byte> source, std::span<std::byte> dest,
                                             const TiledRowOffset& tiled_offset, bool wide_dxt1) {
  const uint32_t b = info.source_block_bytes_log2;
  const uint32_t x = tx << info.blocks_per_thread_log2;
  const uint32_t y = ty;
  const uint32_t z = tz;
  const TextureLoadConstants& c = p.constants;
  if (x >= c.size_blocks[0] || y >= c.size_blocks[1]) return;
  uint32_t first;
  if (scaled) {
    first = ScaledOffset(p, x, y, z, b);
  } else if (p.tiled) {
    first = tiled_offset(x);
  } else {
    first = ((z * c.guest_z_stride_block_rows_aligned + y) * c.guest_pitch_aligned + x) << b;
  }
  first += c.guest_offset;
  const uint32_t piece_blocks = (b == 0 ? 8u : 16u) >> b;
  const uint32_t piece_step = p.tiled && !scaled ? XInMacroTile(piece_blocks, b) : piece_blocks << b;
  const bool sixteen_bit = b == 1;

  if (info.decompresses) {
    const uint32_t height = c.height_texels;
    const uint64_t pitch = c.host_pitch;
    const uint64_t texel_bytes = info.host_bytes_per_block;
    const uint64_t row_origin = c.host_offset + uint64_t(x) * 4 * texel_bytes + (uint64_t(z) * height + uint64_t(y) * 4) * pitch;
    const uint32_t blocks_per_piece = b == 3 ? 2 : 1;
    const bool whole_block = uint64_t(y) * 4 + 4 <= height;  // all four rows of texels inside
#if defined(__x86_64__)
    if (!kChecked && wide_dxt1 && index == Index::kLoadShaderIndexDXT1ToRGBA8 && whole_block) {
      Piece pieces[2];
      for (uint32_t piece = 0; piece < 2; ++piece) {
        LoadPiece<false>(source, uint32_t(first + piece * piece_step), pieces[piece]);
        SwapWords(pieces[piece], p.endian, false);
      }
      StoreDxt1Pieces(pieces, dest.data() + row_origin, pitch);
      return;
    }
#endif
    for (uint32_t piece = 0; piece < 2; ++piece) {
      Piece w;
      LoadPiece<kChecked>(source, uint32_t(first + piece * piece_step), w);
      SwapWords(w, p.endian, false);
      for (uint32_t k = 0; k < blocks_per_piece; ++k) {
        const BlockRows texels = DecodeBlock(index, b == 3 ? w.data() + 2 * k : w.data());
        const uint64_t block_x = (piece * blocks_per_piece + k) * 4;
        if (texel_bytes == 4 && whole_block) {
          // Unrolled, so that the rows go from their registers to the destination.
#pragma GCC unroll 4
          for (uint32_t row = 0; row < 4; ++row) {
            StoreBytes<kChecked>(dest, row_origin + row * pitch + block_x * 4, &texels[row], sizeof(texels[row]));
          }
          continue;
        }
        for (uint32_t row = 0; row < 4 && uint64_t(y) * 4 + row < height; ++row) {
          // Little-endian host: a texel's bytes are the low bytes of its word.
          const uint64_t at = row_origin + row * pitch + block_x * texel_bytes;
          if (texel_bytes == 4) {
            StoreBytes<kChecked>(dest, at, &texels[row], sizeof(texels[row]));
            continue;
          }
          uint32_t row_texels[4];
          std::memcpy(row_texels, &texels[row], sizeof(row_texels));
          for (uint32_t column = 0; column < 4; ++column) {
            StoreBytes<kChecked>(dest, at + column * texel_bytes, &row_texels[column], size_t(texel_bytes));
          }
        }
      }
    }
    return;
  }

  const uint64_t dest_origin =
      c.host_offset + uint64_t(x) * info.host_bytes_per_block + (uint64_t(z) * c.size_blocks[1] + y) * c.host_pitch;
  const uint64_t piece_host_bytes = uint64_t(piece_blocks) * info.host_bytes_per_block;
  for (uint32_t piece = 0; piece < 2; ++piece) {
    const uint64_t offset = uint32_t(first + piece * piece_step);
    const uint64_t to = dest_origin + piece * piece_host_bytes;
    if (b == 0) {
      const uint32_t words[2] = {LoadWord<kChecked>(source, offset), LoadWord<kChecked>(source, offset + 4)};
      StoreBytes<kChecked>(dest, to, words, sizeof(words));
      continue;
    }
    // The piece in a vector from the load to the store: an array's words would be stored and
    // read back one by one.
    PieceWords v;
    LoadPiece<kChecked>(source, offset, v);
    SwapWords(v, p.endian, sixteen_bit);
    StorePiece<kChecked>(index, v, dest, to);
  }
}

// A macro tile of the unscaled tiled layouts: 32 blocks wide, 32 rows (2D) or 16 rows of a slice
// (3D) high, its bytes together in the source.
constexpr uint32_t kMacroTileBlocks = 32;
constexpr uint32_t kMostMacroTileRows = 32;
uint32_t MacroTileRows(bool is_3d) { return is_3d ? 16 : kMostMacroTileRows; }

// Whether every read and write of the threads of rows [first_y, first_y + row_count) of slice z of
// an unscaled tiled source lies inside the bindings, so that they may run without checks. Sizes
// are worked out in 128 bits: an offset the threads' 64 bits would wrap is never inside.
bool BandInside(uint32_t index, const TextureLoadKernelInfo& info, const Parameters& p,
                const tiling::SplitLayout& layout, uint32_t threads, uint32_t first_y, uint32_t row_count, uint32_t z,
                size_t source_size, size_t dest_size) {
  using Wide = unsigned __int128;
  const TextureLoadConstants& c = p.constants;
  const uint32_t t = info.blocks_per_thread_log2;
  const uint32_t b = info.source_block_bytes_log2;
  // Threads that convert blocks: those whose first block is inside the row.
  const uint64_t active = std::min<uint64_t>(threads, (uint64_t(c.size_blocks[0]) + (1u << t) - 1) >> t);
  const uint32_t rows = first_y < c.size_blocks[1] ? std::min(row_count, c.size_blocks[1] - first_y) : 0;
  if (active == 0 || rows == 0) return true;
  const uint64_t columns = active << t;
  if (columns > std::numeric_limits<uint32_t>::max()) return false;
  const std::optional<uint64_t> read_end = layout.End(0, uint32_t(columns), first_y, rows);
  // Past 2^32 the threads' offsets, 32 bits wide, would wrap.
  if (!read_end || c.guest_offset + *read_end > std::min<uint64_t>(source_size, uint64_t(1) << 32)) return false;
  const Wide last_x = (active - 1) << t;
  Wide write_end = 0;
  for (uint32_t y = first_y; y < first_y + rows; ++y) {
    if (info.decompresses) {
      const uint64_t first_texel_row = uint64_t(y) * 4;
      if (first_texel_row >= c.height_texels) continue;
      const uint64_t texel_rows = std::min<uint64_t>(4, c.height_texels - first_texel_row);
      const Wide texel_bytes = info.host_bytes_per_block;
      const Wide blocks_per_piece = b == 3 ? 2 : 1;
      write_end = c.host_offset + last_x * 4 * texel_bytes +
                  (Wide(z) * c.height_texels + first_texel_row + texel_rows - 1) * c.host_pitch +
                  2 * blocks_per_piece * 4 * texel_bytes;
    } else {
      const Wide piece_blocks = (b == 0 ? 8u : 16u) >> b;
      write_end = c.host_offset + last_x * info.host_bytes_per_block +
                  (Wide(z) * c.size_blocks[1] + y) * c.host_pitch + piece_blocks * info.host_bytes_per_block +
                  PieceStoreBytes(index, b);
    }
  }
  return write_end <= dest_size;
}

// row_count (at most kMostMacroTileRows) rows of threads from first_y of slice z, of kernel
// kIndex: group_threads columns of threads at a time, each group's rows in turn, so that a tiled
// source is read a macro tile at a time when a group is a tile wide.
template <uint32_t kIndex>
void LoadRows(const Parameters& p, bool scaled, uint32_t threads, uint32_t group_threads, uint32_t first_y,
              uint32_t row_count, uint32_t z, std::span<const std::byte> source, std::span<std::byte> dest) {
  // A constant, so that the steps the kernel does not take fold away.
  static constexpr TextureLoadKernelInfo info = kTextureLoadKernels[kIndex];
  // The parameters in a copy of the loop's own: a store through the destination's bytes may alias
  // the caller's, which would be read again for every thread.
  const Parameters own = p;
  const uint32_t b = info.source_block_bytes_log2;
  // The rows' share of the tiled addressing worked out once a row, each thread's block's once.
  const tiling::SplitLayout layout(p.is_3d, z, p.constants.guest_pitch_aligned >> 5,
                                   p.constants.guest_z_stride_block_rows_aligned >> 4, b, false, 1, 1);
  std::array<tiling::SplitPart, kMostMacroTileRows> rows;
  row_count = std::min(row_count, kMostMacroTileRows);
  for (uint32_t i = 0; i < row_count; ++i) rows[i] = layout.Row(first_y + i);
#if defined(__x86_64__)
  const bool wide_dxt1 = kIndex == Index::kLoadShaderIndexDXT1ToRGBA8 && HasAvx2();
#else
  constexpr bool wide_dxt1 = false;
#endif
  auto run = [&]<bool kChecked>() {
    for (uint32_t first = 0, end; first < threads; first = end) {
      end = first + std::min(std::max(group_threads, 1u), threads - first);
      for (uint32_t i = 0; i < row_count; ++i) {
        const tiling::SplitPart& row = rows[i];
        auto tiled_offset = [&](uint32_t x) { return layout.Offset(row, layout.Column(x)); };
        for (uint32_t x = first; x < end; ++x) {
          RunThread<kChecked>(kIndex, info, own, scaled, x, first_y + i, z, source, dest, tiled_offset, wide_dxt1);
        }
      }
    }
  };
  if (p.tiled && !scaled &&
      BandInside(kIndex, info, p, layout, threads, first_y, row_count, z, source.size(), dest.size())) {
    run.template operator()<false>();
  } else {
    run.template operator()<true>();
  }
}

using RowsFunction = void (*)(const Parameters&, bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              std::span<const std::byte>, std::span<std::byte>);

template <uint32_t... kIndices>
constexpr std::array<RowsFunction, sizeof...(kIndices)> RowsFunctions(std::integer_sequence<uint32_t, kIndices...>) {
  return {&LoadRows<kIndices>...};
}
// Each kernel index's loop, chosen once a dispatch.
constexpr auto kRowsFunctions = RowsFunctions(std::make_integer_sequence<uint32_t, kTextureLoadKernelSlots>{});

// Whether each thread of a row writes bytes no other thread of the row writes: its stores end
// before the next thread's blocks begin.
bool ThreadsWriteApart(uint32_t index, const TextureLoadKernelInfo& info) {
  const uint64_t thread_bytes = (uint64_t(1) << info.blocks_per_thread_log2) * info.host_bytes_per_block;
  const uint32_t b = info.source_block_bytes_log2;
  if (info.decompresses) {
    const uint64_t blocks_per_piece = b == 3 ? 2 : 1;
    return 2 * blocks_per_piece * 4 * info.host_bytes_per_block <= thread_bytes * 4;
  }
  const uint64_t piece_blocks = (b == 0 ? 8u : 16u) >> b;
  return piece_blocks * info.host_bytes_per_block + PieceStoreBytes(index, b) <= thread_bytes;
}

// The bytes the kernel writes: a bound texture's level and slice (its rows at its own pitch), or
// else the destination buffer from its bound offset.
std::span<std::byte> Destination(const orvix::metal::StageBindings& bindings, TextureLoadConstants& c) {
  const MTL::Texture* texture = bindings.Texture(kTextureLoadDestTexture);
  if (!texture) return bindings.MutableBytes(kTextureLoadDestBuffer);
  const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
  if (!image.data) return {};
  c.host_offset = 0;
  c.host_pitch = uint32_t(std::min<size_t>(image.bytes_per_row, std::numeric_limits<uint32_t>::max()));
  return {image.data, image.bytes_per_image * image.depth};
}

}  // namespace

// Whether the rows of threads write rows of the destination that no other row of threads writes:
// each thread row (y, z) writes from its own host row on, host_pitch apart (four host rows a thread
// row when decompressing), as far as its last thread's pieces reach.
bool RowsWriteApart(uint32_t index, const TextureLoadKernelInfo& info, const TextureLoadConstants& c,
                    NS::UInteger threads_per_row) {
  if (c.size_blocks[0] == 0 || threads_per_row == 0) return true;
  const uint32_t t = info.blocks_per_thread_log2;
  const uint64_t last_x = std::min<uint64_t>(threads_per_row - 1, (c.size_blocks[0] - 1) >> t) << t;
  const uint32_t b = info.source_block_bytes_log2;
  uint64_t extent;
  if (info.decompresses) {
    // Two pieces of one or two 4x4 blocks.
    const uint64_t blocks_per_piece = b == 3 ? 2 : 1;
    extent = (last_x * 4 + 2 * blocks_per_piece * 4) * info.host_bytes_per_block;
  } else {
    const uint64_t piece_blocks = (b == 0 ? 8u : 16u) >> b;
    extent = last_x * info.host_bytes_per_block + piece_blocks * info.host_bytes_per_block +
             PieceStoreBytes(index, b);
  }
  return extent <= c.host_pitch;
}

void RunTextureLoadKernel(uint32_t load_shader_index, bool scaled, const orvix::metal::ComputeInvocation& run) {
  const TextureLoadKernelInfo& info = GetTextureLoadKernelInfo(load_shader_index);
  if (!info.kind) return;
  Parameters p = Decode(run.bindings.Read<TextureLoadConstants>(kTextureLoadConstantsBuffer), scaled);
  const std::span<const std::byte> source = run.bindings.Bytes(kTextureLoadSourceBuffer);
  const std::span<std::byte> dest = Destination(run.bindings, p.constants);
  const MTL::Size& grid = run.threads_per_grid;
  if (load_shader_index >= kRowsFunctions.size()) return;
  const RowsFunction rows_function = kRowsFunctions[load_shader_index];
  // Threads past the width of a u32 (or of the texture) have no blocks to convert.
  const uint32_t threads = uint32_t(std::min<NS::UInteger>(grid.width, std::numeric_limits<uint32_t>::max()));
  // Rows of threads go to the device's row threads where what they write lies apart and no write
  // reaches the source; otherwise they run in order, so that the last write wins as in one pass.
  const bool shared_memory = !source.empty() && !dest.empty() && source.data() < dest.data() + dest.size() &&
                             dest.data() < source.data() + source.size();
  const uint64_t rows = uint64_t(grid.height) * grid.depth;
  const MTL::Device* device = run.pipeline ? run.pipeline->device() : nullptr;
  if (shared_memory || rows <= 1 || rows > std::numeric_limits<uint32_t>::max() ||
      !RowsWriteApart(load_shader_index, info, p.constants, grid.width)) {
    for (NS::UInteger z = 0; z < grid.depth; ++z) {
      for (NS::UInteger y = 0; y < grid.height; ++y) {
        rows_function(p, scaled, threads, threads, uint32_t(y), 1, uint32_t(z), source, dest);
      }
    }
    return;
  }
  const uint32_t height = uint32_t(grid.height);
  if (p.tiled && !scaled && ThreadsWriteApart(load_shader_index, info)) {
    // A band of a macro tile's rows at a time, a tile's columns of threads at a time: the source
    // is read while its bytes are together rather than a few of them from every tile of a row.
    const uint32_t tile_threads = std::max(1u, kMacroTileBlocks >> info.blocks_per_thread_log2);
    const uint32_t tile_rows = MacroTileRows(p.is_3d);
    const uint32_t bands = height / tile_rows + (height % tile_rows != 0);
    // No more bands than rows: the count fits as the rows' does.
    orvix::metal::ForEachRowBlock(device, uint32_t(bands * grid.depth), [&](uint32_t first, uint32_t end) {
      for (uint32_t band = first; band < end; ++band) {
        const uint32_t y = band % bands * tile_rows;
        rows_function(p, scaled, threads, tile_threads, y, std::min(tile_rows, height - y), band / bands,
                      source, dest);
      }
    });
    return;
  }
  orvix::metal::ForEachRowBlock(device, uint32_t(rows), [&](uint32_t first, uint32_t end) {
    for (uint32_t row = first; row < end; ++row) {
      const uint32_t y = row % height;
      rows_function(p, scaled, threads, threads, y, 1, row / height, source, dest);
    }
  });
}

namespace {

using orvix::metal::ComputeFunction;
using orvix::metal::HostFunction;
using orvix::metal::HostFunctionRegistration;

// Every kernel's implementation, told apart by the first line of its text.
struct Registrations {
  std::vector<std::unique_ptr<HostFunctionRegistration>> entries;
  Registrations() {
    for (uint32_t index = 0; index < kTextureLoadKernelSlots; ++index) {
      for (bool scaled : {false, true}) {
        const std::string name = GetTextureLoadKernelName(index, scaled);
        if (name.empty()) continue;
        entries.push_back(std::make_unique<HostFunctionRegistration>(HostFunction{
            kTextureLoadEntryName, "// " + name + "\n",
            ComputeFunction([index, scaled](const orvix::metal::ComputeInvocation& run) {
              RunTextureLoadKernel(index, scaled, run);
            })}));
      }
    }
  }
};
}  // namespace

void RegisterTextureLoadHostFunctions() { static const Registrations registrations; }
}  // namespace orvix::graphics::metal
