// Render-target binding for draws: the slots a draw uses, the tiles each claims, the transfers to
// run first, the accumulated set, and the draws that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/registers.h"
#include "tests/graphics/render_target/render_target_test_cache.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::test {
namespace {

using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;
using xenos::MsaaSamples;

// Four mask bits for each colour target, so a draw combines targets by or-ing these.
constexpr uint32_t kColor0 = 0xF;
constexpr uint32_t kColor1 = 0xF0;
constexpr uint32_t kColor2 = 0xF00;

// Tests describe a draw by writing guest registers, then call Draw, which lets the cache work out
// the binding from them. Registers keep their values between draws, so a test sets only what
// changes.
class DrawBindingTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    regs_ = std::make_unique<RegisterFile>();
    cache_ = std::make_unique<TestRenderTargetCache>(*regs_, memory());
    const uint32_t words[3] = {};
    vertex_shader_ = std::make_unique<Shader>(xenos::ShaderType::kVertex, 1, words, 3, std::endian::native);
    // The defaults behind most numbers below: 1280 pixels are 16 tiles of 80, and 720 lines are 45
    // rows of 16, so a 32-bit target at 1X needs 720 tiles.
    SetSurface(1280);
    SetDrawHeight(720);
  }
  // The cache goes first, while the registers and guest memory it was built on still exist. One
  // test also calls this midway to start over with an empty cache.
  void TearDown() override { cache_.reset(); }

  // Writes the whole register, so a call without the second argument also puts MSAA back to 1X.
  void SetSurface(uint32_t pitch, MsaaSamples msaa = MsaaSamples::k1X) {
    reg::RB_SURFACE_INFO info;
    info.value = 0;
    info.surface_pitch = pitch;
    info.msaa_samples = msaa;
    regs_->Write(reg::RB_SURFACE_INFO::kRegisterIndex, info.value);
  }
  // Takes the raw field value, so that a test can store 3, which stands for no supported sample
  // count.
  void SetSurfaceMsaaValue(uint32_t value) {
    regs_->Write(reg::RB_SURFACE_INFO::kRegisterIndex, 1280 | value << 16);
  }
  // A clipped draw whose viewport reaches down to height, with the scissor out of the way.
  void SetDrawHeight(uint32_t height) {
    // Scale and offset of half the height map clip space -1 to 1 onto 0 to height: for 720, 360 -
    // 360 = 0 and 360 + 360 = 720.
    const float half = float(height) / 2;
    regs_->Write(reg::PA_CL_VPORT_YSCALE, std::bit_cast<uint32_t>(half));
    regs_->Write(reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(half));
    reg::PA_CL_VTE_CNTL vte;
    vte.value = 0;
    vte.vport_y_scale_ena = true;
    vte.vport_y_offset_ena = true;
    regs_->Write(reg::PA_CL_VTE_CNTL::kRegisterIndex, vte.value);
    reg::PA_SU_VTX_CNTL vtx;
    vtx.value = 0;
    vtx.pix_center = true;
    regs_->Write(reg::PA_SU_VTX_CNTL::kRegisterIndex, vtx.value);
    reg::PA_SC_SCREEN_SCISSOR_BR screen;
    screen.value = 0;
    // Beyond the tallest draw used here, 8000 lines, so the viewport alone limits the height.
    screen.br_x = 8192;
    screen.br_y = 8192;
    regs_->Write(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, screen.value);
    reg::PA_SC_WINDOW_SCISSOR_BR window;
    window.value = 0;
    window.br_x = 8192;
    window.br_y = 8192;
    regs_->Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, window.value);
  }
  void SetColor(uint32_t index, uint32_t base, ColorRenderTargetFormat format = ColorRenderTargetFormat::k_8_8_8_8) {
    reg::RB_COLOR_INFO info;
    info.value = 0;
    info.color_base = base;
    info.color_format = format;
    // The index comes from a table because the colour registers are not in one run: depth info
    // sits among them at 0x2002.
    regs_->Write(reg::RB_COLOR_INFO::kRegisterIndices[index], info.value);
  }
  void SetDepth(uint32_t base, DepthRenderTargetFormat format = DepthRenderTargetFormat::kD24S8) {
    reg::RB_DEPTH_INFO info;
    info.value = 0;
    info.depth_base = base;
    info.depth_format = format;
    regs_->Write(reg::RB_DEPTH_INFO::kRegisterIndex, info.value);
  }
  // Returns false when the cache refuses the draw. A draw that needs no target is not refused and
  // returns true.
  bool Draw(uint32_t color_mask, bool depth = false, bool stencil = false, bool rasterizes = true) {
    reg::RB_DEPTHCONTROL depth_control;
    depth_control.value = 0;
    depth_control.z_enable = depth;
    depth_control.stencil_enable = stencil;
    return cache_->Update(rasterizes, depth_control, color_mask, *vertex_shader_);
  }
  // Keys of the used and the accumulated slots, 0 where empty.
  std::vector<uint32_t> Used() const { return SlotKeys(cache_->last_update_used_render_targets()); }
  std::vector<uint32_t> Accumulated() const { return SlotKeys(cache_->last_update_accumulated_render_targets()); }
  // Slot 0 is depth and slots 1 to 4 are colours 0 to 3, so colour 1 shows up as the third
  // element.
  static std::vector<uint32_t> SlotKeys(RenderTargetCache::RenderTarget* const* slots) {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < RenderTargetCache::kSlotCount; ++i) keys.push_back(slots[i] ? slots[i]->key().key : 0);
    return keys;
  }

  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<TestRenderTargetCache> cache_;
  std::unique_ptr<Shader> vertex_shader_;
};

// Each case turns off one condition and leaves enough of the others on that it alone decides. The
// draw still succeeds; it just creates and claims nothing.
TEST_F(DrawBindingTest, DrawsThatUseNoTargetBindNothing) {
  SetColor(0, 0);
  struct Case {
    const char* name;
    uint32_t pitch, color_mask;
    bool depth, rasterizes;
  } cases[] = {
      {"nothing enabled", 1280, 0, false, true},
      {"no rasterisation", 1280, kColor0, true, false},
      {"surface pitch 0", 0, kColor0, true, true},
  };
  for (const Case& c : cases) {
    SetSurface(c.pitch);
    EXPECT_TRUE(Draw(c.color_mask, c.depth, false, c.rasterizes)) << c.name;
    // Round brackets matter: this is five zeros, one per slot, whereas braces would make a vector
    // of the two numbers 5 and 0.
    EXPECT_EQ(Used(), std::vector<uint32_t>(5, 0)) << c.name;
    EXPECT_EQ(Accumulated(), std::vector<uint32_t>(5, 0)) << c.name;
    EXPECT_TRUE(cache_->created.empty()) << c.name;
  }
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
}

// Each refusal is matched to its own log message, so a draw refused for another reason does not
// pass.
TEST_F(DrawBindingTest, SurfacesTheHardwareCannotHaveAreRefused) {
  orvix::test::LogCapture log;
  SetColor(0, 0);
  SetSurfaceMsaaValue(3);
  EXPECT_FALSE(Draw(kColor0));
  // The largest pitch accepted, next to the first one refused. The call also clears the MSAA value
  // that failed above.
  SetSurface(8192);
  EXPECT_TRUE(Draw(kColor0));
  SetSurface(8193);
  EXPECT_FALSE(Draw(kColor0));
  SetSurface(1280);
  // Below the 1280 pixels that 16 whole tiles take, so the host limit refuses a pitch the guest
  // may use.
  cache_->max_width = 1200;
  EXPECT_FALSE(Draw(kColor0));
  const std::vector<std::string> lines = log.lines();
  auto logged = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(logged("8x MSAA requested by the guest, Xenos only supports up to 4x"));
  EXPECT_TRUE(logged("Surface pitch 8193 larger than the maximum texture width 8192 specified by the guest"));
  EXPECT_TRUE(logged("Surface pitch aligned to EDRAM tiles and resolution-scaled 1280 larger than the maximum host "
                     "render target width 1200"));
}

TEST_F(DrawBindingTest, OneTargetClaimsTheRowsTheDrawReaches) {
  SetColor(0, 0);
  ASSERT_TRUE(Draw(kColor0));
  const RenderTargetKey key = ColorKey(0, 16);
  EXPECT_EQ(Used(), (std::vector<uint32_t>{0, key.key, 0, 0, 0}));
  EXPECT_EQ(Accumulated(), Used());
  // 16 tiles a row, 45 rows of 16 pixels.
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 720, key.key, 0, 0}, {720, 2048, 0, 0, 0}}));
  EXPECT_EQ(key.GetWidth(), 1280u);
  // All 2048 tiles at 16 a row give 128 rows of 16 lines, so the target is as tall as EDRAM
  // allows, not as tall as the draw.
  EXPECT_EQ(cache_->GetRenderTargetHeight(key.pitch_tiles, key.msaa_samples), 2048u);
  // Filled with 9 so that an entry left unwritten would show; the call has to set all five.
  uint32_t formats[5] = {9, 9, 9, 9, 9};
  // Bit 1 is slot 1, colour 0.
  EXPECT_EQ(cache_->GetLastUpdateBoundRenderTargets(formats), 0b10u);
  EXPECT_EQ(std::vector<uint32_t>(formats, formats + 5), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

TEST_F(DrawBindingTest, ClaimsWrapAndNeverCoverMoreThanEdram) {
  SetColor(0, 2000);
  ASSERT_TRUE(Draw(kColor0));
  const uint32_t key = ColorKey(2000, 16).key;
  // The claim runs from 2000 to 2720, and what passes 2048 continues at 0: 2720 - 2048 = 672.
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 672, key, 0, 0}, {672, 2000, 0, 0, 0}, {2000, 2048, key, 0, 0}}));
  // A draw reaching past the end of EDRAM claims it once.
  SetDrawHeight(8000);
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, key, 0, 0}}));
}

TEST_F(DrawBindingTest, TargetsSharingABaseGiveWay) {
  SetColor(0, 100);
  SetColor(1, 100);
  SetColor(2, 100);
  SetDepth(100);
  ASSERT_TRUE(Draw(kColor0 | kColor1 | kColor2, true));
  // With all four at one base, the lowest colour index keeps it; depth gives way even to a colour.
  EXPECT_EQ(Used(), (std::vector<uint32_t>{0, ColorKey(100).key, 0, 0, 0}));
  // Colour 1 is dropped by colour 0 and still drops colour 2 and depth at its own base.
  SetColor(0, 500);
  SetColor(1, 100);
  SetColor(2, 100);
  ASSERT_TRUE(Draw(kColor0 | kColor1 | kColor2, true));
  // Colours 0 and 1 now have bases of their own and are both bound; colour 2 and depth still share
  // base 100 with colour 1 and are left out.
  EXPECT_EQ(Used(), (std::vector<uint32_t>{0, ColorKey(500).key, ColorKey(100).key, 0, 0}));
  SetColor(1, 300);
  ASSERT_TRUE(Draw(kColor1, false, true));  // stencil alone uses depth too
  EXPECT_EQ(Used(), (std::vector<uint32_t>{DepthKey(100, DepthRenderTargetFormat::kD24S8).key, 0,
                                           ColorKey(300).key, 0, 0}));
}

TEST_F(DrawBindingTest, SeveralTargetsSplitTheTilesBetweenTheirBases) {
  struct Case {
    // The owner in these ranges is first an index, 0 or 1, into the two keys; the loop replaces it
    // with the key itself, since colour 1's key depends on the case's format.
    const char* name;
    bool clamp;
    ColorRenderTargetFormat format1;
    std::vector<Range> expected;
  } cases[] = {
      // D = min(300 * 2, 1748 * 2): each claims at most 300 tiles.
      {"clamped", true, ColorRenderTargetFormat::k_8_8_8_8, {{0, 300, 0, 0, 0}, {300, 600, 1, 0, 0}}},
      // Limited by the tiles needed and the distance to the next base.
      {"unclamped", false, ColorRenderTargetFormat::k_8_8_8_8, {{0, 300, 0, 0, 0}, {300, 1020, 1, 0, 0}}},
      // A 64-bit target needs twice the tiles.
      {"unclamped 64-bit", false, ColorRenderTargetFormat::k_16_16_16_16, {{0, 300, 0, 0, 0}, {300, 1740, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    TearDown();
    // A new cache for each case, so that no tile is owned from the case before.
    cache_ = std::make_unique<TestRenderTargetCache>(*regs_, memory());
    ASSERT_TRUE(cvars::mrt_edram_used_range_clamp_to_min.set(c.clamp));
    SetColor(0, 0);
    SetColor(1, 300, c.format1);
    ASSERT_TRUE(Draw(kColor0 | kColor1)) << c.name;
    const uint32_t keys[2] = {ColorKey(0).key, ColorKey(300, 16, uint32_t(c.format1)).key};
    std::vector<Range> ranges = Ranges(*cache_);
    ASSERT_GE(ranges.size(), 2u) << c.name;
    // Only the ranges of the two targets are compared; the rest of EDRAM after them is dropped.
    ranges.resize(2);
    std::vector<Range> expected = c.expected;
    for (Range& range : expected) range.owner = keys[range.owner];
    EXPECT_EQ(ranges, expected) << c.name;
  }
  // The setting outlives the test, so it is put back for the tests that follow.
  ASSERT_TRUE(cvars::mrt_edram_used_range_clamp_to_min.set(true));
}

TEST_F(DrawBindingTest, DrawsCollectTheTransfersTheirTilesNeed) {
  SetColor(0, 0);
  SetDepth(0);
  ASSERT_TRUE(Draw(kColor0));
  ASSERT_TRUE(Draw(0, true));
  // A reference into the cache: the next Draw replaces its contents, so it must be read before
  // then.
  const std::vector<Transfer>& depth = cache_->last_update_transfers()[RenderTargetCache::kDepthSlot];
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_EQ(depth[0].first_tile, 0u);
  // The depth draw claims the same 720 tiles that colour 0 had just taken, so the whole range
  // moves in one transfer.
  EXPECT_EQ(depth[0].end_tile, 720u);
  EXPECT_EQ(depth[0].source->key().key, ColorKey(0).key);
  EXPECT_EQ(depth[0].host_depth_source, nullptr);
  // The next draw's vectors hold only its own transfers.
  ASSERT_TRUE(Draw(0, true));
  for (uint32_t i = 0; i < RenderTargetCache::kSlotCount; ++i) EXPECT_TRUE(cache_->last_update_transfers()[i].empty());
}

TEST_F(DrawBindingTest, TheAccumulatedSetKeepsTheRenderPass) {
  SetColor(0, 0);
  SetColor(1, 720);
  SetColor(2, 1440);
  const uint32_t c0 = ColorKey(0).key, c1 = ColorKey(720).key, c2 = ColorKey(1440).key;
  ASSERT_TRUE(Draw(kColor0 | kColor1));
  EXPECT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, c1, 0, 0}));
  // Fewer targets of the same pitch and MSAA keep the set.
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_EQ(Used(), (std::vector<uint32_t>{0, c0, 0, 0, 0}));
  EXPECT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, c1, 0, 0}));
  // Asks for the accumulated set, not the last draw's: bits 1 and 2 are set although only colour 0
  // was used. The formats may be left out by passing null.
  EXPECT_EQ(cache_->GetLastUpdateBoundRenderTargets(nullptr), 0b110u);
  // So does a draw that uses nothing.
  ASSERT_TRUE(Draw(0));
  EXPECT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, c1, 0, 0}));
  // A newly used slot replaces it.
  ASSERT_TRUE(Draw(kColor0 | kColor2));
  // Replaced, not extended: colour 1 drops out because this draw does not use it.
  EXPECT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, 0, c2, 0}));
  // A new frame starts from its first draw's targets.
  cache_->BeginFrame();
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, 0, 0, 0}));
  // A draw of another pitch that uses nothing drops the set.
  SetSurface(640);
  ASSERT_TRUE(Draw(0));
  EXPECT_EQ(Accumulated(), std::vector<uint32_t>(5, 0));
  EXPECT_FALSE(cache_->are_accumulated_render_targets_valid());
}

TEST_F(DrawBindingTest, ATargetThatCannotBeMadeDropsTheDraw) {
  SetColor(0, 0);
  SetDepth(800);
  // Makes the test cache fail to create just this depth target, while colour 0 can still be made.
  cache_->failing_keys.insert(DepthKey(800, DepthRenderTargetFormat::kD24S8).key);
  EXPECT_FALSE(Draw(kColor0, true));
  // Ownership changes only once every target was found.
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
  // The refused draw left nothing behind that stops the same draw without depth.
  EXPECT_TRUE(Draw(kColor0));
}

TEST_F(DrawBindingTest, ClearingTheCacheLeavesNoSlotOnADeletedTarget) {
  SetColor(0, 0);
  SetColor(1, 720);
  const uint32_t c0 = ColorKey(0).key, c1 = ColorKey(720).key;
  ASSERT_TRUE(Draw(kColor0 | kColor1));
  // Colour 0 alone reaches all of EDRAM and takes colour 1's tiles; the set still holds colour 1.
  SetDrawHeight(8000);
  ASSERT_TRUE(Draw(kColor0));
  ASSERT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, c1, 0, 0}));
  // Index 1 is colour 0's slot. Its transfer has colour 1 as the source, so at this point both the
  // set and the transfer list refer to the target about to be destroyed.
  ASSERT_EQ(cache_->last_update_transfers()[1].size(), 1u);
  cache_->ClearCache();
  // Colour 1 owns no tiles any more and goes; colour 0 owns all of them and stays.
  EXPECT_EQ(cache_->destroyed, (std::vector<uint32_t>{c1}));
  EXPECT_EQ(Accumulated(), (std::vector<uint32_t>{0, c0, 0, 0, 0}));
  EXPECT_FALSE(cache_->are_accumulated_render_targets_valid());
  EXPECT_TRUE(cache_->last_update_transfers()[1].empty());
  // The next draw that binds a target makes the set valid again.
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_TRUE(cache_->are_accumulated_render_targets_valid());
  // Destroying everything empties every slot.
  cache_->DestroyAllRenderTargets(false);
  EXPECT_EQ(Used(), std::vector<uint32_t>(5, 0));
  EXPECT_EQ(Accumulated(), std::vector<uint32_t>(5, 0));
  EXPECT_FALSE(cache_->are_accumulated_render_targets_valid());
}

TEST_F(DrawBindingTest, TheInterlockPathTracksOwnershipOnly) {
  cache_->path = RenderTargetCache::RenderPath::kPixelShaderInterlock;
  SetColor(0, 0, ColorRenderTargetFormat::k_16_16_16_16_FLOAT);
  ASSERT_TRUE(Draw(kColor0));
  EXPECT_TRUE(cache_->created.empty());
  EXPECT_EQ(cache_->barrier_requests, 0u);
  // The interlock key format is 5 for 64-bit colour, 0 for depth.
  EXPECT_EQ(Ranges(*cache_)[0], (Range{0, 1440, ColorKey(0, 16, 5).key, 0, 0}));
  SetDepth(0, DepthRenderTargetFormat::kD24FS8);
  ASSERT_TRUE(Draw(0, true));
  // Depth takes tiles that colour had owned, which asks for one barrier. The repeated draw below
  // finds itself the owner and asks for none.
  EXPECT_EQ(cache_->barrier_requests, 1u);
  EXPECT_EQ(Ranges(*cache_)[0].owner, DepthKey(0, DepthRenderTargetFormat::kD24S8).key);
  ASSERT_TRUE(Draw(0, true));
  EXPECT_EQ(cache_->barrier_requests, 1u);
  uint32_t formats[5] = {9, 9, 9, 9, 9};
  // No host targets exist on this path, so no slot is bound, yet the formats are still all set to
  // 0.
  EXPECT_EQ(cache_->GetLastUpdateBoundRenderTargets(formats), 0u);
  EXPECT_EQ(std::vector<uint32_t>(formats, formats + 5), std::vector<uint32_t>(5, 0));
}

}  // namespace
}  // namespace orvix::graphics::test
