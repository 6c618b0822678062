/*
 * Checks how a resolve, the copy of a rectangle from EDRAM to a guest texture, is derived from
 * registers and three vertices in guest memory. The fixture lays down a complete, valid 1280x720
 * resolve; a test then overwrites what it is about and calls GetResolveInfo, mostly through Get.
 * The resulting ResolveInfo is compared field by field, and some tests hand it on to GetCopyShader
 * or GetResolveEdramTileSpan. Expected destination addresses come from texture_util, so what is
 * tested there is which coordinates, pitch and pixel size go in. Log messages count as results
 * too, so rewording one can fail a test.
 */
#include "orvix/graphics/util/draw_resolve.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <string>

#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/util/draw.h"
#include "orvix/memory/byte_order.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::draw_util {
namespace {

using xenos::CopySampleSelect;
using xenos::MsaaSamples;

// Has to be a multiple of 4, because the low two bits of the fetch constant hold its type. The 24
// bytes of vertices also have to fit in the 0x100000 bytes that SetUp commits.
constexpr uint32_t kVertices = 0x10000;  // physical address of the resolve rectangle's vertices
// SetUp's own commit ends at 0x100000, short of this address. The tests only compare addresses
// computed from it and read nothing there.
constexpr uint32_t kDestBase = 0x00400000;

// Matches a substring, so a test can name the telling part of a message and ignore the rest of the
// line.
bool LogHas(const orvix::test::LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Puts x in the low half and y in the high half, as the scissor and destination pitch registers
// take them here. Nothing is masked, so x must stay below 65536 or it would spill into y.
// Pack(1280, 720) gives 0x02D00500.
uint32_t Pack(uint32_t x, uint32_t y) { return x | y << 16; }

// Guest memory with the vertex buffer of a resolve, and registers set up for a 1280x720 copy of
// colour target 0 (8_8_8_8) to an 8_8_8_8 texture.
class ResolveTest : public test::GuestMemoryTest {
 public:
  // Also called by hand from the refusal test to get back to this baseline, so everything a test
  // may change in the registers has to be recreated here.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(memory::kFirstPhysicalView, 0x100000);
    regs_ = std::make_unique<RegisterFile>();
    // The vertex control register is not written here, so half a pixel is added to each
    // coordinate: -0.5 becomes 0, 1279.5 becomes 1280 and 719.5 becomes 720.
    SetRectangle(-0.5f, -0.5f, 1279.5f, 719.5f);
    regs_->Write(reg::kFetchConstantsBase, (kVertices >> 2) << 2 | xenos::kFetchConstantTypeVertex);
    // The size counts 32-bit words: three vertices of two floats make 6. The endianness has to
    // agree with the big-endian words that SetRectangle stores, or the coordinates would be read
    // with their bytes reversed.
    regs_->Write(reg::kFetchConstantsBase + 1, 6u << 2 | uint32_t(xenos::Endian::k8in32));
    Write<reg::RB_SURFACE_INFO>(1280);
    Write<reg::PA_SC_WINDOW_SCISSOR_TL>(0);
    // Large enough that the scissors cut nothing from an ordinary rectangle, which leaves the
    // surface pitch and the size limit as the bounds under test.
    Write<reg::PA_SC_WINDOW_SCISSOR_BR>(Pack(16383, 16383));
    Write<reg::PA_SC_SCREEN_SCISSOR_TL>(0);
    Write<reg::PA_SC_SCREEN_SCISSOR_BR>(Pack(16383, 16383));
    Write<reg::RB_COPY_CONTROL>(uint32_t(xenos::CopyCommand::kRaw) << 20);
    Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_8_8_8_8) << 7);
    Write<reg::RB_COPY_DEST_PITCH>(Pack(1280, 720));
    regs_->Write(reg::RB_COPY_DEST_BASE, kDestBase);
  }
  // For registers that have a type of their own. Those known only by an index, such as the fetch
  // constants and the destination base, go through regs_->Write.
  template <typename Register>
  void Write(uint32_t value) {
    regs_->Write(Register::kRegisterIndex, value);
  }
  // Three vertices, big-endian floats: (x0, y0), (x1, y0), (x0, y1).
  void SetRectangle(float x0, float y0, float x1, float y1) {
    // The fourth corner is never stored: x0, y0, x1 and y1 already appear among these three
    // vertices, and the rectangle follows from them.
    const float v[6] = {x0, y0, x1, y0, x0, y1};
    for (uint32_t i = 0; i < 6; ++i) {
      *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + kVertices + 4 * i) = std::bit_cast<uint32_t>(v[i]);
    }
  }
  // Uses one scale for both axes. Some tests pass the same info to several calls, so a call has to
  // replace what the one before it left there.
  bool Get(ResolveInfo& info, uint32_t scale = 1, bool truncated_16_16 = false) {
    return GetResolveInfo(*regs_, memory(), scale, scale, truncated_16_16, false, info);
  }

  // Public because the case lambdas of the refusal test reach it through a ResolveTest&. Protected
  // access through a reference to the base class would not compile in the derived class that
  // TEST_F creates.
  std::unique_ptr<RegisterFile> regs_;
};

TEST_F(ResolveTest, AFullScreenResolveWithHalfPixelVertices) {
  ResolveInfo info;
  // An assertion rather than an expectation, since the fields of a refused resolve would mean
  // nothing to the checks that follow.
  ASSERT_TRUE(Get(info));
  EXPECT_EQ(info.coordinate_info.width_div_8, 160u);
  EXPECT_EQ(info.height_div_8, 90u);
  EXPECT_EQ(info.coordinate_info.edram_offset_x_div_8, 0u);
  EXPECT_EQ(info.coordinate_info.edram_offset_y_div_8, 0u);
  EXPECT_EQ(info.coordinate_info.resolution_scale_x, 1u);
  EXPECT_EQ(info.color_edram_info.pitch_tiles, 16u);  // 1280 / 80
  EXPECT_EQ(info.color_edram_info.base_tiles, 0u);
  EXPECT_FALSE(info.color_edram_info.is_depth);
  // Depth is neither copied nor cleared here, so its EDRAM description is expected to be entirely
  // zero.
  EXPECT_EQ(info.depth_edram_info.value, 0u);
  EXPECT_EQ(info.copy_dest_coordinate_info.pitch_aligned_div_32, 40u);
  // Rounded up: 720 / 32 is 22.5, which takes 23 blocks, while the pitch of 1280 divides evenly
  // into 40.
  EXPECT_EQ(info.copy_dest_coordinate_info.height_aligned_div_32, 23u);
  EXPECT_EQ(info.copy_dest_base, kDestBase);
  EXPECT_EQ(info.copy_dest_extent_start, kDestBase);
  // The last argument is the base-2 logarithm of the bytes per pixel, so 2 stands for the 4 bytes
  // of 8_8_8_8.
  EXPECT_EQ(info.copy_dest_extent_length, texture_util::GetTiledAddressUpperBound2D(1280, 720, 1280, 2));
  EXPECT_EQ(info.copy_dest_info.copy_dest_format.value(), xenos::TextureFormat::k_8_8_8_8);

  ResolveCopyShaderConstants constants;
  uint32_t groups_x, groups_y;
  EXPECT_EQ(info.GetCopyShader(1, 1, constants, groups_x, groups_y), ResolveCopyShaderIndex::kFast32bpp1x2xMSAA);
  EXPECT_EQ(groups_x, 20u);  // 1280 pixels in groups of 64
  // Groups are 8 pixels tall, so 720 rows take 90 of them.
  EXPECT_EQ(groups_y, 90u);
  EXPECT_EQ(constants.edram_info.value, info.color_edram_info.value);
  EXPECT_EQ(constants.dest_base, kDestBase);
}

TEST_F(ResolveTest, ARectangleInsideTheSurfaceStartsInsideItsTileAndGranule) {
  SetRectangle(200, 104, 264, 168);  // + 0.5 each, rounding to 200 .. 264 and 104 .. 168
  Write<reg::RB_COLOR_INFO>(100);    // colour target at tile 100
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  EXPECT_EQ(info.coordinate_info.width_div_8, 8u);
  EXPECT_EQ(info.height_div_8, 8u);
  // EDRAM tiles are 80 samples wide and 16 rows tall at this format and sample count. The base
  // moves by whole tiles and the remainder is kept in units of 8 pixels: 200 is 2 tiles and 40
  // samples, giving 5, and 104 is 6 rows of tiles and 8 lines, giving 1.
  EXPECT_EQ(info.coordinate_info.edram_offset_x_div_8, (200u % 80) / 8);
  EXPECT_EQ(info.coordinate_info.edram_offset_y_div_8, (104u % 16) / 8);
  // Each row of tiles is one surface pitch, 16 tiles, further on, so the result is 100 + 2 + 6 *
  // 16 = 198. The original base below stays at 100, the value in the register.
  EXPECT_EQ(info.color_edram_info.base_tiles, 100u + 200 / 80 + (104 / 16) * 16);
  EXPECT_EQ(info.color_original_base, 100u);
  // 32x32-pixel granules at 4 bytes per pixel.
  EXPECT_EQ(info.copy_dest_coordinate_info.offset_x_div_8, (200u % 32) / 8);
  EXPECT_EQ(info.copy_dest_coordinate_info.offset_y_div_8, (104u % 32) / 8);
  // The destination is split in the same way: 200 and 104 round down to the granule at (192, 96),
  // which goes into the base, and the 8 pixels left on each axis are the offsets of 1 above.
  EXPECT_EQ(info.copy_dest_base, kDestBase + texture_util::GetTiledOffset2D(192, 96, 1280, 2));
  EXPECT_EQ(info.copy_dest_extent_start, kDestBase + texture_util::GetTiledOffset2D(192, 96, 1280, 2));
  // The extent ends at the bound for the exclusive corner (264, 168), so start plus length is
  // compared instead of the length alone.
  EXPECT_EQ(info.copy_dest_extent_start + info.copy_dest_extent_length,
            kDestBase + texture_util::GetTiledAddressUpperBound2D(264, 168, 1280, 2));

  uint32_t base, row_length, rows;
  GetResolveEdramTileSpan(info.color_edram_info, info.coordinate_info, info.height_div_8, base, row_length, rows);
  EXPECT_EQ(base, info.color_edram_info.base_tiles);
  EXPECT_EQ(row_length, 2u);  // samples 200 .. 263 cross tiles 2 and 3
  EXPECT_EQ(rows, 5u);        // rows 104 .. 167 cross tile rows 6 to 10
}

TEST_F(ResolveTest, ATallerResolveIsCutAndAWiderOneClamped) {
  orvix::test::LogCapture log;
  // The scissor bottom of 16383 is still above the limit of 16376, so the scissor alone cannot
  // produce the expected height of 16376 / 8 = 2047.
  SetRectangle(0, 0, 64, 20000);
  // Turns the half-pixel shift off, so that vertex coordinates are used as written.
  Write<reg::PA_SU_VTX_CNTL>(1);
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  EXPECT_EQ(info.height_div_8, kMaxResolveSize / 8);
  EXPECT_TRUE(LogHas(log, "is taller than 16376"));

  // The scissor lets x = 1400 through, so it is the surface pitch that cuts the right edge. The 80
  // pixels left make a width of 10, and the resolve still succeeds.
  SetRectangle(1200, 0, 1400, 64);
  ASSERT_TRUE(Get(info));
  EXPECT_EQ(info.coordinate_info.width_div_8, 10u);  // 1200 .. 1280
  EXPECT_TRUE(LogHas(log, "Resolve region 1200 <= x < 1400 is outside the surface pitch 1280"));
}

// A null copy only clears: its rectangle and EDRAM ranges are those of any copy, and it may write
// no memory, whatever its destination registers hold.
TEST_F(ResolveTest, ANullCopyClearsItsRectangleAndWritesNoMemory) {
  Write<reg::RB_COPY_CONTROL>(uint32_t(xenos::CopyCommand::kNull) << 20 | 1u << 8);  // colour clear
  // A compressed format would log an error in a raw copy, as the destination format test shows.
  // Silence here therefore proves that the destination was left alone.
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_DXT1) << 7);
  Write<reg::RB_COLOR_INFO>(32);  // colour base: tile 32
  orvix::test::LogCapture log;
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  EXPECT_EQ(log.Count("Unsupported resolve copy command"), 0u);
  EXPECT_EQ(log.Count("not a ColorFormat"), 0u) << "its destination is not read";
  EXPECT_EQ(info.copy_dest_extent_length, 0u);
  EXPECT_EQ(info.coordinate_info.width_div_8, 160u);
  EXPECT_EQ(info.height_div_8, 90u);
  EXPECT_EQ(uint32_t(info.color_edram_info.base_tiles), 32u);
  EXPECT_TRUE(info.rb_copy_control.color_clear_enable);
}

TEST_F(ResolveTest, ResolvesThatCannotBeDoneAreRefused) {
  // Each case breaks one thing in the valid baseline, and its message shows that the refusal came
  // from the intended check. The uncommitted vertices sit at 0x00800000, and the +18 in their
  // message is the size in hexadecimal: 6 words, or 24 bytes.
  struct Case {
    const char* name;
    std::function<void(ResolveTest&)> set_up;
    const char* message;
  } cases[] = {
      {"constant-one copy",
       [](ResolveTest& t) { t.Write<reg::RB_COPY_CONTROL>(uint32_t(xenos::CopyCommand::kConstantOne) << 20); },
       "Unsupported resolve copy command 2"},
      {"texture fetch constant",
       [](ResolveTest& t) { t.regs_->Write(reg::kFetchConstantsBase, (kVertices >> 2) << 2 | 2); },
       "Unsupported resolve vertex buffer format"},
      {"four words of vertices",
       [](ResolveTest& t) { t.regs_->Write(reg::kFetchConstantsBase + 1, 4u << 2 | 2); },
       "Unsupported resolve vertex buffer format"},
      {"vertices in uncommitted memory",
       [](ResolveTest& t) { t.regs_->Write(reg::kFetchConstantsBase, 0x00800000 | xenos::kFetchConstantTypeVertex); },
       "Resolve vertex buffer at 00800000+18 is not readable guest memory"},
      {"MSAA value 3", [](ResolveTest& t) { t.Write<reg::RB_SURFACE_INFO>(1280 | 3u << 16); },
       "8x MSAA requested by the guest in a resolve, Xenos only supports up to 4x"},
      {"empty after the scissor", [](ResolveTest& t) { t.Write<reg::PA_SC_WINDOW_SCISSOR_BR>(0); },
       "Resolve region is empty"},
  };
  for (const Case& c : cases) {
    // Replaces the register file and rewrites the vertices, so that the damage done by the
    // previous case cannot cause this refusal.
    SetUp();
    c.set_up(*this);
    // A new capture for each case keeps a message from an earlier one from satisfying the check.
    orvix::test::LogCapture log;
    ResolveInfo info;
    EXPECT_FALSE(Get(info)) << c.name;
    EXPECT_TRUE(LogHas(log, c.message)) << c.name;
  }
}

TEST_F(ResolveTest, DepthResolveCopiesDepthAndSanitisesTheSampleSelect) {
  orvix::test::LogCapture log;
  Write<reg::RB_SURFACE_INFO>(1280 | uint32_t(MsaaSamples::k2X) << 16);
  Write<reg::RB_DEPTH_INFO>(500 | 1u << 16);
  // Asks for the average of all four samples, which depth cannot have and a 2-sample surface does
  // not hold. The expected fallback is sample 0 with a warning, not a refusal.
  Write<reg::RB_COPY_CONTROL>(xenos::kCopySourceDepth | uint32_t(CopySampleSelect::k0123) << 4);
  // Format, swap and exponent bias are all deliberately unfit for depth. The checks below expect
  // them to be replaced by the depth format 24_8_FLOAT, no swap and a bias of 0.
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_8_8_8_8) << 7 | 1u << 24 | 3u << 16);
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  EXPECT_TRUE(info.IsCopyingDepth());
  EXPECT_EQ(info.copy_dest_coordinate_info.copy_sample_select.value(), CopySampleSelect::k0);
  EXPECT_TRUE(LogHas(log, "Incorrect resolve sample selected for 2-sample depth: 6, treating like 0"));
  EXPECT_TRUE(info.depth_edram_info.is_depth);
  EXPECT_EQ(info.depth_edram_info.base_tiles, 500u);
  EXPECT_EQ(info.depth_edram_info.format, 1u);
  EXPECT_EQ(info.depth_original_base, 500u);
  EXPECT_EQ(info.color_edram_info.value, 0u);
  EXPECT_EQ(info.copy_dest_info.copy_dest_format.value(), xenos::TextureFormat::k_24_8_FLOAT);
  EXPECT_FALSE(info.copy_dest_info.copy_dest_swap);
  EXPECT_EQ(info.copy_dest_info.copy_dest_exp_bias, 0);
  ResolveCopyShaderConstants constants;
  uint32_t groups_x, groups_y;
  EXPECT_EQ(info.GetCopyShader(1, 1, constants, groups_x, groups_y), ResolveCopyShaderIndex::kFast32bpp1x2xMSAA);
  // The shader constants carry a single EDRAM description, so GetCopyShader has to pick the depth
  // one here. The colour one is zero.
  EXPECT_EQ(constants.edram_info.value, info.depth_edram_info.value);
}

// A fast shader moves bits unchanged, so it needs matching formats, a single sample and no bias.
// Changing any of these, as with the bias of 1 or the averaged samples, leads to a full shader,
// which is chosen by the destination's bits per pixel.
TEST_F(ResolveTest, CopyShaderIsFastOnlyForBitwiseEquivalentCopiesWithoutBias) {
  constexpr uint32_t k32Float = uint32_t(xenos::ColorRenderTargetFormat::k_32_FLOAT) << 16;
  struct Case {
    const char* name;
    uint32_t color_info, dest_format, exp_bias, sample_select, msaa;
    ResolveCopyShaderIndex shader;
    uint32_t group_width_log2;
  } cases[] = {
      {"32_FLOAT to 32_FLOAT", k32Float, 36, 0, 0, 0, ResolveCopyShaderIndex::kFast32bpp1x2xMSAA, 6},
      {"32_FLOAT to 32_FLOAT with bias", k32Float, 36, 1, 0, 0, ResolveCopyShaderIndex::kFull32bpp, 5},
      {"32_FLOAT to 32_FLOAT, 4x", k32Float, 36, 0, 0, 2, ResolveCopyShaderIndex::kFast32bpp4xMSAA, 6},
      {"averaged samples", k32Float, 36, 0, 4, 1, ResolveCopyShaderIndex::kFull32bpp, 5},
      {"16_16_16_16_FLOAT", uint32_t(xenos::ColorRenderTargetFormat::k_16_16_16_16_FLOAT) << 16, 32, 0, 0, 0,
       ResolveCopyShaderIndex::kFast64bpp1x2xMSAA, 5},
      {"8_8_8_8 to 8", 0, 2, 0, 0, 0, ResolveCopyShaderIndex::kFull8bpp, 6},
      {"8_8_8_8 to 5_6_5", 0, 4, 0, 0, 0, ResolveCopyShaderIndex::kFull16bpp, 5},
      {"8_8_8_8 to 16_16_16_16", 0, 26, 0, 0, 0, ResolveCopyShaderIndex::kFull64bpp, 5},
      {"8_8_8_8 to 32_32_32_32_FLOAT", 0, 38, 0, 0, 0, ResolveCopyShaderIndex::kFull128bpp, 4},
      {"8_8_8_8 to 32_32_32_FLOAT", 0, 57, 0, 0, 0, ResolveCopyShaderIndex::kUnknown, 0},
  };
  for (const Case& c : cases) {
    // All four registers are written in every case, so no setting carries over from the one
    // before.
    Write<reg::RB_SURFACE_INFO>(1280 | c.msaa << 16);
    Write<reg::RB_COLOR_INFO>(c.color_info);
    Write<reg::RB_COPY_CONTROL>(c.sample_select << 4);
    Write<reg::RB_COPY_DEST_INFO>(c.dest_format << 7 | c.exp_bias << 16);
    ResolveInfo info;
    ASSERT_TRUE(Get(info, 2)) << c.name;
    ResolveCopyShaderConstants constants;
    uint32_t groups_x, groups_y;
    // Created after Get, so that only messages from GetCopyShader are captured.
    orvix::test::LogCapture log;
    EXPECT_EQ(info.GetCopyShader(2, 2, constants, groups_x, groups_y), c.shader) << c.name;
    // With no shader there must be no groups to dispatch. The continue also keeps kUnknown from
    // being used as an index into resolve_copy_shader_info below.
    if (c.shader == ResolveCopyShaderIndex::kUnknown) {
      EXPECT_EQ(groups_x, 0u) << c.name;
      EXPECT_TRUE(LogHas(log, "No resolve copy compute shader for the provided configuration"));
      continue;
    }
    EXPECT_EQ(resolve_copy_shader_info[size_t(c.shader)].group_size_x_log2, c.group_width_log2) << c.name;
    // The scale of 2 makes the copy 2560x1440 host pixels. Widths round up to whole groups:
    // 64-pixel groups give 40 and 16-pixel groups give 160. The height is 1440 / 8 = 180 for every
    // shader.
    EXPECT_EQ(groups_x, (2560u + (1u << c.group_width_log2) - 1) >> c.group_width_log2) << c.name;
    EXPECT_EQ(groups_y, 180u) << c.name;
  }
}

TEST_F(ResolveTest, DestinationFormatsAndExponentBias) {
  orvix::test::LogCapture log;
  // The bias is a signed 6-bit field: -3 & 63 is 61, which has to read back as -3. Without the
  // mask the sign bits would run into the swap bit and beyond.
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_8_A) << 7 | uint32_t(-3 & 63) << 16 | 1u << 24);
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  // Only the warning: the copy still goes to the guest's format.
  EXPECT_EQ(info.copy_dest_info.copy_dest_format.value(), xenos::TextureFormat::k_8_A);
  EXPECT_EQ(info.copy_dest_info.copy_dest_exp_bias, -3);
  EXPECT_TRUE(info.copy_dest_info.copy_dest_swap);
  EXPECT_TRUE(LogHas(log, "Resolving to format 8_A, which is untested - treating like 8"));

  // 16_16 kept truncated on the host: 5 more, at most 31.
  Write<reg::RB_COLOR_INFO>(uint32_t(xenos::ColorRenderTargetFormat::k_16_16) << 16);
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_16_16) << 7 | 2u << 16);
  ASSERT_TRUE(Get(info, 1, true));
  EXPECT_EQ(info.copy_dest_info.copy_dest_exp_bias, 7);
  // 30 + 5 would be 35, which does not fit the signed 6-bit field and would turn negative, so the
  // sum has to stop at 31.
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_16_16) << 7 | 30u << 16);
  ASSERT_TRUE(Get(info, 1, true));
  EXPECT_EQ(info.copy_dest_info.copy_dest_exp_bias, 31);

  // A compressed destination: logged, no extent, the resolve goes on.
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_DXT1) << 7);
  ASSERT_TRUE(Get(info));
  EXPECT_EQ(info.copy_dest_base, kDestBase);
  EXPECT_EQ(info.copy_dest_extent_length, 0u);
  EXPECT_TRUE(LogHas(log, "Tried to resolve to format DXT1, which is not a ColorFormat"));
}

TEST_F(ResolveTest, ArrayDestinationsUseTheThreeDimensionalLayout) {
  SetRectangle(40, 40, 72, 72);
  Write<reg::PA_SU_VTX_CNTL>(1);
  // Sets the array bit and selects slice 5.
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_8_8_8_8) << 7 | 1u << 3 | 5u << 4);
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  // 32x32 granules (4 bytes per pixel with the array bit).
  EXPECT_EQ(info.copy_dest_coordinate_info.offset_x_div_8, 1u);
  EXPECT_EQ(info.copy_dest_coordinate_info.offset_y_div_8, 1u);
  // The base is taken at depth 0, so the slice is not part of it. The upper bound further down
  // uses depth 6, one past slice 5.
  EXPECT_EQ(info.copy_dest_base, kDestBase + texture_util::GetTiledOffset3D(32, 32, 0, 1280, 720, 2));
  EXPECT_EQ(info.copy_dest_extent_start, kDestBase + texture_util::GetTiledOffset3D(32, 32, 1, 1280, 720, 2));
  EXPECT_EQ(info.copy_dest_extent_start + info.copy_dest_extent_length,
            kDestBase + texture_util::GetTiledAddressUpperBound3D(72, 72, 6, 1280, 720, 2));
}

// Formats of less than a byte per pixel are laid out as one byte per pixel, not with a shift of -1.
TEST_F(ResolveTest, ADestinationOfOneBitPerPixelIsLaidOutByBytes) {
  SetRectangle(40, 40, 72, 72);
  Write<reg::PA_SU_VTX_CNTL>(1);
  Write<reg::RB_COPY_DEST_INFO>(uint32_t(xenos::TextureFormat::k_1) << 7);
  ResolveInfo info;
  ASSERT_TRUE(Get(info));
  // The offset is the whole 40 pixels and the base does not move, so at one byte per pixel the
  // granule that holds x = 40 begins at 0. The extent is still measured from the 32x32 block at
  // (32, 32).
  EXPECT_EQ(info.copy_dest_coordinate_info.offset_x_div_8, 40u / 8);
  EXPECT_EQ(info.copy_dest_coordinate_info.offset_y_div_8, 40u / 8);
  EXPECT_EQ(info.copy_dest_base, kDestBase);
  EXPECT_EQ(info.copy_dest_extent_start, kDestBase + texture_util::GetTiledOffset2D(32, 32, 1280, 0));
  EXPECT_EQ(info.copy_dest_extent_start + info.copy_dest_extent_length,
            kDestBase + texture_util::GetTiledAddressUpperBound2D(72, 72, 1280, 0));
}

TEST_F(ResolveTest, FillHalfPixelOffsetOnlyWhenScaled) {
  ResolveInfo info;
  ASSERT_TRUE(Get(info, 1));
  EXPECT_FALSE(info.color_edram_info.fill_half_pixel_offset);
  ASSERT_TRUE(Get(info, 2));
  EXPECT_TRUE(info.color_edram_info.fill_half_pixel_offset);
  ASSERT_TRUE(cvars::resolve_resolution_scale_fill_half_pixel_offset.set(false));
  ASSERT_TRUE(Get(info, 2));
  EXPECT_FALSE(info.color_edram_info.fill_half_pixel_offset);
  // The setting is global and outlives the fixture, so it is put back for the tests that follow.
  ASSERT_TRUE(cvars::resolve_resolution_scale_fill_half_pixel_offset.set(true));
}

// Needs no registers or memory, hence no fixture. A sample the surface lacks maps to one it has:
// with 2 samples, 2 becomes 0 and 3 becomes 1. For depth, an average becomes its first sample, so
// k23 gives k2. The out-of-range value 7 is treated like k0123.
TEST(ResolveSampleSelectTest, SanitizedForTheSampleCountAndSource) {
  struct Case {
    MsaaSamples msaa;
    bool depth;
    CopySampleSelect in, out;
  } cases[] = {
      {MsaaSamples::k1X, false, CopySampleSelect::k3, CopySampleSelect::k0},
      {MsaaSamples::k2X, false, CopySampleSelect::k1, CopySampleSelect::k1},
      {MsaaSamples::k2X, false, CopySampleSelect::k2, CopySampleSelect::k0},
      {MsaaSamples::k2X, false, CopySampleSelect::k3, CopySampleSelect::k1},
      {MsaaSamples::k2X, false, CopySampleSelect::k0123, CopySampleSelect::k01},
      {MsaaSamples::k2X, true, CopySampleSelect::k0123, CopySampleSelect::k0},
      {MsaaSamples::k2X, true, CopySampleSelect::k01, CopySampleSelect::k0},
      {MsaaSamples::k4X, false, CopySampleSelect(7), CopySampleSelect::k0123},
      {MsaaSamples::k4X, false, CopySampleSelect::k23, CopySampleSelect::k23},
      {MsaaSamples::k4X, true, CopySampleSelect::k23, CopySampleSelect::k2},
      {MsaaSamples::k4X, true, CopySampleSelect::k0123, CopySampleSelect::k0},
      {MsaaSamples::k4X, true, CopySampleSelect(7), CopySampleSelect::k0},
      {MsaaSamples::k4X, true, CopySampleSelect::k3, CopySampleSelect::k3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeCopySampleSelect(c.in, c.msaa, c.depth), c.out)
        << uint32_t(c.msaa) << " " << c.depth << " " << uint32_t(c.in);
  }
}

}  // namespace
}  // namespace orvix::graphics::draw_util
