/*
 * Checks the functions that turn raw guest registers into normalised draw state: rasterization,
 * depth control, polygon offset, colour mask, scissor, viewport and memory export ranges. Most
 * tests run a table of cases, writing the registers concerned, calling one function and comparing
 * its result, with the case name printed on failure. The fixtures supply a fresh register file for
 * each test, but cases within a test share it, so a case has to write every register that an
 * earlier one changed. Small shaders are assembled from microcode where the result depends on what
 * a shader exports.
 */
#include "orvix/graphics/util/draw.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <memory>
#include <string>

#include "orvix/base/xenos_float.h"
#include "orvix/graphics/registers.h"
#include "tools/microcode/microcode_builder.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::draw_util {
namespace {

using namespace orvix::graphics::test;
using xenos::ShaderType;

// Kept as plain integers so that case tables can mix them with raw values such as mode 6, the copy
// mode.
constexpr uint32_t kColorDepth = uint32_t(xenos::ModeControl::kColorDepth);
constexpr uint32_t kDepthOnly = uint32_t(xenos::ModeControl::kDepth);

bool LogHas(const orvix::test::LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A register file with a drawing EDRAM mode and a 1280-pixel surface.
class DrawStateTest : public ::testing::Test {
 protected:
  // Gives the minimum under which drawing counts as possible, a drawing mode and a nonzero pitch.
  // Tests rely on the registers not written here reading as zero.
  void SetUp() override {
    regs_ = std::make_unique<RegisterFile>();
    Write<reg::RB_MODECONTROL>(kColorDepth);
    Write<reg::RB_SURFACE_INFO>(1280);
  }
  template <typename Register>
  void Write(uint32_t value) {
    regs_->Write(Register::kRegisterIndex, value);
  }
  // Stores the bits of the float unchanged. Passing the float to Write would convert it to an
  // integer, and 0.5 would become 0.
  void WriteFloat(uint32_t index, float value) { regs_->Write(index, std::bit_cast<uint32_t>(value)); }
  const RegisterFile& regs() const { return *regs_; }
  // For registers reached by a computed or plain index. The functions under test get the const
  // regs() instead.
  RegisterFile& mutable_regs() { return *regs_; }

  std::unique_ptr<RegisterFile> regs_;
};

// Any one of these is enough to rule rasterization out. Culling does so only when both face bits
// are set and the primitive is polygonal, because points have no faces to cull.
TEST_F(DrawStateTest, RasterizationNeedsADrawingModeAPitchAndAnUnculledFace) {
  struct Case {
    const char* name;
    uint32_t mode, program_cntl, pitch, mode_cntl;
    bool polygonal, expected;
  } cases[] = {
      {"colour and depth", kColorDepth, 0, 1280, 0, true, true},
      {"depth only", kDepthOnly, 0, 1280, 0, true, true},
      {"copy mode", 6, 0, 1280, 0, true, false},
      {"multipass vertex export", kColorDepth, 7u << 24, 1280, 0, true, false},
      {"no surface pitch", kColorDepth, 0, 0, 0, true, false},
      {"both faces culled on triangles", kColorDepth, 0, 1280, 0b11, true, false},
      {"both faces culled on points", kColorDepth, 0, 1280, 0b11, false, true},
      {"one face culled", kColorDepth, 0, 1280, 0b01, true, true},
  };
  for (const Case& c : cases) {
    Write<reg::RB_MODECONTROL>(c.mode);
    Write<reg::SQ_PROGRAM_CNTL>(c.program_cntl);
    Write<reg::RB_SURFACE_INFO>(c.pitch);
    Write<reg::PA_SU_SC_MODE_CNTL>(c.mode_cntl);
    EXPECT_EQ(IsRasterizationPotentiallyDone(regs(), c.polygonal), c.expected) << c.name;
  }
}

TEST_F(DrawStateTest, DepthControlIsNormalised) {
  // The comparison is a 3-bit field at bit 4, where 7 always passes and 1 is less.
  constexpr uint32_t kTest = 1u << 1, kWrite = 1u << 2, kAlways = 7u << 4, kLess = 1u << 4;
  // A test that always passes and writes nothing has no effect, so its enable bit is dropped: 0x72
  // becomes 0x70. With writes on it must stay, since the depth still gets stored. Stencil bit 0
  // survives, turning 0x73 into 0x71, and a mode that draws nothing clears the whole value.
  struct Case {
    const char* name;
    uint32_t mode, depth_control, expected;
  } cases[] = {
      {"test on, writes off, always passes: no test", kColorDepth, kTest | kAlways, kAlways},
      {"test on, writes on, always passes", kColorDepth, kTest | kWrite | kAlways, kTest | kWrite | kAlways},
      {"test on, writes off, less", kColorDepth, kTest | kLess, kTest | kLess},
      {"stencil bits stay", kDepthOnly, kTest | kAlways | 1, kAlways | 1},
      {"a mode that draws nothing", 6, kTest | kWrite | kLess, 0},
  };
  for (const Case& c : cases) {
    Write<reg::RB_MODECONTROL>(c.mode);
    Write<reg::RB_DEPTHCONTROL>(c.depth_control);
    EXPECT_EQ(GetNormalizedDepthControl(regs()).value, c.expected) << c.name;
  }
}

TEST_F(DrawStateTest, PolygonOffsetOfThePreferredFace) {
  // Four different values, so the result shows which face it was taken from.
  WriteFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE, 1.0f);
  WriteFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, 2.0f);
  WriteFloat(reg::PA_SU_POLY_OFFSET_BACK_SCALE, 3.0f);
  WriteFloat(reg::PA_SU_POLY_OFFSET_BACK_OFFSET, 4.0f);
  constexpr uint32_t kCullFront = 1, kCullBack = 2, kFront = 1u << 11, kBack = 1u << 12, kPara = 1u << 13;
  // The front face wins if it is enabled and not culled, then the back face under the same
  // conditions, and otherwise both results are zero. Primitives that are not polygons ignore the
  // face enables and use the front values when bit 13 is set.
  struct Case {
    const char* name;
    uint32_t mode_cntl;
    bool polygonal;
    float scale, offset;
  } cases[] = {
      {"front", kFront | kBack, true, 1, 2},
      {"front culled: back", kFront | kBack | kCullFront, true, 3, 4},
      {"back only", kBack, true, 3, 4},
      {"back culled", kBack | kCullBack, true, 0, 0},
      {"none", 0, true, 0, 0},
      {"lines with the non-polygon offset", kPara, false, 1, 2},
      {"lines without it", kFront | kBack, false, 0, 0},
  };
  for (const Case& c : cases) {
    Write<reg::PA_SU_SC_MODE_CNTL>(c.mode_cntl);
    // Starts at a value no case expects, so a result that was never assigned fails even where zero
    // is expected.
    float scale = -1, offset = -1;
    GetPreferredFacePolygonOffset(regs(), c.polygonal, scale, offset);
    EXPECT_EQ(scale, c.scale) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
  }
  // Front values of exactly zero fall back to the back face's.
  WriteFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE, 0.0f);
  WriteFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, 0.0f);
  Write<reg::PA_SU_SC_MODE_CNTL>(kFront | kBack);
  float scale, offset;
  GetPreferredFacePolygonOffset(regs(), true, scale, offset);
  EXPECT_EQ(scale, 3.0f);
  EXPECT_EQ(offset, 4.0f);
}

// Each target has 4 mask bits. If at least one component the format really has is written, the
// missing ones are set too: 16_16 with red gives 0001 | 1100 = 1101. Blue alone does not exist in
// 16_16, so nothing is written and the result is 0.
TEST_F(DrawStateTest, ColorMaskCountsMissingComponentsAsWritten) {
  constexpr uint32_t k16_16 = uint32_t(xenos::ColorRenderTargetFormat::k_16_16) << 16;
  constexpr uint32_t k32_FLOAT = uint32_t(xenos::ColorRenderTargetFormat::k_32_FLOAT) << 16;
  struct Case {
    const char* name;
    // The array always covers four targets; those not listed are zero, which is 8_8_8_8. In the
    // 32_FLOAT case, 0x3000 is red and green of target 3, and green, blue and alpha are missing
    // from the format, which makes 0xF000.
    uint32_t mode, color_info[4], color_mask, written, expected;
  } cases[] = {
      {"16_16 writing blue only", kColorDepth, {k16_16}, 0b0100, 0b1, 0},
      {"16_16 writing red", kColorDepth, {k16_16}, 0b0001, 0b1, 0b1101},
      {"8_8_8_8 writing all", kColorDepth, {0}, 0b1111, 0b1, 0b1111},
      {"target the shader does not write", kColorDepth, {0, 0}, 0xFF, 0b01, 0x0F},
      {"32_FLOAT target 3", kColorDepth, {0, 0, 0, k32_FLOAT}, 0x3000, 0b1000, 0xF000},
      {"depth-only mode", kDepthOnly, {0}, 0xF, 0b1, 0},
  };
  for (const Case& c : cases) {
    Write<reg::RB_MODECONTROL>(c.mode);
    for (uint32_t i = 0; i < 4; ++i) mutable_regs().Write(reg::RB_COLOR_INFO::kRegisterIndices[i], c.color_info[i]);
    mutable_regs().Write(reg::RB_COLOR_MASK, c.color_mask);
    EXPECT_EQ(GetNormalizedColorMask(regs(), c.written), c.expected) << c.name;
  }
}

// Builds a shader of one instruction and analyses it, since the function under test depends on
// what the analysis finds. The clause is of the ending kind, so the program stops after it.
std::unique_ptr<Shader> PixelShader(ucode::AluInstruction alu) {
  MicrocodeBuilder b;
  b.Exec({alu}, {.opcode = ControlFlowOpcode::kExecEnd});
  return MakeAnalyzedShader(ShaderType::kPixel, b.Build());
}

TEST_F(DrawStateTest, PixelShaderIsNeededWhenItsOutputsReachAnything) {
  // The cases hold raw pointers to these three shaders, so they have to live until the loop is
  // done.
  const auto color = PixelShader(VectorAlu(AluVectorOpcode::kMul, Export(0), {Reg(0), Reg(0)}));
  const auto kill = PixelShader(VectorAlu(AluVectorOpcode::kKillGt, RegDest(0, 0), {Reg(0), Reg(1)}));
  const auto depth = PixelShader(ScalarAlu(AluScalarOpcode::kMaxs, Export(61, 1), Reg(0)));
  // With colour masked off, the shader is still needed if it can drop pixels or change depth. Bit
  // 3 of the colour control enables the alpha test and the low three bits hold its comparison, so
  // 7, which always passes, cannot drop anything. Bit 4 is alpha to mask. Depth-only mode needs no
  // pixel shader, even one that exports depth.
  struct Case {
    const char* name;
    const Shader* shader;
    uint32_t mode, color_mask, color_control;
    bool expected;
  } cases[] = {
      {"colour written", color.get(), kColorDepth, 0xF, 0, true},
      {"colour masked off", color.get(), kColorDepth, 0, 0, false},
      {"masked, alpha test", color.get(), kColorDepth, 0, (1u << 3) | 1, true},
      {"masked, alpha test always passes", color.get(), kColorDepth, 0, (1u << 3) | 7, false},
      {"masked, alpha to mask", color.get(), kColorDepth, 0, 1u << 4, true},
      {"kills", kill.get(), kColorDepth, 0, 0, true},
      {"writes depth", depth.get(), kColorDepth, 0, 0, true},
      {"depth-only mode", depth.get(), kDepthOnly, 0xF, 0, false},
  };
  for (const Case& c : cases) {
    Write<reg::RB_MODECONTROL>(c.mode);
    mutable_regs().Write(reg::RB_COLOR_MASK, c.color_mask);
    Write<reg::RB_COLORCONTROL>(c.color_control);
    EXPECT_EQ(IsPixelShaderNeededWithRasterization(*c.shader, regs(), true), c.expected) << c.name;
  }
}

TEST_F(DrawStateTest, ScissorIsTheWindowScissorInsideTheScreenScissor) {
  // Coordinates are 15 bits wide, so a negative offset has to be masked: -50 becomes 0x7FCE.
  // Without the mask, the sign bits of x would overwrite y.
  auto pack = [](uint32_t x, uint32_t y) { return (x & 0x7FFF) | (y & 0x7FFF) << 16; };
  // The window offset is added before clamping: with -50, the range 10 to 110 becomes -40 to 60
  // and is cut to 0 to 60. Bit 31 of the top left register switches the offset off. The pitch
  // clamp limits only x, so 2000 becomes 1280.
  struct Case {
    const char* name;
    uint32_t window_tl, window_br, window_offset, screen_tl, screen_br;
    bool clamp;
    uint32_t x, y, width, height;
  } cases[] = {
      {"window scissor", pack(10, 20), pack(110, 220), 0, 0, pack(8192, 8192), true, 10, 20, 100, 200},
      {"window offset applied", pack(10, 20), pack(110, 220), pack(5, 7), 0, pack(8192, 8192), true, 15, 27, 100,
       200},
      {"window offset disabled", pack(10, 20) | 0x80000000u, pack(110, 220), pack(5, 7), 0, pack(8192, 8192), true,
       10, 20, 100, 200},
      {"negative window offset clamps at 0", pack(10, 20), pack(110, 220), pack(uint32_t(-50), uint32_t(-50)), 0,
       pack(8192, 8192), true, 0, 0, 60, 170},
      {"screen scissor cuts", pack(0, 0), pack(2000, 2000), 0, pack(100, 100), pack(300, 400), true, 100, 100, 200,
       300},
      {"pitch clamp", pack(0, 0), pack(2000, 100), 0, 0, pack(8192, 8192), true, 0, 0, 1280, 100},
      {"no pitch clamp", pack(0, 0), pack(2000, 100), 0, 0, pack(8192, 8192), false, 0, 0, 2000, 100},
      {"inverted: empty", pack(300, 300), pack(100, 100), 0, 0, pack(8192, 8192), true, 300, 300, 0, 0},
  };
  for (const Case& c : cases) {
    Write<reg::PA_SC_WINDOW_SCISSOR_TL>(c.window_tl);
    Write<reg::PA_SC_WINDOW_SCISSOR_BR>(c.window_br);
    Write<reg::PA_SC_WINDOW_OFFSET>(c.window_offset);
    Write<reg::PA_SC_SCREEN_SCISSOR_TL>(c.screen_tl);
    Write<reg::PA_SC_SCREEN_SCISSOR_BR>(c.screen_br);
    Scissor scissor;
    GetScissor(regs(), scissor, c.clamp);
    EXPECT_EQ(scissor.offset[0], c.x) << c.name;
    EXPECT_EQ(scissor.offset[1], c.y) << c.name;
    // An inverted scissor has to give zero here; an unsigned subtraction of 300 from 100 would
    // give a huge extent. Its offset stays at 300.
    EXPECT_EQ(scissor.extent[0], c.width) << c.name;
    EXPECT_EQ(scissor.extent[1], c.height) << c.name;
  }
}

class ViewportTest : public DrawStateTest {
 protected:
  // Scale and offset are in guest pixels, so an axis covers offset - |scale| to offset + |scale|:
  // 640 and 640 give 0 to 1280.
  void SetViewport(float x_scale, float x_offset, float y_scale, float y_offset, float z_scale, float z_offset) {
    Write<reg::PA_CL_VTE_CNTL>(0x3F);
    WriteFloat(reg::PA_CL_VPORT_XSCALE, x_scale);
    WriteFloat(reg::PA_CL_VPORT_XOFFSET, x_offset);
    WriteFloat(reg::PA_CL_VPORT_YSCALE, y_scale);
    WriteFloat(reg::PA_CL_VPORT_YOFFSET, y_offset);
    WriteFloat(reg::PA_CL_VPORT_ZSCALE, z_scale);
    WriteFloat(reg::PA_CL_VPORT_ZOFFSET, z_offset);
  }
  // Passes the scale and the size limit for both axes. The depth control is normalised from the
  // registers at the time of the call, so all registers must be written first.
  ViewportInfo Get(uint32_t scale = 1, bool flip_y = false, uint32_t limit = 0x7FFF, bool allow_reverse_z = false,
                   bool float24_rounding = false, bool halved_float24 = false, bool shader_writes_depth = false) {
    ViewportInfo viewport;
    GetHostViewportInfo(regs(), scale, scale, flip_y, limit, limit, allow_reverse_z, GetNormalizedDepthControl(regs()),
                        float24_rounding, halved_float24, shader_writes_depth, viewport);
    return viewport;
  }
};

TEST_F(ViewportTest, AFullScreenViewportWithTheHalfPixelOffset) {
  SetViewport(640, 640, -360, 360, 1, 0);
  // Selects a clip space Z from 0 to 1; when the bit is clear it runs from -1 to 1.
  Write<reg::PA_CL_CLIP_CNTL>(1u << 19);
  const ViewportInfo v = Get(1, true);
  EXPECT_EQ(v.xy_offset[0], 0u);
  EXPECT_EQ(v.xy_offset[1], 0u);
  EXPECT_EQ(v.xy_extent[0], 1280u);
  EXPECT_EQ(v.xy_extent[1], 720u);
  EXPECT_FLOAT_EQ(v.ndc_scale[0], 1.0f);
  // Half a pixel is 0.5 * 2 / 1280 of the normalised range, because that range is 2 units wide.
  EXPECT_FLOAT_EQ(v.ndc_offset[0], 1.0f / 1280);
  EXPECT_FLOAT_EQ(v.ndc_scale[1], 1.0f);  // -1, flipped
  // The same half pixel over 720 lines, negated because flipping Y reverses its direction.
  EXPECT_FLOAT_EQ(v.ndc_offset[1], -1.0f / 720);
  EXPECT_EQ(v.z_min, 0.0f);
  EXPECT_EQ(v.z_max, 1.0f);
  EXPECT_EQ(v.ndc_scale[2], 1.0f);
  EXPECT_EQ(v.ndc_offset[2], 0.0f);

  // Pixel centres at integers, or the offset switched off: no half pixel.
  Write<reg::PA_SU_VTX_CNTL>(1);
  EXPECT_FLOAT_EQ(Get().ndc_offset[0], 0.0f);
  Write<reg::PA_SU_VTX_CNTL>(0);
  ASSERT_TRUE(cvars::half_pixel_offset.set(false));
  EXPECT_FLOAT_EQ(Get().ndc_offset[0], 0.0f);
  // The setting is global, so it has to be restored for later tests.
  ASSERT_TRUE(cvars::half_pixel_offset.set(true));
}

TEST_F(ViewportTest, ResolutionScaleAndWindowOffset) {
  SetViewport(100, 200, 50, 150, 1, 0);
  Write<reg::PA_SU_VTX_CNTL>(1);
  // Enables the window offset for vertices. The expected 220 and 240 depend on it, since without
  // the 10 and 20 they would be 200 and 200.
  Write<reg::PA_SU_SC_MODE_CNTL>(1u << 16);
  Write<reg::PA_SC_WINDOW_OFFSET>(10 | 20u << 16);
  const ViewportInfo v = Get(2);
  EXPECT_EQ(v.xy_offset[0], 220u);  // (200 + 10 - 100) * 2
  EXPECT_EQ(v.xy_extent[0], 400u);
  EXPECT_EQ(v.xy_offset[1], 240u);  // (150 + 20 - 50) * 2
  EXPECT_EQ(v.xy_extent[1], 200u);
  // The resolution scale shows up only in the pixel rectangle; the normalised transform is the
  // same at every scale.
  EXPECT_FLOAT_EQ(v.ndc_scale[0], 1.0f);
  EXPECT_FLOAT_EQ(v.ndc_offset[0], 0.0f);
}

TEST_F(ViewportTest, AViewportLeftOfTheTargetIsEmpty) {
  // Covers x from -150 to -50, entirely off the target. The transform has to fall back to scale 1
  // and offset 0, since a zero width cannot be divided by.
  SetViewport(50, -100, 360, 360, 1, 0);
  Write<reg::PA_SU_VTX_CNTL>(1);
  const ViewportInfo v = Get();
  EXPECT_EQ(v.xy_offset[0], 0u);
  EXPECT_EQ(v.xy_extent[0], 0u);
  EXPECT_EQ(v.ndc_scale[0], 1.0f);
  EXPECT_EQ(v.ndc_offset[0], 0.0f);
}

// NaN or an infinity in a viewport register: the axis has no pixel bounds, and is empty (a NaN
// converted to unsigned is undefined).
TEST_F(ViewportTest, ANonFiniteViewportIsEmpty) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float x_scale, x_offset;
  } cases[] = {
      {"NaN scale", kNaN, 640}, {"NaN offset", 640, kNaN},       {"infinite scale", kInf, 640},
      {"infinite offset", 640, kInf}, {"negative infinite offset", 640, -kInf}, {"both", -kInf, kNaN},
  };
  Write<reg::PA_SU_VTX_CNTL>(1);
  for (const Case& c : cases) {
    SetViewport(c.x_scale, c.x_offset, 360, 360, 1, 0);
    // Y covers 0 to 720 guest pixels, 1440 at this scale and within the limit of 2560, so the last
    // check sees the other axis unclamped.
    const ViewportInfo v = Get(2, false, 2560);
    EXPECT_EQ(v.xy_offset[0], 0u) << c.name;
    EXPECT_EQ(v.xy_extent[0], 0u) << c.name;
    EXPECT_EQ(v.ndc_scale[0], 1.0f) << c.name;
    EXPECT_EQ(v.ndc_offset[0], 0.0f) << c.name;
    EXPECT_EQ(v.xy_extent[1], 1440u) << c.name << ": the other axis is kept";
  }
}

TEST_F(ViewportTest, WithoutClippingTheWholeAddressableAreaUpTo8192) {
  // With scale 1 and offset 0, the vertices already hold pixel coordinates, which the normalised
  // transform has to turn into -1 to 1.
  SetViewport(1, 0, 1, 0, 0.5f, 0.25f);
  Write<reg::PA_SU_VTX_CNTL>(1);
  // Disables clipping. The host viewport then no longer follows the guest's, whose transform moves
  // into ndc_scale and ndc_offset.
  Write<reg::PA_CL_CLIP_CNTL>(1u << 16);
  ViewportInfo v = Get(1, false, 10240);
  EXPECT_EQ(v.xy_extent[0], 8192u);
  EXPECT_EQ(v.xy_extent[1], 8192u);
  // Maps pixels 0 to 8192 onto 0 to 2, and the offset of -1 then centres that range.
  EXPECT_FLOAT_EQ(v.ndc_scale[0], 2.0f / 8192);
  EXPECT_FLOAT_EQ(v.ndc_offset[0], -1.0f);
  EXPECT_EQ(v.z_min, 0.0f);
  EXPECT_EQ(v.z_max, 1.0f);
  // Z is treated the same way: the depth range is the full 0 to 1, and the guest's scale and
  // offset go into the transform.
  EXPECT_EQ(v.ndc_scale[2], 0.5f);
  EXPECT_EQ(v.ndc_offset[2], 0.25f);
  v = Get(2, false, 1000);  // 500 guest pixels, 1000 host pixels
  EXPECT_EQ(v.xy_extent[0], 1000u);
  EXPECT_FLOAT_EQ(v.ndc_scale[0], 2.0f / 500);
}

TEST_F(ViewportTest, DepthRangeReversalAndClipSpace) {
  Write<reg::PA_SU_VTX_CNTL>(1);
  Write<reg::PA_CL_CLIP_CNTL>(1u << 19);  // Z from 0 to 1
  // Z = 0 maps to 0.75 and Z = 1 to 0.25, a reversed range.
  SetViewport(640, 640, 360, 360, -0.5f, 0.75f);
  ViewportInfo v = Get();
  EXPECT_EQ(v.z_min, 0.25f);
  EXPECT_EQ(v.z_max, 0.75f);
  // The bounds are kept in ascending order, so the transform does the reversal as 1 - Z: Z = 0
  // becomes 1 and lands on 0.75, as the guest asked.
  EXPECT_EQ(v.ndc_scale[2], -1.0f);
  EXPECT_EQ(v.ndc_offset[2], 1.0f);
  v = Get(1, false, 0x7FFF, true);  // the host can reverse depth
  EXPECT_EQ(v.z_min, 0.75f);
  EXPECT_EQ(v.z_max, 0.25f);
  EXPECT_EQ(v.ndc_scale[2], 1.0f);
  v = Get(1, false, 0x7FFF, false, false, false, true);  // the pixel shader writes depth
  EXPECT_EQ(v.z_min, 0.0f);
  EXPECT_EQ(v.z_max, 1.0f);

  Write<reg::PA_CL_CLIP_CNTL>(0);  // Z from -1 to 1
  // Z = -1 maps to 0.25 and Z = 1 to 0.75. The host takes Z from 0 to 1, so the transform below
  // also converts with Z * 0.5 + 0.5.
  SetViewport(640, 640, 360, 360, 0.25f, 0.5f);
  v = Get();
  EXPECT_EQ(v.z_min, 0.25f);
  EXPECT_EQ(v.z_max, 0.75f);
  EXPECT_EQ(v.ndc_scale[2], 0.5f);
  EXPECT_EQ(v.ndc_offset[2], 0.5f);
}

// The depth bounds go to the host as they are, which takes only values from 0 to 1: a NaN bound
// (a NaN register, or infinities that cancel) is the empty range at 0, an infinite one is clamped.
TEST_F(ViewportTest, ANonFiniteDepthRangeStaysInsideZeroToOne) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // One NaN empties the whole range, not just its own end. With a NaN scale and Z from 0 to 1, the
  // bound at Z = 0 is simply the offset 0.5, yet both results are 0. In the last case the bounds
  // are minus and plus infinity, which clamp to 0 and 1.
  struct Case {
    const char* name;
    uint32_t clip_cntl;
    float z_scale, z_offset;
    float z_min, z_max;
  } cases[] = {
      {"NaN scale", 1u << 19, kNaN, 0.5f, 0.0f, 0.0f},
      {"NaN offset", 1u << 19, 0.5f, kNaN, 0.0f, 0.0f},
      {"NaN scale, -1 to 1", 0, kNaN, 0.5f, 0.0f, 0.0f},
      {"infinities that cancel", 1u << 19, -kInf, kInf, 0.0f, 0.0f},
      {"infinite scale", 0, kInf, 0.5f, 0.0f, 1.0f},
  };
  Write<reg::PA_SU_VTX_CNTL>(1);
  for (const Case& c : cases) {
    Write<reg::PA_CL_CLIP_CNTL>(c.clip_cntl);
    SetViewport(640, 640, 360, 360, c.z_scale, c.z_offset);
    const ViewportInfo v = Get();
    EXPECT_EQ(v.z_min, c.z_min) << c.name;
    EXPECT_EQ(v.z_max, c.z_max) << c.name;
    EXPECT_EQ(v.xy_extent[0], 1280u) << c.name << ": the other axes are kept";
  }
}

TEST_F(ViewportTest, Float24DepthRangeIsRoundedAndHalved) {
  Write<reg::PA_SU_VTX_CNTL>(1);
  Write<reg::PA_CL_CLIP_CNTL>(1u << 19);
  const float z = 0.3f;
  // The range runs from 0.3 to 1. A lower bound of 0.3 changes when rounded to 24-bit float, which
  // makes the rounding visible.
  SetViewport(640, 640, 360, 360, 1.0f - z, z);
  Write<reg::RB_DEPTHCONTROL>(1u << 1 | 1u << 2 | 1u << 4);
  // Selects the floating-point depth format, the only one for which rounding and halving apply.
  Write<reg::RB_DEPTH_INFO>(1u << 16);
  // Computed through the same conversion there and back, because the comparison below is exact.
  const float rounded = xenos::Float20e4To32(xenos::Float32To20e4(z, true));
  ViewportInfo v = Get(1, false, 0x7FFF, false, true, true);
  EXPECT_EQ(v.z_min, rounded * 0.5f);
  EXPECT_EQ(v.z_max, 0.5f);
  v = Get(1, false, 0x7FFF, false, false, true);
  EXPECT_EQ(v.z_min, z * 0.5f);
  Write<reg::RB_DEPTH_INFO>(0);  // fixed-point depth: untouched
  v = Get(1, false, 0x7FFF, false, true, true);
  EXPECT_EQ(v.z_min, z);
  EXPECT_EQ(v.z_max, 1.0f);
}

// An eM write (export data register eM0-eM4).
ucode::AluInstruction WriteEM(uint32_t eM) {
  return VectorAlu(AluVectorOpcode::kMax, Export(33 + eM), {Reg(0), Reg(0)});
}

// Stream description words of a memory export to base (in words) of count elements of format.
void WriteStream(RegisterFile& regs, uint32_t constant, uint32_t base, xenos::TextureFormat format, uint32_t count) {
  const uint32_t r = reg::kAluConstantsBase + constant * 4;
  regs.Write(r, base | 1u << 30);
  regs.Write(r + 1, 0);
  regs.Write(r + 2, uint32_t(format) << 8 | 0x4B0u << 20);
  regs.Write(r + 3, count | 0x96u << 23);
}

TEST_F(DrawStateTest, MemExportRangesFromTheStreamConstants) {
  MicrocodeBuilder b;
  // The stream constant is the last operand of the multiply-add that writes export 32, here 9 and
  // then 20. The second clause writes its data before its address, and both constants have to be
  // found all the same.
  b.Exec({VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1, "wwww"), Const(9)}), WriteEM(0)})
      .Exec({WriteEM(4), VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0), Const(1), Const(20)})},
            {.opcode = ControlFlowOpcode::kExecEnd});
  const std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  ASSERT_EQ(shader->memexport_stream_constants(), (std::set<uint32_t>{9, 20}));
  // Shader constants 9 and 20 are therefore read from 109 and 120, which is where the streams are
  // written below.
  mutable_regs().Write(reg::SQ_SHADER_CONST::kVertexRegisterIndex, 100);  // the constants start at 100

  // Two streams to one base: one range of the larger size.
  WriteStream(mutable_regs(), 109, 0x1000, xenos::TextureFormat::k_32_32_32_32_FLOAT, 10);
  WriteStream(mutable_regs(), 120, 0x1000, xenos::TextureFormat::k_8_8_8_8, 100);
  std::vector<MemExportRange> ranges;
  AddMemExportRanges(regs(), *shader, ranges);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].base_address_dwords, 0x1000u);
  // 100 elements of 4 bytes make 400, more than the 160 bytes of 10 elements of 16.
  EXPECT_EQ(ranges[0].size_bytes, 400u);

  // Another base, a compressed format refused, an unresearched one used with a warning, an
  // incomplete description ignored.
  ranges.clear();
  orvix::test::LogCapture log;
  WriteStream(mutable_regs(), 109, 0x2000, xenos::TextureFormat::k_DXT1, 10);
  WriteStream(mutable_regs(), 120, 0x3000, xenos::TextureFormat::k_8_A, 16);
  AddMemExportRanges(regs(), *shader, ranges);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].base_address_dwords, 0x3000u);
  // 16 elements of one byte each.
  EXPECT_EQ(ranges[0].size_bytes, 16u);
  EXPECT_TRUE(LogHas(log, "Unsupported memexport format DXT1"));
  EXPECT_TRUE(LogHas(log, "Memexport done to an unresearched format 8_A"));
  // Only stream 20 needs changing: stream 9 still has the refused compressed format, so no range
  // is left.
  mutable_regs().Write(reg::kAluConstantsBase + 120 * 4 + 3, 0x96u << 23);  // no elements
  ranges.clear();
  AddMemExportRanges(regs(), *shader, ranges);
  EXPECT_TRUE(ranges.empty());

  // A shader that exports nothing adds nothing.
  const auto color = PixelShader(VectorAlu(AluVectorOpcode::kMul, Export(0), {Reg(0), Reg(0)}));
  AddMemExportRanges(regs(), *color, ranges);
  EXPECT_TRUE(ranges.empty());
}

}  // namespace
}  // namespace orvix::graphics::draw_util
