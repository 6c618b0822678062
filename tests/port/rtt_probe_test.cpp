/*
 * Follows a render-to-texture pass through the probe and checks the detailed lines, the periodic
 * summary and the fallbacks for unreadable memory. The fixture links a scene node, an engine
 * texture, its render target and its surfaces in guest memory; Pass then makes the probe calls of
 * one complete pass in order. State builds up inside the RttProbe between calls. A summary appears
 * when Enter is called after the test clock has moved on by kRttSummaryIntervalNs, so the tests
 * advance the clock and call Enter once more to read the counters.
 */
#include "rtt_probe.h"

#include <gtest/gtest.h>

#include "probe_records.h"
#include "tests/port/probe_test_support.h"

namespace tarn {
namespace {

class RttProbeTest : public test::ProbeTest {
 protected:
  static constexpr uint32_t kNode = kArena + 0x100;
  static constexpr uint32_t kTexture = kArena + 0x200;
  static constexpr uint32_t kD3d = kArena + 0x400;
  static constexpr uint32_t kTarget = kArena + 0x600;
  static constexpr uint32_t kColour = kArena + 0x800;
  static constexpr uint32_t kDepth = kArena + 0x880;
  static constexpr uint32_t kColourD3d = kArena + 0xA00;
  static constexpr uint32_t kOther = kArena + 0xC00;  // a texture that is not the engine texture's

  void SetUp() override {
    ProbeTest::SetUp();
    At<RttSceneNode>(kNode).video = 0x12345678;
    RttEngineTexture& texture = At<RttEngineTexture>(kTexture);
    texture.d3d_texture = kD3d;
    texture.width = 256;
    texture.height = 128;
    texture.render_target = kTarget;
    // These six words decode to the text in kDestination. For the size, 0x000FE0FF has 255 in its
    // low 13 bits and 127 above them, each stored less one, giving 256x128.
    SetFetch(kD3d, {0x82000002, 0x1DB52086, 0x000FE0FF, 0x0007A000, 0, 0x200});
    SetFetch(kOther, {0, 0x00100000, 0, 0, 0, 0});
    RttRenderTarget& target = At<RttRenderTarget>(kTarget);
    target.colour = kColour;
    target.depth = kDepth;
    target.mode = 2;
    target.viewport_width = 256;
    target.viewport_height = 128;
    At<RttSurface>(kColour).d3d_surface = kColourD3d;
    // The depth surface's address is printed but not followed, so an unmapped value does no harm
    // to the pass line.
    At<RttSurface>(kDepth).d3d_surface = kUnmapped;
    // Gives each of the sixteen words a repeated hex digit, 00000000 up to FFFFFFFF, so a skipped
    // or swapped word is easy to see.
    for (uint32_t i = 0; i < 16; ++i) Store32(kColourD3d + 4 * i, i * 0x11111111);
  }
  void SetFetch(uint32_t texture, std::array<uint32_t, 6> words) {
    for (size_t i = 0; i < words.size(); ++i) At<probe::GpuTextureObject>(texture).fetch.dword[i] = words[i];
  }
  // Begin opens the pass that the next two calls are credited to, and End closes it. Enter comes
  // first because it counts attempts, including those that never reach Begin.
  void Pass(RttProbe& probe, uint32_t resolve_to = kD3d) {
    probe.Enter();
    probe.Begin(kNode, kTexture);
    probe.SetRenderTarget(kColourD3d, kTarget);
    probe.Resolve(0x300, resolve_to);
    probe.End(kTexture);
  }
};

// The exponent shows sign extension: 0x0007A000 >> 13 is 0x3D, or 61, which as a signed six-bit
// number is -3.
constexpr const char* kDestination =
    "fetch [82000002 1DB52086 000FE0FF 0007A000 00000000 00000200] type 2 base 1DB52000 pitch 256 tiled 1 format 6 "
    "endian 2 size 256x128 exp_adjust -3";

TEST_F(RttProbeTest, DecodesTheFetchConstant) {
  EXPECT_EQ(DescribeFetchConstant(kD3d), kDestination);
  EXPECT_EQ(DescribeFetchConstant(kUnmapped - 40), "fetch constant unreadable");  // words run off the page
  EXPECT_EQ(DescribeFetchConstant(0), "fetch constant unreadable");
}

// A pass logs five lines, so three detailed passes give fifteen and the fourth none; index 10 is
// where the third begins.
TEST_F(RttProbeTest, FirstThreePassesInDetailAndAllCounted) {
  RttProbe probe(clock);
  for (int i = 0; i < 4; ++i) Pass(probe);
  const std::vector<std::string> first_pass = {
      "TARN rtt 40000200 pass 1: node 40000100 video 12345678, engine texture 256x128 cube 0 d3d 40000400; rt "
      "40000600 mode 2 colour 40000800 (d3d surface 40000A00) depth 40000880 (d3d 40010000) viewport 0,0 256x128",
      std::string("TARN rtt 40000200   destination texture ") + kDestination,
      "TARN rtt 40000200   colour surface dwords 00000000 11111111 22222222 33333333 44444444 55555555 66666666 "
      "77777777 88888888 99999999 AAAAAAAA BBBBBBBB CCCCCCCC DDDDDDDD EEEEEEEE FFFFFFFF",
      "TARN rtt 40000200   SetRenderTarget surface 40000A00 from descriptor 40000600",
      std::string("TARN rtt 40000200   Resolve flags 00000300 to 40000400 (the engine texture's own): ") + kDestination,
  };
  const std::vector<std::string> lines = log.Lines("TARN rtt");
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), first_pass);
  EXPECT_TRUE(lines[10].starts_with("TARN rtt 40000200 pass 3:"));

  clock.now += kRttSummaryIntervalNs;
  // This Enter triggers the summary and is counted in it: five entries against four passes begun
  // leaves one skipped.
  probe.Enter();
  const std::vector<std::string> summary = {
      "TARN rtt last 2 s: 5 video passes entered, 1 skipped by the +77 gate",
      "TARN rtt 40000200 last 2 s: 4 passes, 4 SetRenderTarget, 4 resolves, 0 per-rect resolves, 4 ends; resolve "
      "flags 00000300; HUD SetTexture 0 (samplers mask 0000)",
  };
  const std::vector<std::string> after = log.Lines("TARN rtt");
  ASSERT_EQ(after.size(), lines.size() + 2);
  EXPECT_EQ(std::vector<std::string>(after.end() - 2, after.end()), summary);
}

// The pass draws for kTexture but resolves into kOther, and the line must say so. A zero size word
// prints as 1x1, since both dimensions are stored less one.
TEST_F(RttProbeTest, ResolveToAnotherTextureIsNamed) {
  RttProbe probe(clock);
  Pass(probe, kOther);
  EXPECT_EQ(log.Lines("TARN rtt 40000200   Resolve"),
            std::vector<std::string>{"TARN rtt 40000200   Resolve flags 00000300 to 40000C00 (NOT the engine "
                                     "texture's): fetch [00000000 00100000 00000000 00000000 00000000 00000000] type "
                                     "0 base 00100000 pitch 0 tiled 0 format 0 endian 0 size 1x1 exp_adjust 0"});
}

TEST_F(RttProbeTest, UnreadableSurfaceAndTextureFallBack) {
  At<RttSurface>(kColour).d3d_surface = kUnmapped;
  RttProbe probe(clock);
  Pass(probe);
  EXPECT_EQ(log.Lines("TARN rtt 40000200   colour"),
            std::vector<std::string>{"TARN rtt 40000200   colour surface dwords unreadable"});

  log.Clear();
  // Only the first 20 bytes of the texture record are readable. The pass still counts under its
  // address, 4000FFEC, although no detail is logged.
  const uint32_t unreadable_texture = kUnmapped - 20;
  probe.Begin(kNode, unreadable_texture);
  probe.Resolve(1, kD3d);
  probe.ResolveRect();
  probe.End(unreadable_texture);
  EXPECT_TRUE(log.Lines("TARN rtt").empty());  // counted only
  clock.now += kRttSummaryIntervalNs;
  probe.Enter();
  EXPECT_EQ(log.Lines("TARN rtt 4000FFEC").back(),
            "TARN rtt 4000FFEC last 2 s: 1 passes, 0 SetRenderTarget, 1 resolves, 1 per-rect resolves, 1 ends; "
            "resolve flags 00000001; HUD SetTexture 0 (samplers mask 0000)");
}

// Once a pass has ended, binding its destination counts as HUD use. Three bindings are counted,
// but the mask is 0006, bits 1 and 2: sampler 17 sets no bit and gets no line.
TEST_F(RttProbeTest, HudBindingOfTheResultOutsideAPass) {
  RttProbe probe(clock);
  Pass(probe);
  probe.Begin(kNode, kTexture);
  probe.SetTexture(3, kD3d);  // during a pass: not the HUD
  probe.End(kTexture);
  for (uint32_t sampler : {1u, 2u, 17u}) probe.SetTexture(sampler, kD3d);
  probe.SetTexture(0, kOther);  // not watched
  probe.SetTexture(0, 0);
  const std::vector<std::string> expected = {
      std::string("TARN rtt 40000200   first SetTexture of the result: sampler 1, ") + kDestination,
      std::string("TARN rtt 40000200   first SetTexture of the result: sampler 2, ") + kDestination,
  };
  EXPECT_EQ(log.Lines("TARN rtt 40000200   first"), expected);
  clock.now += kRttSummaryIntervalNs;
  probe.Enter();
  EXPECT_TRUE(log.Lines("TARN rtt 40000200 last").back().ends_with("HUD SetTexture 3 (samplers mask 0006)"));
}

// Every texture gets its own destination, bound after End so that it counts as a HUD binding. The
// seventeenth is at 0x2000 + 0x100 * 16, address 40003000, and its binding must leave no line.
TEST_F(RttProbeTest, WatchesAtMostSixteenDestinations) {
  RttProbe probe(clock);
  for (uint32_t i = 0; i < 17; ++i) {
    const uint32_t texture = kArena + 0x2000 + 0x100 * i;
    const uint32_t d3d = kArena + 0x4000 + 0x40 * i;
    At<RttEngineTexture>(texture).d3d_texture = d3d;
    probe.Begin(kNode, texture);
    probe.End(texture);
    probe.SetTexture(0, d3d);
  }
  const std::vector<std::string> bindings = log.Lines("TARN rtt");
  ASSERT_FALSE(bindings.empty());
  size_t hud = 0;
  // The passes write lines of their own, so the bindings are picked out by their text.
  for (const std::string& line : bindings) hud += line.find("first SetTexture") != std::string::npos;
  EXPECT_EQ(hud, 16u);
  EXPECT_TRUE(log.Lines("TARN rtt 40003000   first").empty());  // the seventeenth
}

// In the second interval the texture has no passes, so it gets no summary line even though the
// probe still knows it. Both Enter calls count as skipped because neither is followed by Begin.
TEST_F(RttProbeTest, QuietSummaryLogsOnlyTheGateLine) {
  RttProbe probe(clock);
  Pass(probe);
  clock.now += kRttSummaryIntervalNs;
  probe.Enter();  // the summary clears the counters
  log.Clear();
  probe.Enter();  // stopped by the gate: no Begin
  clock.now += kRttSummaryIntervalNs;
  probe.Enter();
  EXPECT_EQ(log.Lines("TARN rtt"),
            std::vector<std::string>{"TARN rtt last 2 s: 2 video passes entered, 2 skipped by the +77 gate"});
}

// Without Begin there is no texture to credit these calls to, so they are neither logged nor
// counted. The one line left after the interval is the gate line.
TEST_F(RttProbeTest, StepsOfAPassNeedAPassInProgress) {
  RttProbe probe(clock);
  probe.SetRenderTarget(kColourD3d, kTarget);
  probe.Resolve(1, kD3d);
  probe.ResolveRect();
  EXPECT_TRUE(log.Lines("TARN rtt").empty());
  clock.now += kRttSummaryIntervalNs;
  probe.Enter();
  EXPECT_EQ(log.Lines("TARN rtt").size(), 1u);  // no texture had any pass
}

}  // namespace
}  // namespace tarn
