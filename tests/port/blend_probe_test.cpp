/*
 * Checks a probe that logs blend states, textures and draws, and an experiment that makes chosen
 * draws invisible by rewriting their vertices. Device, textures, vertices and a call stack are
 * laid out by hand in guest memory, and the log is compared word for word. SetTexture and Note
 * leave state in the probe that later Draw calls print, so the order of calls within a test
 * decides what is expected. CollapseUserDraw needs no probe and works on the vertices alone.
 */
#include "blend_probe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "orvix/cvar.h"
#include "probe_records.h"
#include "tests/port/probe_test_support.h"

namespace tarn {
namespace {

TEST(SkipList, ParsesTheLeadingHexOfEachPiece) {
  struct Case {
    const char* text;
    std::vector<uint32_t> list;
  };
  // A piece without a leading hex digit is dropped, while "0x" yields 0 because its zero is a
  // number by itself. Values keep their low 32 bits, so 123456789 becomes 23456789, but a piece
  // that doesn't fit in 64 bits is dropped whole.
  const Case cases[] = {
      {"0x10,,20", {0x10, 0x20}},
      {"zz,20", {0x20}},
      {"", {}},
      {",,", {}},
      {" 0X82101234 , 8210abcdjunk", {0x82101234, 0x8210ABCD}},
      {"123456789", {0x23456789}},                   // truncated to 32 bits
      {"FFFFFFFFFFFFFFFF,1", {0xFFFFFFFF, 1}},        // 64 bits still fit
      {"10000000000000000,1", {1}},                  // 65 bits do not
      {"0000000000000000000042", {0x42}},            // leading zeros are no overflow
      {"0x,0xg", {0, 0}},                            // the "0" before the x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSkipList(c.text), c.list);
  }
}

// Keeps device, textures, vertices and stack at fixed distances in the arena. The log prints
// several of these addresses, so the expected strings depend on the offsets.
class BlendProbeTest : public test::ProbeTest {
 protected:
  static constexpr uint32_t kDevice = kArena;
  static constexpr uint32_t kTexture = kArena + 0x5000;  // 160 x 120
  static constexpr uint32_t kSmall = kArena + 0x5100;    // 64 x 32
  static constexpr uint32_t kVertices = kArena + 0x6000;
  static constexpr uint32_t kStack = kArena + 0x8000;
  static constexpr uint32_t kFrom = 0x82101234;

  void SetUp() override {
    ProbeTest::SetUp();
    probe::GpuDevice& device = At<probe::GpuDevice>(kDevice);
    device.shadow = 0xAAAA0001;
    device.flags = 0xC0000005;
    device.rt0 = 0x1234;
    // The second word holds the base address with the format in its low bits: 1DB52006 is base
    // 1DB52000, format 6. The third holds width - 1 in its low 13 bits and height - 1 above them:
    // 000EE09F is 119 * 8192 + 159, hence 160 x 120.
    SetFetch(kTexture, 0x1DB52006, 0x000EE09F);
    SetFetch(kSmall, 0x00200000, 63 | (31 << 13));
    // Two frames above the stack pointer, then a link back down.
    Store32(kStack, kStack + 0x100);
    Store32(kStack + 0x100 - 8, 0x82100010);
    Store32(kStack + 0x100, kStack + 0x200);
    Store32(kStack + 0x200 - 8, 0x82100020);
    // The walk follows the link at the stack pointer and takes the return address 8 bytes below
    // the frame it leads to, giving 82100010 and then 82100020. A link to a lower address has to
    // end it, or this loop would run for ever.
    Store32(kStack + 0x200, kStack);
  }
  void SetFetch(uint32_t texture, uint32_t d1, uint32_t d2) {
    probe::GuestFetchConstant& fetch = At<probe::GpuTextureObject>(texture).fetch;
    fetch.dword[1] = d1;
    fetch.dword[2] = d2;
  }
  // Word i holds the number i, so no two vertices are alike and a copied one can be recognised.
  void FillVertices(uint32_t count, uint32_t stride) {
    for (uint32_t i = 0; i < count * stride / 4; ++i) StoreFloat(kVertices + 4 * i, float(i));
  }
  std::vector<uint8_t> Vertices(uint32_t bytes) {
    const uint8_t* p = memory().At<uint8_t>(kVertices);
    return std::vector<uint8_t>(p, p + bytes);
  }
};

// Collapsing copies the first vertex over all the others, which leaves primitives without area.
// Only a caller address in the list triggers it, and kFrom + 4 shows that the match is exact.
TEST_F(BlendProbeTest, CollapsesListedUserDrawsOnly) {
  const std::vector<uint32_t> list = {0x10, kFrom};
  FillVertices(4, 16);
  const std::vector<uint8_t> before = Vertices(64);
  EXPECT_FALSE(CollapseUserDraw(list, kFrom + 4, 4, kVertices, 16));
  EXPECT_EQ(Vertices(64), before);
  EXPECT_TRUE(CollapseUserDraw(list, kFrom, 4, kVertices, 16));
  const std::vector<uint8_t> after = Vertices(64);
  for (int v = 1; v < 4; ++v) EXPECT_EQ(std::memcmp(after.data() + 16 * v, before.data(), 16), 0) << v;
  EXPECT_EQ(std::memcmp(after.data(), before.data(), 16), 0);
}

TEST_F(BlendProbeTest, LeavesOddUserDrawsAlone) {
  struct Case {
    const char* name;
    uint32_t count, vertices, stride;
  };
  // Each case breaks one limit and leaves the rest valid. In the last, four vertices of 16 bytes
  // need 64, but only 32 are left before the unmapped page, so it has to be refused as a whole.
  const Case cases[] = {
      {"count 65", 65, kVertices, 16}, {"stride 300", 4, kVertices, 300}, {"stride 4", 4, kVertices, 4},
      {"no vertices", 4, 0, 16},       {"count 0", 0, kVertices, 16},    {"count 1", 1, kVertices, 16},
      {"runs off the commit", 4, kUnmapped - 32, 16},
  };
  const std::vector<uint32_t> list = {kFrom};
  FillVertices(65, 16);
  const std::vector<uint8_t> before = Vertices(65 * 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CollapseUserDraw(list, kFrom, c.count, c.vertices, c.stride));
    EXPECT_EQ(Vertices(65 * 16), before);
  }
}

TEST_F(BlendProbeTest, NeverWritesReadOnlyVertexData) {
  const uint32_t read_only = kArena + 0xF000;
  // The value sits in the second vertex, the first one a collapse would overwrite. It is stored
  // before the page becomes read-only, since the test couldn't write it afterwards.
  StoreFloat(read_only + 16, 5.0f);
  ASSERT_TRUE(memory().Protect(read_only, 0x1000, orvix::memory::kProtectRead));
  EXPECT_FALSE(CollapseUserDraw({kFrom}, kFrom, 4, read_only, 16));
  EXPECT_EQ(orvix::load_be<float>(memory().At<uint8_t>(read_only + 16)), 5.0f);
}

// The number after # counts draws, not sites: the repeated second draw writes nothing but uses up
// 2, so the next site is #3. The site includes the caller chain, so the same draw from another
// stack frame is logged again.
TEST_F(BlendProbeTest, EachDrawSiteLoggedOnce) {
  BlendProbe probe(clock);
  probe.Draw("draw4578", kDevice, 4, 0x10, kFrom, kStack);
  probe.Draw("draw4578", kDevice, 4, 0x10, kFrom, kStack);
  probe.SetTexture(0, kSmall);  // a different sampler-0 size: a new site
  probe.Draw("draw4578", kDevice, 5, 0x11, kFrom, kStack);
  probe.Draw("draw4578", kDevice, 5, 0x11, kFrom, kStack + 0x100);  // another caller chain
  // Textures are remembered by the probe and not read from the device, so sampler 0 still shows
  // the small one while the device's fields read as zeros.
  probe.Draw("draw48C0", kUnmapped, 1, 2, kFrom, 0);                // unreadable device and stack
  const std::vector<std::string> expected = {
      "TARN d3ddraw site #1 draw4578(4,10) from 82101234 <- 82100010 82100020 | shadow AAAA0001 flags C0000005 rt0 "
      "00001234 | s0 00000000 | s1 00000000 | last Src - | Dest -",
      "TARN d3ddraw site #3 draw4578(5,11) from 82101234 <- 82100010 82100020 | shadow AAAA0001 flags C0000005 rt0 "
      "00001234 | s0 40005100 base 00200000 64x32 fmt 0 [00000000 00200000 0003E03F] | s1 00000000 | last Src - | "
      "Dest -",
      "TARN d3ddraw site #4 draw4578(5,11) from 82101234 <- 82100020 | shadow AAAA0001 flags C0000005 rt0 00001234 | "
      "s0 40005100 base 00200000 64x32 fmt 0 [00000000 00200000 0003E03F] | s1 00000000 | last Src - | Dest -",
      "TARN d3ddraw site #5 draw48C0(1,2) from 82101234 <- | shadow 00000000 flags 00000000 rt0 00000000 | s0 "
      "40005100 base 00200000 64x32 fmt 0 [00000000 00200000 0003E03F] | s1 00000000 | last Src - | Dest -",
  };
  EXPECT_EQ(log.Lines("TARN d3ddraw"), expected);
}

TEST_F(BlendProbeTest, TheSmallTextureArmsSixteenDetailedDraws) {
  BlendProbe probe(clock);
  probe.Note("SrcBlend", kDevice, 2, kStack);
  // The 160 x 120 texture arms the probe on whichever sampler it is set. The next 16 draws are
  // then logged in full, repeats included, and the seventeenth falls back to a site line.
  probe.SetTexture(1, kTexture);
  EXPECT_EQ(log.Lines("TARN d3ddraw arm"),
            std::vector<std::string>{
                "TARN d3ddraw arm 1: sampler 1 = 40005000 base 1DB52000 160x120 fmt 6 [00000000 1DB52006 000EE09F]"});
  for (int i = 0; i < 17; ++i) probe.Draw("draw4BF8", kDevice, 0, 0, kFrom, kStack);
  const std::vector<std::string> detailed = log.Lines("TARN d3ddraw #");
  ASSERT_EQ(detailed.size(), 16u);
  EXPECT_EQ(detailed[0],
            "TARN d3ddraw #1 draw4BF8(0,0) from 82101234 <- 82100010 82100020 | shadow AAAA0001 flags C0000005 rt0 "
            "00001234 | s0 00000000 | s1 40005000 base 1DB52000 160x120 fmt 6 [00000000 1DB52006 000EE09F] | last Src "
            "2 from 82100010 82100020 | Dest - | Enable -");
  EXPECT_EQ(log.Lines("TARN d3ddraw site").size(), 1u);  // the seventeenth
  // Eight more calls after the first make nine, but only eight are logged, so arming stops at the
  // eighth.
  for (int arm = 2; arm <= 9; ++arm) probe.SetTexture(2, kTexture);
  EXPECT_EQ(log.Lines("TARN d3ddraw arm").size(), 8u);
  probe.SetTexture(2, kSmall);
  EXPECT_EQ(log.Lines("TARN d3ddraw arm").size(), 8u);
}

// A blend call is logged as new once per combination of state, value and callers. A summary
// empties that memory, so the same call is new again afterwards, but only six summaries are
// written and the memory then stays as it is.
TEST_F(BlendProbeTest, BlendCallsLoggedOnceAgainAfterEachOfSixSummaries) {
  BlendProbe probe(clock);
  const std::string kNew =
      "TARN d3dblend new: SrcBlend = 2 (shadow AAAA0001, flags C0000005) from 82100010 <- 82100020";
  probe.Note("SrcBlend", kDevice, 2, kStack);
  probe.Note("SrcBlend", kDevice, 2, kStack);
  probe.Note("DestBlend", kUnmapped, 6, 0);
  EXPECT_EQ(log.Lines("TARN d3dblend"),
            (std::vector<std::string>{
                kNew, "TARN d3dblend new: DestBlend = 6 (shadow 00000000, flags 00000000) from 00000000 <- 00000000"}));
  log.Clear();
  clock.now += kBlendSummaryIntervalNs;
  // The call that finds the interval over is counted before the summary is written, which makes
  // three SrcBlend calls.
  probe.Note("SrcBlend", kDevice, 2, kStack);
  EXPECT_EQ(log.Lines("TARN d3dblend"),
            std::vector<std::string>{"TARN d3dblend last 5 s: | DestBlend=6 from 00000000<-00000000 x1 | SrcBlend=2 "
                                     "from 82100010<-82100020 x3"});
  // Summary 1 was written above, so rounds 2 to 6 write the remaining five. Round 7 still sees its
  // call as new, because the sixth summary cleared the memory, but writes no summary.
  for (int summary = 2; summary <= 7; ++summary) {
    log.Clear();
    probe.Note("SrcBlend", kDevice, 2, kStack);
    EXPECT_EQ(log.Lines("TARN d3dblend new"), std::vector<std::string>{kNew}) << summary;
    clock.now += kBlendSummaryIntervalNs;
    probe.Note("BlendOp", kDevice, 1, kStack);
    EXPECT_EQ(log.Lines("TARN d3dblend last").size(), summary <= 6 ? 1u : 0u) << summary;
  }
  log.Clear();
  probe.Note("SrcBlend", kDevice, 2, kStack);
  EXPECT_TRUE(log.Lines("TARN d3dblend").empty());  // no more clearing after six summaries
}

TEST_F(BlendProbeTest, UserDrawShowsItsFirstVertices) {
  BlendProbe probe(clock);
  FillVertices(4, 12);
  StoreFloat(kVertices + 4, -1.5f);
  // The number of vertices shown is the count plus 2, at most 4: a count of 1 shows three, and 9
  // would be eleven but shows four. The stride gives the floats in each, so 12 bytes print as
  // three.
  probe.UserDraw(kStack, 5, 1, kVertices, 12, kFrom);  // 1 + 2 vertices shown
  probe.UserDraw(kStack, 5, 1, kVertices, 12, kFrom);
  probe.UserDraw(kStack, 5, 9, kVertices, 8, kFrom);  // at most 4, of a stride of 2 words
  // Only the first vertex is readable here, and the draw is left out rather than shown in part.
  probe.UserDraw(kStack, 5, 9, kUnmapped - 8, 8, kFrom);
  probe.UserDraw(kStack, 5, 9, kVertices, 4, kFrom);
  const std::vector<std::string> expected = {
      "TARN d3dUP from 82101234 <- 82100010 82100020 type 5 count 1 stride 12: (0,-1.5,2) (3,4,5) (6,7,8)",
      "TARN d3dUP from 82101234 <- 82100010 82100020 type 5 count 9 stride 8: (0,-1.5) (2,3) (4,5) (6,7)",
  };
  EXPECT_EQ(log.Lines("TARN d3dUP"), expected);
}

TEST_F(BlendProbeTest, HooksRunTheExperimentWithoutTheLog) {
  // Has to come before the first hook call in the process, since that call builds the list for
  // good.
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_skip_draws", "0x82101234"));
  FillVertices(3, 8);
  orvix::ppc::Register r1{}, r3{}, r4{}, r5{}, r6{}, r7{}, r12{};
  // The hook takes its arguments from guest registers: r1 is the stack pointer, r5 the vertex
  // count, r6 their address, r7 the stride and r12 the caller's address that is looked up in the
  // list.
  r1.u32 = kStack;
  r3.u32 = kDevice;
  r5.u32 = 3;
  r6.u32 = kVertices;
  r7.u32 = 8;
  r12.u32 = kFrom;
  TarnDraw4838(r1, r3, r4, r5, r6, r7, r12);
  // With a stride of 8 the third vertex starts at byte 16. It held 4 and 5 and must now equal the
  // first vertex, 0 and 1.
  EXPECT_EQ(Load32(kVertices + 16), Load32(kVertices));
  EXPECT_EQ(Load32(kVertices + 20), Load32(kVertices + 4));
  EXPECT_TRUE(log.Lines("TARN").empty());
  // The list is built once: a later setting changes nothing.
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_skip_draws", ""));
  // Fills the vertices again, because the data of the first call is already collapsed and would
  // pass even if the second call did nothing.
  FillVertices(3, 8);
  TarnDraw4838(r1, r3, r4, r5, r6, r7, r12);
  EXPECT_EQ(Load32(kVertices + 16), Load32(kVertices));
}

}  // namespace
}  // namespace tarn
