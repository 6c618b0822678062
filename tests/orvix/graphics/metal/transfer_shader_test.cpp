// The transfer program as the stand-in runs it: the console's encodings against independent
// references, and whole transfer draws between render targets of every kind, bit depth and sample
// count, judged by where each sample lies in EDRAM.
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "orvix/graphics/metal/metal_transfer_shader.h"
#include "orvix/graphics/metal/metal_transfer_shader_host.h"
#include "orvix/metal/inspect.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"
#include "tests/support/edram_reference.h"
#include "tests/support/packed_float_reference.h"

namespace orvix::graphics::metal::test {
namespace {

namespace th = transfer_host;
using Key = MetalRenderTargetCache::TransferShaderKey;
using Mode = MetalRenderTargetCache::TransferMode;
using xenos::MsaaSamples;

// All 1024 codes are decoded and encoded back, so the two directions are held to each other as
// well as to the reference. The random floats run from -1 to 40, past both ends of what the format
// can hold, so clamping of negative and too large values is compared too. NaN must end as code 0
// and not as a clamped maximum.
TEST(TransferEncodingTest, SmallFloatsMatchTheirReferences) {
  for (uint32_t code = 0; code < 1024; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(th::Float7e3To32(code), orvix::test::Reference7e3(code));
    ASSERT_EQ(th::Float32To7e3(orvix::test::Reference7e3(code)), code);
  }
  // The seed is fixed, so a failing value turns up again in the next run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> range(-1.0f, 40.0f);
  for (int i = 0; i < 20000; ++i) {
    const float v = range(random);
    ASSERT_EQ(th::Float32To7e3(v), orvix::test::edram::Float32To7e3(v)) << v;
  }
  EXPECT_EQ(th::Float32To7e3(NAN), 0u);
  EXPECT_EQ(th::Float32To7e3(1e9f), 0x3FFu);

  // A step of 13 visits about 1.29 million of the 16,777,216 codes. Because 13 is odd, the low
  // bits of the visited codes take every pattern instead of staying at a few.
  for (uint32_t code = 0; code < 0x1000000; code += 13) {
    for (bool halve : {false, true}) {
      ASSERT_EQ(double(th::Float20e4To32(code, halve)), orvix::test::Reference20e4(code, halve)) << code;
    }
    // The unhalved value of a code lies exactly on that code, so encoding must give the code back
    // whether it truncates or rounds. Only values between two codes may tell the two settings
    // apart.
    const float exact = float(orvix::test::Reference20e4(code, false));
    ASSERT_EQ(th::Float32To20e4(exact, false), code);
    ASSERT_EQ(th::Float32To20e4(exact, true), code);
  }
  // Between two codes: truncated, or rounded to nearest with ties to the even code.
  for (uint32_t code : {0x100000u, 0x5ABCDEu, 0x00F001u, 0xFFFFFEu}) {
    SCOPED_TRACE(code);
    // The upper neighbour is code + 1, so the list must stop at 0xFFFFFE; 0xFFFFFF has no
    // neighbour above it. A float has three more mantissa bits than the 20 of this format, so the
    // midpoint and the three-quarter point below are exact floats and the tie is a true tie.
    const double low = orvix::test::Reference20e4(code, false), high = orvix::test::Reference20e4(code + 1, false);
    const float middle = float((low + high) / 2);
    const float above = float(low + (high - low) * 0.75);
    EXPECT_EQ(th::Float32To20e4(middle, false), code);
    // Of the four codes only 0x00F001 is odd, so its midpoint goes up to 0x00F002. The midpoints
    // above 0x100000, 0x5ABCDE and 0xFFFFFE stay at those codes, which are already even.
    EXPECT_EQ(th::Float32To20e4(middle, true), (code & 1) ? code + 1 : code);
    EXPECT_EQ(th::Float32To20e4(above, false), code);
    EXPECT_EQ(th::Float32To20e4(above, true), code + 1);
  }
  // Host depth 1.0 is 2.0 in the guest's range, clamped to the largest code.
  EXPECT_EQ(th::Float32To20e4(2.0f, true), 0xFFFFFFu);
  EXPECT_EQ(th::Float32To20e4(-1.0f, true), 0u);
  // A host depth of 0.75 is doubled to 1.5 before encoding, and decoding with halving on must give
  // 0.75 again. Whoever changes one side of this factor of two must change the other.
  EXPECT_EQ(th::Float20e4To32(th::Float32To20e4(0.75f * 2.0f, true), true), 0.75f);
}

TEST(TransferEncodingTest, DepthRoundingAndGammaMatchTheirReferences) {
  // 0.5 and 2.5 are ties that go down to an even number and 1.5 is a tie that goes up to one.
  // 2.5000002 is just past the tie and must give 3, which a conversion that merely adds or
  // compares loosely would miss. The last entry is the largest 24-bit value and must not round up
  // out of range.
  const struct {
    float value;
    uint32_t rounded;
  } rounding[] = {{0.0f, 0}, {0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {2.5000002f, 3}, {3.49f, 3}, {16777215.0f, 16777215}};
  for (const auto& r : rounding) EXPECT_EQ(th::RoundToNearestEven(r.value), r.rounded) << r.value;
  EXPECT_EQ(th::Unorm24To32(0xFFFFFF), 1.0f);
  EXPECT_EQ(th::Unorm24To32(0), 0.0f);
  // The conversion adds the top bit of n to n and divides by 2^24, in place of dividing by 2^24 -
  // 1. For 0x800000 that is 0x800001 / 2^24, and for 0xFFFFFF it is 2^24 / 2^24, which is exactly
  // 1.0.
  EXPECT_EQ(th::Unorm24To32(0x800000), float(0x800001) / 16777216.0f);
  // Although the decoding divides by 2^24, scaling by 2^24 - 1 and rounding must still find the
  // same code. Otherwise a depth would drift by one code each time it is moved between targets.
  for (uint32_t n : {1u, 0x123456u, 0x800000u, 0xFFFFFEu}) {
    EXPECT_EQ(th::RoundToNearestEven(th::Unorm24To32(n) * 16777215.0f), n) << n;
  }

  // All 256 bytes are tried. In the round trip the other three channels are zero, so the packed
  // word is the red byte alone and can be compared with the byte directly.
  for (uint32_t byte = 0; byte < 256; ++byte) {
    const float g = float(byte) / 255.0f;
    // The reference scales in another order: the same value up to the last bit.
    ASSERT_NEAR(th::PwlGammaToLinear(g), orvix::test::ReferenceGammaToLinear(g), 1e-7f) << byte;
    // Gamma to linear and back gives the byte again.
    ASSERT_EQ(th::PackRgba8({th::LinearToPwlGamma(th::PwlGammaToLinear(g)), 0, 0, 0}), byte);
  }
  // The loop includes i = 4096, so the end of the curve at exactly 1.0 is compared as well as 0.
  for (int i = 0; i <= 4096; ++i) {
    const float l = float(i) / 4096.0f;
    ASSERT_NEAR(th::LinearToPwlGamma(l), orvix::test::ReferenceLinearToGamma(l), 1e-7f) << l;
  }
  // NaN must become 0 and a value above 1 must end at 1, so neither can reach the packing step as
  // an out-of-range number.
  EXPECT_EQ(th::PwlGammaToLinear(NAN), 0.0f);
  EXPECT_EQ(th::LinearToPwlGamma(2.0f), 1.0f);
}

// --- Format pairs, one sample each

// How a render target of a 32-bit format holds an EDRAM word on the host, as its shader reads it.
th::TransferSourceValue HostValueOfWord(uint32_t format, bool depth, uint32_t w) {
  th::TransferSourceValue v;
  // Takes a run of bits from the word, counted from the lowest: for 0x12345678, field(8, 8) is
  // 0x56. The width must be below 32, since 1u << 32 is undefined.
  auto field = [&](uint32_t shift, uint32_t bits) { return (w >> shift) & ((1u << bits) - 1); };
  if (depth) {
    // A depth word keeps its 24-bit depth in the high bits and its stencil in the low 8. Format 1
    // is the float depth, halved into the host's range; format 0 is divided by 2^24 - 1 in double
    // precision, so the value is rounded only once, when it becomes a float.
    const uint32_t d = w >> 8;
    v.depth = format == 1 ? float(orvix::test::Reference20e4(d, true)) : float(double(d) / 16777215.0);
    v.stencil = w & 0xFF;
    return v;
  }
  // Normalised and float formats fill v.f, while formats 4 and 6 and the default fill v.u with raw
  // bits. A conversion that reads the wrong one of the two sees zeros or nonsense, so this choice
  // must agree with IsUintFormat.
  switch (format) {
    case 0:
    case 1:
      for (uint32_t i = 0; i < 4; ++i) v.f[i] = float(field(8 * i, 8)) / 255.0f;
      break;
    case 2:
    case 10:
      v.f = {float(field(0, 10)) / 1023.0f, float(field(10, 10)) / 1023.0f, float(field(20, 10)) / 1023.0f,
             float(field(30, 2)) / 3.0f};
      break;
    case 3:
    case 12:  // held as halves: the 7e3 values exactly, the alpha rounded
      v.f = {orvix::test::Reference7e3(field(0, 10)), orvix::test::Reference7e3(field(10, 10)),
             orvix::test::Reference7e3(field(20, 10)),
             orvix::test::edram::HalfToFloat(orvix::test::edram::FloatToHalf(float(field(30, 2)) / 3.0f))};
      break;
    case 4:
    case 6: v.u = {field(0, 16), field(16, 16), 0, 0}; break;
    default: v.u = {w, 0, 0, 0};
  }
  return v;
}

// The EDRAM word that a host colour stores as.
uint32_t WordOfHostColor(uint32_t format, const th::TransferColorOutput& c) {
  // Clamps first and then rounds to the nearest code, with ties to even in the default rounding
  // mode. Clamping has to come first, because a negative float or one above the range has no valid
  // conversion to the unsigned field.
  auto unorm = [](float v, float n) { return uint32_t(std::nearbyint(std::clamp(v, 0.0f, 1.0f) * n)); };
  switch (format) {
    case 0:
    case 1: return unorm(c.f[0], 255) | unorm(c.f[1], 255) << 8 | unorm(c.f[2], 255) << 16 | unorm(c.f[3], 255) << 24;
    case 2:
    case 10: return unorm(c.f[0], 1023) | unorm(c.f[1], 1023) << 10 | unorm(c.f[2], 1023) << 20 | unorm(c.f[3], 3) << 30;
    case 3:
    case 12:
      // The three 7e3 fields are exact and need no tolerance. The alpha was rounded to a half on
      // the way in, but still finds its code: one third as a half is about 0.33325, times 3 is
      // 0.99976, which rounds to 1.
      return orvix::test::edram::Float32To7e3(c.f[0]) | orvix::test::edram::Float32To7e3(c.f[1]) << 10 |
             orvix::test::edram::Float32To7e3(c.f[2]) << 20 | unorm(c.f[3], 3) << 30;
    case 4:
    // The mask keeps stray high bits of the first component out of the second one's field. The
    // second needs no mask, because the shift pushes anything above its 16 bits out of the word.
    case 6: return (c.u[0] & 0xFFFF) | c.u[1] << 16;
    default: return c.u[0];
  }
}

// Names the formats whose values travel in the integer members. It also decides the integer-output
// argument when shader definitions are made for a colour destination, so it must list the same
// formats that HostValueOfWord and WordOfHostColor treat as raw bits.
bool IsUintFormat(uint32_t format) { return format == 4 || format == 6 || format == 14; }

// Each word is put into its host form for the source format, converted by the transfer code, and
// stored again in the destination format. The result must be the starting word, because a transfer
// reinterprets EDRAM bits and never changes their meaning-free content. With nine colour and two
// depth sides this makes 121 pairs, including each side into itself.
TEST(TransferConversionTest, EveryPairOf32BitFormatsKeepsTheEdramWord) {
  constexpr uint32_t kColorFormats[] = {0, 1, 2, 3, 4, 6, 10, 12, 14};
  std::mt19937 random(30);
  // Six fixed patterns come before 200 random ones, giving 206 words for each pair. The seed is
  // fixed, so the SCOPED_TRACE and the printed hex word are enough to find a failure again.
  std::vector<uint32_t> words = {0, 0xFFFFFFFF, 0x80000000, 0x3F800000, 0x00FFFF00, 0x12345678};
  for (int i = 0; i < 200; ++i) words.push_back(uint32_t(random()));
  TransferShaderConstants c{};
  c.depth_round = 1;

  struct Side {
    uint32_t format;
    bool depth;
  };
  std::vector<Side> sides;
  for (uint32_t f : kColorFormats) sides.push_back({f, false});
  sides.push_back({0, true});
  sides.push_back({1, true});
  for (const Side& from : sides) {
    for (const Side& to : sides) {
      SCOPED_TRACE(std::string(from.depth ? "depth " : "colour ") + std::to_string(from.format) +
                   (to.depth ? " into depth " : " into colour ") + std::to_string(to.format));
      Key key;
      key.mode = to.depth ? (from.depth ? Mode::kDepthToDepth : Mode::kColorToDepth)
                          : (from.depth ? Mode::kDepthToColor : Mode::kColorToColor);
      key.source_resource_format = from.format;
      key.dest_resource_format = to.format;
      const TransferShaderDefinitions d =
          MakeTransferShaderDefinitions(key, !to.depth && IsUintFormat(to.format), false, true, false);
      // A depth destination needs a second program, since its stencil is produced one bit at a
      // time apart from the depth. The same key is reused with only the mode changed, so both
      // programs agree on the source and destination formats. For colour destinations these
      // definitions are made but not used.
      key.mode = from.depth ? Mode::kDepthToStencilBit : Mode::kColorToStencilBit;
      const TransferShaderDefinitions bits = MakeTransferShaderDefinitions(key, false, false, true, false);
      for (uint32_t w : words) {
        // A float24 depth of the guest keeps its 20e4 code only below 2.0.
        if (from.depth && from.format == 1 && (w >> 8) >= 0xF00000) continue;
        const th::TransferSourceValue v = HostValueOfWord(from.format, from.depth, w);
        // A colour destination carries all 32 bits in one output, so one comparison settles it.
        // The steps below it apply to depth destinations only.
        if (!to.depth) {
          ASSERT_EQ(WordOfHostColor(to.format, th::ConvertToColor(d, c, 0, v, v)), w) << std::hex << w;
          continue;
        }
        // Depth is checked in two stages, first the 24-bit guest code and then the host float made
        // from it. A failure therefore shows whether the unpacking of the source or the encoding
        // for the destination went wrong.
        const uint32_t g24 = th::GuestDepthOf(d, c, v);
        ASSERT_EQ(g24, w >> 8) << std::hex << w;
        const float depth = th::DepthOfGuestDepth(d, g24);
        if (to.format == 1) {
          ASSERT_EQ(double(depth), orvix::test::Reference20e4(g24, true)) << std::hex << w;
        } else {
          // Fixed-point depth is expected in the form (n + top bit) / 2^24. For g24 = 0x7FFFFF the
          // top bit is 0 and the value stays just below one half; for 0xFFFFFF it is exactly 1.0.
          ASSERT_EQ(depth, float(double(g24 + (g24 >> 23)) / 16777216.0)) << std::hex << w;
        }
        // Puts the stencil together from eight separate answers, one for each mask. For the word
        // 0x12345678 the low byte is 0x78, so bits 3 to 6 must be kept and the other four dropped.
        uint32_t stencil = 0;
        for (uint32_t b = 0; b < 8; ++b) {
          TransferShaderConstants bit = c;
          bit.stencil_mask = 1u << b;
          if (th::StencilBitKept(bits, bit, v)) stencil |= 1u << b;
        }
        ASSERT_EQ(stencil, w & 0xFF) << std::hex << w;
      }
    }
  }
}

TEST(TransferConversionTest, GammaTargetsStoredAsUnorm16ConvertThroughTheCurve) {
  // An 8_8_8_8_GAMMA target held linear in 16 bits goes to 8_8_8_8 through the curve.
  Key key;
  key.mode = Mode::kColorToColor;
  key.source_resource_format = 1;
  key.dest_resource_format = 0;
  // The last argument is true here, where the other conversion tests pass false, and it selects
  // the path for gamma targets held as 16-bit linear values. Without it the linear value would be
  // written to the bytes with no curve applied.
  const TransferShaderDefinitions d = MakeTransferShaderDefinitions(key, false, false, true, true);
  TransferShaderConstants c{};
  for (uint32_t byte : {0u, 17u, 64u, 95u, 96u, 191u, 192u, 255u}) {
    th::TransferSourceValue v;
    // As the 16-bit target holds the linear value.
    const float linear = std::nearbyint(orvix::test::ReferenceGammaToLinear(float(byte) / 255.0f) * 65535.0f) / 65535.0f;
    // Only the three colour channels are linear. The alpha has no curve, so it is given as the
    // plain byte over 255 and must come through unchanged.
    v.f = {linear, linear, linear, float(byte) / 255.0f};
    // The expected byte is worked out from the value after 16-bit rounding, not taken from the
    // loop's byte. The test thus asks for the right encoding of what the texture really holds,
    // whether or not the rounding moved it.
    const uint32_t gamma = orvix::test::edram::UnormCode(orvix::test::ReferenceLinearToGamma(linear), 255);
    const th::TransferColorOutput out = th::ConvertToColor(d, c, 0, v, v);
    // Multiplying by 0x010101 copies the gamma byte into the red, green and blue positions, and
    // the alpha goes on top. With gamma and byte both 0x40 the word is 0x40404040.
    EXPECT_EQ(WordOfHostColor(0, out), gamma * 0x010101u | byte << 24) << byte;

    // Its stencil bits come from the gamma bytes too.
    Key bits_key = key;
    bits_key.mode = Mode::kColorToStencilBit;
    const TransferShaderDefinitions bits = MakeTransferShaderDefinitions(bits_key, false, false, true, true);
    for (uint32_t b = 0; b < 8; ++b) {
      TransferShaderConstants bit = c;
      // The stencil is the lowest byte of the word, which for this colour is red. Its bits must
      // come from the value after the curve; taken from the linear value they would differ from
      // the word that the colour path stores.
      bit.stencil_mask = 1u << b;
      EXPECT_EQ(th::StencilBitKept(bits, bit, v), ((gamma >> b) & 1) != 0) << byte << " bit " << b;
    }
  }
}

// MapToSourceSample is called directly, with no draw, so each rule of the mapping can be followed
// by hand. The constants in c are carried from one part to the next, and each part changes only
// the switches it needs, so reordering the parts changes what they check.
TEST(TransferConversionTest, SamplesMapAsTheTileLayoutsNeed) {
  Key key;
  key.mode = Mode::kColorToColor;
  key.source_msaa_samples = MsaaSamples::k4X;
  key.dest_msaa_samples = MsaaSamples::k2X;
  TransferShaderDefinitions d = MakeTransferShaderDefinitions(key, false, false, true, false);
  TransferShaderConstants c{};
  c.msaa_2x_supported = 1;
  c.tile_width_samples = 80;
  // 4x into 2x: sample 0 of pixel x reads the lower row of the source pixel x >> 1, sample 1 the upper.
  for (uint32_t x : {0u, 1u, 6u, 7u}) {
    // For x = 7, sample 0 must read source pixel 3, sample 3, and sample 1 must read source pixel
    // 3, sample 1. The low bit of x picks the left or right source sample and the destination
    // sample picks the row. The y stays at 3 because both sides have two sample rows in a pixel.
    const th::TransferSourceSample s0 = th::MapToSourceSample(d, c, x, 3, 0);
    const th::TransferSourceSample s1 = th::MapToSourceSample(d, c, x, 3, 1);
    EXPECT_EQ(s0.sample, (x & 1) | 2);
    EXPECT_EQ(s1.sample, x & 1);
    EXPECT_EQ(s0.x, x >> 1);
    EXPECT_EQ(s1.y, 3u);
  }
  // The EDRAM sample order swaps the rows of 32-bit transfers of the same kind.
  c.use_edram_sample_order = 1;
  // At x = 1 the two results are now 1 and 3, where the plain order gave 3 and 1. Only the row bit
  // changes; the column still comes from the low bit of x.
  EXPECT_EQ(th::MapToSourceSample(d, c, 1, 0, 0).sample, 1u);
  EXPECT_EQ(th::MapToSourceSample(d, c, 1, 0, 1).sample, 3u);
  // Without 2-sample textures 2x is held as samples 0 and 3 of 4.
  c.use_edram_sample_order = 0;
  c.msaa_2x_supported = 0;
  // The destination sample numbers passed in are now 0 and 3, not 0 and 1. Sample 0 takes the
  // upper source row and sample 3 the lower, both in the right column because x is odd.
  EXPECT_EQ(th::MapToSourceSample(d, c, 1, 0, 0).sample, 1u);
  EXPECT_EQ(th::MapToSourceSample(d, c, 1, 0, 3).sample, 3u);

  // Colour into depth reads the other half of the tile.
  key = {};
  key.mode = Mode::kColorToDepth;
  d = MakeTransferShaderDefinitions(key, false, false, true, false);
  // Half a tile is 40 samples, and the shift wraps inside the tile: 0 goes to 40, and 45 goes to
  // 85 - 80 = 5. A shift without the wrap would read the neighbouring tile.
  EXPECT_EQ(th::MapToSourceSample(d, c, 0, 0, 0).x, 40u);
  EXPECT_EQ(th::MapToSourceSample(d, c, 45, 0, 0).x, 5u);
  // A 32-bit 1x source packs pixels 2x and 2x + 1 into a 64-bit pixel; the reverse splits them.
  key = {};
  key.mode = Mode::kColorToColor;
  key.dest_resource_format = 15;
  d = MakeTransferShaderDefinitions(key, true, false, true, false);
  // The mapping returns the first pixel of the pair, 2 * 7 = 14, and the second half of the 64-bit
  // value lies in the pixel after it.
  EXPECT_EQ(th::MapToSourceSample(d, c, 7, 0, 0).x, 14u);
  key.source_resource_format = 15;
  key.dest_resource_format = 14;
  d = MakeTransferShaderDefinitions(key, true, false, true, false);
  // Destination pixels 14 and 15 both come from source pixel 7, and half tells which 32 bits each
  // one takes, 0 for the low word and 1 for the high.
  const th::TransferSourceSample low = th::MapToSourceSample(d, c, 14, 0, 0);
  const th::TransferSourceSample high = th::MapToSourceSample(d, c, 15, 0, 0);
  EXPECT_EQ(low.x, 7u);
  EXPECT_EQ(high.x, 7u);
  EXPECT_EQ(low.half, 0u);
  EXPECT_EQ(high.half, 1u);
}

// --- Whole draws

// Where a host sample lies among the EDRAM samples of its surface.
void EdramSampleOf(uint32_t x, uint32_t y, uint32_t s, uint32_t samples, uint32_t& sx, uint32_t& sy) {
  // Turns a host pixel and sample into a position on the surface's grid of EDRAM samples. At 2x,
  // pixel row 3 covers sample rows 6 and 7, with sample 1 on row 6 and sample 0 on row 7. At 4x,
  // bit 0 of the sample moves right and bit 1 moves down, so x = 5 with sample 3 gives column 11.
  switch (samples) {
    case 2: sx = x, sy = 2 * y + (s ^ 1); return;  // sample 0 is the lower one
    case 4: sx = 2 * x + (s & 1), sy = 2 * y + (s >> 1); return;
    default: sx = x, sy = y;
  }
}

// The first 32-bit word of an EDRAM sample of a surface whose pitch counts 32-bit tiles.
uint32_t EdramWord(uint32_t base, uint32_t pitch, bool is_64bpp, bool is_depth, uint32_t sx, uint32_t sy) {
  // A tile is 80 words by 16 rows, 1280 words, so a 64-bit surface fits 40 samples across it and
  // needs twice the tiles for the same pitch. Tile numbers wrap at 2048: with base 2047, column 80
  // of the first row falls in tile (2047 + 1) % 2048 = 0, at word 0.
  const uint32_t width = is_64bpp ? 40 : 80;
  const uint32_t tile = (base + (sy / 16) * pitch * (is_64bpp ? 2 : 1) + sx / width) % 2048;
  uint32_t column = sx % width;
  // Depth surfaces have the two halves of every tile swapped, so column 0 lies at word 40 and
  // column 40 at word 0. This is why a transfer between colour and depth has to shift by half a
  // tile, while depth into depth does not.
  if (is_depth) column = (column + 40) % 80;
  return tile * 1280 + (sy % 16) * 80 + column * (is_64bpp ? 2 : 1);
}

// A float depth that a 24-bit depth render target stores as code n (to nearest, ties to even).
float DepthOfCode(uint32_t n) {
  // The division, rounded to a float, can land on a value that encodes as a neighbouring code. The
  // two loops then step one float at a time, down or up, until multiplying by 2^24 - 1 and
  // rounding gives n. The code must fit in 24 bits.
  float depth = float(double(n) / 16777215.0);
  while (std::nearbyint(depth * 16777215.0f) > float(n)) depth = std::nextafter(depth, 0.0f);
  while (std::nearbyint(depth * 16777215.0f) < float(n)) depth = std::nextafter(depth, 2.0f);
  return depth;
}

enum class Side { kColor32, kColor64, kDepth };
const char* SideName(Side s) { return s == Side::kColor32 ? "colour32" : s == Side::kColor64 ? "colour64" : "depth"; }

// Describes one side of a transfer: where its tiles start, how many lie in a row, and how many
// rows there are. The texture size and the word under each sample both follow from these fields,
// so the filled source and the expected destination use one address calculation.
struct Surface {
  Side side;
  uint32_t samples;
  uint32_t base;
  uint32_t pitch;  // 32-bit tiles
  uint32_t rows;

  bool is_64bpp() const { return side == Side::kColor64; }
  bool is_depth() const { return side == Side::kDepth; }
  uint32_t format() const { return side == Side::kColor32 ? 14 : side == Side::kColor64 ? 15 : 0; }
  // The colour formats are unsigned integers, so an address goes into the texture and out again
  // with no normalising or rounding. The 64-bit one holds two neighbouring words in its two
  // channels.
  MTL::PixelFormat pixel_format() const {
    return side == Side::kColor32   ? MTL::PixelFormatR32Uint
           : side == Side::kColor64 ? MTL::PixelFormatRG32Uint
                                    : MTL::PixelFormatDepth32Float_Stencil8;
  }
  MsaaSamples msaa() const { return samples == 4 ? MsaaSamples::k4X : samples == 2 ? MsaaSamples::k2X : MsaaSamples::k1X; }
  // A 64-bit row has twice the tiles, each half as wide.
  uint32_t width() const { return pitch * 80 >> (samples == 4 ? 1 : 0); }
  // Both 2x and 4x place two sample rows in each pixel, so two tile rows are 32 pixels high at 1x
  // and 16 at either of the others. Only 4x also halves the width.
  uint32_t height() const { return rows * 16 >> (samples >= 2 ? 1 : 0); }
  uint32_t Word(uint32_t x, uint32_t y, uint32_t s) const {
    uint32_t sx, sy;
    EdramSampleOf(x, y, s, samples, sx, sy);
    return EdramWord(base, pitch, is_64bpp(), is_depth(), sx, sy);
  }
};

// The shared steps of the draw tests. MakeTexture and FillWithAddresses prepare the surfaces,
// Constants and TilesOf compute what the shaders need, Run draws, and TransferAndCheck joins them
// and compares. Initialized() has to be called before these, because they use the device, the
// queue and the cache.
class TransferDrawTest : public MetalRenderTargetCacheTest {
 protected:
  Ref<MTL::Texture> MakeTexture(const Surface& s) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::alloc()->init();
    d->setPixelFormat(s.pixel_format());
    d->setWidth(s.width());
    d->setHeight(s.height());
    d->setSampleCount(s.samples);
    d->setTextureType(s.samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
    // The pixel format view usage is needed because Run makes a stencil view of a depth source,
    // and Metal requires this flag for a view in another format.
    d->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget | MTL::TextureUsagePixelFormatView);
    d->setStorageMode(MTL::StorageModePrivate);
    // newTexture returns a reference that the caller owns, and Adopt takes it over without adding
    // another. The descriptor is a separate object and is released by hand once the texture
    // exists.
    auto texture = Ref<MTL::Texture>::Adopt(device_->newTexture(d));
    d->release();
    return texture;
  }

  // Every sample holds the EDRAM word it was stored from: its own address (and the next one).
  static void FillWithAddresses(const Surface& s, MTL::Texture* texture) {
    // Writes straight into the texels, so no draw of its own can disturb the starting contents.
    // Every address within a surface is different, so a transfer that reads the wrong sample
    // delivers a visibly wrong number.
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
    for (uint32_t y = 0; y < s.height(); ++y) {
      for (uint32_t x = 0; x < s.width(); ++x) {
        for (uint32_t i = 0; i < s.samples; ++i) {
          const uint32_t word = s.Word(x, y, i);
          std::byte* texel = image.Texel(x, y, 0, i);
          if (s.is_depth()) {
            // The address is split like a guest depth word, with the high 24 bits as depth and the
            // low byte as stencil. In memory the float takes the first four bytes and the stencil
            // the fifth.
            const float depth = DepthOfCode(word >> 8);
            std::memcpy(texel, &depth, 4);
            texel[4] = std::byte(word & 0xFF);
          } else {
            const uint32_t words[2] = {word, word + 1};
            std::memcpy(texel, words, s.is_64bpp() ? 8 : 4);
          }
        }
      }
    }
  }

  static TransferShaderConstants Constants(const Surface& source, const Surface& dest) {
    auto inverse = [](uint32_t v) { return v ? 1.0f / float(v) : 0.0f; };
    TransferShaderConstants c{};
    // The surfaces count their pitch in 32-bit tiles, but the shader counts the tiles of the
    // surface's own format, so 64-bit sides are doubled here. The same doubling appears in
    // EdramWord, and the two must stay in step.
    c.address.dest_pitch = dest.pitch * (dest.is_64bpp() ? 2 : 1);
    c.address.source_pitch = source.pitch * (source.is_64bpp() ? 2 : 1);
    // Added to a destination tile number, this gives the source's tile number, modulo the size of
    // EDRAM. With the source at 2047 and the destination at 0 it is -2047, so destination tile 0
    // is source tile 1.
    c.address.source_to_dest = int32_t(dest.base) - int32_t(source.base);
    c.msaa_2x_supported = 1;
    c.tile_width_samples = 80;
    c.tile_height_samples = 16;
    // A tile is 80 pixels wide for plain 32-bit surfaces, 40 when either 64-bit or 4x halves it,
    // and 20 when both do. The inverses below must be taken from these final values, since the
    // shader may multiply by them in place of dividing.
    c.dest_tile_width_pixels = 80 >> ((dest.is_64bpp() ? 1 : 0) + (dest.samples == 4 ? 1 : 0));
    c.dest_tile_height_pixels = 16 >> (dest.samples > 1 ? 1 : 0);
    c.dest_tile_width_pixels_inv = inverse(c.dest_tile_width_pixels);
    c.dest_tile_height_pixels_inv = inverse(c.dest_tile_height_pixels);
    c.source_pitch_tiles_inv = inverse(c.address.source_pitch);
    c.dest_pixel_to_ndc_x = 2.0f / float(dest.width());
    c.dest_pixel_to_ndc_y = 2.0f / float(dest.height());
    return c;
  }

  // One draw of a transfer. The pipeline and state are plain pointers that hold no reference, so
  // both must live until Run has returned.
  struct Pass {
    MTL::RenderPipelineState* pipeline;
    MTL::DepthStencilState* state;
    uint32_t stencil_reference;
    TransferShaderConstants constants;
  };

  // Draws the passes over the whole destination in one render pass and waits for them.
  // A rectangle of its own, where given, in place of the whole destination.
  void Run(MTL::Texture* source, MTL::Texture* dest, bool depth, const std::vector<Pass>& passes,
           const std::vector<TransferTileInstance>& tiles = {}, const TransferRectInstance* part = nullptr) {
    auto* pass = MTL::RenderPassDescriptor::alloc()->init();
    if (depth) {
      pass->depthAttachment()->setTexture(dest);
      // Loading keeps what the destination already holds. Pixels outside a partial rectangle must
      // survive the pass, and the checks compare them too.
      pass->depthAttachment()->setLoadAction(MTL::LoadActionLoad);
      pass->stencilAttachment()->setTexture(dest);
      pass->stencilAttachment()->setLoadAction(MTL::LoadActionLoad);
    } else {
      pass->colorAttachments()->object(0)->setTexture(dest);
      pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionLoad);
    }
    MTL::CommandBuffer* commands = queue_->commandBuffer();
    MTL::RenderCommandEncoder* encoder = commands->renderCommandEncoder(pass);
    // A depth source needs its stencil as a second texture, because the depth and the stencil of a
    // combined format are sampled through separate views. For colour sources the reference is
    // empty and nothing is bound. It lives to the end of the function, past the wait for the GPU.
    auto stencil = Ref<MTL::Texture>::Adopt(source->pixelFormat() == MTL::PixelFormatDepth32Float_Stencil8
                                                ? source->newTextureView(MTL::PixelFormatX32_Stencil8)
                                                : nullptr);
    encoder->setFragmentTexture(source, kTransferSourceTexture);
    if (stencil) encoder->setFragmentTexture(stencil.get(), kTransferStencilTexture);
    const TransferRectInstance rect =
        part ? *part : TransferRectInstance{{0.0f, 0.0f}, {float(dest->width()), float(dest->height())}};
    // The rectangle and the tiles go to the same buffer index, and the pipeline decides how that
    // buffer is read. A tile-instanced pipeline must therefore come with a non-empty tile list,
    // and any other pipeline with an empty one.
    if (tiles.empty()) {
      encoder->setVertexBytes(&rect, sizeof(rect), kTransferInstanceBuffer);
    } else {
      encoder->setVertexBytes(tiles.data(), tiles.size() * sizeof(TransferTileInstance), kTransferInstanceBuffer);
    }
    for (const Pass& p : passes) {
      encoder->setRenderPipelineState(p.pipeline);
      encoder->setDepthStencilState(p.state);
      encoder->setStencilReferenceValue(p.stencil_reference);
      // The vertex and the fragment stage each get their own copy of the constants, because Metal
      // binds buffers for each stage separately. Setting them for every pass lets the sample
      // number and stencil mask change between draws of one encoder.
      encoder->setVertexBytes(&p.constants, sizeof(p.constants), kTransferConstantsBuffer);
      encoder->setFragmentBytes(&p.constants, sizeof(p.constants), kTransferConstantsBuffer);
      // Four strip vertices make one rectangle, drawn once or once for every tile.
      encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, NS::UInteger(0), NS::UInteger(4),
                              NS::UInteger(tiles.empty() ? 1 : tiles.size()));
    }
    encoder->endEncoding();
    commands->commit();
    // The checks read the texels directly after Run returns, so the work has to be finished by
    // then.
    commands->waitUntilCompleted();
    pass->release();
  }

  // One instance a destination tile, each reading its source tile.
  static std::vector<TransferTileInstance> TilesOf(const Surface& source, const Surface& dest,
                                                   const TransferShaderConstants& base) {
    std::vector<TransferTileInstance> tiles;
    for (uint32_t row = 0; row < dest.rows; ++row) {
      // Uses the pitch from the constants, which is already doubled for 64-bit surfaces, and not
      // the pitch of the surface. A destination with pitch 2 has two columns at 32 bits and four
      // at 64.
      for (uint32_t column = 0; column < base.address.dest_pitch; ++column) {
        TransferTileInstance t{};
        t.tile_origin[0] = float(column * base.dest_tile_width_pixels);
        t.tile_origin[1] = float(row * base.dest_tile_height_pixels);
        t.tile_index = row * base.address.dest_pitch + column;
        // The offset can be negative and is cast to unsigned, which is still right because 2^32 is
        // a multiple of 2048. For tile 0 and an offset of -2047 the result is 1.
        const uint32_t u = (t.tile_index + uint32_t(base.address.source_to_dest)) % 2048;
        // Tile u is turned into the pixel where it starts in the source. With a source pitch of 2,
        // tile 1 of a plain 32-bit source starts at pixel (80, 0), and at 4x it starts at (40, 0).
        t.source_base[0] = (u % base.address.source_pitch) * ((80 >> (source.is_64bpp() ? 1 : 0)) >> (source.samples == 4 ? 1 : 0));
        t.source_base[1] = (u / base.address.source_pitch) * (16 >> (source.samples > 1 ? 1 : 0));
        tiles.push_back(t);
      }
    }
    return tiles;
  }

  // Transfers source into dest as the cache's passes would and checks that every destination
  // sample now holds the EDRAM word of its own address.
  void TransferAndCheck(const Surface& source, const Surface& dest, bool per_sample_passes, bool tile_instanced) {
    auto& cache = *cache_;
    const Ref<MTL::Texture> source_texture = MakeTexture(source);
    const Ref<MTL::Texture> dest_texture = MakeTexture(dest);
    ASSERT_TRUE(source_texture && dest_texture);
    FillWithAddresses(source, source_texture.get());

    Key key;
    key.mode = dest.is_depth() ? (source.is_depth() ? Mode::kDepthToDepth : Mode::kColorToDepth)
                               : (source.is_depth() ? Mode::kDepthToColor : Mode::kColorToColor);
    key.source_msaa_samples = source.msaa();
    key.dest_msaa_samples = dest.msaa();
    key.source_resource_format = source.format();
    key.dest_resource_format = dest.format();
    // When one draw covers all samples, the shader takes the destination sample from the sample it
    // is running for. With a pass for each sample it takes dest_sample_id from the constants
    // instead. Single-sampled destinations use the constant, which is 0.
    key.dest_sample_id_from_sample = dest.samples > 1 && !per_sample_passes;
    const TransferShaderConstants base = Constants(source, dest);
    const uint32_t passes_per_draw = per_sample_passes ? dest.samples : 1;

    const std::vector<TransferTileInstance> tiles =
        tile_instanced ? TilesOf(source, dest, base) : std::vector<TransferTileInstance>{};

    std::vector<Pass> passes;
    auto add_passes = [&](MTL::RenderPipelineState* pipeline, MTL::DepthStencilState* state, uint32_t reference,
                          uint32_t mask) {
      // Repeats the draw for each destination sample where asked, and otherwise adds it once. The
      // constants are copied for every pass, so changing the sample number in one leaves the
      // others alone.
      for (uint32_t s = 0; s < passes_per_draw; ++s) {
        TransferShaderConstants c = base;
        c.dest_sample_id = s;
        c.stencil_mask = mask;
        passes.push_back({pipeline, state, reference, c});
      }
    };
    MTL::RenderPipelineState* pipeline =
        cache.GetOrCreateTransferPipelines(key, dest.pixel_format(), !dest.is_depth(), tile_instanced);
    ASSERT_NE(pipeline, nullptr);
    add_passes(pipeline, dest.is_depth() ? cache.GetTransferDepthStencilState(true) : cache.GetTransferNoDepthStencilState(),
               0, 0);
    if (dest.is_depth()) {
      // The depth pipeline has been fetched already, so the key can be reused with another mode.
      key.mode = source.is_depth() ? Mode::kDepthToStencilBit : Mode::kColorToStencilBit;
      MTL::RenderPipelineState* bits =
          cache.GetOrCreateTransferPipelines(key, dest.pixel_format(), false, tile_instanced);
      ASSERT_NE(bits, nullptr);
      // The reference and the shader's mask name the same bit, so the pass that tests bit b also
      // writes bit b. Into a 2x depth target with a pass for each sample this makes 2 depth draws
      // and 16 stencil draws.
      for (uint32_t b = 0; b < 8; ++b) add_passes(bits, cache.GetTransferStencilBitState(b), 1u << b, 1u << b);
    }
    Run(source_texture.get(), dest_texture.get(), dest.is_depth(), passes, tiles);

    const orvix::metal::TexelImage image = orvix::metal::TextureImage(dest_texture.get());
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < dest.height(); ++y) {
      for (uint32_t x = 0; x < dest.width(); ++x) {
        for (uint32_t i = 0; i < dest.samples; ++i) {
          const uint32_t word = dest.Word(x, y, i);
          const std::byte* texel = image.Texel(x, y, 0, i);
          bool right;
          uint32_t got = 0;
          if (dest.is_depth()) {
            float depth;
            std::memcpy(&depth, texel, 4);
            const uint32_t n = word >> 8;
            right = depth == float(double(n + (n >> 23)) / 16777216.0) && uint8_t(texel[4]) == (word & 0xFF);
            // Packs the depth and stencil back into one word for the failure message only, so that
            // it can be read as the address that was fetched. The pass or fail decision uses the
            // exact float above.
            got = uint32_t(std::nearbyint(double(depth) * 16777215.0)) << 8 | uint8_t(texel[4]);
          } else {
            uint32_t words[2] = {};
            std::memcpy(words, texel, dest.is_64bpp() ? 8 : 4);
            // A 64-bit texel must hold its own address and the next one. Checking both catches
            // halves that are swapped or taken from the same source pixel.
            right = words[0] == word && (!dest.is_64bpp() || words[1] == word + 1);
            got = words[0];
          }
          // A wrong mapping usually breaks thousands of samples, so only the first three are
          // printed. The counter still rises for every one, because it is incremented before it is
          // compared.
          if (!right && ++wrong <= 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << " sample " << i << " should hold word " << word << ", holds " << got;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
};

TEST_F(TransferDrawTest, EverySampleReadsTheSourceSampleOfItsEdramWord) {
  Initialized();
  constexpr Side kSides[] = {Side::kColor32, Side::kColor64, Side::kDepth};
  constexpr uint32_t kSamples[] = {1, 2, 4};
  for (Side from : kSides) {
    for (Side to : kSides) {
      if (from == Side::kColor64 && to == Side::kDepth) continue;  // below, with its own case
      for (uint32_t s : kSamples) {
        for (uint32_t d : kSamples) {
          SCOPED_TRACE(std::string(SideName(from)) + " " + std::to_string(s) + "x into " + SideName(to) + " " +
                       std::to_string(d) + "x");
          // The source starts one tile before the end of EDRAM, so the destination's tiles wrap.
          const Surface source{from, s, 2047, 2, 5};
          // A 64-bit destination of this size has 2 rows of 4 tiles and reads source tiles 1 to 8.
          // That is why the source has five rows of at least two tiles, 10 in all: with fewer rows
          // the last destination tiles would read past its end.
          const Surface dest{to, d, 0, 2, 2};
          TransferAndCheck(source, dest, false, false);
        }
      }
    }
  }
}

// Instances that cover the same pixels end as the draw's order leaves them, though rows are shaded
// on several threads: every tile drawn twice, the second time from the next tile's source, gives
// what the second instances alone give, and not what the first give.
TEST_F(TransferDrawTest, InstancesCoveringTheSamePixelsEndInTheDrawsOrder) {
  Initialized();
  const Surface source{Side::kColor32, 1, 2047, 2, 5};
  const Surface dest{Side::kColor32, 1, 0, 2, 4};
  const Ref<MTL::Texture> source_texture = MakeTexture(source);
  ASSERT_TRUE(source_texture);
  FillWithAddresses(source, source_texture.get());
  Key key;
  key.mode = Mode::kColorToColor;
  key.source_msaa_samples = source.msaa();
  key.dest_msaa_samples = dest.msaa();
  key.source_resource_format = source.format();
  key.dest_resource_format = dest.format();
  MTL::RenderPipelineState* pipeline = cache_->GetOrCreateTransferPipelines(key, dest.pixel_format(), true, true);
  ASSERT_NE(pipeline, nullptr);
  const TransferShaderConstants constants = Constants(source, dest);
  const std::vector<Pass> passes = {{pipeline, cache_->GetTransferNoDepthStencilState(), 0, constants}};
  // Four rows of two tiles give eight instances, which read source tiles 1 to 8. The copies in the
  // second list keep their place in the destination and take only the source of the next instance,
  // the last one taking that of the first.
  const std::vector<TransferTileInstance> first = TilesOf(source, dest, constants);
  std::vector<TransferTileInstance> second = first;
  for (size_t i = 0; i < second.size(); ++i) {
    std::copy_n(first[(i + 1) % first.size()].source_base, 2, second[i].source_base);
  }
  std::vector<TransferTileInstance> both = first;
  // The order of the two lists matters: the second copies stand behind all the first ones, so each
  // pixel is covered twice and the later instance has to win.
  both.insert(both.end(), second.begin(), second.end());
  auto transfer = [&](const std::vector<TransferTileInstance>& tiles) {
    // Each call starts from a new destination, so nothing left by an earlier transfer can make two
    // results look equal.
    const Ref<MTL::Texture> texture = MakeTexture(dest);
    Run(source_texture.get(), texture.get(), false, passes, tiles);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
    std::vector<uint32_t> words;
    for (uint32_t y = 0; y < dest.height(); ++y) {
      for (uint32_t x = 0; x < dest.width(); ++x) {
        uint32_t word;
        std::memcpy(&word, image.Texel(x, y), 4);
        words.push_back(word);
      }
    }
    return words;
  };
  const std::vector<uint32_t> drawn_twice = transfer(both);
  EXPECT_TRUE(drawn_twice == transfer(second));
  // Guards the comparison above. If both lists gave the same picture, the order of the instances
  // would not matter and the first expectation would prove nothing.
  EXPECT_FALSE(drawn_twice == transfer(first));
}

TEST_F(TransferDrawTest, PerSamplePassesTilePathsAndSlowDivisionGiveTheSameContents) {
  Initialized();
  // Each row picks a pair of surfaces and one way of drawing them: a pass for every sample, one
  // instance a tile, or division without the fast path. The check is the same as for the plain
  // draws, so every way has to reach the same contents. The last two rows cover 64-bit colour into
  // depth, which the loop over all pairs leaves out.
  const struct {
    Side from, to;
    uint32_t s, d;
    bool per_sample, tile, fast;
  } cases[] = {
      {Side::kColor32, Side::kColor64, 4, 4, true, false, true},
      {Side::kDepth, Side::kColor32, 2, 4, true, false, true},
      {Side::kColor32, Side::kDepth, 4, 2, true, false, true},
      {Side::kColor64, Side::kColor32, 1, 4, false, true, true},
      {Side::kDepth, Side::kDepth, 4, 1, false, true, true},
      {Side::kColor32, Side::kColor32, 2, 1, false, false, false},
      {Side::kColor64, Side::kDepth, 1, 1, false, false, true},
      {Side::kColor64, Side::kDepth, 4, 2, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(SideName(c.from)) + " " + std::to_string(c.s) + "x into " + SideName(c.to) + " " +
                 std::to_string(c.d) + "x" + (c.per_sample ? " per sample" : "") + (c.tile ? " tiles" : "") +
                 (c.fast ? "" : " slow division"));
    // The flag is set before Initialized() is called again, so that the pipelines for this case
    // are made with the new value. The last case uses the fast setting, so the flag is left at
    // true.
    cvar::SetFlagByName("metal_transfer_fast_divmod", c.fast ? "true" : "false");
    Initialized();
    TransferAndCheck({c.from, c.s, 2047, 2, 5}, {c.to, c.d, 0, 2, 2}, c.per_sample, c.tile);
  }
}

// 8-bit RGBA colour into depth and stencil, as the per-pixel steps give it: every byte value, float
// and fixed-point depth, rectangles that start and end inside tiles, multisampled sides, and a
// float inverse that does not match the tile width (whose divisions the draw keeps as they are).
TEST_F(TransferDrawTest, Rgba8ColourIntoDepthGivesWhatThePerPixelStepsGive) {
  const struct {
    uint32_t dest_format;  // 0 fixed-point, 1 float
    uint32_t s, d;
    uint32_t pitch;
    TransferRectInstance rect;
    float width_inverse_scale;
  } cases[] = {
      {1, 1, 1, 2, {{0.0f, 0.0f}, {160.0f, 32.0f}}, 1.0f},
      {0, 1, 1, 2, {{0.0f, 0.0f}, {160.0f, 32.0f}}, 1.0f},
      {1, 1, 1, 2, {{3.0f, 1.0f}, {151.0f, 29.0f}}, 1.0f},
      {1, 1, 1, 2, {{79.0f, 0.0f}, {2.0f, 3.0f}}, 1.0f},
      {0, 4, 4, 2, {{5.0f, 2.0f}, {67.0f, 11.0f}}, 1.0f},
      {1, 2, 4, 2, {{1.0f, 0.0f}, {77.0f, 16.0f}}, 1.0f},
      {1, 4, 2, 2, {{7.0f, 1.0f}, {139.0f, 13.0f}}, 1.0f},
      {1, 1, 1, 6, {{3.0f, 1.0f}, {473.0f, 29.0f}}, 0.5f},
      {1, 1, 1, 6, {{0.0f, 0.0f}, {480.0f, 32.0f}}, 1.5f},
  };
  cvar::SetFlagByName("metal_transfer_fast_divmod", "true");
  auto& cache = Initialized();
  for (const auto& t : cases) {
    SCOPED_TRACE("format " + std::to_string(t.dest_format) + " " + std::to_string(t.s) + "x into " +
                 std::to_string(t.d) + "x, rectangle at " + std::to_string(t.rect.origin[0]) + " wide " +
                 std::to_string(t.rect.size[0]) + ", inverse scaled by " + std::to_string(t.width_inverse_scale));
    const Surface source{Side::kColor32, t.s, 2047, t.pitch, 5};
    const Surface dest{Side::kDepth, t.d, 0, t.pitch, 2};
    MTL::TextureDescriptor* td = MTL::TextureDescriptor::alloc()->init();
    // The source is built here and not by MakeTexture, which would give this surface an integer
    // format. Here the shader must read normalised floats and turn them back into bytes.
    td->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    td->setWidth(source.width());
    td->setHeight(source.height());
    td->setSampleCount(t.s);
    td->setTextureType(t.s > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
    td->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
    td->setStorageMode(MTL::StorageModePrivate);
    const auto source_texture = Ref<MTL::Texture>::Adopt(device_->newTexture(td));
    td->release();
    const Ref<MTL::Texture> dest_texture = MakeTexture(dest);
    ASSERT_TRUE(source_texture && dest_texture);
    const orvix::metal::TexelImage source_image = orvix::metal::TextureImage(source_texture.get());
    std::mt19937 random(7);
    for (uint32_t y = 0; y < source_image.height; ++y) {
      for (uint32_t x = 0; x < source_image.width; ++x) {
        for (uint32_t i = 0; i < t.s; ++i) {
          // The first texels take every byte value in every channel.
          const uint32_t n = (y * source_image.width + x) * t.s + i;
          const uint32_t word = n < 256 ? n * 0x01010101u : uint32_t(random());
          std::memcpy(source_image.Texel(x, y, 0, i), &word, 4);
        }
      }
    }

    Key key;
    key.mode = Mode::kColorToDepth;
    key.source_msaa_samples = source.msaa();
    key.dest_msaa_samples = dest.msaa();
    key.source_resource_format = uint32_t(xenos::ColorRenderTargetFormat::k_8_8_8_8);
    key.dest_resource_format = t.dest_format;
    key.dest_sample_id_from_sample = t.d > 1;
    TransferShaderConstants base = Constants(source, dest);
    // Scaling the inverse makes it disagree with the tile width on purpose. The expected values
    // below are computed from the same constants, so the draw must give the same result as the
    // step-by-step code even with an inverse that is off.
    base.dest_tile_width_pixels_inv *= t.width_inverse_scale;
    MTL::RenderPipelineState* depth_pipeline =
        cache.GetOrCreateTransferPipelines(key, dest.pixel_format(), false, false);
    key.mode = Mode::kColorToStencilBit;
    MTL::RenderPipelineState* bits_pipeline =
        cache.GetOrCreateTransferPipelines(key, dest.pixel_format(), false, false);
    ASSERT_TRUE(depth_pipeline && bits_pipeline);
    std::vector<Pass> passes = {{depth_pipeline, cache.GetTransferDepthStencilState(true), 0, base}};
    for (uint32_t b = 0; b < 8; ++b) {
      TransferShaderConstants c = base;
      c.stencil_mask = 1u << b;
      passes.push_back({bits_pipeline, cache.GetTransferStencilBitState(b), 1u << b, c});
    }
    Run(source_texture.get(), dest_texture.get(), true, passes, {}, &t.rect);

    // Reads the definitions back from the source of the pipeline's own fragment function. The
    // expected values are then computed with exactly the settings the draw used, and not with a
    // second set built by the test.
    const auto definitions = [](MTL::RenderPipelineState* pipeline) {
      return *ParseTransferShaderDefinitions(
          orvix::metal::SourceOf(orvix::metal::DescriptorOf(pipeline).fragmentFunction()));
    };
    const TransferShaderDefinitions depth_d = definitions(depth_pipeline), bits_d = definitions(bits_pipeline);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(dest_texture.get());
    uint32_t wrong = 0, covered = 0;
    for (uint32_t y = 0; y < dest.height(); ++y) {
      for (uint32_t x = 0; x < dest.width(); ++x) {
        // The rectangle includes its left and top edge and excludes its right and bottom one. With
        // origin 79 and width 2, columns 79 and 80 are inside, on the two sides of a tile
        // boundary. Elsewhere the depth and stencil must still be zero.
        const bool inside = x >= t.rect.origin[0] && x < t.rect.origin[0] + t.rect.size[0] && y >= t.rect.origin[1] &&
                            y < t.rect.origin[1] + t.rect.size[1];
        covered += inside ? 1 : 0;
        for (uint32_t i = 0; i < dest.samples; ++i) {
          float expected_depth = 0.0f;
          uint32_t expected_stencil = 0;
          if (inside) {
            // Follows one sample by hand: find its source pixel and sample, read that texel as
            // floats, pack it into a 24-bit guest depth, and encode that for the host. The stencil
            // bits come from the same value v, so depth and stencil cannot be taken from different
            // texels.
            const th::TransferPixel p = th::SourcePixel(depth_d, base, {x, y, i});
            th::TransferSourceValue v;
            v.f = orvix::metal::ReadTexel(edram_host::SampleImage(source_image, p.sample), p.x, p.y);
            expected_depth = th::DepthOfGuestDepth(depth_d, th::GuestDepthOf(depth_d, base, v));
            for (uint32_t b = 0; b < 8; ++b) {
              TransferShaderConstants c = base;
              c.stencil_mask = 1u << b;
              if (th::StencilBitKept(bits_d, c, v)) expected_stencil |= 1u << b;
            }
          }
          const std::byte* texel = image.Texel(x, y, 0, i);
          float depth;
          std::memcpy(&depth, texel, 4);
          // Depths are compared by their bits, so a difference in the last place or in the sign of
          // zero counts as wrong. As above, the counter is raised only for a wrong sample.
          if ((std::bit_cast<uint32_t>(depth) != std::bit_cast<uint32_t>(expected_depth) ||
               uint8_t(texel[4]) != expected_stencil) &&
              ++wrong <= 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << " sample " << i << " holds " << depth << " and stencil "
                          << uint32_t(uint8_t(texel[4])) << ", should hold " << expected_depth << " and "
                          << expected_stencil;
          }
        }
      }
    }
    // If a rectangle missed the target, every sample would be expected to be zero and the case
    // would pass without testing anything.
    EXPECT_GT(covered, 0u);
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(TransferDrawTest, HostDepthReplacesTheGuestDepthOnlyWhereItEncodesTheSameValue) {
  auto& cache = Initialized();
  const Surface source{Side::kDepth, 1, 0, 1, 1};
  const Surface dest{Side::kDepth, 1, 0, 1, 1};
  const Ref<MTL::Texture> source_texture = MakeTexture(source);
  const Ref<MTL::Texture> dest_texture = MakeTexture(dest);
  FillWithAddresses(source, source_texture.get());
  MTL::TextureDescriptor* hd = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatDepth32Float, 80, 16, false);
  hd->setUsage(MTL::TextureUsageShaderRead);
  const auto host_depth = Ref<MTL::Texture>::Adopt(device_->newTexture(hd));
  // Even columns: a host depth just above the guest value, encoding the same 24 bits; odd columns:
  // one step of 24 bits further, which the guest value does not match.
  auto host_value = [&](uint32_t x, uint32_t y) {
    const float guest = DepthOfCode(source.Word(x, y, 0) >> 8);
    return (x & 1) ? guest + 1.0f / 16777215.0f : std::nextafter(guest, 2.0f);
  };
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 80; ++x) orvix::metal::WriteTexel(host_depth.get(), x, y, {host_value(x, y), 0, 0, 0});
  }

  Key key;
  key.mode = Mode::kDepthAndHostDepthToDepth;
  MTL::RenderPipelineState* pipeline =
      cache.GetOrCreateTransferPipelines(key, MTL::PixelFormatDepth32Float_Stencil8, false, false);
  ASSERT_NE(pipeline, nullptr);
  TransferShaderConstants c = Constants(source, dest);
  // Host depth and guest depth lie at the same place here, so both use one address. Only the
  // values decide which of them is written.
  c.host_depth_address = c.address;
  c.host_depth_source_pitch_tiles_inv = c.source_pitch_tiles_inv;

  auto* pass = MTL::RenderPassDescriptor::alloc()->init();
  pass->depthAttachment()->setTexture(dest_texture.get());
  pass->depthAttachment()->setLoadAction(MTL::LoadActionLoad);
  MTL::CommandBuffer* commands = queue_->commandBuffer();
  MTL::RenderCommandEncoder* encoder = commands->renderCommandEncoder(pass);
  const TransferRectInstance rect{{0.0f, 0.0f}, {80.0f, 16.0f}};
  encoder->setRenderPipelineState(pipeline);
  encoder->setDepthStencilState(cache.GetTransferDepthStencilState(true));
  encoder->setVertexBytes(&rect, sizeof(rect), kTransferInstanceBuffer);
  encoder->setVertexBytes(&c, sizeof(c), kTransferConstantsBuffer);
  encoder->setFragmentBytes(&c, sizeof(c), kTransferConstantsBuffer);
  encoder->setFragmentTexture(source_texture.get(), kTransferSourceTexture);
  encoder->setFragmentTexture(host_depth.get(), TransferHostDepthTextureIndex(false));
  // The EDRAM slot is bound as well, though the host depth comes from a texture in this mode.
  encoder->setFragmentBuffer(cache.GetTransferDummyBuffer(), 0, kTransferEdramBuffer);
  encoder->drawPrimitives(MTL::PrimitiveTypeTriangleStrip, NS::UInteger(0), NS::UInteger(4));
  encoder->endEncoding();
  commands->commit();
  commands->waitUntilCompleted();
  pass->release();

  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 80; ++x) {
      const uint32_t g = source.Word(x, y, 0) >> 8;
      // An accepted host depth must come through unchanged, with the precision that 24 bits would
      // have lost. A rejected one leaves the guest code in its usual (n + top bit) / 2^24 form.
      const float expected = (x & 1) ? float(double(g + (g >> 23)) / 16777216.0) : host_value(x, y);
      ASSERT_EQ(orvix::metal::ReadTexel(dest_texture.get(), x, y)[0], expected) << x << "," << y;
    }
  }
}

TEST_F(TransferDrawTest, ClearDrawsFillTheirRectangleWithTheirConstants) {
  auto& cache = Initialized();
  struct Case {
    const char* name;
    MTL::PixelFormat format;
    bool is_uint, is_depth;
    uint32_t samples;
  } cases[] = {
      {"float colour", MTL::PixelFormatRGBA8Unorm, false, false, 1},
      {"float colour, four samples", MTL::PixelFormatRGBA8Unorm, false, false, 4},
      {"unsigned colour", MTL::PixelFormatRG16Uint, true, false, 1},
      {"unsigned colour, two samples", MTL::PixelFormatRG16Uint, true, false, 2},
      {"depth and stencil", MTL::PixelFormatDepth32Float_Stencil8, false, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(k.format, 32, 16, false);
    td->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    if (k.samples > 1) {
      td->setTextureType(MTL::TextureType2DMultisample);
      td->setSampleCount(k.samples);
    }
    const auto target = Ref<MTL::Texture>::Adopt(device_->newTexture(td));
    MTL::RenderPipelineState* pipeline =
        cache.GetOrCreateTransferClearPipeline(k.format, k.is_uint, k.is_depth, k.samples);
    ASSERT_NE(pipeline, nullptr);
    auto* pass = MTL::RenderPassDescriptor::alloc()->init();
    if (k.is_depth) {
      pass->depthAttachment()->setTexture(target.get());
      pass->stencilAttachment()->setTexture(target.get());
    } else {
      pass->colorAttachments()->object(0)->setTexture(target.get());
    }
    MTL::CommandBuffer* commands = queue_->commandBuffer();
    MTL::RenderCommandEncoder* encoder = commands->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setDepthStencilState(k.is_depth ? cache.GetTransferDepthClearState() : cache.GetTransferNoDepthStencilState());
    encoder->setStencilReferenceValue(0x5A);
    // Viewport and scissor name the same rectangle, columns 8 to 23 and rows 4 to 11. The three
    // vertices carry no position data, so the viewport is what places the clear.
    encoder->setViewport(MTL::Viewport{8.0, 4.0, 16.0, 8.0, 0.0, 1.0});
    encoder->setScissorRect(MTL::ScissorRect{8, 4, 16, 8});
    // Depth takes only the first float. The integer clear gets its values through a separate
    // array, because floats could not be handed to an integer target bit for bit.
    const float floats[4] = {k.is_depth ? 0.25f : 1.0f, 0.0f, 1.0f, 0.0f};
    const uint32_t uints[4] = {0xBEEF, 0x1234, 0, 0};
    if (k.is_uint) {
      encoder->setFragmentBytes(uints, sizeof(uints), kTransferClearConstantsBuffer);
    } else {
      encoder->setFragmentBytes(floats, sizeof(floats), kTransferClearConstantsBuffer);
    }
    encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    pass->release();

    const orvix::metal::TexelImage image = orvix::metal::TextureImage(target.get());
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
        for (uint32_t s = 0; s < k.samples; ++s) {
          const std::byte* texel = image.Texel(x, y, 0, s);
          uint32_t word;
          std::memcpy(&word, texel, 4);
          if (k.is_depth) {
            ASSERT_EQ(orvix::metal::ReadTexel(image, x, y)[0], inside ? 0.25f : 0.0f) << x << "," << y;
            ASSERT_EQ(uint8_t(texel[4]), inside ? 0x5A : 0) << x << "," << y;
          } else {
            // The red channel is the lowest part of the word. Red 0xBEEF and green 0x1234 give
            // 0x1234BEEF, and the colour 1, 0, 1, 0 gives the bytes FF 00 FF 00, which read as
            // 0x00FF00FF.
            const uint32_t expected = k.is_uint ? 0x1234BEEF : 0x00FF00FF;
            ASSERT_EQ(word, inside ? expected : 0u) << x << "," << y << " sample " << s;
          }
        }
      }
    }
  }
}

// A depth clear under any depth-stencil state leaves each sample as the per-sample tests and
// writes leave it: states that give every sample the same stores (the clear's own, stencil kept,
// zeroed or replaced under a write mask, the stencil alone without the depth write) and states
// whose tests decide per sample (a stencil test against the reference, a depth test), on both
// combined formats, one sample and four.
TEST_F(TransferDrawTest, DepthClearsUnderEachStateLeaveWhatThePerSampleTestsLeave) {
  auto& cache = Initialized();
  struct State {
    const char* name;
    MTL::CompareFunction depth_compare;
    MTL::CompareFunction stencil_compare;
    MTL::StencilOperation pass;
    uint32_t write_mask;
    bool depth_write = true;
  };
  // The nine states run on two formats and two sample counts, 36 clears in all. The "stencil
  // equal" and "depth less" entries depend on what a sample held before, while the others treat
  // every sample alike.
  const State states[] = {
      {"replace", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways, MTL::StencilOperationReplace, 0xFF},
      {"keep", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways, MTL::StencilOperationKeep, 0xFF},
      {"replace low bits", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways, MTL::StencilOperationReplace, 0x0F},
      {"zero", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways, MTL::StencilOperationZero, 0xFF},
      {"stencil equal", MTL::CompareFunctionAlways, MTL::CompareFunctionEqual, MTL::StencilOperationKeep, 0xFF},
      {"depth less", MTL::CompareFunctionLess, MTL::CompareFunctionAlways, MTL::StencilOperationReplace, 0xFF},
      {"stencil alone", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways, MTL::StencilOperationReplace, 0xFF,
       false},
      {"stencil's low bits alone", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways,
       MTL::StencilOperationReplace, 0x0F, false},
      {"nothing written", MTL::CompareFunctionAlways, MTL::CompareFunctionAlways, MTL::StencilOperationKeep, 0xFF,
       false},
  };
  constexpr uint8_t kReference = 0x5A;
  constexpr float kClear = 0.5f;
  constexpr uint32_t kWidth = 37, kHeight = 21;
  for (const MTL::PixelFormat format : {MTL::PixelFormatDepth32Float_Stencil8, MTL::PixelFormatDepth24Unorm_Stencil8}) {
    const bool d24 = format == MTL::PixelFormatDepth24Unorm_Stencil8;
    for (const uint32_t samples : {1u, 4u}) {
      for (const State& state : states) {
        SCOPED_TRACE(std::string(d24 ? "D24S8 " : "D32S8 ") + std::to_string(samples) + "x " + state.name);
        MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(format, kWidth, kHeight, false);
        td->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
        if (samples > 1) {
          td->setTextureType(MTL::TextureType2DMultisample);
          td->setSampleCount(samples);
        }
        const auto target = Ref<MTL::Texture>::Adopt(device_->newTexture(td));
        ASSERT_TRUE(target);
        const orvix::metal::TexelImage image = orvix::metal::TextureImage(target.get());
        // Old depths either side of the clear; old stencils with some equal to the reference.
        auto old_depth = [&](uint32_t x, uint32_t y, uint32_t s) { return ((x + 2 * y + s) % 3) * 0.375f; };
        auto old_stencil = [&](uint32_t x, uint32_t y, uint32_t s) {
          // Where the sum is a multiple of 4 the old stencil equals the reference, and elsewhere
          // it varies with the position. Including s makes the samples of one pixel differ, so a
          // shortcut that decides once for the whole pixel is caught.
          return uint8_t((x + y + s) % 4 == 0 ? kReference : 0xC3 + x * 7 + y + s);
        };
        // The stencil is the byte after the depth, which is three bytes long in the 24-bit format
        // and four in the float one.
        auto stencil_byte = [&](uint32_t x, uint32_t y, uint32_t s) { return image.Texel(x, y, 0, s) + (d24 ? 3 : 4); };
        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x = 0; x < kWidth; ++x) {
            for (uint32_t s = 0; s < samples; ++s) {
              // Makes a view of a single sample: it starts at sample s of the first texel and
              // steps over all samples of a pixel at once. A reader or writer that knows only one
              // sample per pixel then reaches sample s everywhere. The stencil byte is set after
              // the depth, so the depth write cannot overwrite it.
              orvix::metal::TexelImage one = image;
              one.data = image.Texel(0, 0, 0, s);
              one.bytes_per_sample *= samples;
              one.samples = 1;
              orvix::metal::WriteTexel(one, x, y, {old_depth(x, y, s), 0, 0, 0});
              *stencil_byte(x, y, s) = std::byte(old_stencil(x, y, s));
            }
          }
        }
        MTL::StencilDescriptor* face = MTL::StencilDescriptor::alloc()->init();
        face->setStencilCompareFunction(state.stencil_compare);
        face->setDepthStencilPassOperation(state.pass);
        face->setWriteMask(state.write_mask);
        MTL::DepthStencilDescriptor* dsd = MTL::DepthStencilDescriptor::alloc()->init();
        dsd->setDepthCompareFunction(state.depth_compare);
        dsd->setDepthWriteEnabled(state.depth_write);
        dsd->setFrontFaceStencil(face);
        // Both faces get the same settings, so the result does not depend on the winding of the
        // triangle.
        dsd->setBackFaceStencil(face);
        const auto ds = Ref<MTL::DepthStencilState>::Adopt(device_->newDepthStencilState(dsd));
        dsd->release();
        face->release();
        MTL::RenderPipelineState* pipeline = cache.GetOrCreateTransferClearPipeline(format, false, true, samples);
        ASSERT_NE(pipeline, nullptr);
        auto* pass = MTL::RenderPassDescriptor::alloc()->init();
        pass->depthAttachment()->setTexture(target.get());
        pass->stencilAttachment()->setTexture(target.get());
        MTL::CommandBuffer* commands = queue_->commandBuffer();
        MTL::RenderCommandEncoder* encoder = commands->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setDepthStencilState(ds.get());
        encoder->setStencilReferenceValue(kReference);
        encoder->setViewport(MTL::Viewport{3.0, 2.0, 30.0, 17.0, 0.0, 1.0});
        // The scissor takes in the whole target, so the viewport alone limits the clear, to
        // columns 3 to 32 and rows 2 to 18.
        encoder->setScissorRect(MTL::ScissorRect{0, 0, kWidth, kHeight});
        const float floats[4] = {kClear, 0.0f, 0.0f, 0.0f};
        encoder->setFragmentBytes(floats, sizeof(floats), kTransferClearConstantsBuffer);
        encoder->drawPrimitives(MTL::PrimitiveTypeTriangle, NS::UInteger(0), NS::UInteger(3));
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        pass->release();

        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= 3 && x < 33 && y >= 2 && y < 19;
            for (uint32_t s = 0; s < samples; ++s) {
              const float was = old_depth(x, y, s);
              const uint8_t stored = old_stencil(x, y, s);
              // Follows the order of the hardware tests, stencil first and then depth. The old
              // depths are 0, 0.375 and 0.75, so under "depth less" the clear value 0.5 passes
              // only against 0.75.
              const bool stencil_pass = state.stencil_compare == MTL::CompareFunctionAlways || stored == kReference;
              const bool depth_pass =
                  stencil_pass && (state.depth_compare == MTL::CompareFunctionAlways || kClear < was);
              uint8_t stencil = stored;
              if (inside && depth_pass && state.pass != MTL::StencilOperationKeep) {
                const uint8_t written = state.pass == MTL::StencilOperationZero ? 0 : kReference;
                // Bits outside the write mask keep their old value. An old stencil of 0xC3 with
                // reference 0x5A and mask 0x0F becomes 0xC0 | 0x0A = 0xCA.
                stencil = uint8_t((stored & ~state.write_mask) | (written & state.write_mask));
              }
              orvix::metal::TexelImage one = image;
              one.data = image.Texel(0, 0, 0, s);
              one.bytes_per_sample *= samples;
              one.samples = 1;
              const float depth = orvix::metal::ReadTexel(one, x, y)[0];
              const float expected = inside && depth_pass && state.depth_write ? kClear : was;
              // The 24-bit format cannot hold 0.375 or 0.5 exactly, so it is allowed an error of
              // 1e-7, a little more than one of its steps. The float format holds all the values
              // used here and must match exactly.
              ASSERT_NEAR(depth, expected, d24 ? 1e-7f : 0.0f) << x << "," << y << " sample " << s;
              ASSERT_EQ(uint8_t(*stencil_byte(x, y, s)), stencil) << x << "," << y << " sample " << s;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvix::graphics::metal::test
