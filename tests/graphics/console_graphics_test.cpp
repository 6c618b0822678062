// The console graphics library over the GPU's command processor: what its calls put in the ring and
// what the command processor makes of it.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "orvix/console/critical_section.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_library.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/base/wait_scale.h"
#include "orvix/kernel/xthread.h"
#include "tests/graphics/console_graphics_fixture.h"

namespace orvix::graphics::test {
namespace {


TEST_F(ConsoleGraphicsTest, ADrawSendsTheStatesItsRegistersNeedOnceAndDraws) {
  ASSERT_EQ(console::GpuSetRenderState(device_, 40, 1), console::kGpuOk);   // depth test
  ASSERT_EQ(console::GpuSetRenderState(device_, 44, 3), console::kGpuOk);   // less-equal
  ASSERT_EQ(console::GpuSetRenderState(device_, 48, 1), console::kGpuOk);   // depth writes
  ASSERT_EQ(console::GpuSetRenderState(device_, 212, 0x7), console::kGpuOk);  // colour without alpha
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);

  reg::RB_DEPTHCONTROL depth{registers().Read(reg::RB_DEPTHCONTROL::kRegisterIndex)};
  EXPECT_TRUE(depth.z_enable);
  EXPECT_TRUE(depth.z_write_enable);
  EXPECT_EQ(uint32_t(depth.zfunc.value()), 3u);
  EXPECT_EQ(registers().Read(reg::RB_COLOR_MASK), 0x7u);
  // Without blending the target takes the source: one, zero, add in colour and alpha.
  reg::RB_BLENDCONTROL blend{registers().Read(reg::RB_BLENDCONTROL::kRegisterIndices[0])};
  EXPECT_EQ(blend.color_srcblend.value(), xenos::BlendFactor::kOne);
  EXPECT_EQ(blend.alpha_destblend.value(), xenos::BlendFactor::kZero);
  const auto draws = processor().record().draws;
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive_type, xenos::PrimitiveType::kTriangleList);
  EXPECT_EQ(draws[0].index_count, 3u);
  EXPECT_FALSE(draws[0].index_buffer.has_value());
  EXPECT_EQ(console::GpuGetRenderState(device_, 44), 3u);
}

// The polygon offset states (the slope scale at 204, the constant bias at 208, floats) reach both
// faces' offset registers, the slope in the GPU's sixteenths, and switch the offset on for every
// primitive kind while either is not zero; at zero it is off again.
TEST_F(ConsoleGraphicsTest, ThePolygonOffsetStatesReachBothFacesOffsetRegisters) {
  namespace state = console::render_state;
  auto f = [&](uint32_t index) { return std::bit_cast<float>(registers().Read(index)); };
  struct Case {
    float slope, bias;
    bool enabled;
  };
  uint32_t draws = 0;
  for (const Case c : {Case{1.0f, -0.0005f, true}, Case{0.0f, 0.25f, true}, Case{2.5f, 0.0f, true},
                       Case{0.0f, 0.0f, false}}) {
    SCOPED_TRACE(testing::Message() << "slope " << c.slope << ", bias " << c.bias);
    ASSERT_EQ(console::GpuSetRenderState(device_, state::kSlopeScaleDepthBias, std::bit_cast<uint32_t>(c.slope)),
              console::kGpuOk);
    ASSERT_EQ(console::GpuSetRenderState(device_, state::kDepthBias, std::bit_cast<uint32_t>(c.bias)), console::kGpuOk);
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
    WaitForDraws(++draws);
    EXPECT_EQ(f(reg::PA_SU_POLY_OFFSET_FRONT_SCALE), 16.0f * c.slope);
    EXPECT_EQ(f(reg::PA_SU_POLY_OFFSET_BACK_SCALE), 16.0f * c.slope);
    EXPECT_EQ(f(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET), c.bias);
    EXPECT_EQ(f(reg::PA_SU_POLY_OFFSET_BACK_OFFSET), c.bias);
    const reg::PA_SU_SC_MODE_CNTL mode{registers().Read(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex)};
    EXPECT_EQ(mode.poly_offset_front_enable, c.enabled);
    EXPECT_EQ(mode.poly_offset_back_enable, c.enabled);
    EXPECT_EQ(mode.poly_offset_para_enable, c.enabled);
    EXPECT_EQ(console::GpuGetRenderState(device_, state::kDepthBias), std::bit_cast<uint32_t>(c.bias));
  }
}

TEST_F(ConsoleGraphicsTest, ANewDeviceWritesEveryColourChannel) {
  EXPECT_EQ(console::GpuGetRenderState(device_, 212), 0xFu);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  EXPECT_EQ(registers().Read(reg::RB_COLOR_MASK), 0xFu);
}

// The GPU clamps each index into [min, max]: the first draw sends max as the whole 24-bit range
// (left at 0 it would draw every vertex as vertex 0), and later draws do not send it again.
TEST_F(ConsoleGraphicsTest, DrawsLeaveTheIndexClampTheWholeRange) {
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  EXPECT_EQ(registers().Read(reg::VGT_INDX_24::kMaxRegisterIndex), 0x00FFFFFFu);
  EXPECT_EQ(registers().Read(reg::VGT_INDX_24::kMinRegisterIndex), 0u);
}

TEST_F(ConsoleGraphicsTest, NothingUnchangedIsSentAgain) {
  console::GpuSetRenderState(device_, 40, 1);
  console::GpuSetVertexShaderConstants(device_, 0, Floats({1, 2, 3, 4}), 1);
  console::GpuDrawVertices(device_, 4, 0, 3);
  const uint32_t after_first = WriteIndex();
  // The same values again: the second draw is the draw packet alone (two words).
  console::GpuSetRenderState(device_, 40, 1);
  console::GpuSetVertexShaderConstants(device_, 0, Floats({1, 2, 3, 4}), 1);
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - after_first, 2u);
  // A state whose register does not change either: alpha blending's factors while blending is off.
  console::GpuSetRenderState(device_, 72, 6);
  const uint32_t before_third = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before_third, 2u);
  WaitForDraws(3);
}

TEST_F(ConsoleGraphicsTest, ChangedConstantGroupsGoOutBeforeTheDraw) {
  console::GpuSetVertexShaderConstants(device_, 5, Floats({1, 2, 3, 4, 5, 6, 7, 8}), 2);
  console::GpuSetPixelShaderConstants(device_, 27, Floats({-1, -2, -3, -4}), 1);
  // Group 1 (registers 4-7) of the vertex mask, group 6 (pixel 24-27) of the pixel mask.
  EXPECT_EQ(uint64_t(device().constant_dirty[0]), uint64_t(1) << 62);
  EXPECT_EQ(uint64_t(device().constant_dirty[1]), uint64_t(1) << 57);
  // A shadow write by the game, with its mark, goes out too.
  device().constants[100][0] = std::bit_cast<uint32_t>(9.0f);
  device().constant_dirty[0] = device().constant_dirty[0] | (uint64_t(1) << (63 - 25));
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(1);

  auto constant = [&](uint32_t r, uint32_t c) {
    return std::bit_cast<float>(registers().Read(reg::kAluConstantsBase + r * 4 + c));
  };
  EXPECT_EQ(constant(5, 0), 1.0f);
  EXPECT_EQ(constant(6, 3), 8.0f);
  EXPECT_EQ(constant(256 + 27, 1), -2.0f);
  EXPECT_EQ(constant(100, 0), 9.0f);
  EXPECT_EQ(uint64_t(device().constant_dirty[0]), 0u);
  EXPECT_EQ(uint64_t(device().constant_dirty[1]), 0u);
}

// A packet of ALU constants as the ring holds it: its first word offset and its values.
struct ConstantPacket {
  uint32_t offset = 0;
  std::vector<uint32_t> words;
  bool operator==(const ConstantPacket&) const = default;
};

// The marked groups as packets, found one group at a time: a run of neighbours in one mask goes out
// in packets of at most 16 groups.
std::vector<ConstantPacket> ExpectedConstantPackets(const uint64_t marks[2], const GpuDevice& d) {
  std::vector<ConstantPacket> packets;
  for (uint32_t m = 0; m < 2; ++m) {
    for (uint32_t group = 0; group < 64;) {
      if (!(marks[m] >> (63 - group) & 1)) {
        ++group;
        continue;
      }
      uint32_t end = group;
      while (end < 64 && end - group < 16 && (marks[m] >> (63 - end) & 1)) ++end;
      ConstantPacket p;
      p.offset = (m * 64 + group) * 16;
      for (uint32_t r = (m * 64 + group) * 4; r < (m * 64 + end) * 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) p.words.push_back(d.constants[r][c]);
      }
      packets.push_back(std::move(p));
      group = end;
    }
  }
  return packets;
}

// The ALU constant packets in the ring's words [from, to).
std::vector<ConstantPacket> ConstantPacketsIn(const memory::Memory& memory, uint32_t ring, uint32_t from, uint32_t to) {
  auto word = [&](uint32_t i) { return load_be<uint32_t>(memory.TranslatePhysical(ring + i * 4)); };
  std::vector<ConstantPacket> packets;
  for (uint32_t i = from; i < to;) {
    const xenos::PacketHeader header{word(i)};
    if (header.type == xenos::PacketType::kType2) {
      ++i;
      continue;
    }
    const uint32_t count = (word(i) >> 16 & 0x3FFF) + 1;
    const xenos::PacketType3Header type3{word(i)};
    if (header.type == xenos::PacketType::kType3 && type3.opcode == xenos::PM4_SET_CONSTANT) {
      const xenos::SetConstantWord info{word(i + 1)};
      if (info.type == uint32_t(xenos::ConstantType::kAlu)) {
        ConstantPacket p;
        p.offset = info.offset;
        for (uint32_t w = 2; w <= count; ++w) p.words.push_back(word(i + w));
        packets.push_back(std::move(p));
      }
    }
    i += 1 + count;
  }
  return packets;
}

TEST_F(ConsoleGraphicsTest, MarkedConstantGroupsGoOutInTheSamePacketsAsAGroupByGroupScan) {
  struct Case {
    const char* what;
    uint64_t marks[2];
  };
  const Case cases[] = {
      {"the first group", {uint64_t(1) << 63, 0}},
      {"the last group of each stage", {1, 1}},
      {"a stage's last group and the next stage's first stay apart", {1, uint64_t(1) << 63}},
      {"seventeen neighbours: sixteen, then one", {~uint64_t(0) << 47, 0}},
      {"every group of both stages", {~uint64_t(0), ~uint64_t(0)}},
      {"every other group", {0xAAAAAAAAAAAAAAAAull, 0x5555555555555555ull}},
      {"runs of two and three", {0xC0E0000000000007ull, 0x6000000000000001ull}},
  };
  for (const Case& c : cases) {
    for (uint32_t r = 0; r < 512; ++r) {
      for (uint32_t k = 0; k < 4; ++k) device().constants[r][k] = r * 4 + k + 1;
    }
    device().constant_dirty[0] = c.marks[0];
    device().constant_dirty[1] = c.marks[1];
    const std::vector<ConstantPacket> expected = ExpectedConstantPackets(c.marks, device());
    const uint32_t before = WriteIndex();
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk) << c.what;
    EXPECT_EQ(ConstantPacketsIn(*memory_, ring_ & memory::kPhysicalMask, before, WriteIndex()), expected) << c.what;
    EXPECT_EQ(uint64_t(device().constant_dirty[0]), 0u) << c.what;
    EXPECT_EQ(uint64_t(device().constant_dirty[1]), 0u) << c.what;
  }
  WaitForDraws(std::size(cases));
  EXPECT_EQ(registers().Read(reg::kAluConstantsBase + 511 * 4 + 3), 2048u);
}

// Another guest memory made active has a library of its own, which knows no device of the first;
// run in a child process, which may leave the first memory inactive.
TEST_F(ConsoleGraphicsTest, AnotherActiveGuestMemoryHasALibraryOfItsOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = console::GpuSetRenderState(device_, 40, 1) == console::kGpuOk;
        memory::Memory other;
        ok = ok && other.Initialize() && memory::Memory::active() == &other;
        ok = ok && console::GpuSetRenderState(device_, 40, 1) == console::kGpuInvalidCall;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The library keeps the device it found last at hand: a device made where a released one was is
// a new device all the same, with the new device's states and no ring.
TEST_F(ConsoleGraphicsTest, ADeviceMadeWhereAReleasedOneWasStartsAfresh) {
  ASSERT_EQ(console::GpuSetRenderState(device_, 44, 3), console::kGpuOk);
  ASSERT_EQ(console::GpuSetRenderState(device_, 212, 0x7), console::kGpuOk);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  const uint32_t released = device_;
  ASSERT_EQ(console::GpuDeviceRelease(released), console::kGpuOk);
  {
    orvix::test::LogCapture log;
    EXPECT_EQ(console::GpuSetRenderState(released, 44, 3), console::kGpuInvalidCall);
  }
  ASSERT_EQ(console::GpuCreateDevice(0, 1, 0, 1, 0, scratch_), console::kGpuOk);
  device_ = load_be<uint32_t>(memory_->TranslateVirtual(scratch_));
  ASSERT_EQ(device_, released) << "the released block is the first that fits";

  EXPECT_EQ(console::GpuGetRenderState(device_, 44), 0u);
  EXPECT_EQ(console::GpuGetRenderState(device_, 212), 0xFu);
  EXPECT_EQ(WriteIndex(), 0u);
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuInvalidCall) << "the new device has no ring";
}

// Guest threads may call the library at once: each call holds the library whole, so the ring
// stays a stream of whole packets and every draw is counted.
TEST_F(ConsoleGraphicsTest, CallsFromTwoThreadsAtOnceKeepTheRingWholeAndCountEveryDraw) {
  constexpr uint32_t kDrawsPerThread = 2000;
  const uint64_t draws_before = console::GpuDrawsSent();
  const uint64_t packets_before = console::GpuPacketsWritten();
  const uint32_t data = Floats({1, 2, 3, 4});
  auto draw = [this, data](uint32_t state) {
    for (uint32_t i = 0; i < kDrawsPerThread; ++i) {
      console::GpuSetRenderState(device_, 44, (i + state) & 7);
      console::GpuSetVertexShaderConstants(device_, state, data, 1);
      ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
    }
  };
  std::thread other(draw, 1);
  draw(0);
  other.join();
  WaitForDraws(2 * kDrawsPerThread);
  EXPECT_EQ(processor().record().draws.size(), 2 * kDrawsPerThread);
  EXPECT_EQ(console::GpuDrawsSent() - draws_before, 2 * kDrawsPerThread);
  EXPECT_GE(console::GpuPacketsWritten() - packets_before, 2 * kDrawsPerThread);
}

// Each draw counts for the source of the innermost scope of the thread that sends it; a draw
// outside every scope is the scene's, and a scope of one thread marks no other thread's draws.
TEST_F(ConsoleGraphicsTest, DrawsCountForTheSourceOfTheirThreadsInnermostScope) {
  using console::GpuDrawSource;
  const auto counts = [] {
    return std::vector<uint64_t>{console::GpuDrawsSentBy(GpuDrawSource::kScene),
                                 console::GpuDrawsSentBy(GpuDrawSource::kOverlay),
                                 console::GpuDrawsSentBy(GpuDrawSource::kInterface)};
  };
  const auto since = [&](const std::vector<uint64_t>& before) {
    std::vector<uint64_t> now = counts();
    for (size_t i = 0; i < now.size(); ++i) now[i] -= before[i];
    return now;
  };
  const std::vector<uint64_t> before = counts();
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  {
    const console::GpuDrawSourceScope overlay(GpuDrawSource::kOverlay);
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
    {
      const console::GpuDrawSourceScope interface_draws(GpuDrawSource::kInterface);
      ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
      ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
    }
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk) << "the overlay's again";
    std::thread other([this] { ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk); });
    other.join();
    EXPECT_EQ(console::GpuDrawVertices(device_, 99, 0, 3), console::kGpuInvalidCall) << "refused: not counted";
  }
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(7);
  EXPECT_EQ(since(before), (std::vector<uint64_t>{3, 2, 2})) << "scene, overlay, interface";
}

TEST_F(ConsoleGraphicsTest, TheGammaRampReachesTheGpuOnceWhileItStaysTheSame) {
  const uint32_t ramp = scratch_ + kData;
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t i = 0; i < 256; ++i) {
      store_be<uint16_t>(memory_->TranslateVirtual(ramp + c * 512 + i * 2), uint16_t((i << 8) ^ (c * 0x1540)));
    }
  }
  console::GpuSetGammaRamp(device_, 0, ramp);
  const uint32_t after_first = WriteIndex();
  EXPECT_NE(after_first, 0u);
  console::GpuSetGammaRamp(device_, 0, ramp);
  EXPECT_EQ(WriteIndex(), after_first);
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(1);
  for (uint32_t i : {0u, 1u, 128u, 255u}) {
    const auto entry = processor().gamma_ramp_256_entry(i);
    EXPECT_EQ(entry.color_10_red, ((i << 8) >> 6) & 0x3FF) << i;
    EXPECT_EQ(entry.color_10_green, (((i << 8) ^ 0x1540) >> 6) & 0x3FF) << i;
    EXPECT_EQ(entry.color_10_blue, (((i << 8) ^ 0x2A80) >> 6) & 0x3FF) << i;
  }
}

// A configured ring starts with a whole screen scissor, one register write each for its two
// corners: the GPU's own is of zero size, which would cut away every draw before a resolve.
TEST_F(ConsoleGraphicsTest, AConfiguredRingStartsWithAWholeScreenScissor) {
  auto word = [&](uint32_t i) { return load_be<uint32_t>(memory_->TranslatePhysical((ring_ & memory::kPhysicalMask) + i * 4)); };
  ASSERT_EQ(configured_index_, 4u);
  const uint32_t expected[][2] = {{reg::PA_SC_SCREEN_SCISSOR_TL::kRegisterIndex, 0},
                                  {reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, 8192u | 8192u << 16}};
  for (uint32_t i = 0; i < 2; ++i) {
    const xenos::PacketHeader header{word(2 * i)};
    const xenos::PacketType0Header type0{word(2 * i)};
    EXPECT_EQ(header.type, xenos::PacketType::kType0) << i;
    EXPECT_EQ(uint32_t(type0.base_index), expected[i][0]) << i;
    EXPECT_EQ(type0.count(), 1u) << i;
    EXPECT_EQ(word(2 * i + 1), expected[i][1]) << i;
  }
}

TEST_F(ConsoleGraphicsTest, BadCallsAreRefusedAndSendNothing) {
  struct Case {
    const char* what;
    uint32_t (*call)(uint32_t device, uint32_t scratch);
  };
  const uint32_t data = Floats({1, 2, 3, 4});
  const Case cases[] = {
      {"a state offset not a multiple of 4", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuSetRenderState(device, 42, 1); }},
      {"a state past the last", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuSetRenderState(device, 468, 1); }},
      {"a sampler state", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuSetRenderState(device, 400, 1); }},
      {"no device", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuSetRenderState(scratch, 40, 1); }},
      {"a draw of no vertices", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuDrawVertices(device, 4, 0, 0); }},
      {"a draw past the 16-bit count", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuDrawVertices(device, 4, 0, 0x10000); }},
      {"an unknown primitive", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuDrawVertices(device, 7, 0, 3); }},
      {"a second ring", []([[maybe_unused]] uint32_t device, [[maybe_unused]] uint32_t scratch) { return console::GpuConfigureCommandRing(device, scratch + kParameters); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(device_, scratch_), console::kGpuInvalidCall) << c.what;
  // Constant ranges past a stage's 256 registers, or data outside memory, leave the shadow alone.
  console::GpuSetVertexShaderConstants(device_, 255, data, 2);
  console::GpuSetPixelShaderConstants(device_, 0xFFFFFFFF, data, 2);
  console::GpuSetVertexShaderConstants(device_, 0, 0x7FFF0000, 1);
  console::GpuSetGammaRamp(device_, 0, 0x7FFF0000);
  EXPECT_EQ(uint64_t(device().constant_dirty[0]), 0u);
  EXPECT_EQ(uint64_t(device().constant_dirty[1]), 0u);
  EXPECT_EQ(WriteIndex(), configured_index_);
}

// The shader library's refusal of an argument, as the graphics calls' own.
uint32_t ShaderLibRefusal(uint32_t result) {
  return result == console::kShaderLibInvalidArgument ? console::kGpuInvalidCall : console::kGpuOk;
}

// The last page below 0xE0000000 and the first of the high view are neighbours in guest memory,
// but on the host the high view lies one page further on: a range across the two is refused whole,
// with both pages committed. Each call runs in a child process, which a read across would crash.
TEST_F(ConsoleGraphicsTest, RangesAcrossTheStartOfTheHighViewAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(memory_->Commit(0xDFFFF000, 0x1000));
  ASSERT_TRUE(memory_->IsAccessible(0xE0000000, 0x1000));
  struct Case {
    const char* what;
    uint32_t (*call)(uint32_t device);
  };
  const Case cases[] = {
      {"two vertex constants from 16 bytes below",
       [](uint32_t device) {
         console::GpuSetVertexShaderConstants(device, 0, 0xDFFFFFF0, 2);
         return console::kGpuInvalidCall;
       }},
      {"two pixel constants from 16 bytes below",
       [](uint32_t device) {
         console::GpuSetPixelShaderConstants(device, 0, 0xDFFFFFF0, 2);
         return console::kGpuInvalidCall;
       }},
      {"four vertices of 16 bytes from 32 bytes below",
       [](uint32_t device) { return console::GpuDrawUserData(device, 4, 4, 0xDFFFFFE0, 16); }},
      {"a gamma ramp from 512 bytes below",
       [](uint32_t device) {
         console::GpuSetGammaRamp(device, 0, 0xDFFFFE00);
         return console::kGpuInvalidCall;
       }},
      {"a display mode from 8 bytes below",
       [](uint32_t device) { return console::GpuGetDisplayMode(device, 0, 0xDFFFFFF8); }},
      // The shader library's reads and stores of the caller's memory: refused as arguments.
      {"32 bytes of shader source from 16 bytes below",
       [](uint32_t) { return ShaderLibRefusal(console::ShaderLibCompileEntryB(0xDFFFFFF0, 32, 0, 0, 0, 0, 0, 0)); }},
      {"a definition from 4 bytes below",
       [](uint32_t) { return ShaderLibRefusal(console::ShaderLibCompileEntryB(0xE0000000, 0, 0xDFFFFFFC, 0, 0, 0, 0, 0)); }},
      {"the code's out word from 2 bytes below",
       [](uint32_t) { return ShaderLibRefusal(console::ShaderLibCompileEntryB(0xE0000000, 0, 0, 0, 0, 0, 0xDFFFFFFE, 0)); }},
      {"compiled code from 16 bytes below for its listing",
       [](uint32_t) { return ShaderLibRefusal(console::ShaderLibDisassemble(0xDFFFFFF0, 0, 0, 0xE0000000)); }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          const bool refused = c.call(device_) == console::kGpuInvalidCall;
          const bool nothing_changed = uint64_t(device().constant_dirty[0]) == 0 &&
                                       uint64_t(device().constant_dirty[1]) == 0 &&
                                       WriteIndex() == configured_index_;
          std::_Exit(refused && nothing_changed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
  // Up to the start of the high view, and from it on, the ranges are whole.
  store_be<uint32_t>(memory_->TranslateVirtual(0xDFFFFFE0), std::bit_cast<uint32_t>(1.0f));
  console::GpuSetVertexShaderConstants(device_, 0, 0xDFFFFFE0, 2);
  EXPECT_EQ(uint64_t(device().constant_dirty[0]), uint64_t(1) << 63);
  EXPECT_EQ(console::GpuDrawUserData(device_, 4, 4, 0xE0000000, 16), console::kGpuOk);
  WaitForDraws(1);
}

TEST_F(ConsoleGraphicsTest, AnIndexedDrawReadsTheBoundBufferFromItsFirstIndex) {
  const uint32_t buffer = console::GpuCreateIndexBuffer(12 * 2, 0, 0, 0);
  ASSERT_NE(buffer, 0u);
  const uint32_t data = memory_->At<console::GpuResource>(buffer)->base_address;
  EXPECT_GE(data, memory::kFirstPhysicalView);  // the GPU reads it: physical memory
  ASSERT_EQ(console::GpuSetIndices(device_, buffer), console::kGpuOk);
  ASSERT_EQ(console::GpuDrawVerticesAlt(device_, 6, 5, 4, 8), console::kGpuOk);
  WaitForDraws(1);
  const auto draws = processor().record().draws;
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].primitive_type, xenos::PrimitiveType::kTriangleStrip);
  EXPECT_EQ(draws[0].index_count, 8u);
  ASSERT_TRUE(draws[0].index_buffer.has_value());
  EXPECT_EQ(draws[0].index_buffer->guest_base, (data & memory::kPhysicalMask) + 4 * 2);
  EXPECT_EQ(draws[0].index_buffer->format, xenos::IndexFormat::kInt16);
  EXPECT_EQ(draws[0].index_buffer->endianness, xenos::Endian::k8in16);
  EXPECT_EQ(registers().Read(reg::VGT_INDX_24::kOffsetRegisterIndex), 5u);

  // Past the buffer's 12 indices, without a buffer, and after the buffer is gone: refused.
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuDrawVerticesAlt(device_, 6, 0, 4, 9), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuDrawVerticesAlt(device_, 6, 0, 0xFFFFFFFF, 2), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuResourceDecRef(buffer), 0u);
  EXPECT_EQ(console::GpuDrawVerticesAlt(device_, 6, 0, 0, 3), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetIndices(device_, buffer), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetIndices(device_, 0), console::kGpuOk);
  EXPECT_EQ(console::GpuDrawVerticesAlt(device_, 6, 0, 0, 3), console::kGpuInvalidCall);
  EXPECT_TRUE(Logged(log, "outside the bound buffer"));
}

// A released buffer's memory outlives the draws sent before the release: it goes once the GPU has
// passed them, by a later call or at the latest by the device's release, which waits for that.
TEST_F(ConsoleGraphicsTest, ABuffersMemoryGoesOnlyOnceTheGpuHasPassedItsLastDraw) {
  for (const bool by_device_release : {false, true}) {
    SCOPED_TRACE(by_device_release ? "given back by the device's release" : "given back by a later release");
    const uint32_t buffer = console::GpuCreateIndexBuffer(12 * 2, 0, 0, 0);
    ASSERT_NE(buffer, 0u);
    const uint32_t data = memory_->At<console::GpuResource>(buffer)->base_address;
    const size_t drawn = processor().record().draws.size();
    {
      GpuHold hold(processor());
      ASSERT_EQ(console::GpuSetIndices(device_, buffer), console::kGpuOk);
      ASSERT_EQ(console::GpuDrawVerticesAlt(device_, 6, 0, 0, 12), console::kGpuOk);
      ASSERT_EQ(console::GpuSetIndices(device_, 0), console::kGpuOk);
      EXPECT_EQ(console::GpuResourceDecRef(buffer), 0u);
      EXPECT_NE(console::GuestPhysicalSize(data), 0u) << "the held GPU has not read the draw";
      if (by_device_release) {
        std::thread releaser([&hold] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          hold.Release();
        });
        EXPECT_EQ(console::GpuDeviceRelease(device_), console::kGpuOk);
        releaser.join();
      }
    }
    WaitForDraws(drawn + 1);
    const auto draws = processor().record().draws;
    ASSERT_EQ(draws.size(), drawn + 1);
    EXPECT_EQ(draws.back().index_count, 12u);
    EXPECT_TRUE(draws.back().index_buffer.has_value()) << "the draw read its indices";
    if (!by_device_release) {
      ASSERT_EQ(console::GpuBlockOnFence(0), console::kGpuOk);
      console::GpuResourceDecRef(console::GpuCreateVertexBuffer(4, 0, 0, 0));
    }
    EXPECT_EQ(console::GuestPhysicalSize(data), 0u);
  }
}

TEST_F(ConsoleGraphicsTest, AStreamsFetchConstantGoesOutWhenItChanges) {
  const uint32_t buffer = console::GpuCreateVertexBuffer(0x100, 0, 0, 0);
  ASSERT_NE(buffer, 0u);
  const uint32_t data = memory_->At<console::GpuResource>(buffer)->base_address & memory::kPhysicalMask;
  ASSERT_EQ(console::GpuSetStreamSource(device_, 1, buffer, 0x40, 16), console::kGpuOk);
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(1);
  // Stream 1 is vertex fetch constant 94: words 188 and 189 of the fetch constants.
  xenos::vn_gpu_vertex_fetch_t fetch{};
  fetch.dword_0.value = registers().Read(reg::kFetchConstantsBase + 94 * 2);
  fetch.dword_1.value = registers().Read(reg::kFetchConstantsBase + 94 * 2 + 1);
  EXPECT_EQ(fetch.dword_0.type, xenos::kFetchConstantTypeVertex);
  EXPECT_EQ(fetch.dword_0.address * 4, data + 0x40);
  EXPECT_EQ(fetch.dword_1.size, (0x100u - 0x40) / 4);
  EXPECT_EQ(fetch.dword_1.endian, xenos::Endian::k8in32);

  // The same binding again sends nothing; a new offset sends the constant (four words) again.
  console::GpuSetStreamSource(device_, 1, buffer, 0x40, 16);
  uint32_t before = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before, 2u);
  console::GpuSetStreamSource(device_, 1, buffer, 0x80, 16);
  before = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before, 4u + 2u);

  // Refused: a stream past 15, an offset past the buffer or not a multiple of 4, an index buffer;
  // and a draw once the bound buffer is gone.
  const uint32_t indices = console::GpuCreateIndexBuffer(0x10, 0, 0, 0);
  EXPECT_EQ(console::GpuSetStreamSource(device_, 16, buffer, 0, 16), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetStreamSource(device_, 0, buffer, 0x104, 16), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetStreamSource(device_, 0, buffer, 2, 16), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetStreamSource(device_, 0, indices, 0, 16), console::kGpuInvalidCall);
  console::GpuResourceDecRef(buffer);
  EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuSetStreamSource(device_, 1, 0, 0, 0), console::kGpuOk);
  EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(4);
  console::GpuResourceDecRef(indices);
}

TEST_F(ConsoleGraphicsTest, DeclarationsKeepTheirElementsAndTheDevicesReference) {
  using console::GpuVertexElement;
  auto* e = memory_->At<GpuVertexElement>(scratch_ + kData);
  const uint32_t list = scratch_ + kData;
  auto element = [](uint16_t stream, uint16_t offset, uint32_t type, uint8_t usage, uint8_t index) {
    GpuVertexElement out{};
    out.stream = stream;
    out.offset = offset;
    out.type = type;
    out.usage = usage;
    out.usage_index = index;
    return out;
  };
  e[0] = element(0, 0, 0x1A23A6, 0, 0);
  e[1] = element(0, 16, 0x2C23A5, 5, 0);
  e[2] = element(0, 24, 0x2C23A5, 5, 1);
  e[3] = element(console::kGpuDeclarationEnd, 0, 0xFFFFFFFF, 0, 0);
  const uint32_t declaration = console::GpuCreateVertexDeclaration(list);
  ASSERT_NE(declaration, 0u);
  const auto& d = *memory_->At<console::GpuVertexDeclaration>(declaration);
  EXPECT_EQ(uint32_t(d.element_count), 3u);
  EXPECT_EQ(uint16_t(d.elements[1].offset), 16u);
  EXPECT_EQ(d.elements[2].usage_index, 1u);

  // Bound, the device holds a reference: the caller's release leaves it alive, unbinding frees it.
  ASSERT_EQ(console::GpuBindStateObject(device_, declaration), console::kGpuOk);
  EXPECT_EQ(console::GpuVertexDeclarationRelease(declaration), 1u);
  ASSERT_EQ(console::GpuBindStateObject(device_, 0), console::kGpuOk);
  EXPECT_EQ(console::GpuVertexDeclarationRelease(declaration), 0u);
  EXPECT_EQ(console::GpuBindStateObject(device_, declaration), console::kGpuInvalidCall);

  // Lists that are none: a stream past 15, no end within 64 elements, a list running out of memory.
  e[1].stream = 16;
  EXPECT_EQ(console::GpuCreateVertexDeclaration(list), 0u);
  for (uint32_t i = 0; i <= console::kGpuMaxDeclarationElements; ++i) e[i] = element(1, 0, 0, 0, 0);
  EXPECT_EQ(console::GpuCreateVertexDeclaration(list), 0u);
  const uint32_t page = console::GuestPhysicalAlloc(0x1000, 0xFFFFFFFF, 0, 0);
  console::GuestPhysicalFree(console::GuestPhysicalAlloc(0x1000, 0xFFFFFFFF, 0, 0));  // nothing after it
  ASSERT_FALSE(memory_->IsAccessible(page + 0x1000, 1));
  const uint32_t last = page + 0x1000 - sizeof(GpuVertexElement);
  *memory_->At<GpuVertexElement>(last) = element(0, 0, 0, 0, 0);
  EXPECT_EQ(console::GpuCreateVertexDeclaration(last), 0u);
  // 64 elements and the end: the longest list.
  e[console::kGpuMaxDeclarationElements] = element(console::kGpuDeclarationEnd, 0, 0xFFFFFFFF, 0, 0);
  const uint32_t longest = console::GpuCreateVertexDeclaration(list);
  EXPECT_NE(longest, 0u);
  EXPECT_EQ(console::GpuVertexDeclarationRelease(longest), 0u);
}

TEST_F(ConsoleGraphicsTest, AFlexibleFormatBindsItsPackedDeclarationAndOtherFormatsAreRefused) {
  struct Element {
    uint16_t offset;
    uint32_t type;
    uint8_t usage, index;
  };
  struct Case {
    uint32_t fvf;
    std::vector<Element> elements;
  };
  const Case cases[] = {
      {0x102, {{0, 0x2A23B9, 0, 0}, {12, 0x2C23A5, 5, 0}}},  // position, one coordinate set
      {0x044, {{0, 0x1A23A6, 0, 0}, {16, 0x182886, 10, 0}}},
      {0x2D2, {{0, 0x2A23B9, 0, 0}, {12, 0x2A23B9, 3, 0}, {24, 0x182886, 10, 0}, {28, 0x182886, 10, 1},
               {32, 0x2C23A5, 5, 0}, {40, 0x2C23A5, 5, 1}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(console::GpuSetFvf(device_, c.fvf), console::kGpuOk) << c.fvf;
    const uint32_t bound = console::GpuGetStateObject(device_);
    ASSERT_NE(bound, 0u);
    const auto& d = *memory_->At<console::GpuVertexDeclaration>(bound);
    EXPECT_EQ(uint32_t(d.ref_count), 1u) << "the device holds the only reference";
    ASSERT_EQ(uint32_t(d.element_count), c.elements.size()) << c.fvf;
    for (size_t i = 0; i < c.elements.size(); ++i) {
      EXPECT_EQ(uint16_t(d.elements[i].stream), 0u);
      EXPECT_EQ(uint16_t(d.elements[i].offset), c.elements[i].offset) << c.fvf << " element " << i;
      EXPECT_EQ(uint32_t(d.elements[i].type), c.elements[i].type) << c.fvf << " element " << i;
      EXPECT_EQ(d.elements[i].usage, c.elements[i].usage) << c.fvf << " element " << i;
      EXPECT_EQ(d.elements[i].usage_index, c.elements[i].index) << c.fvf << " element " << i;
    }
  }
  // The last one bound stays bound through refusals: no position, an unknown bit, nine sets.
  const uint32_t bound = console::GpuGetStateObject(device_);
  for (const uint32_t fvf : {0x100u, 0x1002u, 0x902u}) {
    EXPECT_EQ(console::GpuSetFvf(device_, fvf), console::kGpuInvalidCall) << fvf;
    EXPECT_EQ(console::GpuGetStateObject(device_), bound);
  }
  EXPECT_EQ(console::GpuSetFvf(0, 0x102), console::kGpuInvalidCall);
  ASSERT_EQ(console::GpuBindStateObject(device_, 0), console::kGpuOk);
  EXPECT_EQ(console::GpuVertexDeclarationRelease(bound), 0u) << "unbinding freed it";
}

TEST_F(ConsoleGraphicsTest, BlockingOnAFenceReturnsOnceTheGpuHasReadEverythingSent) {
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  const uint32_t texture = console::GpuCreateVertexBuffer(64, 0, 0, 0);
  ASSERT_EQ(console::GpuBlockOnFence(texture), console::kGpuOk);
  EXPECT_EQ(processor().record().draws.size(), 8u) << "every draw sent before was read";
  console::GpuResourceDecRef(texture);
}

TEST_F(ConsoleGraphicsTest, OnlyTheOwningGuestThreadGivesOwnershipUp) {
  // Runs body on a guest thread of its own and waits for it.
  auto on_guest_thread = [&](std::function<void()> body) {
    kernel::object_ref<kernel::XThread> thread(new kernel::XHostThread(kernel_state_.get(), 0x20000, 0, [&] {
      body();
      return 0;
    }));
    ASSERT_EQ(thread->Create(), kernel::kStatusSuccess);
    ASSERT_EQ(thread->Wait(std::chrono::seconds(5)), kernel::kStatusSuccess);
  };
  uint32_t owner_id = 0;
  on_guest_thread([&] {
    owner_id = kernel::XThread::GetCurrentThread()->thread_id();
    console::GpuAcquireThreadOwnership(device_);
  });
  ASSERT_NE(owner_id, 0u);
  EXPECT_EQ(uint32_t(device().library.owner_thread), owner_id);
  orvix::test::LogCapture log;
  on_guest_thread([&] { console::GpuReleaseThreadOwnership(device_); });  // another guest thread
  console::GpuReleaseThreadOwnership(device_);                              // no guest thread at all
  EXPECT_EQ(uint32_t(device().library.owner_thread), owner_id);
  EXPECT_EQ(log.Count("is not the owner"), 2u);
  // Another guest thread takes it over, and gives it up.
  on_guest_thread([&] {
    console::GpuAcquireThreadOwnership(device_);
    console::GpuReleaseThreadOwnership(device_);
  });
  EXPECT_EQ(uint32_t(device().library.owner_thread), 0u);
}

class SmallRingTest : public ConsoleGraphicsTest {
 protected:
  SmallRingTest() {
    ring_size_ = 0x1000;  // 1,024 words, the least: a few dozen draws wrap it
    data_ring_size_ = 0x1000;
  }
};

// A guest thread of its own running body from construction, joined (bounded) by Join or as it goes.
class GuestThread {
 public:
  GuestThread(kernel::KernelState* kernel_state, std::function<void()> body)
      : thread_(new kernel::XHostThread(kernel_state, 0x20000, 0, [body = std::move(body)] {
          body();
          return 0;
        })) {
    started_ = thread_->Create() == kernel::kStatusSuccess;
  }
  ~GuestThread() { Join(); }
  bool started() const { return started_; }
  bool Join() { return !started_ || thread_->Wait(std::chrono::seconds(30)) == kernel::kStatusSuccess; }

 private:
  kernel::object_ref<kernel::XThread> thread_;
  bool started_ = false;
};

// Waits (bounded) until done() holds.
bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The index counts of the draws of one primitive, in the order the GPU drew them.
std::vector<uint32_t> CountsOf(const std::vector<RecordingCommandProcessor::Draw>& draws, xenos::PrimitiveType primitive) {
  std::vector<uint32_t> counts;
  for (const auto& d : draws) {
    if (d.primitive_type == primitive) counts.push_back(d.index_count);
  }
  return counts;
}

// The owner's states, constants, binds and draws run without the library's lock while another
// guest thread draws on the same device, makes, locks and frees buffers: every draw of each goes out
// whole and in its order, and the library's counts are exact. The owner draws on until the other
// thread is done.
TEST_F(ConsoleGraphicsTest, TheOwnersCallsWithoutTheLockAndAnotherThreadsCallsLoseNothing) {
  constexpr uint32_t kOwnerDraws = 3000;  // at least
  constexpr uint32_t kOtherDraws = 400;
  const uint32_t vertices = console::GpuCreateVertexBuffer(0x100, 0, 0, 0);
  ASSERT_NE(vertices, 0u);
  orvix::test::LogCapture log;
  const uint64_t draws_before = console::GpuDrawsSent();
  const uint64_t unlocked_before = console::GpuCallsWithoutLock();
  std::atomic<bool> owning{false};
  std::atomic<bool> other_done{false};
  uint32_t owner_draws = 0;
  GuestThread owner(kernel_state_.get(), [&] {
    console::GpuAcquireThreadOwnership(device_);
    owning = true;
    const uint32_t data = scratch_ + kData;
    for (uint32_t i = 0; i < kOwnerDraws || !other_done; ++i, ++owner_draws) {
      store_be<uint32_t>(memory_->TranslateVirtual(data), std::bit_cast<uint32_t>(float(i)));
      console::GpuSetRenderState(device_, 44, i & 7);
      console::GpuSetVertexShaderConstants(device_, 0, data, 1);
      console::GpuSetStreamSource(device_, 0, vertices, 16 * (i % 2), 16);
      EXPECT_EQ(console::GpuGetRenderState(device_, 44), i & 7);
      EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 3 * (1 + i % 1000)), console::kGpuOk) << i;
    }
    console::GpuReleaseThreadOwnership(device_);
  });
  ASSERT_TRUE(owner.started());
  ASSERT_TRUE(Eventually([&] { return owning.load(); }));
  GuestThread other(kernel_state_.get(), [&] {
    for (uint32_t j = 0; j < kOtherDraws; ++j) {
      EXPECT_EQ(console::GpuDrawVertices(device_, 1, 0, 1 + j), console::kGpuOk) << j;
      const uint32_t buffer = console::GpuCreateVertexBuffer(0x40, 0, 0, 0);
      EXPECT_NE(buffer, 0u);
      if (j % 16 == 0) {
        EXPECT_NE(console::GpuVertexBufferLock(buffer, 0, 0, 0), 0u);
        console::GpuVertexBufferUnlock(buffer);
      }
      console::GpuResourceDecRef(buffer);
    }
    other_done = true;
  });
  ASSERT_TRUE(other.started());
  ASSERT_TRUE(other.Join());
  ASSERT_TRUE(owner.Join());
  WaitForDraws(owner_draws + kOtherDraws);

  const auto draws = processor().record().draws;
  EXPECT_EQ(draws.size(), owner_draws + kOtherDraws);
  std::vector<uint32_t> owner_counts(owner_draws), other_counts(kOtherDraws);
  for (uint32_t i = 0; i < owner_draws; ++i) owner_counts[i] = 3 * (1 + i % 1000);
  for (uint32_t j = 0; j < kOtherDraws; ++j) other_counts[j] = 1 + j;
  EXPECT_EQ(CountsOf(draws, xenos::PrimitiveType::kTriangleList), owner_counts);
  EXPECT_EQ(CountsOf(draws, xenos::PrimitiveType::kPointList), other_counts);
  EXPECT_EQ(console::GpuDrawsSent() - draws_before, owner_draws + kOtherDraws);
  // Five calls a draw; a drain sends at most the owner's next call through the lock.
  EXPECT_GE(console::GpuCallsWithoutLock() - unlocked_before, 5 * owner_draws - 2 * kOtherDraws);
  EXPECT_EQ(std::bit_cast<float>(registers().Read(reg::kAluConstantsBase)), float(owner_draws - 1));
  EXPECT_EQ(log.Count("Failed to execute packet"), 0u);
  EXPECT_EQ(log.Count("refused"), 0u);
  console::GpuResourceDecRef(vertices);
}

// The owner's call that waits for room in the ring, held in the ring-wait hook.
std::atomic<bool> g_owner_waiting{false};
std::shared_future<void> g_owner_goes_on;
void HoldTheOwnerInItsCall() {
  g_owner_waiting = true;
  // Longer than the other caller's drain bound, which stretches with the library's wait period in a
  // sanitizer build.
  g_owner_goes_on.wait_for(orvix::ScaledWait(std::chrono::seconds(10)));
}
void NoteTheOwnerWaits() { g_owner_waiting = true; }

// Fills the held GPU's ring with the owner's draws until one waits for room (the hook says so).
void DrawUntilAWaitForRoom(uint32_t device) {
  for (uint32_t i = 0; i < 1000 && !g_owner_waiting; ++i) console::GpuDrawVertices(device, 4, 0, 3);
}

// Ownership taken by another thread while the owner is in a call: the taker waits for that call to
// end, and the new owner's calls then run without the lock while the old owner's take it.
TEST_F(SmallRingTest, OwnershipTakenWhileTheOwnerIsInACallWaitsForTheCall) {
  GpuHold hold(processor());
  g_owner_waiting = false;
  console::GpuSetRingWaitHook(&NoteTheOwnerWaits);
  std::atomic<uint32_t> old_owner{0};
  std::atomic<bool> taken{false};
  GuestThread owner(kernel_state_.get(), [&] {
    old_owner = console::CurrentGuestThreadId();
    console::GpuAcquireThreadOwnership(device_);
    DrawUntilAWaitForRoom(device_);
  });
  ASSERT_TRUE(Eventually([&] { return g_owner_waiting.load(); }));
  std::atomic<uint32_t> new_owner{0};
  GuestThread taker(kernel_state_.get(), [&] {
    new_owner = console::CurrentGuestThreadId();
    console::GpuAcquireThreadOwnership(device_);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken.load()) << "the taker did not wait for the owner's draw";
  EXPECT_EQ(uint32_t(device().library.owner_thread), old_owner.load());
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();
  ASSERT_TRUE(owner.Join());
  ASSERT_TRUE(taker.Join());
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(uint32_t(device().library.owner_thread), new_owner.load());

  // The old owner's draw goes through the lock, the new owner's without it.
  uint64_t unlocked = console::GpuCallsWithoutLock();
  GuestThread late(kernel_state_.get(), [&] { EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 6), console::kGpuOk); });
  ASSERT_TRUE(late.Join());
  EXPECT_EQ(console::GpuCallsWithoutLock(), unlocked);
  GuestThread owner_again(kernel_state_.get(), [&] {
    console::GpuAcquireThreadOwnership(device_);
    unlocked = console::GpuCallsWithoutLock();
    EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 9), console::kGpuOk);
    EXPECT_EQ(console::GpuCallsWithoutLock(), unlocked + 1);
    console::GpuReleaseThreadOwnership(device_);
  });
  ASSERT_TRUE(owner_again.Join());
  // The GPU may still be drawing the first owner's draws: wait for the last one sent.
  ASSERT_TRUE(Eventually([&] {
    const auto draws = processor().record().draws;
    return !draws.empty() && draws.back().index_count == 9u;
  }));
  const auto draws = processor().record().draws;
  ASSERT_GE(draws.size(), 2u);
  EXPECT_EQ(draws[draws.size() - 2].index_count, 6u);
}

// An owner that stays in its call past the drain's bound: the other caller is refused (logged) and
// changes nothing, and calls go through again once the owner's call has ended.
TEST_F(SmallRingTest, ACallerIsRefusedWhenTheOwnerStaysInItsCallPastTheBound) {
  GpuHold hold(processor());
  std::promise<void> goes_on;
  g_owner_goes_on = goes_on.get_future().share();
  g_owner_waiting = false;
  console::GpuSetRingWaitHook(&HoldTheOwnerInItsCall);
  ASSERT_EQ(console::GpuSetRenderState(device_, 44, 2), console::kGpuOk);
  GuestThread owner(kernel_state_.get(), [&] {
    console::GpuAcquireThreadOwnership(device_);
    DrawUntilAWaitForRoom(device_);
    console::GpuReleaseThreadOwnership(device_);
  });
  ASSERT_TRUE(Eventually([&] { return g_owner_waiting.load(); }));
  orvix::test::LogCapture log;
  EXPECT_EQ(console::GpuSetRenderState(device_, 44, 5), console::kGpuInvalidCall);
  EXPECT_EQ(log.Count("stayed in its call"), 1u);
  goes_on.set_value();
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();
  ASSERT_TRUE(owner.Join());
  EXPECT_EQ(console::GpuGetRenderState(device_, 44), 2u) << "the refused call changed the state";
  EXPECT_EQ(console::GpuSetRenderState(device_, 44, 5), console::kGpuOk);
  EXPECT_EQ(log.Count("stayed in its call"), 1u);
}

// The ring's words of a fixed run of calls, type-2 fillers left out, as one FNV-1a hash.
uint64_t StreamHash(const memory::Memory& memory, uint32_t ring, uint32_t from, uint32_t to, uint32_t* words) {
  uint64_t hash = 0xCBF29CE484222325ull;
  *words = 0;
  for (uint32_t i = from; i < to; ++i) {
    const uint32_t word = load_be<uint32_t>(memory.TranslatePhysical(ring + i * 4));
    if (xenos::PacketHeader{word}.type == xenos::PacketType::kType2) continue;
    for (uint32_t b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 0xFF)) * 0x100000001B3ull;
    ++*words;
  }
  return hash;
}

// Draws with states, constants, streams, a texture, indices, user data and booleans changing in
// between, and some changing nothing: the packets are word for word those the library wrote when
// each packet looked at the ring's room by itself and every sampler and stream was scanned.
TEST_F(ConsoleGraphicsTest, AFixedRunOfCallsWritesTheSameWordsAsBefore) {
  constexpr uint32_t kLinearArgb = 0x18280086;
  const uint32_t vertices = console::GpuCreateVertexBuffer(0x200, 0, 0, 0);
  const uint32_t indices = console::GpuCreateIndexBuffer(0x40, 0, 0, 0);
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
  ASSERT_NE(vertices, 0u);
  ASSERT_NE(indices, 0u);
  ASSERT_NE(texture, 0u);
  const uint32_t start = WriteIndex();
  uint32_t draws = 0;
  // Held, the GPU gives no span of user data back while the run goes: they stay where they fall.
  GpuHold hold(processor());
  for (uint32_t i = 0; i < 12; ++i) {
    console::GpuSetRenderState(device_, 40, 1);
    console::GpuSetRenderState(device_, 44, i % 3);
    console::GpuSetRenderState(device_, 60, i % 4 == 1);
    console::GpuSetRenderState(device_, 72, 4 + i % 2);
    console::GpuSetRenderState(device_, 132, i / 4);
    console::GpuSetVertexShaderConstants(device_, 4 * (i % 3), Floats({float(i), 1, 2, 3, 4, 5, 6, float(i / 2)}), 2);
    if (i % 5 == 0) console::GpuSetPixelShaderConstants(device_, 27, Floats({-1, float(i), -3, -4}), 1);
    console::GpuSetStreamSource(device_, 0, vertices, 0x10 * (i % 2), 16);
    if (i == 3) console::GpuSetStreamSource(device_, 3, vertices, 0x40, 8);
    if (i == 8) console::GpuSetStreamSource(device_, 3, 0, 0, 0);
    if (i == 2) console::GpuSetTexture(device_, 5, texture);
    if (i == 6) console::GpuSetSamplerState(device_, 5, 404, 1);
    if (i == 9) console::GpuSetTexture(device_, 5, 0);
    store_be<uint32_t>(memory_->TranslateVirtual(scratch_ + kData + 0x800), i % 2);
    console::GpuSetIntConstantsA(device_, 3, scratch_ + kData + 0x800, 1);
    if (i % 3 == 0) {
      ASSERT_EQ(console::GpuSetIndices(device_, indices), console::kGpuOk);
      ASSERT_EQ(console::GpuDrawVerticesAlt(device_, 4, i, 2, 6), console::kGpuOk) << i;
    } else if (i % 3 == 1) {
      ASSERT_EQ(console::GpuDrawVertices(device_, 5, i % 2, 4), console::kGpuOk) << i;
    } else {
      const uint32_t data = scratch_ + kData + 0x400;
      for (uint32_t w = 0; w < 12; ++w) store_be<uint32_t>(memory_->TranslateVirtual(data + w * 4), i * 16 + w);
      ASSERT_EQ(console::GpuDrawUserData(device_, 6, 4, data, 12), console::kGpuOk) << i;
    }
    ++draws;
  }
  hold.Release();
  WaitForDraws(draws);
  uint32_t words = 0;
  const uint64_t hash = StreamHash(*memory_, ring_ & memory::kPhysicalMask, start, WriteIndex(), &words);
  // With the index clamp's upper end (two words) and both faces' polygon offset scale and offset
  // (two words each), sent once before the first draw.
  EXPECT_EQ(words, 562u);
  EXPECT_EQ(hash, 13249746340523393375ull);
  console::GpuResourceDecRef(texture);
  console::GpuResourceDecRef(indices);
  console::GpuResourceDecRef(vertices);
}

TEST_F(SmallRingTest, DrawsWrapTheRingAndWaitForRoom) {
  constexpr uint32_t kDraws = 300;
  for (uint32_t i = 0; i < kDraws; ++i) {
    // Each draw changes a constant group and the depth function: 24 words or so.
    console::GpuSetVertexShaderConstants(device_, 0, Floats({float(i), 0, 0, 0}), 1);
    console::GpuSetRenderState(device_, 44, i & 7);
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3 + 3 * (i % 2)), console::kGpuOk) << i;
  }
  WaitForDraws(kDraws);
  const auto draws = processor().record().draws;
  ASSERT_EQ(draws.size(), kDraws);
  for (uint32_t i = 0; i < kDraws; ++i) EXPECT_EQ(draws[i].index_count, 3 + 3 * (i % 2)) << i;
  EXPECT_EQ(std::bit_cast<float>(registers().Read(reg::kAluConstantsBase)), float(kDraws - 1));
}

TEST_F(SmallRingTest, EveryConstantAndTheGammaRampFitTheSmallestRing) {
  // All 256 vertex and 256 pixel registers change: far more than the ring holds at once.
  std::vector<float> values(256 * 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
  for (size_t i = 0; i < values.size(); ++i) {
    store_be<uint32_t>(memory_->TranslateVirtual(scratch_ + kData + uint32_t(i) * 4), std::bit_cast<uint32_t>(values[i]));
  }
  console::GpuSetVertexShaderConstants(device_, 0, scratch_ + kData, 256);
  console::GpuSetPixelShaderConstants(device_, 0, scratch_ + kData, 256);
  const uint32_t ramp = scratch_ + kData + 0x1000;
  for (uint32_t i = 0; i < 768; ++i) store_be<uint16_t>(memory_->TranslateVirtual(ramp + i * 2), uint16_t(i * 85));
  console::GpuSetGammaRamp(device_, 0, ramp);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  EXPECT_EQ(std::bit_cast<float>(registers().Read(reg::kAluConstantsBase + 255 * 4 + 3)), 1023.0f);
  EXPECT_EQ(std::bit_cast<float>(registers().Read(reg::kAluConstantsBase + 511 * 4 + 3)), 1023.0f);
  EXPECT_EQ(processor().gamma_ramp_256_entry(255).color_10_blue, ((512 + 255) * 85 >> 6) & 0x3FF);
}

TEST_F(SmallRingTest, UserDataIsCopiedIntoTheDataRingAndItsRoomComesBackBehindFences) {
  // 200 quads of 20-byte vertices: 96 bytes each, the 4 KiB data ring wraps four times.
  const uint32_t vertices = scratch_ + kData;
  const uint32_t buffer = console::GpuCreateVertexBuffer(0x100, 0, 0, 0);
  ASSERT_EQ(console::GpuSetStreamSource(device_, 0, buffer, 0, 16), console::kGpuOk);
  for (uint32_t i = 0; i < 200; ++i) {
    for (uint32_t w = 0; w < 20; ++w) store_be<uint32_t>(memory_->TranslateVirtual(vertices + w * 4), i * 100 + w);
    ASSERT_EQ(console::GpuDrawUserData(device_, 6, 4, vertices, 20), console::kGpuOk) << i;
  }
  WaitForDraws(200);
  xenos::vn_gpu_vertex_fetch_t fetch{};
  fetch.dword_0.value = registers().Read(reg::kFetchConstantsBase + 95 * 2);
  fetch.dword_1.value = registers().Read(reg::kFetchConstantsBase + 95 * 2 + 1);
  const uint32_t data = fetch.dword_0.address * 4;
  const uint32_t ring_start = data_ring_ & memory::kPhysicalMask;
  ASSERT_GE(data, ring_start);
  ASSERT_LE(data + 80, ring_start + data_ring_size_);
  EXPECT_EQ(fetch.dword_1.size, 20u);
  EXPECT_EQ(LoadBe(data), 19900u);  // the last draw's first word
  EXPECT_EQ(LoadBe(data + 76), 19919u);
  EXPECT_EQ(processor().record().draws.back().index_count, 4u);

  // The next ordinary draw reads stream 0's buffer again.
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(201);
  fetch.dword_0.value = registers().Read(reg::kFetchConstantsBase + 95 * 2);
  EXPECT_EQ(fetch.dword_0.address * 4, memory_->At<console::GpuResource>(buffer)->base_address & memory::kPhysicalMask);

  // Refused: no stride, a stride not of whole words, more than the data ring, data outside memory.
  EXPECT_EQ(console::GpuDrawUserData(device_, 6, 4, vertices, 0), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuDrawUserData(device_, 6, 4, vertices, 18), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuDrawUserData(device_, 6, 1000, vertices, 8), console::kGpuInvalidCall);
  EXPECT_EQ(console::GpuDrawUserData(device_, 6, 4, 0x7FFF0000, 20), console::kGpuInvalidCall);
  console::GpuResourceDecRef(buffer);
}

// The GPU is held on its command thread until the library has waited for room a few rounds.
std::atomic<int> g_wait_rounds{0};
std::promise<void>* g_release = nullptr;
void CountRoundsAndRelease() {
  if (g_wait_rounds.fetch_add(1) == 3) g_release->set_value();
}

TEST_F(SmallRingTest, AWaitForRoomCallsTheHookEachRound) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  g_release = &release;
  g_wait_rounds = 0;
  console::GpuSetRingWaitHook(&CountRoundsAndRelease);
  processor().CallInThread([released] { released.wait(); });
  // Sixty draws need more than the 1,023 words the ring has while the GPU reads nothing.
  for (uint32_t i = 0; i < 60; ++i) {
    console::GpuSetVertexShaderConstants(device_, 0, Floats({float(i), 0, 0, 0}), 1);
    ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk) << i;
  }
  console::GpuSetRingWaitHook(nullptr);
  EXPECT_GE(g_wait_rounds.load(), 4);
  WaitForDraws(60);
  EXPECT_EQ(processor().record().draws.size(), 60u);
}

// Releases the held GPU should a wait for it ever be logged as going on past its first period.
orvix::test::LogCapture* g_wait_log = nullptr;
GpuHold* g_logged_hold = nullptr;
void ReleaseShouldTheWaitGoOn() {
  if (g_wait_log->Count("waiting on") > 0) g_logged_hold->Release();
}

// A GPU that reads nothing: the wait for room ends after one period with the call refused, logged,
// and what the refused calls had not sent goes out whole once the GPU reads again. A call whose
// words are known reserves them all first: refused, it has written none.
TEST_F(SmallRingTest, AWaitForRoomEndsAfterOnePeriodAndRefusesTheCall) {
  orvix::test::LogCapture log;
  GpuHold hold(processor());
  g_wait_log = &log;
  g_logged_hold = &hold;
  console::GpuSetRingWaitHook(&ReleaseShouldTheWaitGoOn);
  // Sixty draws need more than the 1,023 words the ring has.
  uint32_t drawn = 0;
  uint32_t before_refused = 0;
  while (drawn < 60) {
    console::GpuSetVertexShaderConstants(device_, 0, Floats({float(drawn), 0, 0, 0}), 1);
    console::GpuSetRenderState(device_, 44, drawn & 7);  // a state packet of two words first
    before_refused = WriteIndex();
    if (console::GpuDrawVertices(device_, 4, 0, 3 + 3 * (drawn % 2)) != console::kGpuOk) break;
    ++drawn;
  }
  ASSERT_LT(drawn, 60u) << "a draw into the full ring was refused";
  EXPECT_EQ(log.Count("the packet is refused"), 1u);
  // The refused draw wrote none of its packets, not even the state that had room: at most the
  // fillers of a wrap, which the GPU skips.
  for (uint32_t i = before_refused; i != WriteIndex(); i = (i + 1) % (ring_size_ / 4)) {
    const xenos::PacketHeader header{LoadBe((ring_ & memory::kPhysicalMask) + i * 4)};
    EXPECT_EQ(header.type, xenos::PacketType::kType2) << i;
  }
  const uint32_t ramp = scratch_ + kData + 0x1000;
  for (uint32_t i = 0; i < 768; ++i) store_be<uint16_t>(memory_->TranslateVirtual(ramp + i * 2), uint16_t(i * 85));
  const uint32_t before_ramp = WriteIndex();
  console::GpuSetGammaRamp(device_, 0, ramp);
  EXPECT_EQ(WriteIndex(), before_ramp) << "the refused ramp wrote none of its words";
  EXPECT_EQ(log.Count("the packet is refused"), 1u) << "refused at once: the GPU is taken as stuck";
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();
  WaitForDraws(drawn);  // the GPU has read on

  console::GpuSetVertexShaderConstants(device_, 0, Floats({1000, 0, 0, 0}), 1);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 9), console::kGpuOk);
  WaitForDraws(drawn + 1);
  const auto draws = processor().record().draws;
  ASSERT_EQ(draws.size(), drawn + 1);
  for (uint32_t i = 0; i < drawn; ++i) EXPECT_EQ(draws[i].index_count, 3 + 3 * (i % 2)) << i;
  EXPECT_EQ(draws.back().index_count, 9u);
  EXPECT_EQ(std::bit_cast<float>(registers().Read(reg::kAluConstantsBase)), 1000.0f);
  EXPECT_EQ(log.Count("waiting on"), 0u);
  EXPECT_EQ(log.Count("Failed to execute packet"), 0u);
}

// What a guest thread of the title runs.
std::function<void()> g_guest_body;
void GuestBodyEntry(PPCContext&, uint8_t*) { g_guest_body(); }
constexpr uint32_t kGuestBodyEntry = 0x825C6ED0;  // a synthetic slot of the call table
std::atomic<int> g_passes{0};
void CountPass() { ++g_passes; }

// A GPU that reads nothing costs one period, not one per call: once a wait has run out, the
// frame's later calls are refused at once, counted, until the GPU reads again.
TEST_F(SmallRingTest, AfterOneWaitRunsOutLaterCallsAreRefusedAtOnceUntilTheGpuReads) {
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, 0x18280086, 0, 3);
  ASSERT_NE(texture, 0u);
  orvix::test::LogCapture log;
  GpuHold hold(processor());
  g_passes = 0;
  console::GpuSetRingWaitHook(&CountPass);
  uint32_t drawn = 0;
  while (console::GpuDrawVertices(device_, 4, 0, 3) == console::kGpuOk) ASSERT_LT(++drawn, 1000u);
  EXPECT_GT(g_passes.load(), 0) << "the first call that found no room waited";
  EXPECT_EQ(log.Count("the packet is refused"), 1u);
  EXPECT_EQ(log.Count("taken as stuck"), 1u);

  // A frame of ten draws and a wait for the texture's fence: none waits a pass.
  g_passes = 0;
  const uint32_t before = WriteIndex();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuInvalidCall) << i;
  EXPECT_EQ(console::GpuBlockOnFence(texture), console::kGpuInvalidCall);
  EXPECT_EQ(g_passes.load(), 0);
  EXPECT_EQ(WriteIndex(), before) << "the refused calls wrote nothing";
  EXPECT_EQ(log.Count("the packet is refused"), 1u) << "a refusal at once is only counted";

  // Once the GPU reads again, calls go through, and the refusals are told once, with their count.
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();
  WaitForDraws(drawn);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 9), console::kGpuOk);
  EXPECT_EQ(log.Count("reads again"), 1u);
  EXPECT_EQ(log.Count("11 calls were refused at once"), 1u);
  WaitForDraws(drawn + 1);
  EXPECT_EQ(processor().record().draws.back().index_count, 9u);
  console::GpuResourceDecRef(texture);
}

// A quit while the GPU reads nothing: the title's thread waiting for it ends there, and what it
// had sent is whole. Each case ends its fixture's title.
class TitleEndTest : public SmallRingTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(TitleEndTest, AThreadWaitingForTheGpuEndsWithTheTitle) {
  const uint32_t texture = console::GpuCreateTexture(64, 64, 1, 1, 0, 0x18280086, 0, 3);
  ASSERT_NE(texture, 0u);
  using Record = RecordingCommandProcessor::Record;
  std::atomic<uint32_t> returned{0};
  struct Case {
    const char* name;
    std::function<uint32_t()> call;  // made until one waits
    std::function<size_t(const Record&)> seen;
  };
  const Case cases[] = {
      {"ring room",
       [&] {
         console::GpuSetVertexShaderConstants(device_, 0, Floats({float(returned), 0, 0, 0}), 1);
         return console::GpuDrawVertices(device_, 4, 0, 3);
       },
       [](const Record& r) { return r.draws.size() - 1; }},  // without the closing draw
      {"frame", [&] { return console::GpuSwap(device_, texture, 0); },
       [](const Record& r) { return r.swaps.size(); }},
  };
  const Case& c = cases[GetParam()];
  SCOPED_TRACE(c.name);
  orvix::test::LogCapture log;
  std::atomic<bool> stop{false};
  std::atomic<bool> left{false};
  GpuHold hold(processor());
  // On every way out: a thread that did not end with the title stops once the GPU reads, before
  // what it uses goes.
  struct EndThread {
    std::atomic<bool>& stop;
    GpuHold& hold;
    std::atomic<bool>& left;
    ~EndThread() {
      stop = true;
      hold.Release();
      const auto until = std::chrono::steady_clock::now() + kWaitLimit;
      while (!left && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
  } end_thread{stop, hold, left};
  g_guest_body = [&] {
    struct Leave {
      std::atomic<bool>& left;
      ~Leave() { left = true; }
    } leave{left};
    while (!stop && c.call() == console::kGpuOk) ++returned;
  };
  function_table_->RegisterFunction(kGuestBodyEntry, &GuestBodyEntry);
  g_passes = 0;
  console::GpuSetRingWaitHook(&CountPass);
  kernel::object_ref<kernel::XThread> thread(kernel_state_->CreateThread({kGuestBodyEntry}));
  ASSERT_TRUE(thread);
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (g_passes < 10) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread waits for the GPU";
    std::this_thread::yield();
  }

  kernel_state_->TerminateTitle();
  while (!left) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread left its wait";
    std::this_thread::yield();
  }
  console::GpuSetRingWaitHook(nullptr);
  hold.Release();
  // The library is free again, and the GPU reads on from whole packets up to a closing draw.
  constexpr uint32_t kClosingCount = 5;
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, kClosingCount), console::kGpuOk);
  Record record;
  for (;;) {
    record = processor().record();
    if (!record.draws.empty() && record.draws.back().index_count == kClosingCount) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the GPU reads the closing draw";
    std::this_thread::yield();
  }
  EXPECT_EQ(c.seen(record), returned) << "the call left in its wait had sent nothing";
  EXPECT_EQ(log.Count("Failed to execute packet"), 0u);
}

INSTANTIATE_TEST_SUITE_P(RingRoomAndFrame, TitleEndTest, ::testing::Values(0, 1));

TEST_F(ConsoleGraphicsTest, PhysicalBlocksKeepTheirAlignmentAndLimit) {
  struct Case {
    uint32_t size, highest, alignment, protect;
    uint32_t expected_alignment;  // 0: refused
  };
  const Case cases[] = {
      {0x100, 0xFFFFFFFF, 0, 0, 0x1000},
      {0x100, 0xFFFFFFFF, 0, 0x20000404, 0x10000},
      {0x3000, 0xFFFFFFFF, 0x40000, 0, 0x40000},
      {0, 0xFFFFFFFF, 0, 0, 0},
      {0x1000, 0xFFFFFFFF, 0x3000, 0, 0},  // not a power of two
      {0x1000, 0x00FFFFFF, 0, 0, 0},       // below the library's memory
  };
  for (const Case& c : cases) {
    const uint32_t block = console::GuestPhysicalAlloc(c.size, c.highest, c.alignment, c.protect);
    if (c.expected_alignment == 0) {
      EXPECT_EQ(block, 0u) << c.size << " " << c.alignment;
      continue;
    }
    ASSERT_NE(block, 0u) << c.size;
    EXPECT_EQ(block % c.expected_alignment, 0u) << std::hex << block;
    EXPECT_LE(uint64_t(block & memory::kPhysicalMask) + c.size - 1, uint64_t(c.highest & memory::kPhysicalMask));
    EXPECT_TRUE(memory_->IsAccessible(block, c.size));
    console::GuestPhysicalFree(block);
  }
  // A freed block is reused, zeroed, and a second free of it finds nothing.
  const uint32_t a = console::GuestPhysicalAlloc(0x2000, 0xFFFFFFFF, 0, 0);
  std::memset(memory_->TranslateVirtual(a), 0xAB, 0x2000);
  console::GuestPhysicalFree(a);
  EXPECT_EQ(console::GuestPhysicalAlloc(0x2000, 0xFFFFFFFF, 0, 0), a);
  EXPECT_EQ(memory_->TranslateVirtual(a)[0x1FFF], 0);
  console::GuestPhysicalFree(a);
  orvix::test::LogCapture log;
  console::GuestPhysicalFree(a);
  EXPECT_TRUE(Logged(log, "is not a physical block"));
}

TEST_F(ConsoleGraphicsTest, CapsNameBorderAddressingAndTheShaderVersions) {
  const uint32_t caps = scratch_ + kData;
  ASSERT_EQ(console::GpuGetDeviceCaps(0, 1, caps), console::kGpuOk);
  const auto& c = *memory_->At<console::GpuDeviceCaps>(caps);
  EXPECT_TRUE(uint32_t(c.texture_address_caps) & console::kGpuCapsBorderAddressing);
  EXPECT_EQ(uint32_t(c.vertex_shader_version) >> 8 & 0xFF, 3u);
  EXPECT_EQ(uint32_t(c.pixel_shader_version) >> 8 & 0xFF, 3u);
  EXPECT_GT(int32_t(c.pixel_shader_instruction_slots), 128);
  EXPECT_EQ(console::GpuGetDeviceCaps(0, 1, 0x7FFF0000), console::kGpuInvalidCall);
}

}  // namespace
}  // namespace orvix::graphics::test
