// The console graphics library's EDRAM surfaces, their binding, the viewport, clears and
// resolves, read back from the register file and through the back ends' reading of a copy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <future>
#include <memory>

#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/util/draw.h"
#include "orvix/graphics/util/draw_resolve.h"
#include "orvix/kernel/video_mode.h"
#include "tests/graphics/console_graphics_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::test {
namespace {

using console::GpuSurface;

// Bit 0x100 of these codes marks a tiled layout: the swap test below clears it from this one to
// get a linear texture of the same format.
constexpr uint32_t kArgbCode = 0x28280186;   // 8_8_8_8
constexpr uint32_t kDepthCode = 0x1A220197;  // 24_8_FLOAT
constexpr uint32_t kTiledArgb = 0x18280186;
// Keeps the low 29 bits of a guest address. The copy's destination register holds a physical
// address, so a texture's base is masked with this before the two are compared.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

// Puts argument blocks for the library's calls in guest scratch memory and waits for the command
// thread before results are read. A library call only queues packets, so registers and draws may
// be read after LastDraw or a sync, not straight after the call.
class ConsoleSurfacesTest : public ConsoleGraphicsTest {
 protected:
  // Base is in EDRAM tiles, not bytes. The result is a guest address holding one reference for the
  // caller, or 0 when the library refuses the surface.
  uint32_t Surface(uint32_t width, uint32_t height, uint32_t code, uint32_t base, uint32_t multisample = 0) {
    *memory_->At<console::GpuSurfaceParameters>(scratch_ + kParams) = {base, 0, 0};
    return console::GpuCreateSurface(width, height, code, multisample, scratch_ + kParams);
  }
  // The rectangle goes to one fixed slot and its guest address is returned, so a second call
  // overwrites the first: use the result before making another.
  uint32_t Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    *memory_->At<console::GpuRect>(scratch_ + kRect) = {l, t, r, b};
    return scratch_ + kRect;
  }
  // The processor's bin mask as its command thread sees it, read there so the read is ordered after
  // the packets it ran; all ones when the thread does not answer.
  uint64_t BinMaskOnCommandThread() {
    // Shared with the queued lambda, because the wait below can time out and return while the
    // lambda is still to run; a promise on this stack would be gone by then.
    auto read = std::make_shared<std::promise<uint64_t>>();
    std::future<uint64_t> mask = read->get_future();
    processor().CallInThread([this, read] { read->set_value(processor().bin_mask()); });
    return mask.wait_for(kWaitLimit) == std::future_status::ready ? mask.get() : ~uint64_t(0);
  }
  // Has a slot apart from Rect's, so both can be built as arguments of one call, in whichever
  // order the compiler evaluates them.
  uint32_t Point(int32_t x, int32_t y) {
    *memory_->At<console::GpuPoint>(scratch_ + kPoint) = {x, y};
    return scratch_ + kPoint;
  }
  // Binds a 1280 x 736 colour surface at tile 736 over a depth surface at tile 0.
  void BindScreen() {
    // At 4 bytes a pixel a tile covers 80 x 16 pixels, so 1280 x 736 takes 16 x 46 = 736 tiles.
    // Depth fills tiles 0 to 735 and colour starts at the next one, so the two don't overlap.
    colour_ = Surface(1280, 736, kArgbCode, 736);
    depth_ = Surface(1280, 736, kDepthCode, 0);
    ASSERT_NE(colour_, 0u);
    ASSERT_NE(depth_, 0u);
    ASSERT_EQ(console::GpuSetRenderTargetEntry(device_, 0, colour_), console::kGpuOk);
    ASSERT_EQ(console::GpuSetDepthStencilSurface(device_, depth_), console::kGpuOk);
  }
  // Count is the total recorded since the fixture started, not the number of new draws, so a test
  // that draws repeatedly passes a running total. The reference points into draws_, which the next
  // call replaces: finish with one draw before asking for another.
  const RecordingCommandProcessor::Draw& LastDraw(size_t count) {
    WaitForDraws(count);
    draws_ = processor().record().draws;
    return draws_.back();
  }
  // Offsets from scratch_, one slot for each kind of argument, 0x100 bytes apart. kColour takes
  // four big-endian floats, 16 bytes.
  static constexpr uint32_t kParams = 0x2000, kRect = 0x2100, kPoint = 0x2200, kColour = 0x2300;
  uint32_t colour_ = 0, depth_ = 0;
  // A member rather than a local of LastDraw, so that the reference it returns outlives the call.
  std::vector<RecordingCommandProcessor::Draw> draws_;
};

TEST_F(ConsoleSurfacesTest, BoundSurfacesShowAtTheirTiles) {
  BindScreen();
  ASSERT_EQ(console::GpuClear(device_, 0, 0, console::kGpuClearTarget | console::kGpuClearZBuffer, 0xFF102030, 1.0f,
                              0, 0),
            console::kGpuOk);
  // Waiting for the clear also orders the register reads below: by then the command thread has run
  // the packets that carry the bindings.
  const auto& clear = LastDraw(1);
  reg::RB_SURFACE_INFO surface{registers().Read(reg::RB_SURFACE_INFO::kRegisterIndex)};
  reg::RB_COLOR_INFO colour{registers().Read(reg::RB_COLOR_INFO::kRegisterIndex)};
  reg::RB_DEPTH_INFO depth{registers().Read(reg::RB_DEPTH_INFO::kRegisterIndex)};
  EXPECT_EQ(surface.surface_pitch, 1280u);
  EXPECT_EQ(colour.color_base, 736u);
  EXPECT_EQ(colour.color_format.value(), xenos::ColorRenderTargetFormat::k_8_8_8_8);
  EXPECT_EQ(depth.depth_base, 0u);
  EXPECT_EQ(depth.depth_format.value(), xenos::DepthRenderTargetFormat::kD24FS8);
  // The clear is a copy that clears both, over the whole surface.
  EXPECT_EQ(clear.primitive_type, xenos::PrimitiveType::kRectangleList);
  ASSERT_TRUE(clear.resolve.has_value());
  ASSERT_TRUE(clear.resolve_ok);
  EXPECT_TRUE(clear.resolve->rb_copy_control.color_clear_enable);
  // Colour and depth are cleared by the one draw, so both enables must be set in the same copy
  // control word.
  EXPECT_TRUE(clear.resolve->rb_copy_control.depth_clear_enable);
  // The target's own order, red in the low byte, for the alpha-red-green-blue word asked.
  EXPECT_EQ(clear.resolve->rb_color_clear, 0xFF302010u);
  EXPECT_EQ(clear.resolve->rb_depth_clear, 0xFFFFFF00u);
  // Sizes are in units of 8 pixels: 1280 / 8 = 160 here and 736 / 8 = 92 for the height.
  EXPECT_EQ(clear.resolve->coordinate_info.width_div_8, 160u);
  EXPECT_EQ(clear.resolve->height_div_8, 92u);
  EXPECT_EQ(clear.resolve->color_edram_info.base_tiles, 736u);
  EXPECT_EQ(clear.resolve->depth_edram_info.base_tiles, 0u);

  // The getters hand out a reference each; binding holds one.
  EXPECT_EQ(console::GpuGetRenderTarget(device_, 0), colour_);
  EXPECT_EQ(console::GpuGetDepthStencilSurface(device_), depth_);
  // Three references: the one from creation, the one the binding holds and the one the getter just
  // handed out.
  EXPECT_EQ(memory_->At<GpuSurface>(colour_)->ref_count, 3u);
  // These two calls return the getter's reference and the creator's, which leaves the binding as
  // sole owner. Unbinding then drops the count to zero, so colour_ must not be used after it.
  EXPECT_EQ(console::GpuResourceDecRef(colour_), 2u);
  EXPECT_EQ(console::GpuResourceDecRef(colour_), 1u);
  ASSERT_EQ(console::GpuSetRenderTargetEntry(device_, 0, 0), console::kGpuOk);  // the last reference goes
  EXPECT_EQ(console::GpuGetRenderTarget(device_, 0), 0u);
}

TEST_F(ConsoleSurfacesTest, SurfacesOutsideEdramOrOfOtherFormatsAreRefused) {
  orvix::test::LogCapture log;
  // 1280 x 720 is 16 x 45 = 720 tiles; starting at 1400 it would end at 2,120.
  EXPECT_EQ(Surface(1280, 720, kArgbCode, 1400), 0u);      // 720 tiles past 2,048
  EXPECT_EQ(Surface(1280, 720, kArgbCode, 0, 2), 0u);      // 2,880 tiles
  EXPECT_EQ(Surface(1280, 720, 0x1A200152, 0), 0u);        // a compressed format
  EXPECT_EQ(Surface(0, 720, kArgbCode, 0), 0u);
  const uint32_t colour = Surface(640, 480, kArgbCode, 0);
  ASSERT_NE(colour, 0u);
  // 640 x 480 is 8 x 30 = 240 tiles. The surface's size field is in bytes, hence the factor.
  EXPECT_EQ(memory_->At<GpuSurface>(colour)->size, 240u * console::kEdramTileBytes);
  // The surface itself is valid, so these refusals come from where it is put: a colour format in
  // the depth slot, then a render target entry other than 0.
  EXPECT_EQ(console::GpuSetDepthStencilSurface(device_, colour), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetRenderTargetEntry(device_, 1, colour), console::kGpuInvalidCall);
  ASSERT_EQ(console::GpuSurfaceGetDesc(colour, scratch_ + kData), console::kGpuOk);
  // A reference into scratch memory, not a copy, so the fields are checked before anything else
  // writes to that slot.
  const auto& desc = *memory_->At<console::GpuSurfaceDesc>(scratch_ + kData);
  EXPECT_EQ(desc.format, kArgbCode);
  EXPECT_EQ(desc.width, 640u);
  EXPECT_EQ(desc.height, 480u);
  EXPECT_EQ(console::GpuResourceDecRef(colour), 0u);
  // The release above returned 0, so the handle now names a dead surface and must be refused
  // rather than read.
  EXPECT_EQ(console::GpuSurfaceGetDesc(colour, scratch_ + kData), console::kGpuInvalidCall);
}

TEST_F(ConsoleSurfacesTest, ResolvesReadBackAsTheCopyTheyAskFor) {
  BindScreen();
  const uint32_t texture = console::GpuCreateTexture(1280, 736, 1, 1, 0, kTiledArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(texture, 0u);
  // The texture's guest address; it is masked to a physical one wherever it is compared with the
  // copy's destination.
  const uint32_t dest = memory_->At<console::GpuTexture>(texture)->resource.base_address;
  // The expected tile base is the surface's base plus the tile holding the rectangle's corner, at
  // 16 tiles a row. For (160, 64) that is 736 + 160 / 80 + (64 / 16) * 16 = 802. The cut case
  // starts at (1200, 700), column 15 and row 43, which gives 736 + 15 + 688 = 1439.
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t rect[4];  // none when right is 0
    // When set, the rectangle's own corner is also passed as the destination point, so the copy
    // lands at the same place in the texture as it had on the surface.
    bool point;
    bool depth;
    // In the cut case 1200 to 1280 is 80 pixels, or 10 units. Vertically 700 is taken down to 696,
    // a multiple of 8, and 696 to 736 is 40 pixels, or 5 units.
    uint32_t width_div_8, height_div_8, edram_base;
    bool clear_colour, clear_depth;
    // The bias is the top six bits of the flags read as a signed number: 0xEC000100 has 111011
    // there, which is 59 - 64 = -5. Its 0x100 is the colour clear, which is why that case expects
    // one as well.
    int32_t exp_bias;
  } cases[] = {
      {"whole surface", 0, {0, 0, 0, 0}, false, false, 160, 92, 736, false, false, 0},
      {"clearing colour and depth", 0x300, {0, 0, 0, 0}, false, false, 160, 92, 736, true, true, 0},
      {"a rectangle, to its own corner", 0, {160, 64, 320, 128}, true, false, 20, 8, 736 + 2 + 4 * 16, false, false, 0},
      {"a rectangle past the surface is cut", 0, {1200, 700, 1400, 800}, false, false, 10, 5, 736 + 15 + 43 * 16,
       false, false, 0},
      {"the depth surface", 0x4, {0, 0, 0, 0}, false, true, 160, 92, 0, false, false, 0},
      {"an exponent bias", 0xEC000100, {0, 0, 0, 0}, false, false, 160, 92, 736, true, false, -5},
  };
  size_t draws = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t rect = c.rect[2] != 0 ? Rect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]) : 0;
    const uint32_t point = c.point ? Point(c.rect[0], c.rect[1]) : 0;
    // Cases with a rectangle go through the worker and whole-surface ones through the shorter call
    // with a null rectangle, so both entry points are held to the same expectations.
    const uint32_t result = rect != 0 ? console::GpuResolveWorker(device_, c.flags, rect, texture, point, 0, 0, 0,
                                                                  1.0f, 0, 0)
                                      : console::GpuResolve(device_, c.flags, 0, texture, 0, 0, 0, 0, 1.0f);
    ASSERT_EQ(result, console::kGpuOk);
    const auto& draw = LastDraw(++draws);
    ASSERT_TRUE(draw.resolve.has_value());
    ASSERT_TRUE(draw.resolve_ok);
    const draw_util::ResolveInfo& info = *draw.resolve;
    EXPECT_EQ(info.IsCopyingDepth(), c.depth);
    EXPECT_EQ(info.coordinate_info.width_div_8, c.width_div_8);
    EXPECT_EQ(info.height_div_8, c.height_div_8);
    // A copy reads from one surface; the flag 0x4 moves the source from the colour target at tile
    // 736 to the depth surface at tile 0.
    EXPECT_EQ(c.depth ? info.depth_edram_info.base_tiles : info.color_edram_info.base_tiles, c.edram_base);
    EXPECT_EQ(bool(info.rb_copy_control.color_clear_enable), c.clear_colour);
    EXPECT_EQ(bool(info.rb_copy_control.depth_clear_enable), c.clear_depth);
    EXPECT_EQ(int32_t(info.copy_dest_info.copy_dest_exp_bias), c.exp_bias);
    // The pitch is the texture's, in units of 32 texels: 1280 / 32 = 40, even when a small
    // rectangle is copied.
    EXPECT_EQ(info.copy_dest_coordinate_info.pitch_aligned_div_32, 40u);
    // Not an equality, because a rectangle away from the corner can have its destination start
    // further into the texture.
    EXPECT_GE(info.copy_dest_base, dest & kPhysicalMask);
    if (!c.depth) {
      EXPECT_EQ(info.copy_dest_info.copy_dest_format.value(), xenos::TextureFormat::k_8_8_8_8);
      // The texture's fetch reads red from its third channel: the copy puts red there.
      EXPECT_TRUE(info.copy_dest_info.copy_dest_swap);
    }
  }
  // The draws' scissor and mode come back after each copy.
  EXPECT_NE(registers().Get<reg::RB_MODECONTROL>().edram_mode, RecordingCommandProcessor::kEdramModeCopy);

  // To another place by whole tiles (a surface copied into a part of a larger texture): the same
  // copy with its destination moved by the tiled offset of the move.
  ASSERT_EQ(console::GpuResolveWorker(device_, 0, Rect(0, 0, 640, 352), texture, Point(640, 352), 0, 0, 0, 1.0f, 0, 0),
            console::kGpuOk);
  {
    const auto& draw = LastDraw(++draws);
    ASSERT_TRUE(draw.resolve.has_value());
    // 640 / 8 = 80: the width is that of the rectangle copied, not of the surface.
    EXPECT_EQ(draw.resolve->coordinate_info.width_div_8, 80u);
    EXPECT_EQ(draw.resolve->color_edram_info.base_tiles, 736u) << "from the surface's corner";
    // The corner moves from (0, 0) to (640, 352), both multiples of the 32-texel texture tile, so
    // the move is one fixed byte offset. The 1280 is the texture's pitch in texels and the 2 is
    // log2 of its 4 bytes a texel.
    EXPECT_EQ(draw.resolve->copy_dest_base,
              (dest & kPhysicalMask) + orvix::graphics::texture_util::GetTiledOffset2D(640, 352, 1280, 2));
  }

  orvix::test::LogCapture log;
  // What counts is the move, point minus the rectangle's corner. The first is -64 on both axes;
  // the second is 16, half of a 32-texel tile; the third is by whole tiles, but 384 + 384 = 768
  // passes the texture's 736 rows.
  const struct Refused {
    const char* why;
    int32_t rect[4], point[2];
  } refused[] = {
      {"back towards the corner", {64, 64, 128, 128}, {0, 0}},
      {"by part of a tile", {0, 0, 64, 64}, {16, 0}},
      {"past the texture's bottom", {0, 0, 640, 384}, {640, 384}},
  };
  for (const Refused& c : refused) {
    const uint32_t rect = Rect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    EXPECT_EQ(console::GpuResolveWorker(device_, 0, rect, texture, Point(c.point[0], c.point[1]), 0, 0, 0, 1.0f, 0, 0),
              console::kGpuInvalidCall)
        << c.why;
  }
  EXPECT_EQ(console::GpuResolveWorker(device_, 0, Rect(64, 64, 64, 128), texture, 0, 0, 0, 0, 1.0f, 0, 0),
            console::kGpuInvalidCall);  // empty
  // An address that holds no texture is refused as a destination, while a null one is accepted
  // when the resolve merely clears, as a later test does.
  EXPECT_EQ(console::GpuResolve(device_, 0, 0, 0xDEAD0000, 0, 0, 0, 0, 1.0f), console::kGpuInvalidCall);
  console::GpuResourceDecRef(texture);
}

// The copy lays its words out as the destination's fetch constant reads them back: the endian swap
// of the texture's format code, whatever the target's format.
TEST_F(ConsoleSurfacesTest, ResolvesSwapTheirWordsAsTheDestinationsFetchDoes) {
  BindScreen();
  const struct Case {
    const char* name;
    // Bits 6 and 7 of the four codes hold 2, 2, 1 and 0, in step with the swaps expected. The
    // linear case drops bit 0x100 and keeps its swap, so tiling has no say in it.
    uint32_t code;
    xenos::Endian endian;
  } cases[] = {
      {"tiled 8_8_8_8", kTiledArgb, xenos::Endian::k8in32},
      {"linear 8_8_8_8", kArgbCode & ~0x100u, xenos::Endian::k8in32},
      {"16_16_16_16, swapped in halves", 0x1A20015A, xenos::Endian::k8in16},
      {"8, not swapped", 0x28000102, xenos::Endian::kNone},
  };
  size_t draws = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bound target stays 8_8_8_8 throughout while the texture's format changes, so a swap
    // taken from the target would fail the last two cases.
    const uint32_t texture = console::GpuCreateTexture(1280, 736, 1, 1, 0, c.code, 0, console::kGpuTexture2D);
    ASSERT_NE(texture, 0u);
    ASSERT_EQ(console::GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 1.0f), console::kGpuOk);
    const auto& draw = LastDraw(++draws);
    ASSERT_TRUE(draw.resolve.has_value());
    EXPECT_EQ(uint32_t(draw.resolve->copy_dest_info.copy_dest_endian), uint32_t(c.endian));
    console::GpuResourceDecRef(texture);
  }
}

TEST_F(ConsoleSurfacesTest, AResolveClearsToTheColourAsked) {
  BindScreen();
  const float rgba[] = {1.0f, 0.5f, 0.0f, 1.0f};
  // Guest memory is big-endian, so the floats are stored through be<float>; plain host floats
  // would reach the library with their bytes reversed.
  for (uint32_t i = 0; i < 4; ++i) *memory_->At<be<float>>(scratch_ + kColour + 4 * i) = rgba[i];
  // With no texture given nothing is copied out: the draw is there for its clear alone.
  ASSERT_EQ(console::GpuResolve(device_, console::kGpuResolveClearTarget, 0, 0, scratch_ + kColour, 0, 0, 0, 0.0f),
            console::kGpuOk);
  const auto& draw = LastDraw(1);
  ASSERT_TRUE(draw.resolve_ok);
  // Red is lowest: 1.0 gives FF, 0.5 * 255 = 127.5 rounds up to 80, blue is 00 and alpha FF on
  // top.
  EXPECT_EQ(draw.resolve->rb_color_clear, 0xFF0080FFu);
  // The depth word follows the depth argument, here 0.0, though the flags ask for a colour clear
  // alone.
  EXPECT_EQ(draw.resolve->rb_depth_clear, 0u);
}

// The clear words in each colour target format's own layout, red lowest; wide formats put blue
// and alpha (or the second float) in the low word.
TEST_F(ConsoleSurfacesTest, ClearWordsFollowTheBoundTargetsFormat) {
  const float rgba[] = {1.0f, 0.5f, 0.0f, 1.0f};
  for (uint32_t i = 0; i < 4; ++i) *memory_->At<be<float>>(scratch_ + kColour + 4 * i) = rgba[i];
  const struct Case {
    const char* name;
    uint32_t code;
    // For 2_10_10_10, green 0.5 * 1023 rounds to 0x200 and sits at bit 10, under an alpha of 3 at
    // bit 30: 0xC00803FF. As half floats 1.0 is 3C00 and 0.5 is 3800, so red and green make
    // 0x38003C00, and blue and alpha 0x3C000000. The 32-bit formats repeat their word in both
    // halves.
    uint32_t clear, clear_lo;
  } cases[] = {
      {"8_8_8_8", kArgbCode, 0xFF0080FF, 0xFF0080FF},
      {"2_10_10_10", 0x28280187, 0xC00803FF, 0xC00803FF},
      {"16_16_16_16 float", 0x282801A0, 0x38003C00, 0x3C000000},
      {"32 float", 0x282801A4, 0x3F800000, 0x3F000000},
  };
  size_t draws = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t colour = Surface(256, 64, c.code, 0);
    ASSERT_NE(colour, 0u);
    ASSERT_EQ(console::GpuSetRenderTargetEntry(device_, 0, colour), console::kGpuOk);
    ASSERT_EQ(console::GpuResolve(device_, console::kGpuResolveClearTarget, 0, 0, scratch_ + kColour, 0, 0, 0, 0.0f),
              console::kGpuOk);
    const auto& draw = LastDraw(++draws);
    ASSERT_TRUE(draw.resolve_ok);
    EXPECT_EQ(draw.resolve->rb_color_clear, c.clear);
    EXPECT_EQ(draw.resolve->rb_color_clear_lo, c.clear_lo);
    // Unbinding gives up the device's reference and the next call the creator's, so the surface is
    // gone before the next case creates one at the same tile.
    ASSERT_EQ(console::GpuSetRenderTargetEntry(device_, 0, 0), console::kGpuOk);
    console::GpuResourceDecRef(colour);
  }
}

TEST_F(ConsoleSurfacesTest, TheSetUpWithClearClearsBothSurfacesFromItsMode) {
  BindScreen();
  const float rgba[] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (uint32_t i = 0; i < 4; ++i) *memory_->At<be<float>>(scratch_ + kColour + 4 * i) = rgba[i];
  // Below its mode, or with a settings block outside memory, nothing is sent.
  EXPECT_EQ(console::GpuRenderTargetSetupClear(device_, 1, 1, scratch_ + kRect, scratch_ + kColour, 1.0f, 0),
            console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuRenderTargetSetupClear(device_, 1, 2, 0xFFFFFFF0, scratch_ + kColour, 1.0f, 0),
            console::kGpuInvalidCall);
  // Differs from the first refused call in its mode alone, 2 instead of 1, which makes 2 the
  // lowest mode seen to clear.
  ASSERT_EQ(console::GpuRenderTargetSetupClear(device_, 1, 2, scratch_ + kRect, scratch_ + kColour, 1.0f, 0),
            console::kGpuOk);
  const auto& draw = LastDraw(1);
  ASSERT_TRUE(draw.resolve_ok);
  EXPECT_TRUE(draw.resolve->rb_copy_control.color_clear_enable);
  EXPECT_TRUE(draw.resolve->rb_copy_control.depth_clear_enable);
  // Opaque blue: with red in the low byte, blue lands in bits 16 to 23 and alpha above it.
  EXPECT_EQ(draw.resolve->rb_color_clear, 0xFFFF0000u);
  EXPECT_EQ(draw.resolve->rb_depth_clear, 0xFFFFFF00u);
  // A single draw in all: the refused calls sent nothing, and one copy cleared both surfaces.
  EXPECT_EQ(processor().record().draws.size(), 1u);
}

TEST_F(ConsoleSurfacesTest, PredicationSetsTheBinMaskAndZeroSelectsEveryBin) {
  struct Case {
    // Bit n selects bin n. Zero stands for no predication, so it must open all the bins rather
    // than none; it comes last, after a narrower mask that it has to replace.
    uint32_t mask;
    uint64_t bins;
  } cases[] = {{3u << 0, 0x3}, {3u << 28, 0x30000000}, {0, console::kGpuAllTileBins}};
  for (const Case& c : cases) {
    ASSERT_EQ(console::GpuSetPredication(device_, c.mask), console::kGpuOk);
    // The call only queues the new mask, so the loop below asks the command thread until it takes
    // effect. The deadline turns a mask that never arrives into a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (BinMaskOnCommandThread() != c.bins && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The checks below read the processor from this thread, so the command thread has to be caught
    // up first.
    SyncWithCommandThread();
    EXPECT_EQ(processor().bin_mask(), c.bins) << c.mask;
    EXPECT_EQ(registers().Read(reg::CP_BIN_MASK_LO), uint32_t(c.bins));
    // The masks asked are 32 bits wide, so the high register stays 0 for them and is filled by the
    // case that selects every bin.
    EXPECT_EQ(registers().Read(reg::CP_BIN_MASK_HI), uint32_t(c.bins >> 32));
  }
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuSetPredication(0xDEAD0000, 3), console::kGpuInvalidCall);
}

TEST_F(ConsoleSurfacesTest, AReleasedDeviceGivesBackWhatItHeld) {
  BindScreen();
  const uint32_t declaration_elements = scratch_ + kData;
  auto* e = memory_->At<console::GpuVertexElement>(declaration_elements);
  e[0] = {};
  e[0].type = 0x002A23B9;
  e[1] = {};
  // The call takes no element count; the list ends at the element whose stream is this marker, so
  // leaving it out would let the library read on past the array.
  e[1].stream = console::kGpuDeclarationEnd;
  const uint32_t declaration = console::GpuCreateVertexDeclaration(declaration_elements);
  ASSERT_NE(declaration, 0u);
  ASSERT_EQ(console::GpuBindStateObject(device_, declaration), console::kGpuOk);
  // The game's references: one each, besides the device's.
  EXPECT_EQ(memory_->At<GpuSurface>(colour_)->ref_count, 2u);
  EXPECT_EQ(memory_->At<console::GpuVertexDeclaration>(declaration)->ref_count, 2u);

  ASSERT_EQ(console::GpuDeviceRelease(device_), console::kGpuOk);
  // The device returns its own references and no more. The ones the test holds keep these objects
  // alive, which is why their counts can still be read here.
  EXPECT_EQ(memory_->At<GpuSurface>(colour_)->ref_count, 1u);
  EXPECT_EQ(memory_->At<GpuSurface>(depth_)->ref_count, 1u);
  EXPECT_EQ(memory_->At<console::GpuVertexDeclaration>(declaration)->ref_count, 1u);
  {
    orvix::test::LogCapture log;
    EXPECT_EQ(console::GpuDeviceRelease(device_), console::kGpuInvalidCall);  // once only
    // The surface is still valid at this point, so the refusal is for the released device.
    EXPECT_EQ(console::GpuSetRenderTargetEntry(device_, 0, colour_), console::kGpuInvalidCall);
  }
  // A result of 0 shows that this was the last reference and that the device kept none.
  EXPECT_EQ(console::GpuResourceDecRef(colour_), 0u);
  EXPECT_EQ(console::GpuResourceDecRef(depth_), 0u);
  console::GpuVertexDeclarationRelease(declaration);
}

// The library's viewport maps clip-space z from 0 (its min_z) to w (its max_z), and tells the GPU
// so: the host's depth at z = 0 and z = 1 is the viewport's own, turned or not. Taken as -1 to 1, the
// depth of z from 0 to 1 filled only half the range (from its middle), and a look-up that turns the
// depth as the viewport does read another depth than the map held.
TEST_F(ConsoleSurfacesTest, TheViewportsDepthRangeHoldsClipSpaceZFromZeroToOne) {
  constexpr uint32_t kMaxViewportSize = 8192;
  struct Range {
    float min_z, max_z;
  };
  size_t clears = 0;
  // The usual range, a turned one, and one inside 0 to 1, where a wrong clip-space convention
  // shows at both ends.
  for (const Range r : {Range{0.0f, 1.0f}, Range{1.0f, 0.0f}, Range{0.25f, 0.75f}}) {
    SCOPED_TRACE(testing::Message() << "min_z " << r.min_z << ", max_z " << r.max_z);
    *memory_->At<console::GpuViewport>(scratch_ + kData) = {0, 0, 640, 360, r.min_z, r.max_z};
    ASSERT_EQ(console::GpuSetViewport(device_, scratch_ + kData), console::kGpuOk);
    BindScreen();
    ASSERT_EQ(console::GpuClear(device_, 0, 0, console::kGpuClearTarget, 0, 1.0f, 0, 0), console::kGpuOk);
    LastDraw(++clears);  // this case's clear, not an earlier one: the registers are then this case's
    EXPECT_TRUE(reg::PA_CL_CLIP_CNTL{registers().Read(reg::PA_CL_CLIP_CNTL::kRegisterIndex)}.dx_clip_space_def);
    draw_util::ViewportInfo host{};
    draw_util::GetHostViewportInfo(registers(), 1, 1, false, kMaxViewportSize, kMaxViewportSize, false,
                                   reg::RB_DEPTHCONTROL{0}, false, false, false, host);
    // Carries a clip-space z, with w = 1, through the host's scale and offset and then into its
    // depth range. The back end may express a turned range in either of the two, as only their
    // combined result is checked: for {0.25, 0.75}, z = 0 must give 0.25 and z = 1 must give 0.75.
    const auto depth = [&](float z) {
      return host.z_min + (host.z_max - host.z_min) * (z * host.ndc_scale[2] + host.ndc_offset[2]);
    };
    EXPECT_NEAR(depth(0.0f), r.min_z, 1e-6f);
    EXPECT_NEAR(depth(1.0f), r.max_z, 1e-6f);
  }
}

TEST_F(ConsoleSurfacesTest, TheViewportSetsTransformAndScissor) {
  constexpr uint32_t kMaxViewportSize = 8192;
  *memory_->At<console::GpuViewport>(scratch_ + kData) = {100, 50, 640, 360, 0.0f, 1.0f};
  ASSERT_EQ(console::GpuSetViewport(device_, scratch_ + kData), console::kGpuOk);
  // Bound after the viewport is set, so the checks below also require that binding surfaces leaves
  // the viewport as it was.
  BindScreen();
  ASSERT_EQ(console::GpuClear(device_, 0, 0, console::kGpuClearTarget, 0, 1.0f, 0, 0), console::kGpuOk);
  LastDraw(1);
  // Registers hold raw 32-bit words; these ones are floats and need their bits reinterpreted, not
  // converted.
  auto f = [&](uint32_t index) { return std::bit_cast<float>(registers().Read(index)); };
  // Scale is half the size and offset is the centre: 640 / 2 = 320 and 100 + 320 = 420; 360 / 2 =
  // 180 and 50 + 180 = 230. The y scale is negative because clip space points up and the screen's
  // rows run down.
  EXPECT_EQ(f(reg::PA_CL_VPORT_XSCALE), 320.0f);
  EXPECT_EQ(f(reg::PA_CL_VPORT_XOFFSET), 420.0f);
  EXPECT_EQ(f(reg::PA_CL_VPORT_YSCALE), -180.0f);
  EXPECT_EQ(f(reg::PA_CL_VPORT_YOFFSET), 230.0f);
  EXPECT_EQ(f(reg::PA_CL_VPORT_ZSCALE), 1.0f);
  EXPECT_EQ(f(reg::PA_CL_VPORT_ZOFFSET), 0.0f);
  // Every axis takes the viewport's scale and offset, and positions are in clip space: the GPU
  // divides x, y and z by a w that is w.
  const reg::PA_CL_VTE_CNTL vte{registers().Read(reg::PA_CL_VTE_CNTL::kRegisterIndex)};
  EXPECT_TRUE(vte.vport_x_scale_ena && vte.vport_x_offset_ena && vte.vport_y_scale_ena && vte.vport_y_offset_ena &&
              vte.vport_z_scale_ena && vte.vport_z_offset_ena)
      << std::hex << vte.value;
  EXPECT_FALSE(vte.vtx_xy_fmt);
  EXPECT_FALSE(vte.vtx_z_fmt);
  EXPECT_TRUE(vte.vtx_w0_fmt);
  // The plug-in draws where the viewport is.
  draw_util::ViewportInfo host{};
  draw_util::GetHostViewportInfo(registers(), 1, 1, false, kMaxViewportSize, kMaxViewportSize, false,
                                 reg::RB_DEPTHCONTROL{0}, false, false, false, host);
  EXPECT_EQ(host.xy_offset[0], 100u);
  EXPECT_EQ(host.xy_offset[1], 50u);
  EXPECT_EQ(host.xy_extent[0], 640u);
  EXPECT_EQ(host.xy_extent[1], 360u);
  EXPECT_EQ(host.z_min, 0.0f);
  EXPECT_EQ(host.z_max, 1.0f);
  // The clear's own scissor is gone again.
  reg::PA_SC_WINDOW_SCISSOR_BR br{registers().Read(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex)};
  // The far corner is the viewport's origin plus its size: 100 + 640 = 740 and 50 + 360 = 410. The
  // clear covered the whole surface, so 1280 x 736 here would mean its scissor had stayed.
  EXPECT_EQ(br.br_x, 740u);
  EXPECT_EQ(br.br_y, 410u);

  orvix::test::LogCapture log;
  *memory_->At<console::GpuViewport>(scratch_ + kData) = {0, 0, 0, 720, 0.0f, 1.0f};
  // A width of zero is refused.
  EXPECT_EQ(console::GpuSetViewport(device_, scratch_ + kData), console::kGpuInvalidCall);
  *memory_->At<console::GpuViewport>(scratch_ + kData) = {0xFFFFFF00, 0, 640, 720, 0.0f, 1.0f};
  // 0xFFFFFF00 + 640 wraps in 32 bits to 0x180, which would look like an ordinary right edge, so
  // the origin has to be refused.
  EXPECT_EQ(console::GpuSetViewport(device_, scratch_ + kData), console::kGpuInvalidCall);
}

TEST_F(ConsoleSurfacesTest, TheDisplayModeIsTheVideoOutputsInTheFrontBuffersFormat) {
  // The video mode is shared by the whole process, so it is saved here and put back below for the
  // tests that follow.
  const kernel::VideoMode saved = kernel::GetVideoMode();
  kernel::SetVideoMode({1920, 1080, 59.94f});
  ASSERT_EQ(console::GpuGetDisplayMode(device_, 0, scratch_ + kData), console::kGpuOk);
  const auto& mode = *memory_->At<console::GpuDisplayMode>(scratch_ + kData);
  EXPECT_EQ(mode.width, 1920u);
  EXPECT_EQ(mode.height, 1080u);
  // The structure holds a whole number, so 59.94 is reported rounded, as 60.
  EXPECT_EQ(mode.refresh_rate, 60u);
  EXPECT_EQ(mode.format, console::kGpuDisplayFormat);
  kernel::SetVideoMode(saved);
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuGetDisplayMode(device_, 0, 0xFFFFFFF0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuGetDisplayMode(0x1234, 0, scratch_ + kData), console::kGpuInvalidCall);
}

}  // namespace
}  // namespace orvix::graphics::test
