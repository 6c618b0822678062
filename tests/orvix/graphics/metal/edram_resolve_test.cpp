// The resolve and host-depth-store kernels as the stand-in runs them: sample averaging and the
// exponent factor, format conversions, endian modes, the half-pixel fill of scaled resolves, the
// guest's tiled destination layout, and the host samples that each EDRAM sample row takes.
#include <bit>
#include <algorithm>
#include <cstring>
#include <random>

#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "orvix/graphics/metal/guest_tiling.h"
#include "orvix/graphics/metal/shader_numbers.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "tests/orvix/graphics/metal/edram_kernel_fixture.h"
#include "tests/support/spirv_validation.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"

namespace orvix::graphics::metal::test {
namespace {

using Index = draw_util::ResolveCopyShaderIndex;
using xenos::MsaaSamples;

constexpr uint32_t kWordsPerTile = edram::kTileSizeBytes / 4;
constexpr uint32_t kDestPitch = 32;  // blocks: one macro tile across

struct ResolveSetup {
  uint32_t format = 14;  // k_32_FLOAT
  MsaaSamples msaa = MsaaSamples::k1X;
  bool is_64bpp = false;
  uint32_t width_div_8 = 1;
  uint32_t dest_format = 36;  // no packing rule of its own: float bits
  int32_t exp_bias = 0;
  uint32_t endian = 0;
  bool swap = false;
  uint32_t sample_select = 0;
  uint32_t scale = 1;
  bool fill = false;
  bool is_depth = false;
  uint32_t base_tiles = 0;
  uint32_t pitch_tiles = 1;
  uint32_t dest_pitch = kDestPitch;
};

class EdramResolveTest : public EdramKernelTest {
 protected:
  // Runs the kernel over rows rows into a zeroed destination of dest_bytes; EDRAM holds words.
  std::vector<uint8_t> Resolve(Index shader, bool scaled, const ResolveSetup& s, const std::vector<uint32_t>& words,
                               uint32_t rows, size_t dest_bytes) {
    draw_util::ResolveCopyShaderConstants c{};
    c.edram_info.base_tiles = s.base_tiles;
    c.edram_info.pitch_tiles = s.pitch_tiles;
    c.edram_info.msaa_samples = s.msaa;
    c.edram_info.format = s.format;
    c.edram_info.format_is_64bpp = s.is_64bpp;
    c.edram_info.fill_half_pixel_offset = s.fill;
    c.edram_info.is_depth = s.is_depth;
    c.coordinate_info.width_div_8 = s.width_div_8;
    c.coordinate_info.resolution_scale_x = s.scale;
    c.coordinate_info.resolution_scale_y = s.scale;
    c.dest_info.value = s.endian;
    c.dest_info.copy_dest_format = xenos::TextureFormat(s.dest_format);
    c.dest_info.copy_dest_exp_bias = s.exp_bias;
    c.dest_info.copy_dest_swap = s.swap;
    c.dest_coordinate_info.pitch_aligned_div_32 = s.dest_pitch / 32;
    c.dest_coordinate_info.height_aligned_div_32 = 1;
    c.dest_coordinate_info.copy_sample_select = xenos::CopySampleSelect(s.sample_select);
    const std::string name = GetResolveKernelName(shader, scaled);
    auto pipeline = Pipeline(GetResolveKernelSource(shader, scaled), kEdramKernelEntryName);
    EXPECT_TRUE(pipeline) << name;
    if (!pipeline) return {};
    std::vector<uint32_t> padded = words;
    padded.resize(std::max<size_t>(padded.size(), kWordsPerTile * s.scale * s.scale), 0);
    auto edram = Buffer(padded);
    auto dest = Buffer(std::vector<uint32_t>(dest_bytes / 4, 0));
    auto window = Buffer({0, uint32_t(dest_bytes)});
    const uint32_t threads = s.width_div_8 * 8 * s.scale / GetResolveKernelPixelsPerThread(shader);
    Dispatch(pipeline.get(), c, kResolveConstantsBuffer,
             {{kResolveDestBuffer, dest.get()}, {kResolveEdramBuffer, edram.get()}, {kResolveDestWindowBuffer, window.get()}},
             {}, MTL::Size{threads, rows, 1}, MTL::Size{1, 1, 1},
             scaled ? kResolveScaledConstantsBytes : kResolveConstantsBytes);
    std::vector<uint8_t> bytes(dest_bytes);
    std::memcpy(bytes.data(), dest->contents(), dest_bytes);
    return bytes;
  }

  template <class T>
  static T At(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y, uint32_t b) {
    T value{};
    std::memcpy(&value, bytes.data() + texture_util::GetTiledOffset2D(x, y, kDestPitch, b), sizeof(T));
    return value;
  }
};

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0;
  const auto [at, unused] = std::mismatch(a.begin(), a.end(), b.begin());
  return at == a.end() ? -1 : at - a.begin();
}

TEST_F(EdramResolveTest, SelectingAllFourSamplesAveragesThemAndQuartersTheFactor) {
  // 4x: the samples of pixel (0, 0) are at sample columns 0 and 1 of sample rows 0 and 1; sample 1
  // is the one below sample 0, samples 2 and 3 the column to the right.
  std::vector<uint32_t> words(kWordsPerTile, 0);
  words[0] = Bits(1.0f), words[1] = Bits(2.0f), words[80] = Bits(3.0f), words[81] = Bits(6.0f);
  for (int32_t bias : {0, 2}) {
    ResolveSetup s;
    s.msaa = MsaaSamples::k4X;
    s.sample_select = 6;
    s.exp_bias = bias;
    const auto dest = Resolve(Index::kFull32bpp, false, s, words, 8, 4096);
    EXPECT_EQ(At<float>(dest, 0, 0, 2), bias == 0 ? 3.0f : 12.0f) << bias;
  }
  // Sample select 5 averages samples 2 and 3.
  ResolveSetup s;
  s.msaa = MsaaSamples::k4X;
  s.sample_select = 5;
  EXPECT_EQ(At<float>(Resolve(Index::kFull32bpp, false, s, words, 8, 4096), 0, 0, 2), 4.0f);
  s.sample_select = 1;
  EXPECT_EQ(At<float>(Resolve(Index::kFull32bpp, false, s, words, 8, 4096), 0, 0, 2), 3.0f);
}

// Rows run on the device's threads in chunks; each pixel still lands where its own EDRAM word says.
TEST_F(EdramResolveTest, ATallResolvePlacesEveryRowFromItsOwnSamples) {
  constexpr uint32_t kRows = 150;  // past one chunk of rows, and not a multiple of one
  constexpr uint32_t kTileWidth = edram::kTileWidthSamples32bpp;
  std::vector<uint32_t> words(kWordsPerTile * (kRows / edram::kTileHeightSamples + 1));
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x01000000u + i;
  for (const Index shader : {Index::kFast32bpp1x2xMSAA, Index::kFull32bpp}) {
    ResolveSetup s;
    s.format = 0;        // 8-bit RGBA, which the full resolve converts and packs back unchanged
    s.dest_format = 6;   // k_8_8_8_8
    const auto dest = Resolve(shader, false, s, words, kRows, 65536);
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        const uint32_t word = (y / edram::kTileHeightSamples) * kWordsPerTile + (y % edram::kTileHeightSamples) * kTileWidth + x;
        ASSERT_EQ(At<uint32_t>(dest, x, y, 2), words[word]) << "pixel " << x << ", " << y;
      }
    }
  }
}

// A copy wider than the destination's pitch: pixel (32 + i, y) and pixel (i, y + 32) land on the
// same bytes, and the later row's pixel stays, as in one pass over the rows.
TEST_F(EdramResolveTest, ACopyPastThePitchLeavesTheLaterRowsPixels) {
  constexpr uint32_t kWidth = 64, kRows = 96;
  constexpr uint32_t kTileWidth = edram::kTileWidthSamples32bpp;
  std::vector<uint32_t> words(kWordsPerTile * (kRows / edram::kTileHeightSamples));
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x01000000u + i;
  for (const Index shader : {Index::kFast32bpp1x2xMSAA, Index::kFull32bpp}) {
    ResolveSetup s;
    s.format = 0;       // 8-bit RGBA, which the full resolve converts and packs back unchanged
    s.dest_format = 6;  // k_8_8_8_8
    s.width_div_8 = kWidth / 8;
    constexpr size_t kDestBytes = 65536;
    std::vector<uint8_t> expected(kDestBytes, 0);
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t word =
            (y / edram::kTileHeightSamples) * kWordsPerTile + (y % edram::kTileHeightSamples) * kTileWidth + x;
        std::memcpy(expected.data() + tiling::Tiled2D(x, y, kDestPitch / 32, 2), &words[word], 4);
      }
    }
    EXPECT_EQ(Resolve(shader, false, s, words, kRows, kDestBytes), expected) << GetResolveKernelName(shader, false);
  }
}

// Fast resolves two tiles wide and across a tile row, of colour, 64-bit colour and depth (its tile
// halves exchanged), from an EDRAM that ends inside the last tile: every pixel holds its own
// sample's words as the surface addresses them one by one, zero past the EDRAM's end.
TEST_F(EdramResolveTest, FastResolvesTakeEachPixelsOwnWordsAcrossTilesHalvesAndTheEdramsEnd) {
  struct Case {
    const char* what;
    Index shader;
    bool is_64bpp;
    bool is_depth;
    uint32_t dest_format;
  };
  const Case cases[] = {
      {"32-bit colour", Index::kFast32bpp1x2xMSAA, false, false, 6},
      {"64-bit colour", Index::kFast64bpp1x2xMSAA, true, false, 26},
      {"depth", Index::kFast32bpp1x2xMSAA, false, true, 6},
  };
  constexpr uint32_t kWidth = 160, kRows = 24;
  for (const Case& c : cases) {
    ResolveSetup s;
    s.format = c.is_64bpp ? 5 : 0;
    s.is_64bpp = c.is_64bpp;
    s.is_depth = c.is_depth;
    s.dest_format = c.dest_format;
    s.width_div_8 = kWidth / 8;
    const edram_host::EdramSurface surface = edram_host::EdramSurface::Make(0, 1, c.is_64bpp, c.is_depth, 1, 1);
    // Short of the words of the last pixels read: they read as zero.
    const size_t word_count = size_t(surface.WordIndex(kWidth - 1, kRows - 1)) - 57;
    std::vector<uint32_t> words(word_count);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x01000000u + i;
    const uint32_t b = c.is_64bpp ? 3 : 2;
    constexpr size_t kDestBytes = 65536;
    std::vector<uint8_t> expected(kDestBytes, 0);
    auto word = [&](uint64_t i) { return i < words.size() ? words[i] : 0u; };
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint64_t first = surface.WordIndex(x, y);
        const uint32_t pixel[2] = {word(first), c.is_64bpp ? word(first + 1) : 0u};
        std::memcpy(expected.data() + tiling::Tiled2D(x, y, kDestPitch / 32, b), pixel, size_t(1) << b);
      }
    }
    EXPECT_EQ(Resolve(c.shader, false, s, words, kRows, kDestBytes), expected) << c.what;
  }
}

// Fast resolves two tiles wide from the EDRAM's last tile on: each row's second tile, and the next
// tile row, are the EDRAM's first tiles, as the surface addresses them, even where the buffer holds
// words past the EDRAM's end.
TEST_F(EdramResolveTest, FastResolvesPastTheLastTileWrapToTheFirst) {
  constexpr uint32_t kWidth = 160, kRows = 24;
  for (const bool is_64bpp : {false, true}) {
    ResolveSetup s;
    s.format = is_64bpp ? 5 : 0;
    s.is_64bpp = is_64bpp;
    s.dest_format = is_64bpp ? 26 : 6;
    s.width_div_8 = kWidth / 8;
    s.base_tiles = edram::kTileMask;
    s.pitch_tiles = is_64bpp ? 4 : 2;
    s.dest_pitch = kWidth;
    const edram_host::EdramSurface surface =
        edram_host::EdramSurface::Make(s.base_tiles, s.pitch_tiles, is_64bpp, false, 1, 1);
    std::vector<uint32_t> words(edram::kSizeBytes / 4 + 4 * kWordsPerTile);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x01000000u + i;
    const uint32_t b = is_64bpp ? 3 : 2;
    constexpr size_t kDestBytes = 65536;
    std::vector<uint8_t> expected(kDestBytes, 0);
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint64_t first = surface.WordIndex(x, y);
        const uint32_t pixel[2] = {words[first], is_64bpp ? words[first + 1] : 0u};
        std::memcpy(expected.data() + tiling::Tiled2D(x, y, kWidth / 32, b), pixel, size_t(1) << b);
      }
    }
    const Index shader = is_64bpp ? Index::kFast64bpp1x2xMSAA : Index::kFast32bpp1x2xMSAA;
    EXPECT_EQ(Resolve(shader, false, s, words, kRows, kDestBytes), expected) << (is_64bpp ? "64-bit" : "32-bit");
  }
}

TEST_F(EdramResolveTest, FloatColourScalesAlphaOnlyIntoFloatDestinations) {
  // 2_10_10_10_FLOAT: red, green and blue 1.0 in 7e3 (exponent 3), alpha 1 of 3.
  std::vector<uint32_t> words(kWordsPerTile, 0);
  words[0] = 0x180 | 0x180 << 10 | 0x180 << 20 | 1u << 30;
  ResolveSetup s;
  s.format = 3;
  s.exp_bias = 1;
  s.dest_format = 32;  // 16_16_16_16_FLOAT
  const auto halves = Resolve(Index::kFull64bpp, false, s, words, 8, 8192);
  const uint64_t pixel = At<uint64_t>(halves, 0, 0, 3);
  EXPECT_EQ(numbers::HalfToFloat(uint32_t(pixel)), 2.0f);
  EXPECT_EQ(uint32_t(pixel >> 48), numbers::HalfBits(2.0f / 3.0f));
  s.dest_format = 7;  // 2_10_10_10
  const auto packed = Resolve(Index::kFull32bpp, false, s, words, 8, 4096);
  EXPECT_EQ(At<uint32_t>(packed, 0, 0, 2), 1023u | 1023u << 10 | 1023u << 20 | 1u << 30);
}

TEST_F(EdramResolveTest, EndianModeTwoReversesEveryWord) {
  std::vector<uint32_t> words(kWordsPerTile, 0);
  for (uint32_t x = 0; x < 8; ++x) words[x] = 0x11223300u + x;
  ResolveSetup s;
  s.format = 0;
  s.endian = 2;
  const auto dest = Resolve(Index::kFast32bpp1x2xMSAA, false, s, words, 8, 4096);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(At<uint32_t>(dest, x, 0, 2), __builtin_bswap32(0x11223300u + x)) << x;
}

TEST_F(EdramResolveTest, FastResolvesSwapRedAndBlueByChannelWidth) {
  std::vector<uint32_t> words(kWordsPerTile, 0);
  words[0] = 0x44332211u;
  ResolveSetup s;
  s.swap = true;
  s.format = 0;
  EXPECT_EQ(At<uint32_t>(Resolve(Index::kFast32bpp1x2xMSAA, false, s, words, 8, 4096), 0, 0, 2), 0x44112233u);
  words[0] = 0x3FFu | 0x155u << 10 | 0x2AAu << 20 | 2u << 30;
  s.format = 2;
  EXPECT_EQ(At<uint32_t>(Resolve(Index::kFast32bpp1x2xMSAA, false, s, words, 8, 4096), 0, 0, 2),
            0x2AAu | 0x155u << 10 | 0x3FFu << 20 | 2u << 30);
}

TEST_F(EdramResolveTest, SixteenBitDestinationsPackTheirChannels) {
  // RGBA8 red 1, green 0.5, blue 0, alpha 1.
  std::vector<uint32_t> words(kWordsPerTile, 0);
  words[0] = 0xFF0080FFu;
  struct Case {
    uint32_t dest_format;
    uint16_t expected;
  };
  const Case cases[] = {
      {4, uint16_t(31 | 32 << 5)},           // 5-6-5: green 0.5 * 63 + 0.5 = 32
      {3, uint16_t(31 | 16 << 5 | 1 << 15)},  // 5-5-5-1
      {15, uint16_t(15 | 8 << 4 | 15 << 12)},  // 4-4-4-4
      {24, uint16_t(0xFFFF)},                  // red as unorm16
  };
  for (const Case& c : cases) {
    ResolveSetup s;
    s.format = 0;
    s.dest_format = c.dest_format;
    EXPECT_EQ(At<uint16_t>(Resolve(Index::kFull16bpp, false, s, words, 8, 2048), 0, 0, 1), c.expected)
        << c.dest_format;
  }
}

TEST_F(EdramResolveTest, HalfPixelFillRepeatsTheFirstPixelAndRow) {
  // Scale 2 x 2: EDRAM pixel (x, y) holds x + 100 y as a float; tiles are 160 x 32 samples.
  std::vector<uint32_t> words(kWordsPerTile * 4, 0);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 160; ++x) words[y * 160 + x] = Bits(float(x + 100 * y));
  }
  ResolveSetup s;
  s.scale = 2;
  s.fill = true;
  const auto dest = Resolve(Index::kFull32bpp, true, s, words, 16, 65536);
  // Scaled data: every guest group of 16 x 2 four-byte blocks (128 bytes of the tiled layout) is
  // stored as 2 x 2 host groups, in order x then y, each group's blocks row after row.
  constexpr uint32_t kScale = 2, kGroupWidth = 16, kGroupHeight = 2, kBlockBytes = 4;
  constexpr uint32_t kGroupBytes = kGroupWidth * kGroupHeight * kBlockBytes;
  auto pixel = [&](uint32_t x, uint32_t y) {
    const uint32_t gx = x / kGroupWidth / kScale, gy = y / kGroupHeight / kScale;
    const uint32_t hx = x / kGroupWidth % kScale, hy = y / kGroupHeight % kScale;
    const uint32_t guest_group =
        texture_util::GetTiledOffset2D(gx * kGroupWidth, gy * kGroupHeight, kDestPitch, 2) * kScale * kScale;
    const uint32_t offset = guest_group + (hx * kScale + hy) * kGroupBytes +
                            (y % kGroupHeight * kGroupWidth + x % kGroupWidth) * kBlockBytes;
    float value;
    std::memcpy(&value, dest.data() + offset, sizeof(value));
    return value;
  };
  EXPECT_EQ(pixel(0, 5), pixel(1, 5));
  EXPECT_EQ(pixel(1, 5), 1.0f + 500.0f);
  EXPECT_EQ(pixel(7, 0), pixel(7, 1));
  EXPECT_EQ(pixel(7, 1), 107.0f);
  EXPECT_EQ(pixel(15, 15), 15.0f + 1500.0f);
}

struct ResolveCase {
  const char* what;
  Index shader;
  uint32_t format;
  bool is_64bpp;
  uint32_t dest_format;
  uint32_t endian;
  uint32_t sample_select;
  MsaaSamples msaa;
  bool swap;
  int32_t exp_bias;
  uint32_t scale;  // scaled above 1, with the half-pixel fill
  bool array = false;  // a slice of a 3D destination
};

// Resolves of every kernel over formats, endian modes, sample selects, swaps, exponent biases,
// scales and a 3D slice.
const std::vector<ResolveCase>& ResolveCases() {
  const MsaaSamples k1 = MsaaSamples::k1X, k2 = MsaaSamples::k2X, k4 = MsaaSamples::k4X;
  static const std::vector<ResolveCase> cases = {
      {"8888 to k_8", Index::kFull8bpp, 0, false, 2, 0, 0, k1, true, 0, 1},
      {"8888 to 565, 8in16", Index::kFull16bpp, 0, false, 4, 1, 0, k1, false, 1, 1},
      {"10-bit to 4444, 2x average", Index::kFull16bpp, 2, false, 15, 0, 4, k2, true, 0, 1},
      {"16_16 fixed to k_16", Index::kFull16bpp, 4, false, 24, 1, 1, k2, false, -1, 1},
      {"7e3 to k_16_FLOAT", Index::kFull16bpp, 3, false, 30, 0, 0, k1, false, 0, 1},
      {"8888 to 8888, 8in32, swapped", Index::kFull32bpp, 1, false, 6, 2, 0, k1, true, 0, 1},
      {"7e3 to 2_10_10_10, 4x average", Index::kFull32bpp, 12, false, 7, 3, 6, k4, false, 2, 1},
      {"16_16 float to 10_11_11", Index::kFull32bpp, 6, false, 16, 0, 0, k1, true, 0, 1},
      {"32 float to 11_11_10, 16in32", Index::kFull32bpp, 14, false, 17, 3, 5, k4, false, 0, 1},
      {"10-bit to 16_16", Index::kFull32bpp, 10, false, 25, 1, 0, k1, false, 0, 1},
      {"8888 to 16_16 float", Index::kFull32bpp, 0, false, 31, 0, 0, k1, false, 0, 1},
      {"32 float to 32 float", Index::kFull32bpp, 14, false, 36, 2, 0, k1, false, 3, 1},
      {"64-bit fixed to 16_16_16_16, 8in64", Index::kFull64bpp, 5, true, 26, 4, 4, k2, true, 0, 1},
      {"64-bit halves to halves, 4x", Index::kFull64bpp, 7, true, 32, 2, 6, k4, false, -2, 1},
      {"32_32 float to 32_32 float", Index::kFull64bpp, 15, true, 37, 0, 0, k1, false, 0, 1},
      {"64-bit halves to 128-bit, 8in128", Index::kFull128bpp, 7, true, 38, 5, 0, k1, true, 1, 1},
      // One sample of 8888 or 10-bit colour: a pixel made by a look-up a field.
      {"8888 to 8888, exponent bias 2, swapped", Index::kFull32bpp, 0, false, 6, 0, 0, k1, true, 2, 1},
      {"8888 to 8888, exponent bias -3, 16in32", Index::kFull32bpp, 1, false, 50, 3, 3, k4, false, -3, 1},
      {"8888 to 2_10_10_10, swapped", Index::kFull32bpp, 0, false, 7, 1, 1, k2, true, 0, 1},
      {"10-bit to 2_10_10_10, bias 1, swapped", Index::kFull32bpp, 2, false, 54, 2, 0, k1, true, 1, 1},
      {"10-bit to 32 float", Index::kFull32bpp, 10, false, 36, 0, 0, k1, true, -1, 1},
      {"10-bit to 4444", Index::kFull16bpp, 10, false, 15, 1, 0, k1, true, 0, 1},
      {"8888 to 16 float", Index::kFull16bpp, 0, false, 30, 1, 2, k4, false, 4, 1},
      {"10-bit to k_8, swapped", Index::kFull8bpp, 2, false, 2, 0, 0, k1, true, 0, 1},
      {"8888 to 8888 scaled 2x2", Index::kFull32bpp, 0, false, 6, 0, 0, k1, false, 0, 2},
      // Look-ups that only move their fields: a pixel made by shifts and masks.
      {"8888 to 8888", Index::kFull32bpp, 0, false, 6, 0, 0, k1, false, 0, 1},
      {"8888 to 8888, swapped, 16in32", Index::kFull32bpp, 1, false, 6, 3, 0, k1, true, 0, 1},
      {"10-bit to 2_10_10_10, 8in16", Index::kFull32bpp, 2, false, 7, 1, 0, k1, false, 0, 1},
      {"8888 to 8_8, blue and alpha dropped", Index::kFull16bpp, 0, false, 10, 1, 0, k1, false, 0, 1},
      {"64-bit halves to halves scaled 2x2, 2x", Index::kFull64bpp, 7, true, 32, 0, 5, k2, false, 0, 2},
      // Words that are the pixels' bytes: copied from the EDRAM as they are.
      {"fast 32bpp", Index::kFast32bpp1x2xMSAA, 0, false, 6, 0, 0, k1, false, 0, 1},
      {"fast 64bpp", Index::kFast64bpp1x2xMSAA, 5, true, 26, 0, 0, k1, false, 0, 1},
      {"fast 32bpp, 8in32, swapped", Index::kFast32bpp1x2xMSAA, 0, false, 6, 2, 0, k1, true, 0, 1},
      {"fast 32bpp 10-bit, 16in32, sample 1 of 2x", Index::kFast32bpp1x2xMSAA, 2, false, 7, 3, 1, k2, true, 0, 1},
      {"fast 32bpp 4x, into a 3D slice", Index::kFast32bpp4xMSAA, 0, false, 6, 1, 2, k4, false, 0, 1, true},
      {"fast 64bpp, 8in64, swapped", Index::kFast64bpp1x2xMSAA, 7, true, 26, 4, 0, k1, true, 0, 1},
      {"fast 64bpp, 8in32", Index::kFast64bpp1x2xMSAA, 5, true, 26, 2, 0, k1, false, 0, 1},
      {"fast 64bpp, 8in16", Index::kFast64bpp1x2xMSAA, 7, true, 32, 1, 0, k1, false, 0, 1},
      {"fast 64bpp, 16in32, swapped", Index::kFast64bpp1x2xMSAA, 5, true, 26, 3, 0, k1, true, 0, 1},
      {"fast 64bpp, 8in128 keeps the bytes", Index::kFast64bpp1x2xMSAA, 5, true, 26, 5, 0, k1, false, 0, 1},
      {"fast 32bpp, 8in64 keeps the bytes, swapped", Index::kFast32bpp1x2xMSAA, 0, false, 6, 4, 0, k1, true, 0, 1},
      {"fast 64bpp kernel on a 32-bit surface", Index::kFast64bpp1x2xMSAA, 0, false, 26, 2, 0, k1, false, 0, 1},
      {"fast 32bpp scaled 2x2, 8in16", Index::kFast32bpp1x2xMSAA, 0, false, 6, 1, 0, k1, true, 0, 2},
      {"fast 64bpp scaled 2x2", Index::kFast64bpp1x2xMSAA, 7, true, 32, 0, 0, k1, false, 0, 2},
  };
  return cases;
}

constexpr uint32_t kPitchTiles = 6, kWidthDiv8 = 11;
constexpr size_t kEdramWords = size_t(kWordsPerTile) * 4 * 4 * 3 * kPitchTiles;  // 3 tile rows, 2x2, 64-bit

draw_util::ResolveCopyShaderConstants ConstantsOf(const ResolveCase& c) {
  const bool scaled = c.scale > 1;
  draw_util::ResolveCopyShaderConstants k{};
  k.edram_info.pitch_tiles = c.is_64bpp ? kPitchTiles * 2 : kPitchTiles;
  k.edram_info.msaa_samples = c.msaa;
  k.edram_info.format = c.format;
  k.edram_info.format_is_64bpp = c.is_64bpp;
  k.edram_info.fill_half_pixel_offset = scaled;
  k.coordinate_info.width_div_8 = kWidthDiv8;
  k.coordinate_info.edram_offset_x_div_8 = 1;
  k.coordinate_info.resolution_scale_x = c.scale;
  k.coordinate_info.resolution_scale_y = c.scale;
  k.dest_info.value = c.endian;
  k.dest_info.copy_dest_format = xenos::TextureFormat(c.dest_format);
  k.dest_info.copy_dest_exp_bias = c.exp_bias;
  k.dest_info.copy_dest_swap = c.swap;
  k.dest_coordinate_info.offset_x_div_8 = 1;
  k.dest_coordinate_info.pitch_aligned_div_32 = 4;
  k.dest_coordinate_info.height_aligned_div_32 = 1;
  k.dest_coordinate_info.copy_sample_select = xenos::CopySampleSelect(c.sample_select);
  k.dest_info.copy_dest_array = c.array;
  k.dest_info.copy_dest_slice = c.array ? 5 : 0;
  return k;
}

size_t DestBytesOf(const ResolveCase& c) { return size_t(128) * 64 * 16 * c.scale * c.scale; }

// A resolve reads a whole row before it stores any of it, and a fast one stores runs of pixels at
// once, unless its destination lies inside the EDRAM's buffer, where each pixel is read just
// before its store. Both ways must leave the same bytes: each case runs once into a buffer of its own and once into the end of the
// EDRAM's buffer, over random words (NaNs and denormals among them), 88 pixels wide (past one tile
// and into a partial one) and 19 rows (a partial tile row).
TEST_F(EdramResolveTest, ResolvesWriteTheSameBytesIntoABufferOfTheirOwnAsInsideTheEdrams) {
  constexpr uint32_t kRows = 19;
  std::mt19937 random(215);
  std::vector<uint32_t> edram_words(kEdramWords);
  for (uint32_t& word : edram_words) word = uint32_t(random());
  for (const ResolveCase& c : ResolveCases()) {
    const bool scaled = c.scale > 1;
    const draw_util::ResolveCopyShaderConstants k = ConstantsOf(c);
    const size_t dest_bytes = DestBytesOf(c);
    auto pipeline = Pipeline(GetResolveKernelSource(c.shader, scaled), kEdramKernelEntryName);
    ASSERT_TRUE(pipeline) << c.what;
    const NS::UInteger threads = kWidthDiv8 * 8 * c.scale / GetResolveKernelPixelsPerThread(c.shader);
    // The whole destination, and a window that cuts it: pixels outside are left alone.
    for (const std::array<uint32_t, 2> window_words :
         {std::array<uint32_t, 2>{0, uint32_t(dest_bytes)},
          std::array<uint32_t, 2>{1003, uint32_t(dest_bytes / 16)}}) {
    SCOPED_TRACE(testing::Message() << "window " << window_words[0] << " + " << window_words[1]);
    auto window = Buffer({window_words[0], window_words[1]});
    // The destination at dest_offset of dest, the EDRAM at the start of edram.
    auto run = [&](MTL::Buffer* edram, MTL::Buffer* dest, size_t dest_offset) {
      MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
      MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
      encoder->setComputePipelineState(pipeline.get());
      encoder->setBytes(&k, scaled ? kResolveScaledConstantsBytes : kResolveConstantsBytes, kResolveConstantsBuffer);
      encoder->setBuffer(dest, dest_offset, kResolveDestBuffer);
      encoder->setBuffer(edram, 0, kResolveEdramBuffer);
      encoder->setBuffer(window.get(), 0, kResolveDestWindowBuffer);
      encoder->dispatchThreadgroups(MTL::Size{threads, kRows * c.scale, 1}, MTL::Size{1, 1, 1});
      encoder->endEncoding();
      command_buffer->commit();
      command_buffer->waitUntilCompleted();
      std::vector<uint8_t> bytes(dest_bytes);
      std::memcpy(bytes.data(), static_cast<const uint8_t*>(dest->contents()) + dest_offset, dest_bytes);
      return bytes;
    };
    auto edram = Buffer(edram_words);
    auto dest = Buffer(std::vector<uint32_t>(dest_bytes / 4, 0));
    const std::vector<uint8_t> apart = run(edram.get(), dest.get(), 0);
    std::vector<uint32_t> shared_words = edram_words;
    shared_words.resize(kEdramWords + dest_bytes / 4, 0);
    auto shared = Buffer(shared_words);
    const std::vector<uint8_t> inside = run(shared.get(), shared.get(), kEdramWords * 4);
    EXPECT_EQ(FirstDifference(apart, inside), -1) << c.what;
    if (window_words[0] == 0) {
      EXPECT_NE(std::count(apart.begin(), apart.end(), uint8_t{0}), ptrdiff_t(apart.size())) << c.what << ": nothing written";
    }
    }
  }
}

// Every resolve kernel's device module (resolve.comp, compiled at build time) is valid SPIR-V for
// the Vulkan device the stand-in runs it on.
TEST_F(EdramResolveTest, EveryResolveDeviceModuleIsValidSpirv) {
  for (uint32_t i = 0; i < uint32_t(Index::kUnknown); ++i) {
    for (bool scaled : {false, true}) {
      const orvix::metal::SpirvSource* module = GetResolveKernelSpirv(Index(i), scaled);
      ASSERT_NE(module, nullptr) << GetResolveKernelName(Index(i), scaled);
      std::vector<uint8_t> bytes(module->words.size() * 4);
      std::memcpy(bytes.data(), module->words.data(), bytes.size());
      EXPECT_TRUE(orvix::test::IsValidSpirv(bytes)) << GetResolveKernelName(Index(i), scaled);
    }
  }
  EXPECT_EQ(GetResolveKernelSpirv(Index::kUnknown, false), nullptr);
}

// The device module of each resolve stores the same bytes as the C++ kernel, bit for bit, over the
// same random EDRAM words (NaNs and denormals among them) and table of cases, through the
// plug-in's own pipeline (a library with both) and the stand-in's dispatch; a window that cuts the
// destination leaves the bytes past it alone on both.
TEST_F(EdramResolveTest, TheDeviceResolveStoresWhatTheHostKernelStores) {
  if (!KernelsOnDevice()) GTEST_SKIP() << "no Vulkan device";
  constexpr uint32_t kRows = 24;  // whole groups of 8
  std::mt19937 random(257);
  std::vector<uint32_t> edram_words(kEdramWords);
  for (uint32_t& word : edram_words) word = uint32_t(random());
  auto edram = Buffer(edram_words);
  for (const ResolveCase& c : ResolveCases()) {
    SCOPED_TRACE(c.what);
    const bool scaled = c.scale > 1;
    const draw_util::ResolveCopyShaderConstants k = ConstantsOf(c);
    const size_t dest_bytes = DestBytesOf(c);
    const std::string& text = GetResolveKernelSource(c.shader, scaled);
    const std::string name = GetResolveKernelName(c.shader, scaled);
    Ref<MTL::ComputePipelineState> host = Pipeline(text, kEdramKernelEntryName);
    Ref<MTL::ComputePipelineState> device = Ref<MTL::ComputePipelineState>::Adopt(CreateComputePipelineFromEmbeddedLibrary(
        device_.get(), text.c_str(), 0, name.c_str(), GetResolveKernelSpirv(c.shader, scaled)));
    ASSERT_TRUE(host && device);
    const uint32_t threads = kWidthDiv8 * 8 * c.scale / GetResolveKernelPixelsPerThread(c.shader);
    const MTL::Size groups{(threads + 7) / 8, kRows * c.scale / 8, 1};
    for (const std::array<uint32_t, 2> window_words :
         {std::array<uint32_t, 2>{0, uint32_t(dest_bytes)}, std::array<uint32_t, 2>{1003, uint32_t(dest_bytes / 16)}}) {
      SCOPED_TRACE(testing::Message() << "window " << window_words[0] << " + " << window_words[1]);
      auto window = Buffer({window_words[0], window_words[1]});
      auto run = [&](MTL::ComputePipelineState* pipeline) {
        auto dest = Buffer(std::vector<uint32_t>(dest_bytes / 4, 0xA5A5A5A5u));
        Dispatch(pipeline, k, kResolveConstantsBuffer,
                 {{kResolveDestBuffer, dest.get()}, {kResolveEdramBuffer, edram.get()}, {kResolveDestWindowBuffer, window.get()}},
                 {}, groups, MTL::Size{8, 8, 1}, scaled ? kResolveScaledConstantsBytes : kResolveConstantsBytes);
        std::vector<uint8_t> bytes(dest_bytes);
        std::memcpy(bytes.data(), dest->contents(), dest_bytes);
        return bytes;
      };
      const uint64_t before = KernelsRun();
      const std::vector<uint8_t> on_device = run(device.get());
      EXPECT_EQ(KernelsRun(), before + 1) << "the device ran it";
      const std::vector<uint8_t> on_host = run(host.get());
      // A sum of NaN halves is a NaN of either's sign, by the order the device adds in: averaged
      // halves may differ in a NaN's sign bit alone (its high byte 0x7E or 0xFE), nothing else.
      const bool nan_signs = c.format == 7 && c.sample_select >= 4;
      std::vector<uint8_t> judged = on_device;
      for (size_t i = 0; nan_signs && i < judged.size(); ++i) {
        if ((judged[i] ^ on_host[i]) == 0x80 && (judged[i] & 0x7F) == 0x7E) judged[i] = on_host[i];
      }
      const int64_t at = FirstDifference(on_host, judged);
      EXPECT_EQ(at, -1) << "byte " << at << ": host " << int(on_host[size_t(std::max<int64_t>(at, 0))]) << ", device "
                        << int(on_device[size_t(std::max<int64_t>(at, 0))]);
    }
  }
}

TEST_F(EdramResolveTest, HostDepthStoreTakesHostSamplesByRow) {
  struct Case {
    MsaaSamples msaa;
    uint32_t texture_samples;
    bool two_samples;
    // Host (pixel x, sample) of EDRAM samples 0 and 1 of sample rows 0 and 1.
    uint32_t expected[2][2][2];
  };
  const Case cases[] = {
      {MsaaSamples::k4X, 4, true, {{{0, 0}, {0, 1}}, {{0, 2}, {0, 3}}}},
      {MsaaSamples::k2X, 2, true, {{{0, 1}, {1, 1}}, {{0, 0}, {1, 0}}}},
      {MsaaSamples::k2X, 4, false, {{{0, 0}, {1, 0}}, {{0, 3}, {1, 3}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(uint32_t(c.msaa) * 10 + c.texture_samples);
    auto depth = Texture(MTL::PixelFormatDepth32Float, 16, 8, c.texture_samples);
    ASSERT_TRUE(depth);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(depth.get());
    for (uint32_t sample = 0; sample < c.texture_samples; ++sample) {
      orvix::metal::TexelImage one = image;
      one.data += sample * image.bytes_per_sample;
      one.bytes_per_sample *= image.samples;
      one.samples = 1;
      for (uint32_t x = 0; x < 16; ++x) orvix::metal::WriteTexel(one, x, 0, {float(x * 10 + sample), 0, 0, 0});
    }
    HostDepthStoreConstants constants{};
    constants.rectangle.width_pixels_div_8_minus_1 = 0;
    constants.render_target.pitch_tiles = 1;
    constants.render_target.resolution_scale_x = 1;
    constants.render_target.resolution_scale_y = 1;
    constants.render_target.msaa_2x_supported = c.two_samples;
    auto pipeline = Pipeline(GetHostDepthStoreKernelSource(c.msaa), kEdramKernelEntryName);
    ASSERT_TRUE(pipeline);
    auto edram = Buffer(std::vector<uint32_t>(kWordsPerTile, 0));
    Dispatch(pipeline.get(), constants, kHostDepthStoreConstantsBuffer, {{kHostDepthStoreEdramBuffer, edram.get()}},
             {{kHostDepthStoreDepthTexture, depth.get()}}, MTL::Size{1, 1, 1}, MTL::Size{8, 8, 1});
    const std::vector<uint32_t> words = Words(edram.get());
    for (uint32_t row = 0; row < 2; ++row) {
      for (uint32_t column = 0; column < 2; ++column) {
        const auto& [x, sample] = c.expected[row][column];
        EXPECT_EQ(words[row * 80 + column], Bits(float(x * 10 + sample))) << row << "," << column;
      }
    }
  }
}

TEST_F(EdramResolveTest, EveryKernelTextBuildsUnderItsName) {
  for (uint32_t i = 0; i < uint32_t(Index::kUnknown); ++i) {
    for (bool scaled : {false, true}) {
      const std::string& source = GetResolveKernelSource(Index(i), scaled);
      EXPECT_EQ(source.rfind("// " + GetResolveKernelName(Index(i), scaled) + "\n", 0), 0u);
      EXPECT_TRUE(Pipeline(source, kEdramKernelEntryName)) << i << scaled;
    }
  }
  for (MsaaSamples msaa : {MsaaSamples::k1X, MsaaSamples::k2X, MsaaSamples::k4X}) {
    EXPECT_TRUE(Pipeline(GetHostDepthStoreKernelSource(msaa), kEdramKernelEntryName));
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
