// The per-draw constant blocks filled from the registers (system constants, user clip planes,
// tessellation constants) with generations that move only when a block's bytes change, and the
// shader modifications chosen from register state.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/registers.h"
#include "tests/orvix/graphics/metal/encoder_state_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/texture_fetch_builder.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::metal::test {
namespace {

using namespace orvix::graphics::test;  // NOLINT: the assembler's vocabulary
using Modification = SpirvShaderTranslator::Modification;
using ProcessingResult = PrimitiveProcessor::ProcessingResult;
using xenos::ShaderType;

// The registers and the constant blocks hold floats as raw words, so expected values are compared
// as bit patterns, exactly and without a tolerance.
uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Fetches from fetch constants 1 and 3, then colour 0 (or the position) from the first.
std::unique_ptr<Shader> TwoTextureFetchShader(ShaderType type) {
  // The destination is 1 plus the constant's number: fetch constant 1 lands in r2 and fetch
  // constant 3 in r4. Constant 2 is skipped on purpose, so that a test can set it up as one the
  // shader does not use.
  MicrocodeBuilder b;
  std::vector<Slot> slots;
  for (uint32_t constant : {1u, 3u}) {
    TextureFetchFields fetch;
    fetch.dest = 1 + constant;
    fetch.const_index = constant;
    slots.push_back(TextureFetch(fetch));
  }
  // The maximum of a register with itself is a copy, here of r2, the result from fetch constant 1.
  // The value in r4 is not exported; that fetch only makes constant 3 count as used. Export 0 is
  // colour 0 and export 62 the position.
  slots.push_back(VectorAlu(AluVectorOpcode::kMax, Export(type == ShaderType::kPixel ? 0 : 62), {Reg(2), Reg(2)}));
  b.Exec(slots, {.opcode = ControlFlowOpcode::kExecEnd});
  return MakeAnalyzedShader(type, b.Build());
}

// Wraps one ALU instruction in an exec that also ends the program, which is enough for tests that
// only need to know what a shader exports.
std::unique_ptr<Shader> OneInstructionShader(ShaderType type, ucode::AluInstruction alu) {
  MicrocodeBuilder b;
  b.Exec({alu}, {.opcode = ControlFlowOpcode::kExecEnd});
  return MakeAnalyzedShader(type, b.Build());
}

// Each test writes registers, calls Update to have the processor refill its blocks, and then reads
// them back through the processor's accessors. The modification tests skip Update, because those
// keys are computed straight from the registers and the shader.
class SystemConstantsTest : public EncoderStateTest {
 protected:
  RegisterFile& regs() { return processor_->registers(); }
  void WriteFloat(uint32_t index, float value) { regs().Write(index, FloatBits(value)); }
  // The default viewport gives every scale and offset component its own value (scales 0.5, 1.5,
  // 2.5; offsets -0.25, -0.5, -0.75), so a swapped component shows. Its height of 0 is deliberate:
  // it covers the division by the extent when there is nothing to divide by.
  void Update(const ProcessingResult& result = {}, bool polygonal = true) {
    draw_util::ViewportInfo viewport{};
    viewport.xy_extent[0] = 640;
    viewport.xy_extent[1] = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      viewport.ndc_scale[i] = 0.5f + float(i);
      viewport.ndc_offset[i] = -0.25f * float(i + 1);
    }
    Update(result, polygonal, viewport);
  }
  // The line loop closing index and the index endianness come from the processing result itself,
  // so a test sets them there. Depth control is zero and the colour mask covers the four
  // components of target 0 only.
  void Update(const ProcessingResult& result, bool polygonal, const draw_util::ViewportInfo& viewport,
              uint32_t used_texture_mask = 0) {
    processor_->UpdateSpirvSystemConstantValues(result, polygonal, result.line_loop_closing_index,
                                                result.host_index_endian, viewport, used_texture_mask,
                                                reg::RB_DEPTHCONTROL{}, 0xF);
  }
  // Reads by byte offset rather than by member name, so the checks also pin the layout that the
  // shaders rely on. The copy through memcpy avoids aliasing the block as another type.
  uint32_t SystemWord(size_t offset) const {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&processor_->system_constants()) + offset, 4);
    return word;
  }
};

TEST_F(SystemConstantsTest, TheBlockIsFilledFromTheRegistersAndTheDraw) {
  regs().Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, 2 | (1u << 11));  // line list, 32-bit indices
  regs().Write(reg::PA_CL_VTE_CNTL::kRegisterIndex, 0x73F);
  regs().Write(reg::RB_SURFACE_INFO::kRegisterIndex, 2u << 16);  // 4x
  regs().Write(reg::RB_DEPTH_INFO::kRegisterIndex, 1u << 16);
  // Alpha function 3, the alpha test enable (0x8), alpha to mask (0x10) and the mask's offsets
  // 0xAB in the top byte. The offsets come back in alpha_to_mask as 0x1AB, where bit 8 says that
  // the feature is on.
  regs().Write(reg::RB_COLORCONTROL::kRegisterIndex, 0x3 | 0x8 | 0x10 | (0xABu << 24));
  // The exponent bias is a signed six-bit field from bit 20, and the block stores 2 to that power:
  // 0x3F is -1 and gives 0.5, 0x20 is -32 and gives 2^-32, and 0x01 gives 2.
  regs().Write(reg::RB_COLOR_INFO::kRegisterIndices[0], 0x3Fu << 20);
  regs().Write(reg::RB_COLOR_INFO::kRegisterIndices[1], (1u << 16) | (0x20u << 20));
  regs().Write(reg::RB_COLOR_INFO::kRegisterIndices[2], 0x01u << 20);
  // The top byte is junk as far as the system constants go: they keep the low 24 bits, 0x123456.
  // The tessellation block below takes the same register whole. The reset index is cut to 24 bits
  // in the same way.
  regs().Write(reg::VGT_INDX_24::kOffsetRegisterIndex, 0xFF123456);
  regs().Write(reg::VGT_INDX_24::kMinRegisterIndex, 0x11);
  regs().Write(reg::VGT_INDX_24::kMaxRegisterIndex, 0xFFFF22);
  regs().Write(reg::VGT_MULTI_PRIM_IB_RESET_INDX::kRegisterIndex, 0xAAFFFFFF);
  // The sizes are radii in sixteenths, which the block stores as diameters, so a value is divided
  // by 8: the minimum 8 becomes 1.0 and the maximum 16 becomes 2.0. For the constant size the high
  // half is x (24 gives 3.0) and the low half is y (4 gives 0.5).
  regs().Write(reg::PA_SU_POINT_MINMAX::kRegisterIndex, (16u << 16) | 8);
  regs().Write(reg::PA_SU_POINT_SIZE::kRegisterIndex, (24u << 16) | 4);
  WriteFloat(reg::RB_ALPHA_REF, 0.75f);
  // Both tessellation levels are stored one higher than the register holds them: 2 becomes 3 and
  // 14 becomes 15.
  WriteFloat(reg::VGT_HOS_MIN_TESS_LEVEL, 2.0f);
  WriteFloat(reg::VGT_HOS_MAX_TESS_LEVEL, 14.0f);
  ProcessingResult result{};
  // With this kind the vertex shader loads the indices itself, which is why the index flags and
  // the load address are filled in. With kGuest they stay zero, as
  // FlagsWithoutGuestIndexFetchOrAlphaTest checks.
  result.index_buffer_kind = PrimitiveProcessor::IndexBufferKind::kBuiltinGuestIndices;
  result.guest_index_base = 0x1234560;
  result.host_index_endian = xenos::Endian::k8in32;
  result.line_loop_closing_index = 9;
  Update(result, /*polygonal=*/false);

  // In the flags word, bits 1 and 2 are the index load and its 32-bit size, 0x700 the vertex
  // format bits of PA_CL_VTE_CNTL, bit 12 the line primitive, bits 13-14 the sample count setting
  // 2, bit 15 the depth format, bits 16-18 the alpha function 3, and bit 20 the format of colour
  // target 1.
  const struct {
    const char* name;
    size_t offset;
    uint32_t expected;
  } fields[] = {
      {"flags", 0,
       (1u << 1) | (1u << 2) | 0x700 | (1u << 12) | (2u << 13) | (1u << 15) | (3u << 16) | (1u << 20)},
      {"vertex_index_load_address", 4, 0x1234560},
      {"vertex_index_endian", 8, 2},
      {"line_loop_closing_index", 12, 9},
      {"vertex_base_index", 16, 0x123456},
      {"vertex_index_reset", 20, 0xFFFFFF},
      {"compute_memexport_vertex_count", 24, 0},
      {"ndc_scale.x", 124, FloatBits(0.5f)},
      {"ndc_scale.z", 132, FloatBits(2.5f)},
      {"point_vertex_diameter_min", 136, FloatBits(1.0f)},
      {"ndc_offset.y", 144, FloatBits(-0.5f)},
      {"point_vertex_diameter_max", 152, FloatBits(2.0f)},
      {"point_constant_diameter.x", 156, FloatBits(3.0f)},
      {"point_constant_diameter.y", 160, FloatBits(0.5f)},
      {"point_screen_diameter_to_ndc_radius.x", 164, FloatBits(1.0f / 640.0f)},
      {"point_screen_diameter_to_ndc_radius.y (no extent)", 168, FloatBits(1.0f)},
      {"textures_resolution_scaled", 172, 0},
      {"alpha_test_reference", 272, FloatBits(0.75f)},
      {"alpha_to_mask", 276, 0x1AB},
      {"edram_32bpp_tile_pitch_dwords_scaled", 280, 0},
      {"color_exp_bias[0] (bits 0x3F)", 288, FloatBits(0.5f)},
      {"color_exp_bias[1] (bits 0x20)", 292, FloatBits(std::ldexp(1.0f, -32))},
      {"color_exp_bias[2] (bits 0x01)", 296, FloatBits(2.0f)},
      {"color_exp_bias[3] (none)", 300, FloatBits(1.0f)},
      {"edram_poly_offset_front_scale", 304, 0},
      {"edram_blend_constant.w", 492, 0},
      {"VGT_MIN_VTX_INDX", 496, 0x11},
      {"VGT_MAX_VTX_INDX", 500, 0xFFFF22},
      {"minimum tessellation level", 504, FloatBits(3.0f)},
      {"maximum tessellation level", 508, FloatBits(15.0f)},
  };
  for (const auto& field : fields) {
    EXPECT_EQ(SystemWord(field.offset), field.expected) << field.name;
  }

  // The reference is taken before the next Update and read after it, so it relies on the processor
  // refilling the block in place.
  const SpirvTessellationConstants& tessellation = processor_->tessellation_constants();
  // The index endianness of the tessellation block is the top two bits of this register, here 3.
  // The processing result says 2 (k8in32), so a value taken from the wrong source would fail.
  regs().Write(reg::VGT_DMA_SIZE::kRegisterIndex, 3u << 30);
  Update(result, false);
  EXPECT_EQ(tessellation.tessellation_level_min, 3.0f);
  EXPECT_EQ(tessellation.tessellation_level_max, 15.0f);
  EXPECT_EQ(tessellation.reserved[0] | tessellation.reserved[1], 0u);
  EXPECT_EQ(tessellation.index_endian, 3u);
  EXPECT_EQ(tessellation.vertex_base_index, 0xFF123456u) << "the whole register";
  EXPECT_EQ(tessellation.vertex_index_min, 0x11u);
  EXPECT_EQ(tessellation.vertex_index_max, 0xFFFF22u);
}

// The exponent bias is 2 in each case, which gives 4.0 when nothing is corrected. A 16-bit snorm
// target used at full range needs the colour divided by 32 as well, hence 2^(2-5) = 0.125. That
// takes a render target cache, the setting and one of the two 16-bit formats together.
TEST_F(SystemConstantsTest, Snorm16HostTargetsAtFullRangeAreScaledDown) {
  constexpr uint32_t k16_16 = 4, k16_16_16_16 = 5, k8_8_8_8 = 0;
  const struct {
    const char* name;
    bool host_targets, full_range;
    uint32_t format;
    float expected;
  } cases[] = {
      // The cache is added before the first case that has one and stays.
      {"16_16 without render-target cache", false, true, k16_16, 4.0f},
      {"16_16 at full range", true, true, k16_16, std::ldexp(1.0f, 2 - 5)},
      {"16_16_16_16 at full range", true, true, k16_16_16_16, std::ldexp(1.0f, 2 - 5)},
      {"16_16 clamped", true, false, k16_16, 4.0f},
      {"8_8_8_8 at full range", true, true, k8_8_8_8, 4.0f},
  };
  // The setting is global to the process and is put back at the end. The loop uses EXPECT, not
  // ASSERT, so a failing case still reaches that line.
  const bool saved_full_range = graphics::cvars::snorm16_render_target_full_range.get();
  bool has_cache = false;
  for (const auto& c : cases) {
    // A cache, once added, stays with the processor, so a new case without one has to go before
    // the first case that has one.
    if (c.host_targets && !has_cache) {
      processor_->AddRenderTargetCache(memory());
      has_cache = true;
    }
    graphics::cvars::snorm16_render_target_full_range.set(c.full_range);
    // Target 3 is used alone: the format sits from bit 16 and the bias of 2 from bit 20.
    regs().Write(reg::RB_COLOR_INFO::kRegisterIndices[3], (c.format << 16) | (2u << 20));
    Update();
    EXPECT_EQ(processor_->system_constants().constants.color_exp_bias[3], c.expected) << c.name;
  }
  graphics::cvars::snorm16_render_target_full_range.set(saved_full_range);
}

TEST_F(SystemConstantsTest, FlagsWithoutGuestIndexFetchOrAlphaTest) {
  regs().Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, 4 | (1u << 11));  // triangles, 32-bit
  // Function 3 without the enable bit 0x8 must not reach the shader: the flags hold function 7,
  // always, so the shader needs no separate enable.
  regs().Write(reg::RB_COLORCONTROL::kRegisterIndex, 0x3);                // function without the enable
  ProcessingResult result{};
  result.index_buffer_kind = PrimitiveProcessor::IndexBufferKind::kGuest;
  // The base is not zero, so that the zero expected in the address word shows that it was left out
  // and not merely copied.
  result.guest_index_base = 0x1000;
  Update(result, true);
  EXPECT_EQ(SystemWord(0), (1u << 11) | (7u << 16)) << "alpha test always, no index bits";
  EXPECT_EQ(SystemWord(4), 0u) << "the shader loads no index: no address";
  EXPECT_EQ(SystemWord(276), 0u);
}

TEST_F(SystemConstantsTest, EnabledClipPlanesArePackedUnlessClippingIsDisabled) {
  // Six planes of four floats numbered from 1, so plane p starts at 4p + 1: plane 2 has x = 9 and
  // w = 12. The value in a slot therefore tells which plane was put there.
  for (uint32_t i = 0; i < 24; ++i) WriteFloat(reg::PA_CL_UCP_0_X + i, float(i + 1));
  // Bits 0-5 enable the planes and bit 16 disables clipping altogether. Enabled planes are packed
  // to the front: 0x32 is planes 1, 4 and 5, which fill slots 0 to 2 with x = 5, 17 and 21. The
  // cases that expect zeros follow ones that filled slots, so stale planes would be noticed.
  const struct {
    const char* name;
    uint32_t clip_cntl;
    float first_x[3];  // x of slots 0 to 2
  } cases[] = {
      {"planes 0 and 2", 0x00005, {1.0f, 9.0f, 0.0f}},
      {"planes 0 and 2, clipping disabled", 0x10005, {0.0f, 0.0f, 0.0f}},
      {"planes 1, 4 and 5", 0x00032, {5.0f, 17.0f, 21.0f}},
      {"none", 0, {0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    regs().Write(reg::PA_CL_CLIP_CNTL::kRegisterIndex, c.clip_cntl);
    Update();
    const SpirvClipPlaneConstants& planes = processor_->clip_planes();
    for (uint32_t slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(planes.planes[slot][0], c.first_x[slot]) << c.name << " slot " << slot;
      // An x of zero marks an unused slot in this table, since no plane written above has one;
      // there is no w to check for it.
      if (c.first_x[slot] != 0.0f) {
        EXPECT_EQ(planes.planes[slot][3], c.first_x[slot] + 3.0f) << c.name;
      }
    }
    for (uint32_t slot = 3; slot < 6; ++slot) EXPECT_EQ(planes.planes[slot][0], 0.0f) << c.name;
    // The planes take 6 * 16 = 96 bytes, from byte 28 up to ndc_scale at byte 124.
    EXPECT_EQ(std::memcmp(processor_->system_constants().constants.user_clip_planes, planes.planes,
                          sizeof(planes.planes)),
              0)
        << c.name << ": the copy at byte 28";
  }
}

// The first Update sets the baseline and the second, with the same registers, must move nothing.
// After that, each change may move only the generations of the blocks whose bytes it altered.
TEST_F(SystemConstantsTest, GenerationsMoveOnlyForBlocksThatChanged) {
  Update();
  const uint64_t system = processor_->system_constants_generation();
  const uint64_t clip = processor_->clip_planes_generation();
  const uint64_t tessellation = processor_->tessellation_constants_generation();
  Update();
  EXPECT_EQ(processor_->system_constants_generation(), system);
  EXPECT_EQ(processor_->clip_planes_generation(), clip);
  EXPECT_EQ(processor_->tessellation_constants_generation(), tessellation);

  // A plane enters both the plane block and its copy in the system constants.
  WriteFloat(reg::PA_CL_UCP_0_X, 1.0f);
  // Two registers have changed by now, but a generation counts refills that changed the block, not
  // register writes, so each of the two blocks moves by exactly one.
  regs().Write(reg::PA_CL_CLIP_CNTL::kRegisterIndex, 1);
  Update();
  EXPECT_EQ(processor_->system_constants_generation(), system + 1);
  EXPECT_EQ(processor_->clip_planes_generation(), clip + 1);
  EXPECT_EQ(processor_->tessellation_constants_generation(), tessellation);

  regs().Write(reg::VGT_DMA_SIZE::kRegisterIndex, 1u << 30);
  Update();
  EXPECT_EQ(processor_->system_constants_generation(), system + 1) << "only the tessellation block reads it";
  EXPECT_EQ(processor_->tessellation_constants_generation(), tessellation + 1);
}

// The increment skips both reserved values. From the maximum it would wrap to 0, and from one
// below it would reach the maximum; in both cases the next generation is 1.
TEST_F(SystemConstantsTest, AGenerationNeverBecomesZeroOrTheMaximum) {
  for (uint64_t start : {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() - 1}) {
    processor_->SetGenerations(start);
    // A generation moves only if the bytes change, so each pass needs a new level: the starts end
    // in 0xF and 0xE, which gives 16 and 15. This level is in both blocks that are checked below;
    // the clip planes do not change and are left out.
    WriteFloat(reg::VGT_HOS_MAX_TESS_LEVEL, float(start & 0xF) + 1.0f);
    Update();
    EXPECT_EQ(processor_->system_constants_generation(), 1u) << start;
    EXPECT_EQ(processor_->tessellation_constants_generation(), 1u) << start;
  }
}

TEST_F(SystemConstantsTest, UsedFetchConstantsWithoutValidBindingReadZero) {
  AddTextureCache();
  ProcessingResult result{};
  draw_util::ViewportInfo viewport{};
  // A swizzle takes three bits per component and 4 means zero, so 0x924 is four components reading
  // zero. Each word holds two fetch constants: constant n is in word n / 2, in the upper 12 bits
  // if n is odd, so 5 is in word 2 and 31 in word 15. Constants outside the mask stay plain 0.
  Update(result, true, viewport, (1u << 0) | (1u << 5) | (1u << 31));
  const SpirvShaderTranslator::SystemConstants& constants = processor_->system_constants().constants;
  EXPECT_EQ(constants.texture_swizzles[0], 0x924u) << "fetch constant 0, bits 0-11";
  EXPECT_EQ(constants.texture_swizzles[2], 0x924u << 12) << "fetch constant 5, bits 12-23";
  EXPECT_EQ(constants.texture_swizzles[15], 0x924u << 12) << "fetch constant 31";
  EXPECT_EQ(constants.texture_swizzles[1], 0u) << "fetch constants 2 and 3 are not used";
  for (uint32_t word : constants.texture_swizzled_signs) EXPECT_EQ(word, 0u);
  EXPECT_EQ(constants.textures_resolution_scaled, 0u);
}

TEST_F(SystemConstantsTest, VertexModificationFollowsClipPlanesAndPointSize) {
  const auto point_size = OneInstructionShader(
      ShaderType::kVertex, ScalarAlu(AluScalarOpcode::kMaxs, Export(63, 1), Reg(0)));
  const auto position = OneInstructionShader(
      ShaderType::kVertex, VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(0), Reg(0)}));
  // Without this the point list case would prove nothing, because the key's bit depends on the
  // shader writing a point size.
  ASSERT_TRUE(point_size->writes_point_size_edge_flag_kill_vertex() & 1);
  // The point size is output only if the shader writes it and the primitive is a point list (type
  // 1). In the clip register 0x0000B enables planes 0, 1 and 3, and bit 17 makes planes cull only.
  // With bit 16 set both plane fields are zero, even though 0x3003F enables all six planes and
  // culling.
  const struct {
    const char* name;
    const Shader* shader;
    uint32_t prim_type, clip_cntl;
    uint32_t point_size_output, clip_plane_count;
    bool cull_only;
  } cases[] = {
      {"point size on a point list", point_size.get(), 1, 0, 1, 0, false},
      {"point size on triangles", point_size.get(), 4, 0, 0, 0, false},
      {"no point size", position.get(), 1, 0, 0, 0, false},
      {"three planes", position.get(), 4, 0x0000B, 0, 3, false},
      {"two planes that cull", position.get(), 4, 0x20021, 0, 2, true},
      {"planes with clipping disabled", position.get(), 4, 0x3003F, 0, 0, false},
  };
  for (const auto& c : cases) {
    regs().Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, c.prim_type);
    regs().Write(reg::PA_CL_CLIP_CNTL::kRegisterIndex, c.clip_cntl);
    // The interpolator mask passed in has a bit above the sixteen that the key holds: 0x12345 must
    // arrive as 0x2345 without spilling into the neighbouring field.
    Modification m(processor_->GetCurrentSpirvVertexShaderModification(
        *c.shader, Shader::HostVertexShaderType(5), 0x12345));
    EXPECT_EQ(uint32_t(m.vertex.interpolator_mask), 0x2345u) << c.name;
    EXPECT_EQ(uint32_t(m.vertex.point_size_output), c.point_size_output) << c.name;
    EXPECT_EQ(uint32_t(m.vertex.clip_plane_count), c.clip_plane_count) << c.name;
    EXPECT_EQ(bool(m.vertex.clip_plane_cull_only), c.cull_only) << c.name;
    EXPECT_EQ(m.vertex.host_vertex_shader_type, Shader::HostVertexShaderType(5)) << c.name;
    EXPECT_EQ(uint32_t(m.vertex.addressable_register_count), 0u) << c.name << ": static addressing";
    // The bits above the last field must stay zero, or equal states could give different keys.
    EXPECT_EQ(m.value >> 36, 0u) << c.name;
  }
}

// Both keys leave the signed views out only for a shader that fetches textures and whose fetch
// constants have no component that reads signed after their swizzle.
TEST_F(SystemConstantsTest, KeysSampleUnsignedViewsAloneWhenNoUsedFetchConstantReadsSigned) {
  // Each component has two bits, x in the lowest: 0 is unsigned, 1 signed, 2 biased and 3 gamma.
  // Only 1 needs the signed view.
  constexpr uint32_t kUnsignedBiasedGamma = 0b11'10'00'00;  // x, y unsigned, z biased, w gamma
  constexpr uint32_t kSignedY = 0b00'00'01'00;
  // Three bits per component from x up: 0 selects X and 5 the constant one. The 0x688 in the table
  // is the identity, X, Y, Z, W. With this swizzle the signed Y of kSignedY is never read, so the
  // signed view can be left out.
  constexpr uint32_t kXXXOne = 0xA00;  // every component from X but w, which is 1
  const struct {
    const char* name;
    uint32_t signs_1, signs_3, swizzle_3, signs_2;
    bool with_fetches, unsigned_only;
  } cases[] = {
      {"unsigned, biased and gamma components", kUnsignedBiasedGamma, 0, 0x688, 0, true, true},
      {"one signed component", 0, kSignedY, 0x688, 0, true, false},
      {"every component signed", 0, 0x55, 0x688, 0, true, false},
      {"a signed component the swizzle leaves unread", 0, kSignedY, kXXXOne, 0, true, true},
      {"a signed fetch constant the shader does not use", 0, 0, 0x688, 0x55, true, true},
      {"a shader without fetches", 0, 0, 0x688, 0, false, false},
  };
  const auto position =
      OneInstructionShader(ShaderType::kVertex, VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(0), Reg(0)}));
  const auto color =
      OneInstructionShader(ShaderType::kPixel, VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(0), Reg(0)}));
  const auto vertex_fetches = TwoTextureFetchShader(ShaderType::kVertex);
  const auto pixel_fetches = TwoTextureFetchShader(ShaderType::kPixel);
  for (const auto& c : cases) {
    // The builder is new in each case but shared by its three constants, so the swizzle is set
    // last, for constant 3 only, and does not reach constants 1 and 2.
    orvix::test::TextureFetchBuilder fetch;
    fetch.signs = c.signs_1;
    fetch.WriteTo(regs(), 1);
    fetch.signs = c.signs_2;
    fetch.WriteTo(regs(), 2);
    fetch.signs = c.signs_3;
    fetch.swizzle = c.swizzle_3;
    fetch.WriteTo(regs(), 3);
    const Shader& vertex = c.with_fetches ? *vertex_fetches : *position;
    const Shader& pixel = c.with_fetches ? *pixel_fetches : *color;
    Modification v(processor_->GetCurrentSpirvVertexShaderModification(vertex, Shader::HostVertexShaderType(0), 1));
    Modification p(
        processor_->GetCurrentSpirvPixelShaderModification(pixel, 1, 0xFFFFFFFF, reg::RB_DEPTHCONTROL{}, 0xF));
    EXPECT_EQ(bool(v.vertex.textures_unsigned_only), c.unsigned_only) << c.name;
    EXPECT_EQ(bool(p.pixel.textures_unsigned_only), c.unsigned_only) << c.name;
    // Nothing else of the key moves with the signs.
    v.vertex.textures_unsigned_only = false;
    // With the flag cleared in both keys, each must equal the key of the shader without fetches,
    // for which the flag is never set.
    p.pixel.textures_unsigned_only = false;
    EXPECT_EQ(v.value, processor_->GetCurrentSpirvVertexShaderModification(*position, Shader::HostVertexShaderType(0), 1))
        << c.name;
    EXPECT_EQ(p.value, processor_->GetCurrentSpirvPixelShaderModification(*color, 1, 0xFFFFFFFF,
                                                                          reg::RB_DEPTHCONTROL{}, 0xF))
        << c.name;
  }
}

TEST_F(SystemConstantsTest, PixelModificationCentroidAndPointCoordinates) {
  const auto color = OneInstructionShader(
      ShaderType::kPixel, VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(0), Reg(0)}));
  // Sample control 0 takes the centroid for every used interpolator, 1 for none, and 2 for those
  // whose pattern bit is clear: 0x00F3 without 0x0031 leaves 0x00C2. Single-sampled targets use
  // none. Point coordinates go to interpolators 0 to 15; 16 and above turn them off, even on a
  // point list.
  const struct {
    const char* name;
    uint32_t msaa, sample_control, sampling_pattern, point_interpolator, prim_type;
    uint32_t centroid;
    bool param_gen, param_gen_point;
  } cases[] = {
      {"single-sampled", 0, 0, 0, 0xFFFFFFFF, 4, 0, false, false},
      {"4x, centroid everywhere", 2, 0, 0, 0xFFFFFFFF, 4, 0x00F3, false, false},
      {"4x, centres only", 2, 1, 0, 0xFFFFFFFF, 4, 0, false, false},
      {"4x, by pattern", 2, 2, 0x0031, 0xFFFFFFFF, 4, 0x00C2, false, false},
      {"point coordinates in 7", 0, 0, 0, 7, 4, 0, true, false},
      {"point coordinates on a point list", 0, 0, 0, 15, 1, 0, true, true},
      {"interpolator 16 is none", 0, 0, 0, 16, 1, 0, false, false},
  };
  for (const auto& c : cases) {
    regs().Write(reg::RB_SURFACE_INFO::kRegisterIndex, c.msaa << 16);
    regs().Write(reg::SQ_CONTEXT_MISC::kRegisterIndex, c.sample_control << 2);
    regs().Write(reg::SQ_INTERPOLATOR_CNTL::kRegisterIndex, c.sampling_pattern << 16);
    regs().Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, c.prim_type);
    Modification m(processor_->GetCurrentSpirvPixelShaderModification(*color, 0x00F3, c.point_interpolator,
                                                                      reg::RB_DEPTHCONTROL{}, 0xF));
    EXPECT_EQ(uint32_t(m.pixel.interpolator_mask), 0x00F3u) << c.name;
    EXPECT_EQ(uint32_t(m.pixel.centroid_interpolator_mask), c.centroid) << c.name;
    EXPECT_EQ(bool(m.pixel.param_gen_enable), c.param_gen) << c.name;
    // When disabled, the field is zero and not the number passed in, so that a number without
    // effect does not make another key.
    EXPECT_EQ(uint32_t(m.pixel.param_gen_interpolator), c.param_gen ? c.point_interpolator : 0u) << c.name;
    EXPECT_EQ(bool(m.pixel.param_gen_point), c.param_gen_point) << c.name;
  }
}

TEST_F(SystemConstantsTest, PixelModificationOutputModeAndPremultipliedBlending) {
  const auto color = OneInstructionShader(
      ShaderType::kPixel, VectorAlu(AluVectorOpcode::kMax, Export(0), {Reg(0), Reg(0)}));
  const auto depth = OneInstructionShader(ShaderType::kPixel, ScalarAlu(AluScalarOpcode::kMaxs, Export(61, 1), Reg(0)));
  // The source factor is in bits 0-4 (6, source alpha), the operation in bits 5-7 (2, maximum) and
  // the destination factor in bits 8-12 (1, one). Adding 0x20 makes the operation 3. The alpha
  // half has the same layout 16 bits higher, so multiplying by 0x10001 fills both halves.
  constexpr uint32_t kPremultipliedHalf = 0x146;  // source alpha, max, one
  // Mode 1 is early depth and stencil testing, 0 is late. Anything that can drop samples or change
  // depth makes it late, but an alpha test with function 7 always passes and stays early. For the
  // multipliers 1 means unchanged and 6 source alpha, expected only with a maximum or minimum
  // operation and a shader that writes colour 0.
  const struct {
    const char* name;
    const Shader* shader;
    uint32_t color_control, blend;
    uint32_t depth_stencil_mode, rgb, alpha;
    bool logged;
  } cases[] = {
      {"plain colour: early tests", color.get(), 0, 0, 1, 1, 1, false},
      {"depth written: late", depth.get(), 0, 0, 0, 1, 1, false},
      {"alpha test: late", color.get(), 0x8 | 0x3, 0, 0, 1, 1, false},
      {"alpha test always: early", color.get(), 0x8 | 0x7, 0, 1, 1, 1, false},
      {"alpha to mask: late", color.get(), 0x10, 0, 0, 1, 1, false},
      {"premultiplied colour (operation 2)", color.get(), 0, kPremultipliedHalf, 1, 6, 1, true},
      {"premultiplied colour (operation 3)", color.get(), 0, kPremultipliedHalf | 0x20u, 1, 6, 1, true},
      {"source alpha, add, one: not premultiplied", color.get(), 0, 0x106, 1, 1, 1, false},
      {"premultiplied alpha", color.get(), 0, kPremultipliedHalf << 16, 1, 1, 6, true},
      {"both, alpha tested", color.get(), 0x9, kPremultipliedHalf * 0x10001, 0, 6, 6, true},
      {"no colour target 0", depth.get(), 0, kPremultipliedHalf * 0x10001, 0, 1, 1, false},
  };
  // The level is lowered to debug so that the diagnostic is not filtered out before the capture
  // sees it, and restored after the loop. The raw logger may be null, hence the checks.
  spdlog::logger* logger = GetLoggerRaw(log::core());
  const spdlog::level::level_enum saved_level = logger ? logger->level() : spdlog::level::info;
  if (logger) logger->set_level(spdlog::level::debug);
  for (const auto& c : cases) {
    // A new capture for each case, so that a line logged by an earlier case does not count for
    // this one.
    orvix::test::LogCapture capture;
    regs().Write(reg::RB_COLORCONTROL::kRegisterIndex, c.color_control);
    regs().Write(reg::RB_BLENDCONTROL::kRegisterIndices[0], c.blend);
    Modification m(processor_->GetCurrentSpirvPixelShaderModification(*c.shader, 1, 0xFFFFFFFF,
                                                                      reg::RB_DEPTHCONTROL{}, 0xF));
    EXPECT_EQ(m.pixel.depth_stencil_mode, Modification::DepthStencilMode(c.depth_stencil_mode)) << c.name;
    EXPECT_EQ(uint32_t(m.pixel.rt0_rgb_premultiply), c.rgb) << c.name;
    EXPECT_EQ(uint32_t(m.pixel.rt0_alpha_premultiply), c.alpha) << c.name;
    EXPECT_EQ(m.value >> 59, 0u) << c.name;
    bool logged = false;
    for (const std::string& line : capture.lines()) {
      logged = logged || line.find("SPIRV-Cross PS mod diagnostic: shader=") != std::string::npos;
    }
    EXPECT_EQ(logged, c.logged) << c.name;
  }
  if (logger) logger->set_level(saved_level);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
