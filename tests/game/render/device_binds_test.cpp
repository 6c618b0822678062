// The passes' small device routines: built-in shader pairs, the noise texture and its fill, and
// the query poll, against the graphics library on the fixture's live device.
#include "game/render/device_binds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/render/gpu_buffer.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics_probes.h"
#include "tests/game/render/render_device_fixture.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;
using namespace orvix::graphics::test;

constexpr uint32_t kLinearArgb = 0x18280086;  // 8_8_8_8, 8-in-32, linear
constexpr uint32_t kPixelConstantBase = 256;  // pixel register n is shadow register 256 + n

// The defaulted comparison lets whole call lists be compared at once, which checks the number and
// the order of calls as well as their arguments.
struct SetTextureCall {
  uint32_t device, sampler, texture;
  bool operator==(const SetTextureCall&) const = default;
};
// Kept at namespace scope because the hook is a plain function and carries no state of its own;
// SetUp empties it for each test.
std::vector<SetTextureCall> g_set_texture_calls;
// The arguments arrive in 64-bit registers, of which the low 32 bits are kept.
void RecordSetTexture(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5) {
  g_set_texture_calls.push_back({uint32_t(r3.u64), uint32_t(r4.u64), uint32_t(r5.u64)});
}

class DeviceBindsTest : public RenderDeviceTest {
 protected:
  // The device is brought up first and the hook set afterwards, so the list holds calls made by
  // the test and none from the fixture's setup.
  void SetUp() override {
    RenderDeviceTest::SetUp();
    g_set_texture_calls.clear();
    console::GpuProbeHooks hooks;
    hooks.draw_set_texture = RecordSetTexture;
    console::GpuSetProbeHooks(hooks);
  }
  void TearDown() override {
    // Empty hooks replace the recorder before the device goes down, so the teardown is not
    // recorded.
    console::GpuSetProbeHooks({});
    RenderDeviceTest::TearDown();
  }

  // A shader of the kind whose only constant puts (value, value + 1, value + 2, value + 3) in
  // register reg of its stage.
  uint32_t Shader(uint32_t type, uint32_t reg, float value) {
    // The program is a single max(c0, c0), which yields c0 unchanged. The tests never look at its
    // output: they tell shaders apart by the constants that binding loads into the shadow.
    MicrocodeBuilder b;
    b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(type == console::kGpuShaderTypePixel ? 0 : 62),
                      {Const(0), Const(0)})},
           {.opcode = ControlFlowOpcode::kExecEnd});
    CompiledShader s;
    s.type = type;
    s.register_count = 2;
    s.words = b.Build();
    s.constants = {{reg, {value, value + 1, value + 2, value + 3}}};
    const std::vector<uint8_t> code = CompiledShaderCode(s);
    const uint32_t at = Zeroed(uint32_t(code.size()));
    // The creation calls take a guest address, so the code is copied from the host vector into
    // guest memory first.
    std::memcpy(&At<uint8_t>(at), code.data(), code.size());
    const uint32_t shader =
        type == console::kGpuShaderTypePixel ? console::GpuCreateShaderA(at) : console::GpuCreateShaderB(at);
    // ASSERT cannot be used here, as it returns without a value and this function must return one.
    EXPECT_NE(shader, 0u);
    return shader;
  }
  // A shader record wrapping the shader.
  uint32_t ShaderRecord(uint32_t shader) {
    const uint32_t record = Zeroed(sizeof(GpuBufferRecord));
    At<GpuBufferRecord>(record).resource = shader;
    return record;
  }
  // A declaration of one position element.
  uint32_t Declaration() {
    // Room for two elements: the first stays zeroed and is the position element, and the second
    // only marks the end of the list.
    const uint32_t elements = Zeroed(2 * sizeof(console::GpuVertexElement));
    auto* e = &At<console::GpuVertexElement>(elements);
    e[1].stream = console::kGpuDeclarationEnd;
    const uint32_t declaration = console::GpuCreateVertexDeclaration(elements);
    EXPECT_NE(declaration, 0u);
    return declaration;
  }
  // The shadow holds raw words. Converting to uint32_t first gives the value in host order, whose
  // bits are then read as a float.
  float ShadowX(uint32_t reg) { return std::bit_cast<float>(uint32_t(Device().constants[reg][0])); }
};

TEST_F(DeviceBindsTest, APairBindsItsShadersThatExistWithDeclarationA) {
  const uint32_t declaration = Declaration();
  Record().vertex_declaration_a = declaration;
  // Each shader loads a different register, so a nonzero value identifies the shader that was
  // bound. Pair 3 has both shaders, pair 30 only a pixel shader, and pair 4 neither.
  Record().shader_b[3] = ShaderRecord(Shader(console::kGpuShaderTypeVertex, 5, 10));
  Record().shader_a[3] = ShaderRecord(Shader(console::kGpuShaderTypePixel, 7, 20));
  Record().shader_a[30] = ShaderRecord(Shader(console::kGpuShaderTypePixel, 9, 30));
  struct Case {
    uint16_t k;
    uint32_t stage;
    float vertex5, pixel7, pixel9;  // what the shadow holds after the bind
    uint32_t declaration_refs;      // the game's, and the device's once bound
  } cases[] = {
      {3, 3, 10, 20, 0, 2},
      {30, 30, 0, 0, 30, 2},  // no vertex shader: the declaration is left as it was
      {4, 4, 0, 0, 0, 2},
      {31, 4, 0, 0, 0, 2},  // past the pairs: nothing, the stage kept
      {0xFFFF, 4, 0, 0, 0, 2},
  };
  // The cases depend on their order: the two indices past the pairs expect stage 4, which the case
  // before them has set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    // Without this, pair 30 would still show the 10 and 20 loaded by pair 3.
    std::memset(&Device().constants, 0, sizeof(Device().constants));
    ShaderPairBind(record_, c.k);
    EXPECT_EQ(uint32_t(*g_render_stage_id), c.stage);
    EXPECT_EQ(ShadowX(5), c.vertex5);
    EXPECT_EQ(ShadowX(kPixelConstantBase + 7), c.pixel7);
    EXPECT_EQ(ShadowX(kPixelConstantBase + 9), c.pixel9);
    EXPECT_EQ(At<console::GpuVertexDeclaration>(declaration).ref_count, c.declaration_refs);
  }
}

class NoiseTextureTest : public DeviceBindsTest {
 protected:
  void SetUp() override {
    DeviceBindsTest::SetUp();
    texture_ = Texture();
  }
  uint32_t Texture() {
    // The linear format keeps rows one after another in memory, which the address arithmetic in
    // Texel relies on.
    const uint32_t texture =
        console::GpuCreateTexture(kNoiseTextureSize, kNoiseTextureSize, 1, 1, 0, kLinearArgb, 0, console::kGpuTexture2D);
    EXPECT_NE(texture, 0u);
    return texture;
  }
  // Locks level 0 of the texture into rect_.
  void Lock(uint32_t texture) {
    // Each lock gets a new zeroed record, so Texel reads the texture locked last.
    rect_ = Zeroed(sizeof(console::GpuLockedRect));
    ASSERT_EQ(console::GpuTextureLockRect(texture, 0, rect_, 0, 0), console::kGpuOk);
  }
  // Valid only after Lock. Rows are stepped by the returned pitch, not by the width, and a texel
  // takes four bytes: texel (2, 1) lies at bits + pitch + 8.
  const uint8_t* Texel(uint32_t x, uint32_t y) {
    const console::GpuLockedRect& r = At<console::GpuLockedRect>(rect_);
    return &At<uint8_t>(r.bits + y * r.pitch + x * 4);
  }
  uint32_t texture_ = 0;
  uint32_t rect_ = 0;
};

TEST_F(NoiseTextureTest, EveryTexelIsOpaqueGreyFromTheGenerator) {
  orvix::console::GuestSrand(7);
  AuxTextureFill(device_, texture_);
  Lock(texture_);  // the fill gave its lock back
  // The same seed replays the sequence the fill drew from. The check therefore needs one draw per
  // texel, row by row, as in the loops below.
  orvix::console::GuestSrand(7);
  for (uint32_t y = 0; y < kNoiseTextureSize; ++y) {
    for (uint32_t x = 0; x < kNoiseTextureSize; ++x) {
      const uint8_t* t = Texel(x, y);
      const float r = float(orvix::console::GuestRand());
      // The two scales are applied one after the other in float and the result is truncated.
      // Multiplying them together first could round differently and change a texel.
      ASSERT_EQ(t[0], uint8_t(int32_t(r * kNoiseScaleA * kNoiseScaleB))) << x << "," << y;
      ASSERT_EQ(t[1], t[0]);
      ASSERT_EQ(t[2], t[0]);
      ASSERT_EQ(t[3], 255);
    }
  }
  EXPECT_EQ(console::GpuTextureUnlockRect(texture_, 0), console::kGpuOk);
}

TEST_F(NoiseTextureTest, ALevelThatCannotBeLockedIsNotWritten) {
  Lock(texture_);
  AuxTextureFill(device_, texture_);  // locked already: refused
  // The fill sets this byte to 255 in every texel, so a zero here shows that it did not write.
  EXPECT_EQ(Texel(0, 0)[3], 0) << "nothing written";
  EXPECT_EQ(console::GpuTextureUnlockRect(texture_, 0), console::kGpuOk) << "the fill unlocked what it never locked";

  AuxTextureFill(device_, 0x5000);  // no texture: refused, and nothing to unlock
  Lock(texture_);
  EXPECT_EQ(Texel(0, 0)[3], 0);
}

TEST_F(NoiseTextureTest, TheFirstBindFillsBothTexturesOnce) {
  AuxTextureBind(record_, 2);
  EXPECT_TRUE(g_set_texture_calls.empty()) << "without noise textures nothing is bound";

  const uint32_t second = Texture();
  Record().noise_textures[0] = texture_;
  Record().noise_textures[1] = second;
  AuxTextureBind(record_, 2);
  EXPECT_EQ(Record().noise_textures_filled, 1);
  for (uint32_t texture : {texture_, second}) {
    Lock(texture);
    // The last texel is looked at because a fill that stopped early would leave it unwritten.
    EXPECT_EQ(Texel(kNoiseTextureSize - 1, kNoiseTextureSize - 1)[3], 255) << texture << " filled";
    // Clears the first texel as a marker: a second fill would set its last byte back to 255, and
    // the check after the next bind would see it.
    std::memset(const_cast<uint8_t*>(Texel(0, 0)), 0, 4);
    ASSERT_EQ(console::GpuTextureUnlockRect(texture, 0), console::kGpuOk);
  }
  // Both textures are filled, but only the first is bound.
  const std::vector<SetTextureCall> first = {{device_, 2, texture_}};
  EXPECT_EQ(g_set_texture_calls, first);
  const std::vector<StateCall> modes = {{device_, kSamplerAddressU, 2, 0}, {device_, kSamplerAddressV, 2, 0}};
  EXPECT_EQ(StateCalls(), modes);

  AuxTextureBind(record_, 5);
  // The list is not cleared between the binds, so it holds the earlier call followed by the new
  // one for sampler 5.
  const std::vector<SetTextureCall> again = {{device_, 2, texture_}, {device_, 5, texture_}};
  EXPECT_EQ(g_set_texture_calls, again);
  Lock(texture_);
  EXPECT_EQ(Texel(0, 0)[3], 0) << "filled once only";
}

TEST_F(DeviceBindsTest, AQueryNeverEndedIsAFailure) {
  const uint32_t out = Zeroed(4);
  const uint32_t query = console::GpuCreateQuery(device_, console::kGpuQueryOcclusion, 1);
  ASSERT_NE(query, 0u);
  struct Case {
    const char* name;
    uint32_t query, out, word;
  } cases[] = {
      {"never issued: the word is cleared", query, out, 0},
      {"not a query: the word is cleared", 0x9000, out, 0},
      {"failed without a word", query, 0, 0x5555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A nonzero pattern is written before each case, so a cleared word can be told from an
    // untouched one. The last case passes no address, and the pattern must survive.
    At<orvix::be<uint32_t>>(out) = 0x5555;
    EXPECT_EQ(DeviceFormatQueryOk(0, c.query, c.out), 0u);
    EXPECT_EQ(At<orvix::be<uint32_t>>(out), c.word);
  }
  console::GpuQueryRelease(query);
}

}  // namespace
}  // namespace tarn::render::test
