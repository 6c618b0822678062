// The passes' small device routines: built-in shader pairs, the noise texture and its fill, and
// the query poll, against recording stand-ins of the library's shader, texture and query calls.
#include "game/render/device_binds.h"

#include <gtest/gtest.h>

#include "game/render/gpu_buffer.h"
#include "orvix/console/crt_random.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/graphics_library_doubles.h"

namespace tarn::render::test {
namespace {

using orvix::test::GraphicsCall;
using orvix::test::GraphicsDoubleAnswersSet;
using orvix::test::GraphicsDoubleCalls;

class DeviceBindsTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    orvix::test::GraphicsDoublesReset();
  }
  void TearDown() override {
    orvix::test::GraphicsDoublesReset();
    RenderDeviceTest::TearDown();
  }
  // A shader record wrapping the shader.
  uint32_t ShaderRecord(uint32_t shader) {
    const uint32_t record = Zeroed(sizeof(GpuBufferRecord));
    At<GpuBufferRecord>(record).resource = shader;
    return record;
  }
};

TEST_F(DeviceBindsTest, APairBindsItsShadersThatExistWithDeclarationA) {
  constexpr uint32_t kDeclaration = 0x1230, kVertex = 0x4560, kPixel = 0x7890;
  Record().vertex_declaration_a = kDeclaration;
  Record().shader_b[3] = ShaderRecord(kVertex);
  Record().shader_a[3] = ShaderRecord(kPixel);
  Record().shader_a[30] = ShaderRecord(kPixel);
  struct Case {
    uint16_t k;
    uint32_t stage;
    std::vector<GraphicsCall> calls;
  } cases[] = {
      {3, 3, {{"GpuBindStateObject", {device_, kDeclaration}}, {"GpuBindShaderB", {device_, kVertex}},
              {"GpuBindShaderA", {device_, kPixel}}}},
      {30, 30, {{"GpuBindShaderA", {device_, kPixel}}}},
      {4, 4, {}},
      {31, 4, {}},  // past the pairs: nothing, the stage kept
      {0xFFFF, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    orvix::test::GraphicsDoublesReset();
    ShaderPairBind(record_, c.k);
    EXPECT_EQ(uint32_t(*g_render_stage_id), c.stage);
    EXPECT_EQ(GraphicsDoubleCalls(), c.calls);
  }
}

class NoiseTextureTest : public DeviceBindsTest {
 protected:
  static constexpr uint32_t kPitch = 320;  // wider than a row: the padding is left alone
  void SetUp() override {
    DeviceBindsTest::SetUp();
    bits_ = Zeroed(kPitch * kNoiseTextureSize);
    std::memset(&At<uint8_t>(bits_), 0xAB, kPitch * kNoiseTextureSize);
    GraphicsDoubleAnswersSet().texture_pitch = kPitch;
    GraphicsDoubleAnswersSet().texture_bits = bits_;
  }
  const uint8_t* Texel(uint32_t x, uint32_t y) { return &At<uint8_t>(bits_ + y * kPitch + x * 4); }
  uint32_t bits_ = 0;
};

TEST_F(NoiseTextureTest, EveryTexelIsOpaqueGreyFromTheGenerator) {
  orvix::console::GuestSrand(7);
  AuxTextureFill(device_, 0x5000);
  orvix::console::GuestSrand(7);
  for (uint32_t y = 0; y < kNoiseTextureSize; ++y) {
    for (uint32_t x = 0; x < kNoiseTextureSize; ++x) {
      const uint8_t* t = Texel(x, y);
      const float r = float(orvix::console::GuestRand());
      ASSERT_EQ(t[0], uint8_t(int32_t(r * kNoiseScaleA * kNoiseScaleB))) << x << "," << y;
      ASSERT_EQ(t[1], t[0]);
      ASSERT_EQ(t[2], t[0]);
      ASSERT_EQ(t[3], 255);
    }
    EXPECT_EQ(At<uint8_t>(bits_ + y * kPitch + kNoiseTextureSize * 4), 0xAB) << "row " << y << "'s padding";
  }
  const std::vector<GraphicsCall> expected = {{"GpuTextureLockRect", {0x5000, 0, 0, 0}},
                                              {"GpuTextureUnlockRect", {0x5000, 0}}};
  EXPECT_EQ(GraphicsDoubleCalls(), expected);
}

TEST_F(NoiseTextureTest, ALevelThatCannotHoldTheTexelsIsNotWritten) {
  struct Case {
    const char* name;
    uint32_t result, pitch, bits;
    bool unlock;
  } cases[] = {
      {"lock refused", orvix::console::kGpuInvalidCall, kPitch, 0, false},
      {"row narrower than 64 texels", 0, 255, 0, true},
      {"rows past memory", 0, 0x01000000, 0, true},
      {"no memory", 0, kPitch, 0x00001000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::test::GraphicsDoublesReset();
    GraphicsDoubleAnswersSet().texture_lock_result = c.result;
    GraphicsDoubleAnswersSet().texture_pitch = c.pitch;
    GraphicsDoubleAnswersSet().texture_bits = c.bits != 0 ? c.bits : bits_;
    AuxTextureFill(device_, 0x5000);
    EXPECT_EQ(Texel(0, 0)[3], 0xAB);
    EXPECT_EQ(GraphicsDoubleCalls().size(), c.unlock ? 2u : 1u);
  }
}

TEST_F(NoiseTextureTest, TheFirstBindFillsBothTexturesOnce) {
  AuxTextureBind(record_, 2);
  EXPECT_TRUE(GraphicsDoubleCalls().empty()) << "without noise textures nothing is bound";

  Record().noise_textures[0] = 0x5000;
  Record().noise_textures[1] = 0x6000;
  AuxTextureBind(record_, 2);
  EXPECT_EQ(Record().noise_textures_filled, 1);
  const std::vector<GraphicsCall> first = {
      {"GpuTextureLockRect", {0x5000, 0, 0, 0}}, {"GpuTextureUnlockRect", {0x5000, 0}},
      {"GpuTextureLockRect", {0x6000, 0, 0, 0}}, {"GpuTextureUnlockRect", {0x6000, 0}},
      {"GpuSetTexture", {device_, 2, 0x5000}},
  };
  EXPECT_EQ(GraphicsDoubleCalls(), first);
  const std::vector<StateCall> modes = {{device_, kSamplerAddressU, 2, 0}, {device_, kSamplerAddressV, 2, 0}};
  EXPECT_EQ(StateCalls(), modes);

  orvix::test::GraphicsDoublesReset();
  AuxTextureBind(record_, 5);
  const std::vector<GraphicsCall> again = {{"GpuSetTexture", {device_, 5, 0x5000}}};
  EXPECT_EQ(GraphicsDoubleCalls(), again);
}

TEST_F(DeviceBindsTest, AQueryIsReadyNotYetOrFailed) {
  const uint32_t out = Zeroed(4);
  struct Case {
    const char* name;
    uint32_t result, out;
    uint32_t answer, word;
  } cases[] = {
      {"ready", 0, out, 1, 42},
      {"not ready: the word is left", 1, out, 0, 0x5555},
      {"failed: the word is cleared", orvix::console::kGpuInvalidCall, out, 0, 0},
      {"failed without a word", orvix::console::kGpuInvalidCall, 0, 0, 0x5555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::test::GraphicsDoublesReset();
    At<orvix::be<uint32_t>>(out) = 0x5555;
    GraphicsDoubleAnswersSet().query_result = c.result;
    GraphicsDoubleAnswersSet().query_value = 42;
    EXPECT_EQ(DeviceFormatQueryOk(0, 0x9000, c.out), c.answer);
    EXPECT_EQ(At<orvix::be<uint32_t>>(out), c.word);
    const std::vector<GraphicsCall> expected = {{"GpuQueryGetData", {0x9000, c.out, 4, 1}}};
    EXPECT_EQ(GraphicsDoubleCalls(), expected);
  }
}

}  // namespace
}  // namespace tarn::render::test
