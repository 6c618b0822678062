#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "orvix/graphics/metal/edram_kernels/edram_kernels_host.h"
#include "orvix/graphics/metal/guest_tiling.h"
#include "orvix/graphics/metal/shader_numbers.h"
#include "Metal/Metal.hpp"
#include "orvix/metal/host_functions.h"

namespace orvix::graphics::metal {
namespace {

using edram_host::EdramSurface;
using Index = draw_util::ResolveCopyShaderIndex;
using orvix::metal::Float4;

struct KernelShape {
  uint32_t dest_bytes_log2;
  uint32_t pixels_per_thread;
  bool fast;  // raw words of one sample
};

KernelShape ShapeOf(Index shader) {
  switch (shader) {
    case Index::kFast32bpp1x2xMSAA:
    case Index::kFast32bpp4xMSAA: return {2, 8, true};
    case Index::kFast64bpp1x2xMSAA:
    case Index::kFast64bpp4xMSAA: return {3, 4, true};
    case Index::kFull8bpp: return {0, 8, false};
    case Index::kFull16bpp: return {1, 4, false};
    case Index::kFull32bpp: return {2, 4, false};
    case Index::kFull64bpp: return {3, 4, false};
    case Index::kFull128bpp: return {4, 2, false};
    default: return {0, 0, false};
  }
}

// --- Endian modes of the destination (these and the packing steps are inlined into the row loops)

// Over a word, or over a vector of words lane by lane.
template <class Word>
[[gnu::always_inline]] inline Word Swap8In16(Word v) { return ((v & 0x00FF00FFu) << 8) | ((v & 0xFF00FF00u) >> 8); }
template <class Word>
[[gnu::always_inline]] inline Word Swap16In32(Word v) { return (v << 16) | (v >> 16); }

[[gnu::always_inline]] inline uint32_t ByteSwap(uint32_t v) { return Swap16In32(Swap8In16(v)); }

template <class Word>
[[gnu::always_inline]] inline Word Endian32(Word v, uint32_t mode) {
  if (mode == 1 || mode == 2) v = Swap8In16(v);
  if (mode == 2 || mode == 3) v = Swap16In32(v);
  return v;
}

[[gnu::always_inline]] inline void Endian64(uint32_t* words, uint32_t mode) {
  if (mode == 4) {
    const uint32_t low = words[0];
    words[0] = ByteSwap(words[1]);
    words[1] = ByteSwap(low);
    return;
  }
  words[0] = Endian32(words[0], mode);
  words[1] = Endian32(words[1], mode);
}

void Endian128(uint32_t* words, uint32_t mode) {
  if (mode == 5) {
    std::reverse(words, words + 4);
    for (int i = 0; i < 4; ++i) words[i] = ByteSwap(words[i]);
    return;
  }
  Endian64(words, mode);
  Endian64(words + 2, mode);
}

// --- Unpacking EDRAM colour

bool Is10BitFormat(uint32_t format) { return format == 2 || format == 3 || format == 10 || format == 12; }
bool Is7e3Format(uint32_t format) { return format == 3 || format == 12; }

// v / max for every v of a channel width: a table read in place of a division, with the same
// quotients (a division is correctly rounded at compile time as at run time).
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

// Inlined, so that a row loop made for one format (a constant format here) carries no choice.
[[gnu::always_inline]] inline Float4 UnpackForResolve(uint32_t format, bool is_64bpp, uint32_t low, uint32_t high) {
  auto fixed = [](uint32_t v) { return std::max(float(int16_t(uint16_t(v))) * (32.0f / 32767.0f), -32.0f); };
  auto unorm = [](uint32_t v, uint32_t bits) {
    if (bits == 8) return kUnorm8[v & 0xFF];
    if (bits == 10) return kUnorm10[v & 0x3FF];
    return kUnorm2[v & 3];
  };
  if (is_64bpp) {
    if (format == 5) return {fixed(low), fixed(low >> 16), fixed(high), fixed(high >> 16)};
    if (format == 7) {
      return {numbers::HalfToFloat(low), numbers::HalfToFloat(low >> 16), numbers::HalfToFloat(high),
              numbers::HalfToFloat(high >> 16)};
    }
    return {std::bit_cast<float>(low), std::bit_cast<float>(high), 0.0f, 0.0f};
  }
  switch (format) {
    case 0:
    case 1: return {unorm(low, 8), unorm(low >> 8, 8), unorm(low >> 16, 8), unorm(low >> 24, 8)};
    case 2:
    case 10: return {unorm(low, 10), unorm(low >> 10, 10), unorm(low >> 20, 10), unorm(low >> 30, 2)};
    case 3:
    case 12:
      return {numbers::Float7e3To32(low), numbers::Float7e3To32(low >> 10), numbers::Float7e3To32(low >> 20),
              unorm(low >> 30, 2)};
    case 4: return {fixed(low), fixed(low >> 16), 0.0f, 0.0f};
    case 6: return {numbers::HalfToFloat(low), numbers::HalfToFloat(low >> 16), 0.0f, 0.0f};
    default: return {std::bit_cast<float>(low), 0.0f, 0.0f, 0.0f};
  }
}

// --- Packing into the destination format

[[gnu::always_inline]] inline uint32_t Unorm(float v, uint32_t bits) { return numbers::PackUnorm(v, (1u << bits) - 1); }
[[gnu::always_inline]] inline uint32_t Half(float v) { return numbers::HalfBits(v); }

// Up to four 32-bit words of one pixel, before the endian swap.
struct DestPixel {
  std::array<uint32_t, 4> words{};
};

// Inlined for the same reason as UnpackForResolve.
[[gnu::always_inline]] inline DestPixel Pack(uint32_t b, uint32_t format, const Float4& c) {
  DestPixel p;
  auto& w = p.words;
  switch (b) {
    case 0: w[0] = Unorm(c[0], 8); break;
    case 1:
      switch (format) {
        case 3: w[0] = Unorm(c[0], 5) | Unorm(c[1], 5) << 5 | Unorm(c[2], 5) << 10 | Unorm(c[3], 1) << 15; break;
        case 4: w[0] = Unorm(c[0], 5) | Unorm(c[1], 6) << 5 | Unorm(c[2], 5) << 11; break;
        case 5: w[0] = Unorm(c[0], 5) | Unorm(c[1], 5) << 5 | Unorm(c[2], 6) << 10; break;
        case 10: w[0] = Unorm(c[0], 8) | Unorm(c[1], 8) << 8; break;
        case 15: w[0] = Unorm(c[0], 4) | Unorm(c[1], 4) << 4 | Unorm(c[2], 4) << 8 | Unorm(c[3], 4) << 12; break;
        case 24: w[0] = Unorm(c[0], 16); break;
        default: w[0] = Half(c[0]); break;
      }
      break;
    case 2:
      switch (format) {
        case 6:
        case 14:
        case 50: w[0] = Unorm(c[0], 8) | Unorm(c[1], 8) << 8 | Unorm(c[2], 8) << 16 | Unorm(c[3], 8) << 24; break;
        case 7:
        case 54: w[0] = Unorm(c[0], 10) | Unorm(c[1], 10) << 10 | Unorm(c[2], 10) << 20 | Unorm(c[3], 2) << 30; break;
        case 16:
        case 55: w[0] = Unorm(c[0], 11) | Unorm(c[1], 11) << 11 | Unorm(c[2], 10) << 22; break;
        case 17:
        case 56: w[0] = Unorm(c[0], 10) | Unorm(c[1], 11) << 10 | Unorm(c[2], 11) << 21; break;
        case 13:
        case 25: w[0] = Unorm(c[0], 16) | Unorm(c[1], 16) << 16; break;
        case 31: w[0] = Half(c[0]) | Half(c[1]) << 16; break;
        default: w[0] = std::bit_cast<uint32_t>(c[0]); break;
      }
      break;
    case 3:
      switch (format) {
        case 21:
        case 26:
          w[0] = Unorm(c[0], 16) | Unorm(c[1], 16) << 16;
          w[1] = Unorm(c[2], 16) | Unorm(c[3], 16) << 16;
          break;
        case 32:
          w[0] = Half(c[0]) | Half(c[1]) << 16;
          w[1] = Half(c[2]) | Half(c[3]) << 16;
          break;
        default:
          w[0] = std::bit_cast<uint32_t>(c[0]);
          w[1] = std::bit_cast<uint32_t>(c[1]);
          break;
      }
      break;
    default:
      for (int i = 0; i < 4; ++i) w[i] = std::bit_cast<uint32_t>(c[i]);
      break;
  }
  return p;
}

// A converting resolve's pixel from the sum of its samples' colours, before the endian swap.
[[gnu::always_inline]] inline DestPixel PackSum(uint32_t b, uint32_t format, Float4 color, float factor,
                                               bool bias_alpha, bool swap_full) {
  for (int c = 0; c < 4; ++c) {
    if (c < 3 || bias_alpha) color[c] *= factor;
  }
  if (swap_full) std::swap(color[0], color[2]);
  return Pack(b, format, color);
}

[[gnu::always_inline]] inline void ApplyEndian(uint32_t b, uint32_t mode, DestPixel& p) {
  switch (b) {
    case 1: p.words[0] = mode == 1 ? Swap8In16(p.words[0]) : p.words[0]; break;
    case 2: p.words[0] = Endian32(p.words[0], mode); break;
    case 3: Endian64(p.words.data(), mode); break;
    case 4: Endian128(p.words.data(), mode); break;
    default: break;  // single bytes have no order
  }
}

// Red and blue of a 32-bit EDRAM word (or of a vector of them, lane by lane) exchanged: 8-bit and
// 10-bit channels.
template <class Word>
[[gnu::always_inline]] inline Word SwapRedBlue8(Word v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
}
template <class Word>
[[gnu::always_inline]] inline Word SwapRedBlue10(Word v) {
  return (v & 0xC00FFC00u) | ((v >> 20) & 0x3FF) | ((v & 0x3FF) << 20);
}

// Red and blue of raw EDRAM words exchanged, by the format's channel widths.
[[gnu::always_inline]] inline void SwapRawRedBlue(uint32_t format, bool is_64bpp, uint32_t& low, uint32_t& high) {
  if (is_64bpp) {
    if (format == 5 || format == 7) {
      const uint32_t red = low & 0xFFFF;
      low = (low & 0xFFFF0000u) | (high & 0xFFFF);
      high = (high & 0xFFFF0000u) | red;
    }
  } else if (format == 0 || format == 1) {
    low = SwapRedBlue8(low);
  } else if (Is10BitFormat(format)) {
    low = SwapRedBlue10(low);
  }
}

using Words = uint32_t __attribute__((vector_size(16)));

// words[i] = f(words[i]) for count words, four lanes a step: f takes a word or a vector of words.
template <class F>
[[gnu::always_inline]] inline void MapWords(uint32_t* words, size_t count, F f) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Words v;
    std::memcpy(&v, words + i, sizeof(v));
    v = f(v);
    std::memcpy(words + i, &v, sizeof(v));
  }
  for (; i < count; ++i) words[i] = f(words[i]);
}

// words[i] = f(words[i], words[i ^ 1]) for an even count of words, four lanes a step: each 64-bit
// pixel's words made from themselves and the pixel's other word.
template <class F>
[[gnu::always_inline]] inline void MapWordPairs(uint32_t* words, size_t count, F f) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    Words v;
    std::memcpy(&v, words + i, sizeof(v));
    v = f(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
    std::memcpy(words + i, &v, sizeof(v));
  }
  for (; i + 2 <= count; i += 2) {
    const uint32_t low = words[i], high = words[i + 1];
    words[i] = f(low, high);
    words[i + 1] = f(high, low);
  }
}

// SwapRawRedBlue over a row of pixels' raw words (two a pixel at 64 bits), the format's rule chosen
// once for the row.
void SwapRowRedBlue(uint32_t format, bool is_64bpp, uint32_t* words, uint32_t pixels) {
  if (is_64bpp) {
    // Red in the low half of the low word, blue in that of the high word.
    if (format == 5 || format == 7) {
      MapWordPairs(words, size_t(pixels) * 2, [](auto w, auto other) { return (w & 0xFFFF0000u) | (other & 0xFFFF); });
    }
  } else if (format == 0 || format == 1) {
    MapWords(words, pixels, [](auto v) { return SwapRedBlue8(v); });
  } else if (Is10BitFormat(format)) {
    MapWords(words, pixels, [](auto v) { return SwapRedBlue10(v); });
  }
}

// ApplyEndian over a row of pixels of 4 (kWords 1) or 8 (kWords 2) bytes in words, the mode chosen
// once for the row: modes 1 to 3 swap within each word at either size, mode 4 swaps a 64-bit pixel's
// words and their bytes, and the other modes keep the bytes.
template <uint32_t kWords>
void EndianRow(uint32_t mode, uint32_t* words, uint32_t pixels) {
  const size_t count = size_t(pixels) * kWords;
  switch (mode) {
    case 1: return MapWords(words, count, [](auto v) { return Swap8In16(v); });
    case 2: return MapWords(words, count, [](auto v) { return Swap16In32(Swap8In16(v)); });
    case 3: return MapWords(words, count, [](auto v) { return Swap16In32(v); });
    case 4:
      if constexpr (kWords == 2) MapWordPairs(words, count, [](auto, auto other) { return Swap16In32(Swap8In16(other)); });
      return;
    default: return;
  }
}

// f(format) with format as a constant: one of each group of formats that Pack packs alike, so
// that a row's pack loop is made once per packing rule.
template <uint32_t kB, class F>
[[gnu::always_inline]] inline void WithPackFormat(uint32_t format, F&& f) {
  auto as = [&f]<uint32_t kFormat>() { f(std::integral_constant<uint32_t, kFormat>{}); };
  if constexpr (kB == 1) {
    switch (format) {
      case 3: return as.template operator()<3>();
      case 4: return as.template operator()<4>();
      case 5: return as.template operator()<5>();
      case 10: return as.template operator()<10>();
      case 15: return as.template operator()<15>();
      case 24: return as.template operator()<24>();
      default: return as.template operator()<0>();
    }
  } else if constexpr (kB == 2) {
    switch (format) {
      case 6:
      case 14:
      case 50: return as.template operator()<6>();
      case 7:
      case 54: return as.template operator()<7>();
      case 16:
      case 55: return as.template operator()<16>();
      case 17:
      case 56: return as.template operator()<17>();
      case 13:
      case 25: return as.template operator()<13>();
      case 31: return as.template operator()<31>();
      default: return as.template operator()<0>();
    }
  } else if constexpr (kB == 3) {
    switch (format) {
      case 21:
      case 26: return as.template operator()<21>();
      case 32: return as.template operator()<32>();
      default: return as.template operator()<0>();
    }
  } else {
    as.template operator()<0>();  // one packing rule
  }
}

// f(format, is_64bpp) as constants, one of each group of formats that UnpackForResolve unpacks alike.
template <class F>
[[gnu::always_inline]] inline void WithUnpackFormat(uint32_t format, bool is_64bpp, F&& f) {
  auto as = [&f]<uint32_t kFormat, bool k64bpp>() {
    f(std::integral_constant<uint32_t, kFormat>{}, std::bool_constant<k64bpp>{});
  };
  if (is_64bpp) {
    switch (format) {
      case 5: return as.template operator()<5, true>();
      case 7: return as.template operator()<7, true>();
      default: return as.template operator()<0, true>();
    }
  }
  switch (format) {
    case 0:
    case 1: return as.template operator()<0, false>();
    case 2:
    case 10: return as.template operator()<2, false>();
    case 3:
    case 12: return as.template operator()<3, false>();
    case 4: return as.template operator()<4, false>();
    case 6: return as.template operator()<6, false>();
    default: return as.template operator()<~0u, false>();
  }
}

struct Resolve {
  draw_util::ResolveEdramInfo edram_info;
  draw_util::ResolveCoordinateInfo coordinate_info;
  reg::RB_COPY_DEST_INFO dest_info;
  draw_util::ResolveCopyDestCoordinateInfo dest_coordinate_info;
  uint32_t dest_base;
  uint32_t scale_x, scale_y;
  bool scaled;
};

Resolve Decode(const orvix::metal::StageBindings& bindings, bool scaled) {
  Resolve r{};
  r.edram_info.value = bindings.Read<uint32_t>(kResolveConstantsBuffer, 0);
  r.coordinate_info.value = bindings.Read<uint32_t>(kResolveConstantsBuffer, 4);
  r.dest_info.value = bindings.Read<uint32_t>(kResolveConstantsBuffer, 8);
  r.dest_coordinate_info.value = bindings.Read<uint32_t>(kResolveConstantsBuffer, 12);
  r.dest_base = scaled ? 0 : bindings.Read<uint32_t>(kResolveConstantsBuffer, 16);
  r.scaled = scaled;
  r.scale_x = scaled ? std::max<uint32_t>(r.coordinate_info.resolution_scale_x, 1) : 1;
  r.scale_y = scaled ? std::max<uint32_t>(r.coordinate_info.resolution_scale_y, 1) : 1;
  return r;
}

// The samples a sample select reads: the first is the one fast resolves take.
struct SampleSet {
  std::array<uint32_t, 4> samples;
  uint32_t count;
};
SampleSet SamplesOf(xenos::CopySampleSelect select) {
  switch (uint32_t(select)) {
    case 0:
    case 1:
    case 2:
    case 3: return {{uint32_t(select), 0, 0, 0}, 1};
    case 4: return {{0, 1, 0, 0}, 2};
    case 5: return {{2, 3, 0, 0}, 2};
    default: return {{0, 1, 2, 3}, 4};
  }
}

// The destination's layout, split so that a row of pixels divides once per row and once per column.
tiling::SplitLayout DestLayout(const Resolve& r, uint32_t b) {
  return tiling::SplitLayout(r.dest_info.copy_dest_array, r.dest_info.copy_dest_slice,
                             r.dest_coordinate_info.pitch_aligned_div_32,
                             uint32_t(r.dest_coordinate_info.height_aligned_div_32) * 2, b, r.scaled, r.scale_x,
                             r.scale_y);
}

// A pixel's bytes and where they go.
struct PendingStore {
  uint32_t address;
  DestPixel pixel;
};

[[gnu::always_inline]] inline bool InWindow(const ResolveDestWindow& window, uint32_t address, uint32_t bytes) {
  return address >= window.start && bytes <= window.length && address - window.start <= window.length - bytes;
}

// A pixel's 2^b bytes, the size known to the copy so that it needs no call.
[[gnu::always_inline]] inline void StorePixel(std::span<std::byte> dest, uint32_t b, uint32_t address,
                                              const DestPixel& pixel) {
  switch (b) {
    case 0: edram_host::StoreBytes(dest, address, pixel.words.data(), 1); break;
    case 1: edram_host::StoreBytes(dest, address, pixel.words.data(), 2); break;
    case 2: edram_host::StoreBytes(dest, address, pixel.words.data(), 4); break;
    case 3: edram_host::StoreBytes(dest, address, pixel.words.data(), 8); break;
    default: edram_host::StoreBytes(dest, address, pixel.words.data(), 16); break;
  }
}

// A 32-bit unorm EDRAM format's fields, one a channel: each unpacks from its own bits alone.
struct ChannelFields {
  std::array<uint32_t, 4> shift;
  std::array<uint32_t, 4> mask;
  uint32_t values;  // entries a field's table takes: the widest field's count of values
};
std::optional<ChannelFields> UnormFieldsOf(uint32_t unpack_format) {
  switch (unpack_format) {
    case 0:
    case 1: return ChannelFields{{0, 8, 16, 24}, {0xFF, 0xFF, 0xFF, 0xFF}, 256};
    case 2:
    case 10: return ChannelFields{{0, 10, 20, 30}, {0x3FF, 0x3FF, 0x3FF, 3}, 1024};
    default: return std::nullopt;
  }
}

// Field tables whose every entry is its value moved to bits of the destination (or zero for the
// whole field): the word conversion as shifts and masks, the same bits without the look-ups.
struct FieldMoves {
  std::array<uint32_t, 4> shift;  // of the field in the EDRAM word
  std::array<uint32_t, 4> mask;   // 0 for a field that makes no bits
  std::array<uint32_t, 4> to;     // of the field in the destination word

  // Whether every bit of the word stays where it is.
  bool Keeps() const {
    uint32_t kept = 0;
    for (uint32_t f = 0; f < 4; ++f) {
      if (mask[f] && to[f] != shift[f]) return false;
      kept |= mask[f] << shift[f];
    }
    return kept == ~0u;
  }
};
std::optional<FieldMoves> MovesOf(const ChannelFields& fields, const uint32_t* tables) {
  FieldMoves moves{fields.shift, fields.mask, {}};
  for (uint32_t f = 0; f < 4; ++f) {
    const uint32_t* table = tables + size_t(f) * fields.values;
    if (table[1] == 0) {
      moves.mask[f] = 0;
    } else if (std::has_single_bit(table[1])) {
      moves.to[f] = uint32_t(std::countr_zero(table[1]));
    } else {
      return std::nullopt;
    }
    for (uint32_t v = 0; v <= fields.mask[f]; ++v) {
      if (table[v] != (moves.mask[f] ? uint64_t(v) << moves.to[f] : 0)) return std::nullopt;
    }
  }
  return moves;
}

template <class Word>
[[gnu::always_inline]] inline Word MoveFields(const FieldMoves& m, Word w) {
  return ((w >> m.shift[0]) & m.mask[0]) << m.to[0] | ((w >> m.shift[1]) & m.mask[1]) << m.to[1] |
         ((w >> m.shift[2]) & m.mask[2]) << m.to[2] | ((w >> m.shift[3]) & m.mask[3]) << m.to[3];
}

// What a row of a resolve takes, and the row's work: emit(address, pixel) for each pixel of row y
// that lands inside the window, left to right.
struct RowResolver {
  EdramSurface surface;
  bool has_tiles;
  std::span<const std::byte> edram;
  std::array<const EdramSurface::ColumnPart*, 4> column_parts;  // per sample, per column
  // Per sample, per column, the end of its run: the columns from it whose words of the sample
  // follow one another in one tile, so that a run's address is found and checked once.
  std::array<const uint32_t*, 4> run_ends;
  SampleSet samples;
  xenos::MsaaSamples msaa;
  uint32_t edram_y, fill_y;
  bool fast;  // raw words of the first sample
  bool is_64bpp;
  uint32_t unpack_format;  // the EDRAM format, or ~0 for depth
  uint32_t format;
  bool swap, swap_full, bias_alpha;
  float factor;
  uint32_t b;  // log2 of the destination bytes per pixel
  uint32_t dest_format;
  uint32_t endian;
  tiling::SplitLayout dest_layout;
  const tiling::SplitPart* dest_columns;
  // Per column, the end of its run in the destination: the columns from it whose bytes follow
  // one another in every row whose part KeepsLowBits.
  const uint32_t* dest_run_ends;
  uint32_t dest_base, dest_y;
  ResolveDestWindow window;
  uint32_t columns;
  // For a converting resolve of one sample of ChannelFields into at most 32 bits, per field, the
  // destination bits each of its values makes (before the endian swap); else null.
  const uint32_t* field_tables = nullptr;
  ChannelFields fields{};
  // Where the tables only move their fields (MovesOf), the moves.
  std::optional<FieldMoves> moves;
  // Whether every pixel's bytes lie inside the window and the destination.
  bool stores_inside = false;
  // Whether no column's part of the destination offset sets the bit of the row's parity.
  bool columns_leave_parity = false;
  // Where the first sample's words are the pixels' bytes as they are and each destination run's
  // words follow one another in the EDRAM, per column the index of its first word in a row whose
  // part is zero (else null); the largest of the columns' tiles; the end of the columns' words.
  const uint64_t* column_words = nullptr;
  uint64_t column_tiles_last = 0;
  uint64_t column_words_end = 0;

  // Made for each kernel's shape (fast, b), so that the pixel loop carries neither the other
  // kind's work nor the choices of the size.
  template <bool kFast, uint32_t kB, class Emit>
  void Row(uint32_t y, Emit& emit) const {
    // A copy in locals: the stores go through bytes, which may alias anything reached through a
    // pointer, and would have every value here loaded again for each pixel.
    const RowResolver k = *this;
    std::array<EdramSurface::RowPart, 4> rows{};
    for (uint32_t s = 0; s < k.samples.count && k.has_tiles; ++s) {
      uint32_t unused_x, sample_y;
      edram_host::EdramSampleOf(0, k.edram_y + std::max(y, k.fill_y), k.samples.samples[s], k.msaa, unused_x,
                                sample_y);
      rows[s] = k.surface.RowOf(sample_y);
    }
    auto read = [&](uint32_t x, uint32_t s, uint32_t& low, uint32_t& high) __attribute__((always_inline)) {
      const uint64_t word = k.has_tiles ? k.surface.WordIndex(rows[s], k.column_parts[s][x]) : 0;
      low = edram_host::LoadWord(k.edram, word);
      high = k.is_64bpp ? edram_host::LoadWord(k.edram, word + 1) : 0;
    };
    const tiling::SplitPart dest_row = k.dest_layout.Row(k.dest_y + y);
    constexpr uint32_t bytes = 1u << kB;
    if constexpr (kFast) {
      // Raw words a run at a time: one address and one bounds check for the run's words.
      const uint32_t words_per_sample = k.is_64bpp ? 2 : 1;
      for (uint32_t x = 0; x < k.columns;) {
        const uint32_t end = k.run_ends[0][x];
        const uint64_t first = k.has_tiles ? k.surface.WordIndex(rows[0], k.column_parts[0][x]) : 0;
        const uint64_t count = uint64_t(end - x) * words_per_sample;
        const bool inside = k.edram.size() >= 4 && first <= k.edram.size() / 4 && count <= k.edram.size() / 4 - first;
        const std::byte* words = inside ? k.edram.data() + first * 4 : nullptr;
        for (uint32_t i = 0; x < end; ++x, ++i) {
          uint32_t low, high = 0;
          if (words != nullptr) {
            std::memcpy(&low, words + i * words_per_sample * 4, 4);
            if (k.is_64bpp) std::memcpy(&high, words + (i * 2 + 1) * 4, 4);
          } else {
            read(x, 0, low, high);
          }
          if (k.swap) SwapRawRedBlue(k.format, k.is_64bpp, low, high);
          DestPixel pixel;
          pixel.words = {low, high, 0, 0};
          ApplyEndian(kB, k.endian, pixel);
          const uint32_t address = k.dest_base + k.dest_layout.Offset(dest_row, k.dest_columns[x]);
          if (!InWindow(k.window, address, bytes)) continue;
          emit(address, pixel);
        }
      }
    } else {
      for (uint32_t x = 0; x < k.columns; ++x) {
        Float4 color{};
        for (uint32_t s = 0; s < k.samples.count; ++s) {
          uint32_t low, high;
          read(x, s, low, high);
          const Float4 value = UnpackForResolve(k.unpack_format, k.is_64bpp, low, high);
          for (int c = 0; c < 4; ++c) color[c] += value[c];
        }
        for (int c = 0; c < 4; ++c) {
          if (c < 3 || k.bias_alpha) color[c] *= k.factor;
        }
        if (k.swap_full) std::swap(color[0], color[2]);
        DestPixel pixel = Pack(kB, k.dest_format, color);
        ApplyEndian(kB, k.endian, pixel);
        const uint32_t address = k.dest_base + k.dest_layout.Offset(dest_row, k.dest_columns[x]);
        if (!InWindow(k.window, address, bytes)) continue;
        emit(address, pixel);
      }
    }
  }

  // The converting Row in passes over the whole row: each sample's words read a run at a time,
  // unpacked and summed with the format chosen once, then packed with the destination format
  // chosen once, 2^kB bytes a column into out. Every read comes before every store of the row, so
  // this is only for a destination apart from the EDRAM; the sums and the bytes are Row's.
  template <uint32_t kB>
  void PackRow(uint32_t y, std::byte* out) const {
    if constexpr (kB <= 2) {
      if (field_tables != nullptr) return PackRowByFields<kB>(y, out);
    }
    const RowResolver k = *this;
    // Kept by each thread from row to row, so that a row allocates nothing.
    thread_local std::vector<uint32_t> words;
    thread_local std::vector<Float4> colors;
    const uint32_t words_per_sample = k.is_64bpp ? 2 : 1;
    words.resize(size_t(k.columns) * words_per_sample);
    colors.assign(k.columns, Float4{});
    for (uint32_t s = 0; s < k.samples.count; ++s) {
      ReadSampleRow(y, s, words.data());
      WithUnpackFormat(k.unpack_format, k.is_64bpp, [&](auto format, auto is_64bpp) {
        constexpr uint32_t kWords = is_64bpp ? 2 : 1;
        const uint32_t* w = words.data();
        Float4* color = colors.data();
        for (uint32_t x = 0; x < k.columns; ++x) {
          const Float4 value = UnpackForResolve(format, is_64bpp, w[x * kWords], kWords == 2 ? w[x * kWords + 1] : 0);
          for (int c = 0; c < 4; ++c) color[x][c] += value[c];
        }
      });
    }
    constexpr uint32_t bytes = 1u << kB;
    WithPackFormat<kB>(k.dest_format, [&](auto format) {
      for (uint32_t x = 0; x < k.columns; ++x) {
        DestPixel pixel = PackSum(kB, format, colors[x], k.factor, k.bias_alpha, k.swap_full);
        ApplyEndian(kB, k.endian, pixel);
        std::memcpy(out + size_t(x) * bytes, pixel.words.data(), bytes);
      }
    });
  }

  // PackRow through field_tables: a pixel is one look-up a field, the results in bits of their own.
  template <uint32_t kB>
  void PackRowByFields(uint32_t y, std::byte* out) const {
    const RowResolver k = *this;
    if (kB == 2 && k.moves && k.moves->Keeps() && k.endian == 0) {
      // The words are the pixels' bytes as they are.
      ReadSampleRow(y, 0, reinterpret_cast<uint32_t*>(out));
      return;
    }
    thread_local std::vector<uint32_t> words;
    words.resize(k.columns);
    ReadSampleRow(y, 0, words.data());
    constexpr uint32_t bytes = 1u << kB;
    uint32_t x = 0;
    if (k.moves) {
      const FieldMoves m = *k.moves;
      if constexpr (kB == 2) {
        // Four words a step, lane by lane as below.
        for (; x + 4 <= k.columns; x += 4) {
          Words v;
          std::memcpy(&v, words.data() + x, sizeof(v));
          v = Endian32(MoveFields(m, v), k.endian);
          std::memcpy(out + size_t(x) * bytes, &v, sizeof(v));
        }
      }
      for (; x < k.columns; ++x) {
        DestPixel pixel;
        pixel.words[0] = MoveFields(m, words[x]);
        ApplyEndian(kB, k.endian, pixel);
        std::memcpy(out + size_t(x) * bytes, pixel.words.data(), bytes);
      }
      return;
    }
    const ChannelFields f = k.fields;
    const uint32_t* red = k.field_tables;
    const uint32_t *green = red + f.values, *blue = green + f.values, *alpha = blue + f.values;
    for (; x < k.columns; ++x) {
      const uint32_t w = words[x];
      DestPixel pixel;
      pixel.words[0] = red[(w >> f.shift[0]) & f.mask[0]] | green[(w >> f.shift[1]) & f.mask[1]] |
                       blue[(w >> f.shift[2]) & f.mask[2]] | alpha[(w >> f.shift[3]) & f.mask[3]];
      ApplyEndian(kB, k.endian, pixel);
      std::memcpy(out + size_t(x) * bytes, pixel.words.data(), bytes);
    }
  }

  // PackRow's pixels handed to emit(address, pixel) as Row hands them, left to right.
  template <uint32_t kB, class Emit>
  void StagedRow(uint32_t y, Emit& emit) const {
    thread_local std::vector<std::byte> pixels;
    constexpr uint32_t bytes = 1u << kB;
    pixels.resize(size_t(columns) * bytes);
    PackRow<kB>(y, pixels.data());
    const tiling::SplitPart dest_row = dest_layout.Row(dest_y + y);
    for (uint32_t x = 0; x < columns; ++x) {
      const uint32_t address = dest_base + dest_layout.Offset(dest_row, dest_columns[x]);
      if (!InWindow(window, address, bytes)) continue;
      DestPixel pixel;
      std::memcpy(pixel.words.data(), pixels.data() + size_t(x) * bytes, bytes);
      emit(address, pixel);
    }
  }

  // The bytes of row y's pixels, 2^kB a column, stored a destination run at a time where the whole
  // run lies inside the window and the destination (so each of its pixels would), else pixel by
  // pixel as Row stores them. Only for pixels with bytes of their own.
  template <uint32_t kB>
  void StoreRowRuns(uint32_t y, std::span<std::byte> dest, const std::byte* pixels) const {
    constexpr uint32_t bytes = 1u << kB;
    const tiling::SplitPart dest_row = dest_layout.Row(dest_y + y);
    const bool runs = tiling::SplitLayout::KeepsLowBits(dest_row);
    if (stores_inside && runs) {
      return StoreRunsInside<kB, 1>(dest, dest_row, {0},
                                    [pixels](size_t, uint32_t x) { return pixels + size_t(x) * bytes; });
    }
    for (uint32_t x = 0; x < columns;) {
      const uint32_t end = runs ? dest_run_ends[x] : x + 1;
      const uint32_t address = dest_base + dest_layout.Offset(dest_row, dest_columns[x]);
      const uint32_t run_bytes = (end - x) * bytes;
      if (uint64_t(address) + run_bytes <= (uint64_t(1) << 32) && InWindow(window, address, run_bytes) &&
          run_bytes <= dest.size() && address <= dest.size() - run_bytes) {
        // A run of the unscaled layout is one 16-byte piece: a copy of known size needs no call.
        if (run_bytes == 16) {
          std::memcpy(dest.data() + address, pixels + size_t(x) * bytes, 16);
        } else {
          std::memcpy(dest.data() + address, pixels + size_t(x) * bytes, run_bytes);
        }
        x = end;
        continue;
      }
      for (; x < end; ++x) {
        const uint32_t pixel_address = dest_base + dest_layout.Offset(dest_row, dest_columns[x]);
        if (!InWindow(window, pixel_address, bytes)) continue;
        edram_host::StoreBytes(dest, pixel_address, pixels + size_t(x) * bytes, bytes);
      }
    }
  }

  // Rows' bytes stored run by run, each run of every row in turn: row i's run from column x, its
  // bytes at source(i, x), at its offset in `row` plus steps[i]. For a row that KeepsLowBits when
  // every store lies inside.
  template <uint32_t kB, size_t kRows, class Source>
  [[gnu::always_inline]] void StoreRunsInside(std::span<std::byte> dest, tiling::SplitPart row,
                                              std::array<uint32_t, kRows> steps, Source source) const {
    constexpr uint32_t bytes = 1u << kB;
    // Locals: the stores go through bytes, which may alias the members.
    const tiling::SplitLayout layout = dest_layout;
    const tiling::SplitPart* parts = dest_columns;
    const uint32_t* ends = dest_run_ends;
    std::byte* const to = dest.data() + dest_base;
    for (uint32_t x = 0, count = columns; x < count;) {
      const uint32_t end = ends[x];
      const uint32_t offset = layout.Offset(row, parts[x]);
      const size_t run_bytes = size_t(end - x) * bytes;
#pragma GCC unroll 2
      for (size_t i = 0; i < kRows; ++i) {
        std::byte* at = to + uint32_t(offset + steps[i]);
        // The unscaled layout's 16-byte runs copied without a call.
        if (run_bytes == 16) {
          std::memcpy(at, source(i, x), 16);
        } else {
          std::memcpy(at, source(i, x), run_bytes);
        }
      }
      x = end;
    }
  }

  // Row, for a destination apart from the EDRAM whose pixels have bytes of their own: a fast
  // resolve's words read a run at a time and swapped in one pass, a converting one's PackRow, then
  // stored by runs.
  template <bool kFast, uint32_t kB>
  void RowInto(uint32_t y, std::span<std::byte> dest) const {
    thread_local std::vector<uint32_t> words;
    StoreRowRuns<kB>(y, dest, RowBytes<kFast, kB>(y, words));
  }

  // Rows y and y + 1 as RowInto stores them (row y alone where y + 1 is past the last row, `rows`).
  // Where the two rows' parts differ only in the row's parity, a bit of the tiled offset that no
  // column's part sets, each offset of the second row is the first's plus one step, and the rows'
  // runs lie side by side in each 64-byte line: stored in turn they fill each line at once, where a
  // row at a time leaves its lines half written for the next row to find evicted (a row's lines,
  // 4 KiB apart, fall into few sets of the first-level cache). Where the EDRAM's words are the
  // pixels' bytes, the runs are copied from it without a row of their own in between.
  template <bool kFast, uint32_t kB>
  void RowPairInto(uint32_t y, uint32_t rows, std::span<std::byte> dest) const {
    if (rows - y < 2) return RowInto<kFast, kB>(y, dest);
    const tiling::SplitPart row = dest_layout.Row(dest_y + y), next = dest_layout.Row(dest_y + y + 1);
    constexpr uint32_t kParity = 1u << 4;  // Combine's place of the row's lowest bit
    const bool parity_step = columns_leave_parity && next.macro == row.macro && next.host == row.host &&
                             !(row.bits & kParity) && next.bits == (row.bits | kParity);
    const bool paired = stores_inside && parity_step && tiling::SplitLayout::KeepsLowBits(row) && columns > 0;
    const uint32_t step =
        paired ? dest_layout.Offset(next, dest_columns[0]) - dest_layout.Offset(row, dest_columns[0]) : 0;
    const std::array<const std::byte*, 2> direct =
        paired ? std::array{DirectRow(y), DirectRow(y + 1)} : std::array<const std::byte*, 2>{};
    if (direct[0] && direct[1]) {
      const uint64_t* words = column_words;
      return StoreRunsInside<kB, 2>(dest, row, {0, step},
                                    [&](size_t i, uint32_t x) { return direct[i] + size_t(words[x]) * 4; });
    }
    thread_local std::vector<uint32_t> first_words, second_words;
    const std::array<const std::byte*, 2> pixels{RowBytes<kFast, kB>(y, first_words),
                                                 RowBytes<kFast, kB>(y + 1, second_words)};
    if (paired) {
      return StoreRunsInside<kB, 2>(dest, row, {0, step},
                                    [&](size_t i, uint32_t x) { return pixels[i] + size_t(x) * (1u << kB); });
    }
    StoreRowRuns<kB>(y, dest, pixels[0]);
    StoreRowRuns<kB>(y + 1, dest, pixels[1]);
  }

  // The EDRAM's bytes from which row y's words of the first sample lie at column_words, where
  // there are column_words and all the row's words lie inside the EDRAM without a tile index
  // wrapping; else null.
  const std::byte* DirectRow(uint32_t y) const {
    if (column_words == nullptr) return nullptr;
    const EdramSurface::RowPart row = SampleRow(y, 0);
    if (surface.wrap && row.tile + column_tiles_last > edram::kTileMask) return nullptr;
    const uint64_t base = surface.WordIndex(row, EdramSurface::ColumnPart{0, 0});
    const uint64_t edram_words = edram.size() / 4;
    if (column_words_end > edram_words || base > edram_words - column_words_end) return nullptr;
    return edram.data() + base * 4;
  }

  // Row y's part of sample s's EDRAM words (of a surface with tiles).
  EdramSurface::RowPart SampleRow(uint32_t y, uint32_t s) const {
    uint32_t unused_x, sample_y;
    edram_host::EdramSampleOf(0, edram_y + std::max(y, fill_y), samples.samples[s], msaa, unused_x, sample_y);
    return surface.RowOf(sample_y);
  }

  // Row y's pixels' bytes, 2^kB a column, made in words (kept by the caller's thread from row to
  // row, so that a row allocates nothing): a fast resolve's words read a run at a time and swapped
  // in one pass, a converting one's PackRow.
  template <bool kFast, uint32_t kB>
  const std::byte* RowBytes(uint32_t y, std::vector<uint32_t>& words) const {
    constexpr uint32_t bytes = 1u << kB;
    words.resize((size_t(columns) * bytes + 3) / 4);
    uint32_t* w = words.data();
    if constexpr (!kFast) {
      PackRow<kB>(y, reinterpret_cast<std::byte*>(w));
    } else {
      // The words of a fast resolve are its pixels' bytes: one word a pixel, two at 64 bits.
      constexpr uint32_t kWords = bytes / 4;
      ReadSampleRow(y, 0, w);
      if (swap) SwapRowRedBlue(format, kWords == 2, w, columns);
      EndianRow<kWords>(endian, w, columns);
    }
    return reinterpret_cast<const std::byte*>(w);
  }

  // Sample s's words of every column of row y, words_per_sample a column, as Row reads them one
  // by one: a run's words copied at once where they all lie inside the EDRAM, else word by word
  // (zero past its end).
  void ReadSampleRow(uint32_t y, uint32_t s, uint32_t* out) const {
    const uint32_t words_per_sample = is_64bpp ? 2 : 1;
    const EdramSurface::RowPart row = has_tiles ? SampleRow(y, s) : EdramSurface::RowPart{};
    const uint64_t edram_words = edram.size() / 4;
    for (uint32_t x = 0; x < columns;) {
      const uint32_t end = run_ends[s][x];
      const uint64_t first = has_tiles ? surface.WordIndex(row, column_parts[s][x]) : 0;
      const uint64_t count = uint64_t(end - x) * words_per_sample;
      if (has_tiles && first <= edram_words && count <= edram_words - first) {
        std::memcpy(out + size_t(x) * words_per_sample, edram.data() + first * 4, count * 4);
        x = end;
        continue;
      }
      for (; x < end; ++x) {
        const uint64_t word = has_tiles ? surface.WordIndex(row, column_parts[s][x]) : 0;
        out[size_t(x) * words_per_sample] = edram_host::LoadWord(edram, word);
        if (is_64bpp) out[size_t(x) * 2 + 1] = edram_host::LoadWord(edram, word + 1);
      }
    }
  }
};

}  // namespace

uint32_t GetResolveKernelPixelsPerThread(draw_util::ResolveCopyShaderIndex shader) {
  return ShapeOf(shader).pixels_per_thread;
}

void RunResolveKernel(draw_util::ResolveCopyShaderIndex shader, bool scaled,
                      const orvix::metal::ComputeInvocation& run) {
  const KernelShape shape = ShapeOf(shader);
  if (!shape.pixels_per_thread) return;
  const Resolve r = Decode(run.bindings, scaled);
  const std::span<const std::byte> edram = run.bindings.Bytes(kResolveEdramBuffer);
  const std::span<std::byte> dest = run.bindings.MutableBytes(kResolveDestBuffer);
  const auto window = run.bindings.Read<ResolveDestWindow>(kResolveDestWindowBuffer);

  const draw_util::ResolveEdramInfo& e = r.edram_info;
  const bool is_64bpp = e.format_is_64bpp;
  const uint32_t format = e.format;
  const xenos::MsaaSamples msaa = e.msaa_samples;
  const EdramSurface surface =
      EdramSurface::Make(e.base_tiles, e.pitch_tiles, is_64bpp, e.is_depth, r.scale_x, r.scale_y);
  const uint32_t width = uint32_t(r.coordinate_info.width_div_8) * draw_util::kResolveAlignmentPixels * r.scale_x;
  const uint32_t edram_x = uint32_t(r.coordinate_info.edram_offset_x_div_8) * 8 * r.scale_x;
  const uint32_t edram_y = uint32_t(r.coordinate_info.edram_offset_y_div_8) * 8 * r.scale_y;
  const uint32_t dest_x = uint32_t(r.dest_coordinate_info.offset_x_div_8) * 8 * r.scale_x;
  const uint32_t dest_y = uint32_t(r.dest_coordinate_info.offset_y_div_8) * 8 * r.scale_y;
  const bool fill = scaled && e.fill_half_pixel_offset;
  const uint32_t fill_x = fill ? r.scale_x >> 1 : 0;
  const uint32_t fill_y = fill ? r.scale_y >> 1 : 0;
  const SampleSet samples = SamplesOf(r.dest_coordinate_info.copy_sample_select);
  const uint32_t dest_format = uint32_t(r.dest_info.copy_dest_format);
  const uint32_t endian = r.dest_info.value & 7;
  const bool swap = r.dest_info.copy_dest_swap;
  const uint32_t b = shape.dest_bytes_log2;
  // Each averaging step halves the factor: 2^(bias - log2 count) is exact.
  const float factor = std::ldexp(1.0f, int(r.dest_info.copy_dest_exp_bias) - std::countr_zero(samples.count));
  const bool bias_alpha = !Is7e3Format(format) || dest_format == 32 || dest_format == 38;
  // Red-only destinations take blue's place only where the format has a blue channel to take.
  const bool swap_full = swap && (b != 0 || format <= 3 || format == 10 || format == 12);

  // The pixels of one row: each thread's run of pixels_per_thread, as far as the width.
  const MTL::Size& grid = run.threads_per_grid;
  const uint32_t columns = uint32_t(std::min<uint64_t>(width, uint64_t(grid.width) * shape.pixels_per_thread));

  // A sample's column depends on x and the sample only, its row on y and the sample only, so
  // the EDRAM addressing (divisions by the tile size) is worked out once per column and per row.
  const bool has_tiles = surface.tile_width != 0 && surface.tile_height != 0;
  std::array<std::vector<EdramSurface::ColumnPart>, 4> column_parts;
  for (uint32_t s = 0; s < samples.count && has_tiles; ++s) {
    column_parts[s].resize(columns);
    for (uint32_t x = 0; x < columns; ++x) {
      uint32_t sample_x, unused_y;
      edram_host::EdramSampleOf(edram_x + std::max(x, fill_x), 0, samples.samples[s], msaa, sample_x, unused_y);
      column_parts[s][x] = surface.ColumnOf(sample_x);
    }
  }
  // A sample's runs end where its next column leaves the tile or does not follow in it.
  std::array<std::vector<uint32_t>, 4> run_ends;
  for (uint32_t s = 0; s < samples.count; ++s) {
    run_ends[s].resize(columns);
    for (uint32_t x = columns; x-- > 0;) {
      bool follows = false;
      if (has_tiles && x + 1 < columns) {
        const EdramSurface::ColumnPart& here = column_parts[s][x];
        const EdramSurface::ColumnPart& next = column_parts[s][x + 1];
        follows = next.tile == here.tile && next.offset == here.offset + 1;
      }
      run_ends[s][x] = follows ? run_ends[s][x + 1] : x + 1;
    }
  }
  const tiling::SplitLayout dest_layout = DestLayout(r, b);
  std::vector<tiling::SplitPart> dest_columns(columns);
  for (uint32_t x = 0; x < columns; ++x) dest_columns[x] = dest_layout.Column(dest_x + x);
  std::vector<uint32_t> dest_run_ends(columns);
  for (uint32_t x = columns; x-- > 0;) {
    const bool follows = x + 1 < columns && dest_layout.Follows(dest_columns[x], dest_columns[x + 1], 1u << b);
    dest_run_ends[x] = follows ? dest_run_ends[x + 1] : x + 1;
  }

  // Each destination channel of such a resolve is made from one field, and every packing keeps the
  // channels in bits of their own with a zero channel as zero bits, so a pixel is the OR of its
  // fields' entries, each made by the per-pixel steps from a word holding that field alone.
  std::vector<uint32_t> field_tables;
  const std::optional<ChannelFields> fields =
      e.is_depth || is_64bpp ? std::nullopt : UnormFieldsOf(format);
  if (!shape.fast && samples.count == 1 && b <= 2 && fields) {
    field_tables.resize(size_t(4) * fields->values);
    for (uint32_t f = 0; f < 4; ++f) {
      for (uint32_t v = 0; v <= fields->mask[f]; ++v) {
        const Float4 value = UnpackForResolve(format, false, v << fields->shift[f], 0);
        Float4 sum{};
        for (int c = 0; c < 4; ++c) sum[c] += value[c];
        field_tables[f * fields->values + v] = PackSum(b, dest_format, sum, factor, bias_alpha, swap_full).words[0];
      }
    }
  }

  // The first sample's words are the pixels' bytes where a fast resolve neither swaps nor changes
  // the order, and where a converting one's field moves keep every bit in place (PackRowByFields).
  const std::optional<FieldMoves> moves = field_tables.empty() ? std::nullopt : MovesOf(*fields, field_tables.data());
  const bool words_are_bytes =
      endian == 0 && (shape.fast ? !swap && (b == 3) == is_64bpp : b == 2 && moves && moves->Keeps());
  std::vector<uint64_t> column_words;
  uint64_t column_tiles_last = 0, column_words_end = 0;
  if (words_are_bytes && has_tiles) {
    bool runs_follow = true;
    for (uint32_t x = 0; x < columns && runs_follow; x = dest_run_ends[x]) {
      runs_follow = dest_run_ends[x] <= run_ends[0][x];
    }
    column_words.resize(runs_follow ? columns : 0);
    for (uint32_t x = 0; x < column_words.size(); ++x) {
      column_words[x] = surface.WordIndex(EdramSurface::RowPart{0, 0}, column_parts[0][x]);
      column_tiles_last = std::max<uint64_t>(column_tiles_last, column_parts[0][x].tile);
      column_words_end = std::max(column_words_end, column_words[x] + (is_64bpp ? 2 : 1));
    }
  }

  const uint32_t rows = uint32_t(std::min<NS::UInteger>(grid.height, std::numeric_limits<uint32_t>::max()));
  // Where every pixel's bytes lie inside the window and the destination, runs store unchecked.
  const std::optional<uint64_t> dest_end = dest_layout.End(dest_x, columns, dest_y, rows);
  const bool stores_inside = dest_end && r.dest_base >= window.start && r.dest_base - window.start <= window.length &&
                             *dest_end <= window.length - (r.dest_base - window.start) &&
                             uint64_t(r.dest_base) + *dest_end <= std::min<uint64_t>(dest.size(), uint64_t(1) << 32);

  const RowResolver resolver{.surface = surface,
                             .has_tiles = has_tiles,
                             .edram = edram,
                             .column_parts = {column_parts[0].data(), column_parts[1].data(), column_parts[2].data(),
                                              column_parts[3].data()},
                             .run_ends = {run_ends[0].data(), run_ends[1].data(), run_ends[2].data(),
                                          run_ends[3].data()},
                             .samples = samples,
                             .msaa = msaa,
                             .edram_y = edram_y,
                             .fill_y = fill_y,
                             .fast = shape.fast,
                             .is_64bpp = is_64bpp,
                             .unpack_format = e.is_depth ? ~0u : format,
                             .format = format,
                             .swap = swap,
                             .swap_full = swap_full,
                             .bias_alpha = bias_alpha,
                             .factor = factor,
                             .b = b,
                             .dest_format = dest_format,
                             .endian = endian,
                             .dest_layout = dest_layout,
                             .dest_columns = dest_columns.data(),
                             .dest_run_ends = dest_run_ends.data(),
                             .dest_base = r.dest_base,
                             .dest_y = dest_y,
                             .window = window,
                             .columns = columns,
                             .field_tables = field_tables.empty() ? nullptr : field_tables.data(),
                             .fields = fields.value_or(ChannelFields{}),
                             .moves = moves,
                             .stores_inside = stores_inside,
                             .columns_leave_parity = std::none_of(dest_columns.begin(), dest_columns.end(),
                                                                  [](const tiling::SplitPart& part) {
                                                                    return (part.bits & (1u << 4)) != 0;
                                                                  }),
                             .column_words = column_words.empty() ? nullptr : column_words.data(),
                             .column_tiles_last = column_tiles_last,
                             .column_words_end = column_words_end};
  // in_order: each pixel read just before it is stored (see shared_memory below).
  auto resolve_row = [&resolver](uint32_t y, auto&& emit, bool in_order) {
    if (resolver.fast) {
      if (resolver.b == 3) return resolver.Row<true, 3>(y, emit);
      return resolver.Row<true, 2>(y, emit);
    }
    if (in_order) {
      switch (resolver.b) {
        case 0: return resolver.Row<false, 0>(y, emit);
        case 1: return resolver.Row<false, 1>(y, emit);
        case 2: return resolver.Row<false, 2>(y, emit);
        case 3: return resolver.Row<false, 3>(y, emit);
        default: return resolver.Row<false, 4>(y, emit);
      }
    }
    switch (resolver.b) {
      case 0: return resolver.StagedRow<0>(y, emit);
      case 1: return resolver.StagedRow<1>(y, emit);
      case 2: return resolver.StagedRow<2>(y, emit);
      case 3: return resolver.StagedRow<3>(y, emit);
      default: return resolver.StagedRow<4>(y, emit);
    }
  };
  // Inlined into each row loop: a call a pixel costs more than the store.
  auto store = [dest, b](uint32_t address, const DestPixel& pixel)
                   __attribute__((always_inline)) { StorePixel(dest, b, address, pixel); };
  // Where the EDRAM and the destination share memory, a read may see an earlier store, so each
  // pixel is stored as soon as it is made, in one pass.
  const bool shared_memory = !edram.empty() && !dest.empty() && edram.data() < dest.data() + dest.size() &&
                             dest.data() < edram.data() + edram.size();
  if (shared_memory) {
    for (uint32_t y = 0; y < rows; ++y) resolve_row(y, store, true);
    return;
  }
  const MTL::Device* device = run.pipeline ? run.pipeline->device() : nullptr;
  // Pixels with bytes of their own store from the device's row threads in any order.
  if (dest_layout.Distinct(dest_x, columns, dest_y, rows)) {
    // Rows in pairs, each pair's lines filled at once (RowPairInto).
    orvix::metal::ForEachRowBlock(device, rows / 2 + rows % 2, [&](uint32_t first, uint32_t end) {
      for (uint32_t pair = first; pair < end; ++pair) {
        const uint32_t y = pair * 2;
        if (resolver.fast) {
          // (A kernel's word count and the surface's can disagree: such rows go the general way.)
          if ((resolver.b == 3) != resolver.is_64bpp) {
            for (uint32_t row = y; row < rows && row - y < 2; ++row) resolve_row(row, store, false);
          } else if (resolver.b == 3) {
            resolver.RowPairInto<true, 3>(y, rows, dest);
          } else {
            resolver.RowPairInto<true, 2>(y, rows, dest);
          }
          continue;
        }
        switch (resolver.b) {
          case 0: resolver.RowPairInto<false, 0>(y, rows, dest); break;
          case 1: resolver.RowPairInto<false, 1>(y, rows, dest); break;
          case 2: resolver.RowPairInto<false, 2>(y, rows, dest); break;
          case 3: resolver.RowPairInto<false, 3>(y, rows, dest); break;
          default: resolver.RowPairInto<false, 4>(y, rows, dest); break;
        }
      }
    });
    return;
  }
  // Otherwise rows may share destination bytes, and the last store must win as it would in one
  // pass: rows are worked out on the row threads a chunk at a time, then stored here in row order.
  // Each row's list on a cache line of its own, so that the threads do not share one.
  struct alignas(64) RowStores {
    std::vector<PendingStore> stores;
  };
  constexpr uint32_t kRowsPerChunk = 64;
  std::vector<RowStores> pending(std::min(rows, kRowsPerChunk));
  for (uint32_t chunk = 0; chunk < rows; chunk += kRowsPerChunk) {
    const uint32_t count = std::min(kRowsPerChunk, rows - chunk);
    orvix::metal::ForEachRowBlock(device, count, [&](uint32_t first, uint32_t end) {
      for (uint32_t i = first; i < end; ++i) {
        pending[i].stores.clear();
        resolve_row(chunk + i,
                    [&](uint32_t address, const DestPixel& pixel) { pending[i].stores.push_back({address, pixel}); },
                    false);
      }
    });
    for (uint32_t i = 0; i < count; ++i) {
      for (const PendingStore& pixel : pending[i].stores) store(pixel.address, pixel.pixel);
    }
  }
}

void RunHostDepthStoreKernel(xenos::MsaaSamples msaa, const orvix::metal::ComputeInvocation& run) {
  const auto c = run.bindings.Read<HostDepthStoreConstants>(kHostDepthStoreConstantsBuffer);
  const std::span<std::byte> edram = run.bindings.MutableBytes(kHostDepthStoreEdramBuffer);
  const orvix::metal::TexelImage depth =
      orvix::metal::TextureImageToRead(run.bindings.Texture(kHostDepthStoreDepthTexture));
  const uint32_t scale_x = std::max<uint32_t>(c.render_target.resolution_scale_x, 1);
  const uint32_t scale_y = std::max<uint32_t>(c.render_target.resolution_scale_y, 1);
  const bool two_samples = c.render_target.msaa_2x_supported;
  const uint32_t x_shift = msaa == xenos::MsaaSamples::k4X ? 1 : 0;
  const uint32_t y_shift = msaa == xenos::MsaaSamples::k1X ? 0 : 1;
  const uint32_t first_x = (uint32_t(c.rectangle.x_pixels_div_8) * 8 * scale_x) << x_shift;
  const uint32_t first_y = (uint32_t(c.rectangle.y_pixels_div_8) * 8 * scale_y) << y_shift;
  const uint32_t width = ((uint32_t(c.rectangle.width_pixels_div_8_minus_1) + 1) * 8 * scale_x) << x_shift;
  // Relative to the bound buffer, as if the target began at tile 0; no wrap and no half swap.
  const EdramSurface surface =
      EdramSurface::Make(0, c.render_target.pitch_tiles, false, false, scale_x, scale_y, false);

  const MTL::Size& grid = run.threads_per_grid;
  for (NS::UInteger ty = 0; ty < grid.height; ++ty) {
    for (NS::UInteger tx = 0; tx < grid.width; ++tx) {
      const uint64_t offset_x = uint64_t(tx) * kHostDepthStoreSamplesPerThread;
      if (offset_x >= width) continue;
      const uint32_t sample_x = first_x + uint32_t(offset_x);
      const uint32_t sample_y = first_y + uint32_t(ty);
      const uint32_t row = sample_y & 1;
      const uint64_t word = surface.WordIndex(sample_x, sample_y);
      for (uint32_t i = 0; i < kHostDepthStoreSamplesPerThread; ++i) {
        const uint32_t x = sample_x + i;
        edram_host::HostSample at{x, sample_y, 0};
        if (msaa == xenos::MsaaSamples::k2X) {
          at = {x, sample_y >> 1, two_samples ? 1 - row : row * 3};
        } else if (msaa == xenos::MsaaSamples::k4X) {
          at = {x >> 1, sample_y >> 1, 2 * row + (x & 1)};
        }
        const float value = orvix::metal::ReadTexel(edram_host::SampleImage(depth, at.sample), at.x, at.y)[0];
        edram_host::StoreWord(edram, word + i, std::bit_cast<uint32_t>(value));
      }
    }
  }
}

}  // namespace orvix::graphics::metal
