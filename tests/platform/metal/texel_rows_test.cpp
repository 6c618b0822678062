// The row forms of texel access and sampling against the texel-by-texel ones, over random images,
// formats, swizzles and sampler states, byte for byte; and the device's row threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "orvix/metal/host_functions.h"
#include "orvix/metal/texels.h"
#include "platform/metal/src/texels.h"
#include "tests/platform/metal/metal_fixture.h"

namespace orvix::metal::test {
namespace {

// Pairs a format with the bytes one sample takes. RandomImage and the clear test size their rows
// from this number and hand it to the image as bytes_per_sample, so it must match what the texel
// functions store for the format.
struct FormatCase {
  MTL::PixelFormat format;
  uint32_t bytes;
};
// Two things depend on this list. The clear test encodes its colour into an 8-byte pattern, the
// widest entry here, and the sampler test names each float, signed and integer format to keep it
// out of its whole-texel check, so a new entry may need a change in both.
constexpr FormatCase kFormats[] = {
    {MTL::PixelFormatRGBA8Unorm, 4},      {MTL::PixelFormatBGRA8Unorm, 4},   {MTL::PixelFormatRGBA8Unorm_sRGB, 4},
    {MTL::PixelFormatBGRA8Unorm_sRGB, 4}, {MTL::PixelFormatRGB10A2Unorm, 4}, {MTL::PixelFormatRGBA16Float, 8},
    {MTL::PixelFormatRGBA8Snorm, 4},      {MTL::PixelFormatRG16Uint, 4},     {MTL::PixelFormatR16Unorm, 2},
    {MTL::PixelFormatRG16Float, 4},       {MTL::PixelFormatRG32Float, 8},    {MTL::PixelFormatRGBA16Snorm, 8},
    {MTL::PixelFormatDepth24Unorm_Stencil8, 4}, {MTL::PixelFormatR8Unorm, 1},   {MTL::PixelFormatR8Snorm, 1},
    {MTL::PixelFormatRG8Unorm, 2},
};

struct Size {
  uint32_t width, height;
};
// 1x1, odd, one row or column, and wider than a row block.
constexpr Size kSizes[] = {{1, 1}, {3, 5}, {17, 9}, {1, 7}, {33, 1}, {131, 3}};

// An image over its own bytes, so that samples and swizzles need no texture.
struct OwnedImage {
  // The image's data points into this vector. Moving the struct keeps the pointer good, but a copy
  // gets bytes of its own while its image still points at the source's, so whoever copies must set
  // data again.
  std::vector<std::byte> bytes;
  TexelImage image;
};

// Rows are packed, with the samples of a texel side by side: a 3x5 image of 2 samples and 4 bytes
// has rows of 24 bytes and 120 bytes in all. There is one plane, so plane 1 is absent.
OwnedImage RandomImage(std::mt19937& random, const FormatCase& format, Size size, uint32_t samples, bool swizzled) {
  OwnedImage owned;
  const size_t row = size_t(size.width) * samples * format.bytes;
  owned.bytes.resize(row * size.height);
  // The conversion keeps the low 8 bits of each draw. Float formats thus hold NaNs, infinities and
  // denormals as well as ordinary numbers, which is why reads are compared by their bits.
  for (std::byte& b : owned.bytes) b = std::byte(random());
  TexelImage& image = owned.image;
  image.data = owned.bytes.data();
  image.bytes_per_row = row;
  image.bytes_per_image = owned.bytes.size();
  image.width = size.width;
  image.height = size.height;
  image.depth = 1;
  image.samples = samples;
  image.bytes_per_sample = format.bytes;
  image.format = format.format;
  if (swizzled) {
    // The six swizzle values are zero, one and the four channels, so a channel may be a constant
    // or appear twice. The braces below evaluate left to right, which keeps the draws in channel
    // order for a given seed.
    auto pick = [&] { return MTL::TextureSwizzle(random() % 6); };
    image.swizzle = {pick(), pick(), pick(), pick()};
  }
  return owned;
}

// Comparing with == would take -0 for 0 and fail on a NaN equal to itself; the bytes tell the
// first pair apart and let the second match.
bool SameBits(const Float4& a, const Float4& b) { return std::memcmp(&a, &b, sizeof(Float4)) == 0; }

// Bits, except that any NaN matches any NaN: which operand's payload an operation keeps is the
// compiler's choice.
bool SameValues(const Float4& a, const Float4& b) {
  for (int i = 0; i < 4; ++i) {
    // A NaN on one side alone is a mismatch. Past this line both are NaN, which passes, or both
    // are numbers, which must agree to the bit, so 0 and -0 still differ.
    if (std::isnan(a[i]) != std::isnan(b[i])) return false;
    if (!std::isnan(a[i]) && std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
  }
  return true;
}

std::string Text(const Float4& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

// One draw in four is a special: 0.5/255 and 1.5/255 lie at the ties between 8-bit codes, 1e-40 is
// denormal and 70000 is past the largest half float, 65504. The rest spread over -0.25 to 1.25, so
// about a third of them need saturating.
float RandomValue(std::mt19937& random) {
  constexpr float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f / 255.0f, 1.5f / 255.0f, 1e-40f, 70000.0f, 1e30f,
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  if (random() % 4 == 0) return kSpecial[random() % std::size(kSpecial)];
  return std::uniform_real_distribution<float>(-0.25f, 1.25f)(random);
}

// Spans that start inside, at the edge and past it, and run past the end.
struct Span {
  uint32_t x, y, count;
};
// For 17x9 these are the first and last rows whole, 17 texels from (8, 4) of which 9 are inside, 3
// from the last column of which 1 is, and three spans wholly outside: right of the edge, below the
// last row, and 5 columns past the end. The height must be at least 1, since height - 1 is
// unsigned.
std::vector<Span> SpansOver(Size size) {
  return {{0, 0, size.width},           {0, size.height - 1, size.width}, {size.width / 2, size.height / 2, size.width},
          {size.width - 1, 0, 3},       {size.width, 0, 2},               {0, size.height, size.width},
          {size.width + 5, 1, 1}};
}

TEST(MetalTexelRowsTest, RowReadsAndWritesMatchTexelByTexel) {
  std::mt19937 random(67);
  for (const FormatCase& format : kFormats) {
    for (const Size size : kSizes) {
      for (const uint32_t samples : {1u, 2u}) {
        for (const bool swizzled : {false, true}) {
          SCOPED_TRACE(testing::Message() << "format " << uint32_t(format.format) << " " << size.width << "x"
                                          << size.height << " samples " << samples << " swizzled " << swizzled);
          OwnedImage row_image = RandomImage(random, format, size, samples, swizzled);
          OwnedImage texel_image = row_image;
          // The copy's image still points at row_image's bytes. Without this line both kinds of
          // write would land there, and texel_image.bytes would keep its first contents.
          texel_image.image.data = texel_image.bytes.data();
          for (const Span& span : SpansOver(size)) {
            std::vector<Float4> row(span.count);
            // Writes build up from span to span, so after the first span this reads what earlier
            // stores left as well as random bytes. The equality asserted at the end of each round
            // keeps both images in step.
            ReadTexelRow(row_image.image, span.x, span.y, row);
            for (uint32_t i = 0; i < span.count; ++i) {
              ASSERT_TRUE(SameBits(row[i], ReadTexel(row_image.image, span.x + i, span.y)))
                  << "read at " << span.x + i << ", " << span.y;
            }
            std::vector<Float4> values(span.count);
            for (Float4& value : values) {
              for (float& channel : value) channel = RandomValue(random);
            }
            WriteTexelRow(row_image.image, span.x, span.y, values);
            for (uint32_t i = 0; i < span.count; ++i) WriteTexel(texel_image.image, span.x + i, span.y, values[i]);
            // The whole image is compared, not just the span, so a row store that clips wrongly
            // and spills into the next row shows up too.
            ASSERT_EQ(row_image.bytes, texel_image.bytes) << "write at " << span.x << ", " << span.y;
          }
        }
      }
    }
  }
}

TEST(MetalTexelRowsTest, AnImageWithoutDataOrOfAnAbsentPlaneReadsZerosAndTakesNoWrites) {
  std::mt19937 random(7);
  OwnedImage owned = RandomImage(random, kFormats[0], {4, 4}, 1, false);
  const std::vector<std::byte> before = owned.bytes;
  // Only the pointer changes: the size stays 4x4 and the row read lies inside it, so the zeros
  // must come from the missing data and not from coordinates out of range.
  TexelImage absent = owned.image;
  absent.data = nullptr;
  // The nines make a read that leaves its output untouched fail, where a row already of zeros
  // would pass.
  std::vector<Float4> row(4, Float4{9, 9, 9, 9});
  ReadTexelRow(absent, 0, 0, row);
  for (const Float4& texel : row) EXPECT_TRUE(SameBits(texel, Float4{0, 0, 0, 0}));
  row.assign(4, Float4{9, 9, 9, 9});
  ReadTexelRow(owned.image, 0, 0, row, 1);
  for (const Float4& texel : row) EXPECT_TRUE(SameBits(texel, Float4{0, 0, 0, 0}));
  WriteTexelRow(owned.image, 0, 0, std::vector<Float4>(4, Float4{1, 1, 1, 1}), 1);
  EXPECT_EQ(owned.bytes, before);
}

// Unorm stores round to nearest even: ties and their neighbours, and 24-bit depth, whose steps
// pass the range where a float has fraction bits.
TEST(MetalTexelRowsTest, UnormStoresRoundAsNearbyint) {
  struct Case {
    MTL::PixelFormat format;
    float max;
    uint32_t mask;
  } cases[] = {{MTL::PixelFormatR16Unorm, 65535.0f, 0xFFFF}, {MTL::PixelFormatDepth24Unorm_Stencil8, 16777215.0f, 0xFFFFFF}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) {
      // The modulo keeps the code below the maximum, so the tie stays under 1. From 2^23 up a
      // float has no half steps: 8388609 + 0.5 becomes 8388610, so large depth codes test whole
      // steps instead of ties. Dividing may also move a value off its exact tie, which the
      // neighbours on both sides cover.
      const float tie = (float(random() % uint32_t(c.max)) + 0.5f) / c.max;
      values.push_back(tie);
      values.push_back(std::nextafter(tie, 0.0f));
      values.push_back(std::nextafter(tie, 1.0f));
      values.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    }
    for (const float v : values) {
      std::vector<std::byte> texel(4);
      // One texel over 4 bytes, whichever the format. The fields are data, bytes per row, bytes
      // per image, width, height, depth, samples, bytes per sample and format.
      TexelImage image{texel.data(), 4, 4, 1, 1, 1, 1, 4, c.format};
      WriteTexel(image, 0, 0, Float4{v, 0, 0, 0});
      uint32_t word = 0;
      std::memcpy(&word, texel.data(), 4);
      // The mask keeps the 16 or 24 bits of the channel and leaves the stencil byte out of the
      // comparison. In the default rounding mode nearbyint takes ties to even: 2.5 gives 2 and 3.5
      // gives 4.
      ASSERT_EQ(word & c.mask, uint32_t(std::nearbyint(v * c.max))) << v;
    }
  }
}

// Every channel value of the table-decoded formats reads as the quotient a division gives.
TEST(MetalTexelRowsTest, UnormReadsAreTheChannelOverItsMaximum) {
  volatile float max8 = 255.0f, max10 = 1023.0f, max2 = 3.0f;  // divided at run time
  std::vector<uint32_t> words(1024);
  // Red sits in bits 0 to 9, green in 10 to 19, blue in 20 to 29 and alpha in 30 and 31. Over 1024
  // words each channel takes every value it can hold, green counting down: word 1 has red 1, green
  // 1022, blue 1 and alpha 1.
  for (uint32_t i = 0; i < 1024; ++i) words[i] = i | (1023 - i) << 10 | i << 20 | (i & 3) << 30;
  const TexelImage packed{reinterpret_cast<std::byte*>(words.data()), 4096, 4096, 1024, 1, 1, 1, 4,
                          MTL::PixelFormatRGB10A2Unorm};
  std::vector<Float4> row(1024);
  ReadTexelRow(packed, 0, 0, row);
  for (uint32_t i = 0; i < 1024; ++i) {
    const Float4 want{float(i) / max10, float(1023 - i) / max10, float(i) / max10, float(i & 3) / max2};
    ASSERT_TRUE(SameBits(row[i], want)) << i << " " << Text(row[i]);
    ASSERT_TRUE(SameBits(ReadTexel(packed, i, 0), want)) << i;
  }
  std::vector<uint8_t> bytes(1024);
  // Texel n holds n in every byte but green, which holds 255 - n, so texel 10 is 10, 245, 10, 10.
  // Each channel passes through all 256 codes in the 256 texels.
  for (uint32_t i = 0; i < 1024; ++i) bytes[i] = uint8_t(i % 4 == 1 ? 255 - i / 4 : i / 4);
  for (const MTL::PixelFormat format : {MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatBGRA8Unorm}) {
    const TexelImage image{reinterpret_cast<std::byte*>(bytes.data()), 1024, 1024, 256, 1, 1, 1, 4, format};
    row.resize(256);
    ReadTexelRow(image, 0, 0, row);
    for (uint32_t i = 0; i < 256; ++i) {
      const float red = float(bytes[4 * i]) / max8, blue = float(bytes[4 * i + 2]) / max8;
      const Float4 want{format == MTL::PixelFormatRGBA8Unorm ? red : blue, float(bytes[4 * i + 1]) / max8,
                        format == MTL::PixelFormatRGBA8Unorm ? blue : red, float(bytes[4 * i + 3]) / max8};
      ASSERT_TRUE(SameBits(row[i], want)) << i << " " << Text(row[i]);
    }
  }
}

// 8-bit stores against the rule they follow, each channel alone: saturate (NaN as 0), scale by 255
// in float, round to nearest even. Every code's centre and the midpoints between codes (which round
// to the even neighbour), values just either side of them, the specials, and random values.
TEST(MetalTexelRowsTest, EightBitStoresRoundEveryChannelAsTheRuleSays) {
  auto expected_code = [](float v) {
    // NaN needs its own case, because std::clamp hands it back unchanged and turning it into an
    // integer is undefined. For an ordinary tie, 0.5 scales to 127.5 and becomes 128, the even
    // neighbour.
    const float saturated = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return uint8_t(std::nearbyint(saturated * 255.0f));
  };
  std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::infinity(), -0.0f, -1.0f, 2.0f, 1.0f, 0.0f,
                               std::numeric_limits<float>::denorm_min()};
  for (int code = 0; code < 256; ++code) {
    for (const float v : {float(code) / 255.0f, (float(code) + 0.5f) / 255.0f}) {
      // The upper neighbour is sought towards 2 and not 1, so that the value 1 itself gets one
      // just above it, which must saturate. The last midpoint, 255.5/255, is past 1 as well and
      // must store 255.
      values.insert(values.end(), {v, std::nextafter(v, 0.0f), std::nextafter(v, 2.0f)});
    }
  }
  std::mt19937 random(8);
  std::uniform_real_distribution<float> around(-0.25f, 1.25f);
  for (int i = 0; i < 4096; ++i) values.push_back(around(random));
  std::byte texel[4];
  const MTL::PixelFormat formats[] = {MTL::PixelFormatRGBA8Unorm, MTL::PixelFormatBGRA8Unorm};
  for (size_t i = 0; i < values.size(); ++i) {
    // Each value in each lane, the others taking their neighbours in the list.
    const Float4 v{values[i], values[(i + 1) % values.size()], values[(i + 2) % values.size()],
                   values[(i + 3) % values.size()]};
    for (const MTL::PixelFormat format : formats) {
      detail::EncodeTexel(format, texel, v);
      const bool bgra = format == MTL::PixelFormatBGRA8Unorm;
      for (int c = 0; c < 4; ++c) {
        // BGRA swaps the first and third bytes and leaves green and alpha where they are: channels
        // 0, 1, 2, 3 land in bytes 2, 1, 0, 3.
        const int at = bgra && c != 3 ? 2 - c : c;
        ASSERT_EQ(uint8_t(texel[at]), expected_code(v[c])) << "channel " << c << " of " << v[c] << " in format "
                                                           << int(format);
      }
    }
  }
  // The row form, four texels a step and the rest one by one: the same bytes as texel by texel.
  std::vector<Float4> row(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    row[i] = {values[i], values[(i + 5) % values.size()], values[(i + 2) % values.size()], values[(i + 7) % values.size()]};
  }
  for (const MTL::PixelFormat format : formats) {
    std::vector<std::byte> by_row(row.size() * 4), by_texel(row.size() * 4);
    const uint32_t width = uint32_t(row.size());
    // A single row of 5641 texels (9 specials, 1536 around the codes, 4096 random), which is 1410
    // steps of four and one left over, so both the stepped part and the remainder run.
    WriteTexelRow(TexelImage{by_row.data(), by_row.size(), by_row.size(), width, 1, 1, 1, 4, format}, 0, 0, row);
    for (size_t i = 0; i < row.size(); ++i) detail::EncodeTexel(format, by_texel.data() + 4 * i, row[i]);
    ASSERT_EQ(by_row, by_texel) << "format " << int(format);
  }
}

#if defined(__SSE2__)
// Each 8-bit row kernel the CPU runs against texel by texel: every byte value in every channel, and
// the stores' specials, ties and random values, over rows of every length around the kernels' steps
// and starting at either half of 32 bytes; stores in each rounding mode, which both forms follow.
TEST(MetalTexelRowsTest, EveryEightBitRowKernelGivesTheTexelByTexelBytes) {
  std::mt19937 random(32);
  std::vector<std::byte> bytes(4 * 300);
  // In the first 256 texels channel c of texel n is n + 61c, cut to 8 bits, so each channel takes
  // every byte value and the four differ within a texel: texel 200 is 200, 5, 66, 127. The last 44
  // texels are random.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(i < 1024 ? i / 4 + (i % 4) * 61 : random());
  std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::infinity(), -0.0f, -1e-40f, 1e-40f, -1.0f, 2.0f,
                               1e30f, -1e30f, 1.0f, 0.0f};
  for (int code = 0; code < 256; ++code) {
    const float tie = (float(code) + 0.5f) / 255.0f;
    values.insert(values.end(), {float(code) / 255.0f, tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 2.0f)});
  }
  std::vector<Float4> colors(301);  // the longest row, from either start
  for (size_t i = 0; i < colors.size(); ++i) {
    for (float& c : colors[i]) c = random() % 3 ? values[random() % values.size()] : RandomValue(random);
  }
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  using detail::Bytes4Kernel;
  for (const Bytes4Kernel kernel : {Bytes4Kernel::kSse2, Bytes4Kernel::kAvx2, Bytes4Kernel::kAvx512}) {
    // A kernel built on instructions the CPU lacks would stop the whole test program, so it is
    // passed over here and its results go unchecked on that machine.
    if (!detail::CanRun(kernel)) continue;
    for (const bool bgra : {false, true}) {
      const MTL::PixelFormat format = bgra ? MTL::PixelFormatBGRA8Unorm : MTL::PixelFormatRGBA8Unorm;
      for (const size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 256, 300}) {
        for (const size_t start : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " bgra " << bgra << " count " << count
                                          << " start " << start);
          // The extra texel makes room for the start at 1: a Float4 is 16 bytes, so one element
          // moves the row by half of 32.
          std::vector<Float4> row(count + 1, Float4{9, 9, 9, 9});
          const std::span<Float4> out(row.data() + start, count);
          detail::DecodeBytes4Row(kernel, bgra, bytes.data(), out);
          for (size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(SameBits(out[i], detail::DecodeTexel(format, bytes.data() + 4 * i))) << "read " << i;
          }
          for (const int mode : modes) {
            ASSERT_EQ(std::fesetround(mode), 0);
            // The 4 bytes past the row hold 0x5A in both buffers, so a store that runs beyond its
            // count makes them differ. With a count of 0 these bytes are the whole comparison.
            std::vector<std::byte> by_row(4 * count + 4, std::byte{0x5A}), by_texel = by_row;
            const std::span<const Float4> in(colors.data() + start, count);
            detail::EncodeBytes4Row(kernel, bgra, by_row.data(), in);
            for (size_t i = 0; i < count; ++i) detail::EncodeTexel(format, by_texel.data() + 4 * i, in[i]);
            // The mode belongs to the thread and outlives this test, so it is put back before the
            // assertion, which returns from the test when it fails. Both forms have stored by then
            // and saw the same mode.
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(by_row, by_texel) << "rounding mode " << mode;
          }
        }
      }
    }
  }
}
#endif

// One filter serves for both minification and magnification, so the expected texel does not depend
// on which of the two a sample counts as.
struct SamplerState {
  MTL::SamplerMinMagFilter filter;
  MTL::SamplerAddressMode s, t;
  MTL::SamplerBorderColor border;
};

// Clears store the colour's bytes in every texel and sample of their plane, and nothing else:
// row padding and other planes keep theirs, and a pitch short of a row still ends all colour.
TEST(MetalTexelRowsTest, ClearsStoreTheColourInEveryTexelOfThePlaneOnly) {
  std::mt19937 random(67);
  const std::array<double, 4> color{0.25, 0.5, 0.75, 1.0};
  // 70000 does not fit a 16-bit channel, so the integer clear also covers a value out of range.
  // The Uint4 encoded below must repeat these numbers, as it gives the expected bytes.
  const std::array<double, 4> uint_color{3.0, 70000.0, 9.0, 1.0};
  enum class Pitch { kPacked, kPadded, kShort };
  for (const FormatCase& format : kFormats) {
    for (const Size size : kSizes) {
      for (uint32_t samples : {1u, 4u}) {
        for (Pitch pitch : {Pitch::kPacked, Pitch::kPadded, Pitch::kShort}) {
          const size_t row = size_t(size.width) * samples * format.bytes;
          size_t bytes_per_row = row;
          // The odd byte puts the following rows off the texel's alignment for every format wider
          // than one byte.
          if (pitch == Pitch::kPadded) bytes_per_row = row + 3 * format.bytes + 1;
          if (pitch == Pitch::kShort) {
            // A pitch one sample short makes each row's last sample share its bytes with the next
            // row's first, which is harmless as both take the same pattern. With a single sample
            // per row the pitch would be 0, so that case is left out.
            if (size.width * samples < 2) continue;
            bytes_per_row = row - format.bytes;
          }
          // The last row needs its full length whatever the pitch, and 5 spare bytes follow it to
          // catch a clear that runs on. A 3x5 image of 4-byte texels with padding has a pitch of
          // 25 and a plane of 4 * 25 + 12 + 5 = 117 bytes, so the second plane starts at an odd
          // offset.
          const size_t plane = bytes_per_row * (size.height - 1) + row + 5;
          std::vector<std::byte> bytes(plane * 2);
          for (std::byte& b : bytes) b = std::byte(random());
          TexelImage image;
          image.data = bytes.data();
          image.bytes_per_row = bytes_per_row;
          image.bytes_per_image = plane;
          image.width = size.width;
          image.height = size.height;
          image.depth = 2;
          image.samples = samples;
          image.bytes_per_sample = format.bytes;
          image.format = format.format;

          const bool is_uint = format.format == MTL::PixelFormatRG16Uint;
          std::byte pattern[8] = {};
          if (is_uint) {
            detail::EncodeTexelUint(format.format, pattern, Uint4{3, 70000, 9, 1});
          } else {
            detail::EncodeTexel(format.format, pattern,
                                Float4{float(color[0]), float(color[1]), float(color[2]), float(color[3])});
          }
          // Taken before the clear, so the first plane, the padding and the spare bytes must come
          // out with their random contents. Only the second plane's texels are overwritten with
          // the pattern.
          std::vector<std::byte> expected = bytes;
          for (uint32_t y = 0; y < size.height; ++y) {
            for (uint32_t t = 0; t < size.width * samples; ++t) {
              std::memcpy(expected.data() + plane + y * bytes_per_row + size_t(t) * format.bytes, pattern,
                          format.bytes);
            }
          }
          detail::FillColor(image, is_uint ? uint_color : color, 1, nullptr);
          EXPECT_EQ(bytes, expected) << "format " << int(format.format) << " size " << size.width << "x"
                                     << size.height << " samples " << samples << " pitch " << int(pitch);
        }
      }
    }
  }
}

TEST(MetalGridSamplerTest, RowsMatchSampleOverRandomImagesAndSamplerStates) {
  constexpr MTL::SamplerAddressMode kModes[] = {
      MTL::SamplerAddressModeClampToEdge,   MTL::SamplerAddressModeMirrorClampToEdge,
      MTL::SamplerAddressModeRepeat,        MTL::SamplerAddressModeMirrorRepeat,
      MTL::SamplerAddressModeClampToZero,   MTL::SamplerAddressModeClampToBorderColor};
  std::mt19937 random(2026);
  MTL::SamplerDescriptor* descriptor = MTL::SamplerDescriptor::alloc()->init();
  // Counts the samples that went through the whole-texel check, so that the check cannot pass by
  // never being reached.
  uint32_t wholes = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const FormatCase& format = kFormats[random() % std::size(kFormats)];
    const Size size = kSizes[random() % std::size(kSizes)];
    const SamplerState state{random() % 2 ? MTL::SamplerMinMagFilterLinear : MTL::SamplerMinMagFilterNearest,
                             kModes[random() % std::size(kModes)], kModes[random() % std::size(kModes)],
                             MTL::SamplerBorderColor(random() % 3)};
    descriptor->setMagFilter(state.filter);
    descriptor->setMinFilter(state.filter);
    descriptor->setSAddressMode(state.s);
    descriptor->setTAddressMode(state.t);
    descriptor->setBorderColor(state.border);
    const OwnedImage owned = RandomImage(random, format, size, 1 + random() % 2, random() % 4 == 0);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " format " << uint32_t(format.format) << " " << size.width
                                    << "x" << size.height << " filter " << state.filter << " modes " << state.s << "/"
                                    << state.t);
    // Coordinates across the image and out past it, texel edges, and the far and undefined.
    std::vector<float> u;
    for (int i = 0; i < 40; ++i) u.push_back(std::uniform_real_distribution<float>(-1.5f, 2.5f)(random));
    for (uint32_t i = 0; i <= size.width; ++i) u.push_back(float(i) / float(size.width));
    for (uint32_t i = 0; i < size.width; ++i) u.push_back((float(i) + 0.5f) / float(size.width));  // centres
    for (const float far : {1e10f, -1e10f, 3e9f, std::numeric_limits<float>::quiet_NaN()}) u.push_back(far);
    const GridSampler grid(owned.image, *descriptor, u);
    // Shared by every call on this grid, with v jumping about and both kinds of call taking turns,
    // so whatever one call leaves in it must not change what the next returns.
    GridSampler::Rows rows;
    for (int i = 0; i < 35; ++i) {
      const float v = i < 25   ? std::uniform_real_distribution<float>(-1.5f, 2.5f)(random)
                      : i < 30 ? (float(random() % size.height) + 0.5f) / float(size.height)  // a row's centre
                               : std::vector<float>{0.0f, 1.0f, 1e10f, -3e9f,
                                                    std::numeric_limits<float>::quiet_NaN()}[i - 30];
      // The row starts at any coordinate and runs to the end of the list, so out has at least one
      // element and out[k] belongs to u[first + k].
      const size_t first = random() % u.size();
      std::vector<Float4> out(u.size() - first);
      grid.SampleRow(v, first, out, rows);
      for (size_t k = 0; k < out.size(); ++k) {
        const Float4 expected = Sample(owned.image, *descriptor, u[first + k], v);
        ASSERT_TRUE(SameValues(out[k], expected)) << "at u " << u[first + k] << " v " << v << ": " << Text(out[k])
                                                  << " against " << Text(expected);
      }
      // Columns in any order, repeated, and the same values.
      std::vector<uint32_t> columns(1 + random() % 9);
      for (uint32_t& column : columns) column = uint32_t(random() % u.size());
      std::vector<Float4> picked(columns.size());
      grid.SampleColumns(v, columns, picked, rows);
      for (size_t k = 0; k < picked.size(); ++k) {
        ASSERT_TRUE(SameValues(picked[k], Sample(owned.image, *descriptor, u[columns[k]], v))) << "at u " << u[columns[k]];
      }
      // A sample said to take one texel whole is that texel, as read, where the other taps' values
      // are finite and weighed by zero leave it as it is (unsigned normalised formats).
      const bool unorm = format.format != MTL::PixelFormatRGBA16Float && format.format != MTL::PixelFormatRGBA8Snorm &&
                         format.format != MTL::PixelFormatRG16Float && format.format != MTL::PixelFormatRG32Float &&
                         format.format != MTL::PixelFormatRGBA16Snorm && format.format != MTL::PixelFormatRG16Uint &&
                         format.format != MTL::PixelFormatR8Snorm;
      // A negative answer means the sample takes no single row whole. The formats left out get the
      // same -1, which stops the loop below before its first step.
      const int32_t whole_row = unorm ? grid.WholeRow(v) : -1;
      for (uint32_t k = 0; k < u.size() && whole_row >= 0; ++k) {
        const int32_t whole_column = grid.WholeColumn(k);
        if (whole_column < 0) continue;
        ++wholes;
        const Float4 texel = ReadTexel(owned.image, uint32_t(whole_column), uint32_t(whole_row));
        // The grid only names the texel here; the value comes from Sample, so this checks the
        // grid's claim about which taps count.
        ASSERT_TRUE(SameValues(Sample(owned.image, *descriptor, u[k], v), texel)) << "at u " << u[k] << " v " << v;
      }
    }
  }
  descriptor->release();
  EXPECT_GT(wholes, 1000u);  // the centres' samples
}

using MetalRowBlockTest = MetalTest;

TEST_F(MetalRowBlockTest, EveryRowRunsOnceInsideItsBlock) {
  for (const uint32_t count : {0u, 1u, 7u, 33u, 1000u}) {
    for (const MTL::Device* on : {static_cast<const MTL::Device*>(device()), static_cast<const MTL::Device*>(nullptr)}) {
      std::vector<std::atomic<int>> runs(count);
      std::atomic<bool> ordered{true};
      ForEachRowBlock(on, count, [&](uint32_t first, uint32_t end) {
        // Blocks are half open and never empty. With a count of 0 no pair can meet both
        // conditions, so calling the block at all clears the flag.
        if (first >= end || end > count) ordered = false;
        // The second bound keeps a block that runs too far from writing past the counters; the
        // flag has already recorded it.
        for (uint32_t row = first; row < end && row < count; ++row) ++runs[row];
      });
      EXPECT_TRUE(ordered);
      for (uint32_t row = 0; row < count; ++row) ASSERT_EQ(runs[row], 1) << "row " << row << " of " << count;
    }
  }
}

// A block that starts rows of its own runs them in place, and two queues' jobs take turns.
TEST_F(MetalRowBlockTest, NestedAndConcurrentJobsFinish) {
  std::atomic<uint32_t> inner{0};
  ForEachRowBlock(device(), 64, [&](uint32_t first, uint32_t end) {
    // The inner job covers as many rows as the outer block holds, so its pieces add up to end -
    // first, and all the outer blocks together to 64.
    ForEachRowBlock(device(), end - first, [&](uint32_t a, uint32_t b) { inner += b - a; });
  });
  EXPECT_EQ(inner, 64u);

  std::vector<std::thread> callers;
  std::atomic<uint64_t> sum{0};
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      for (int repeat = 0; repeat < 50; ++repeat) {
        ForEachRowBlock(device(), 100, [&](uint32_t first, uint32_t end) {
          for (uint32_t row = first; row < end; ++row) sum += row;
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  // Rows 0 to 99 add up to 4950, and three callers of 50 jobs each make 742500. A row lost or run
  // twice changes the sum, except for row 0, which adds nothing.
  EXPECT_EQ(sum, 3u * 50u * (99u * 100u / 2u));
}

// Helpers that fell asleep between jobs are woken by the next one, and a caller that ran out of
// blocks before them sleeps until their last block ends.
TEST_F(MetalRowBlockTest, AJobAfterAnIdleSpellWakesTheHelpersAndWaitsForTheirLastBlocks) {
  // hardware_concurrency may return 0 when the count is unknown, and that skips the test as well.
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the rows run on their caller alone";
  ForEachRowBlock(device(), 64, [](uint32_t, uint32_t) {});  // starts the helpers
  for (int job = 0; job < 3; ++job) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // far past their spin
    constexpr uint32_t kRows = 32;
    std::vector<std::atomic<int>> runs(kRows);
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    ForEachRowBlock(device(), kRows, [&](uint32_t first, uint32_t end) {
      // The block sleeps before it takes the lock, so blocks on different threads can overlap, and
      // the caller is held up long enough for a woken helper to take some of the rows.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      for (uint32_t row = first; row < end; ++row) ++runs[row];
      std::lock_guard lock(mutex);
      if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end()) {
        threads.push_back(std::this_thread::get_id());
      }
    });
    // The counters, the mutex and the list live only for this round and the block refers to them,
    // so the call must not return while a helper is still inside its last block.
    for (uint32_t row = 0; row < kRows; ++row) ASSERT_EQ(runs[row], 1) << "row " << row << " of job " << job;
    EXPECT_GT(threads.size(), 1u) << "job " << job << " ran on its caller alone";
  }
}

}  // namespace
}  // namespace orvix::metal::test
