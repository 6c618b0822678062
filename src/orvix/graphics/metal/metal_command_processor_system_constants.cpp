// Draw system constants and the shader modifications chosen from register state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

using Modification = SpirvShaderTranslator::Modification;
using SystemFlag = SpirvShaderTranslator::SystemFlag;

constexpr uint32_t kPrimitiveTypeLinePatch = 21;
// Premultiplication selector of the translator: 1 passes colour through, 6 premultiplies by alpha.
constexpr uint32_t kPremultiplyNone = 1;
constexpr uint32_t kPremultiplyByAlpha = 6;
// The half of RB_BLENDCONTROL without its lowest operation bit that means "source alpha times
// source plus destination", in the colour half (bits 0-12) or the alpha half (bits 16-28).
constexpr uint32_t kBlendHalfMask = 0x1FFF & ~(1u << 5);
// Of this value, bits 0-4 hold 6 and bits 8-12 hold 1. Bit 5 is masked out before the comparison,
// so a half reading 0x166 matches as well as one reading 0x146.
constexpr uint32_t kBlendHalfPremultipliedAlpha = 0x146;
// The host swizzle of a fetch without a valid texture: all four components read zero.
constexpr uint32_t kSwizzleAllZero = 0x924;
constexpr uint32_t kPointSizeSubpixels = 8;

// The type is taken as a raw number so that the line patch value can be tested beside the
// enumerators. The answer only feeds the primitive_line flag.
bool PrimitiveIsLine(uint32_t guest_type) {
  return guest_type == uint32_t(xenos::PrimitiveType::kLineList) ||
         guest_type == uint32_t(xenos::PrimitiveType::kLineStrip) ||
         guest_type == uint32_t(xenos::PrimitiveType::kLineLoop) || guest_type == kPrimitiveTypeLinePatch;
}

// 0 or the maximum would read as "never stamped" or wrap there.
void BumpGeneration(uint64_t& generation) {
  ++generation;
  // After a bump the counter lies between 1 and UINT64_MAX - 1: a fresh 0 becomes 1, and
  // UINT64_MAX - 1 steps onto the maximum and restarts at 1.
  if (generation == 0 || generation == UINT64_MAX) generation = 1;
}

// Representations are compared, not values: 0.0f and -0.0f count as different, while a NaN equals
// another with the same bits. A false difference costs no more than one needless generation bump.
template <class Block>
bool SameBytes(const Block& a, const Block& b) {
  return std::memcmp(&a, &b, sizeof(Block)) == 0;
}

// 2^exponent, by adding the exponent to that of 1.0.
float ExponentBiasScale(int32_t exponent) {
  // The exponent field of a float starts at bit 23. For 3, 0x3F800000 + 0x01800000 = 0x41000000,
  // which is 8.0; for -5 the unsigned addition wraps to 0x3D000000, which is 0.03125. The exponent
  // must stay within -126 to 127, as nothing here stops it from spilling into the sign bit.
  return std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f) + (uint32_t(exponent) << 23));
}

}  // namespace

// The value is derived from the registers as they stand now, so the draw's state has to be in
// place before the call. Every field set here selects a different shader variant, which is why
// settings without effect on the draw are forced to zero.
uint64_t MetalCommandProcessor::GetCurrentSpirvVertexShaderModification(
    const Shader& shader, Shader::HostVertexShaderType host_vertex_shader_type, uint32_t interpolator_mask) const {
  const RegisterFile& regs = *register_file();
  uint32_t dynamic_register_count = 0;
  if (shader.uses_register_dynamic_addressing()) {
    // Registers indexed at run time need an array that covers both the highest static use and the
    // guest's own allocation. vs_num_reg holds the last index, hence the + 1: with a static bound
    // of 12, a value of 9 gives 12 and a value of 15 gives 16. Shaders without such indexing keep
    // 0.
    dynamic_register_count = std::max(shader.register_static_address_bound(),
                                      uint32_t(regs.Get<reg::SQ_PROGRAM_CNTL>().vs_num_reg) + 1);
  }
  Modification modification;
  if (shader_translator_) {
    modification.value =
        shader_translator_->GetDefaultVertexShaderModification(dynamic_register_count, host_vertex_shader_type);
  } else {
    // Without a translator the same two inputs are stored directly, cut to 8 and 4 bits.
    modification.vertex.addressable_register_count = dynamic_register_count & 0xFF;
    modification.vertex.host_vertex_shader_type =
        static_cast<Shader::HostVertexShaderType>(uint32_t(host_vertex_shader_type) & 0xF);
  }
  // Just the register count and the host shader type are carried over from the default. Anything
  // else the translator put there is dropped, so a further default field has to be copied
  // explicitly to take effect.
  Modification result;
  result.vertex.addressable_register_count = uint32_t(modification.vertex.addressable_register_count);
  result.vertex.host_vertex_shader_type = modification.vertex.host_vertex_shader_type;
  result.vertex.interpolator_mask = interpolator_mask & 0xFFFF;
  const bool point_list = regs.Get<reg::VGT_DRAW_INITIATOR>().prim_type == xenos::PrimitiveType::kPointList;
  // Bit 0 of the mask marks a written point size. It counts for point lists alone, so the same
  // shader drawn as triangles uses the variant without that output.
  result.vertex.point_size_output = (shader.writes_point_size_edge_flag_kill_vertex() & 1) && point_list;
  const auto clip_cntl = regs.Get<reg::PA_CL_CLIP_CNTL>();
  const uint32_t clip_planes = clip_cntl.clip_disable ? 0 : uint32_t(clip_cntl.ucp_ena);
  // An enable mask of 0b100101 gives a count of 3. The shader sees a number and not which planes
  // are on, so UpdateSpirvSystemConstantValues has to pack the enabled planes into the first
  // slots.
  result.vertex.clip_plane_count = uint32_t(std::popcount(clip_planes));
  // Without enabled planes the cull-only bit is ignored, which keeps it from splitting otherwise
  // equal variants.
  result.vertex.clip_plane_cull_only = clip_planes != 0 && clip_cntl.ucp_cull_only_ena;
  result.vertex.textures_unsigned_only = ShaderTexturesAllUnsigned(shader);
  return result.value;
}

// In contrast to the vertex counterpart, the translator's default is edited in place here, so
// fields not assigned below keep the default's values.
uint64_t MetalCommandProcessor::GetCurrentSpirvPixelShaderModification(const Shader& shader,
                                                                       uint32_t interpolator_mask,
                                                                       uint32_t point_coordinate_interpolator,
                                                                       reg::RB_DEPTHCONTROL, uint32_t) const {
  const RegisterFile& regs = *register_file();
  uint32_t dynamic_register_count = 0;
  if (shader.uses_register_dynamic_addressing()) {
    dynamic_register_count = std::max(shader.register_static_address_bound(),
                                      uint32_t(regs.Get<reg::SQ_PROGRAM_CNTL>().ps_num_reg) + 1);
  }
  Modification modification;
  if (shader_translator_) {
    modification.value = shader_translator_->GetDefaultPixelShaderModification(dynamic_register_count);
  } else {
    modification.pixel.addressable_register_count = dynamic_register_count & 0xFF;
  }
  // The default's own choices of the point-coordinate fields give way to the registers'.
  modification.pixel.param_gen_enable = false;
  modification.pixel.param_gen_interpolator = 0;
  modification.pixel.param_gen_point = false;

  modification.pixel.interpolator_mask = interpolator_mask & 0xFFFF;
  uint32_t centroid_mask = 0;
  const auto sample_control = uint32_t(regs.Get<reg::SQ_CONTEXT_MISC>().sc_sample_cntl);
  // Centroid sampling differs from centre sampling only with multisampling, so the mask stays 0 at
  // one sample. Control 0 makes all interpolators centroid, 1 none, and other values those whose
  // sampling_pattern bit is clear.
  if (regs.Get<reg::RB_SURFACE_INFO>().msaa_samples != xenos::MsaaSamples::k1X && sample_control != 1) {
    const uint32_t centroid_sampled =
        sample_control == 0 ? 0xFFFF : ~uint32_t(regs.Get<reg::SQ_INTERPOLATOR_CNTL>().sampling_pattern) & 0xFFFF;
    // With interpolator mask 0x000F and pattern 0x0005, the inverted pattern is 0xFFFA and the
    // result 0x000A: interpolators 1 and 3 are centroid. Bits of interpolators that are not passed
    // are dropped, so they cannot create extra variants.
    centroid_mask = interpolator_mask & centroid_sampled;
  }
  modification.pixel.centroid_interpolator_mask = centroid_mask;

  const bool point_list = regs.Get<reg::VGT_DRAW_INITIATOR>().prim_type == xenos::PrimitiveType::kPointList;
  // An index of 16 or more means that no interpolator receives the generated coordinates, and the
  // cleared fields stand. Generation can be on for other primitives too; param_gen_point tells the
  // shader whether they are points.
  if (point_coordinate_interpolator < 16) {
    modification.pixel.param_gen_enable = true;
    modification.pixel.param_gen_interpolator = point_coordinate_interpolator;
    modification.pixel.param_gen_point = point_list;
  }

  const auto color_control = regs.Get<reg::RB_COLORCONTROL>();
  // A test that always passes discards nothing, so it must not cost the draw its early depth test.
  const bool alpha_test = color_control.alpha_test_enable &&
                          color_control.alpha_func != xenos::RenderCompareFunction::kAlways;
  // Early tests would write depth and stencil for pixels the shader later discards, ignore a depth
  // it computes, and skip memory exports of pixels that fail. Alpha test and alpha to mask take
  // their alpha from target 0, so they matter only if the shader writes that target.
  const bool late_tests = shader.writes_depth() || shader.kills_pixels() || shader.uses_memexport() ||
                          (shader.writes_color_target(0) && (color_control.alpha_to_mask_enable || alpha_test));
  modification.pixel.depth_stencil_mode =
      late_tests ? Modification::DepthStencilMode::kPlain : Modification::DepthStencilMode::kEarlyTests;
  // Both selectors are set even when target 0 is not written, so that the default's choice cannot
  // leak into the result.
  modification.pixel.rt0_rgb_premultiply = kPremultiplyNone;
  modification.pixel.rt0_alpha_premultiply = kPremultiplyNone;
  modification.pixel.textures_unsigned_only = ShaderTexturesAllUnsigned(shader);

  if (shader.writes_color_target(0)) {
    const uint32_t blend = regs.Read(reg::RB_BLENDCONTROL::kRegisterIndices[0]);
    const bool color_matched = (blend & kBlendHalfMask) == kBlendHalfPremultipliedAlpha;
    // Shifting by 16 brings the alpha half onto the colour half's bit positions, so one mask and
    // one constant serve both. The halves are judged separately, and either can be premultiplied
    // without the other.
    const bool alpha_matched = ((blend >> 16) & kBlendHalfMask) == kBlendHalfPremultipliedAlpha;
    if (color_matched) modification.pixel.rt0_rgb_premultiply = kPremultiplyByAlpha;
    if (alpha_matched) modification.pixel.rt0_alpha_premultiply = kPremultiplyByAlpha;
    if (color_matched || alpha_matched) {
      ORVIX_LOG_DEBUG(log::core(),
                      "SPIRV-Cross PS mod diagnostic: shader={:016X} expected_premult(rgb={},a={}) "
                      "selected(rgb={},a={})",
                      shader.ucode_data_hash(), int(color_matched), int(alpha_matched),
                      uint32_t(modification.pixel.rt0_rgb_premultiply),
                      uint32_t(modification.pixel.rt0_alpha_premultiply));
    }
  }
  return modification.value;
}

// Rebuilds the system, clip plane and tessellation blocks and advances a block's generation only
// if its bytes changed. The draw's registers and texture bindings must be current before the call,
// as both are read here.
void MetalCommandProcessor::UpdateSpirvSystemConstantValues(
    const PrimitiveProcessor::ProcessingResult& primitive_processing_result, bool primitive_polygonal,
    uint32_t line_loop_closing_index, xenos::Endian index_endian, const draw_util::ViewportInfo& viewport_info,
    uint32_t used_texture_mask, reg::RB_DEPTHCONTROL, uint32_t) {
  const RegisterFile& regs = *register_file();
  const SpirvSystemConstants previous_system = spirv_system_constants_;
  const SpirvClipPlaneConstants previous_clip_planes = spirv_clip_planes_;
  const SpirvTessellationConstants previous_tessellation = spirv_tessellation_constants_;

  // Starting from zero matters twice: fields written under a condition must not keep the previous
  // draw's values, and the packed texture words below are filled with OR.
  spirv_system_constants_ = {};
  SpirvShaderTranslator::SystemConstants& constants = spirv_system_constants_.constants;

  const auto draw_initiator = regs.Get<reg::VGT_DRAW_INITIATOR>();
  uint32_t flags = 0;
  // Only for this kind of index buffer does the shader fetch indices from guest memory itself,
  // which takes the address and the index width.
  if (primitive_processing_result.index_buffer_kind ==
      PrimitiveProcessor::IndexBufferKind::kBuiltinGuestIndices) {
    flags |= SystemFlag::index_fetch;
    if (draw_initiator.index_size == xenos::IndexFormat::kInt32) flags |= SystemFlag::index_32bit;
  }
  // The register bits are copied without shifting, so these three flags must keep the same bit
  // positions as in PA_CL_VTE_CNTL.
  flags |= regs.Get<reg::PA_CL_VTE_CNTL>().value &
           (SystemFlag::xy_times_w | SystemFlag::z_times_w | SystemFlag::w_not_reciprocal);
  if (primitive_polygonal) flags |= SystemFlag::primitive_polygonal;
  if (PrimitiveIsLine(uint32_t(draw_initiator.prim_type))) flags |= SystemFlag::primitive_line;
  flags |= uint32_t(regs.Get<reg::RB_SURFACE_INFO>().msaa_samples) << SystemFlag::msaa_samples_shift;
  if (regs.Get<reg::RB_DEPTH_INFO>().depth_format == xenos::DepthRenderTargetFormat::kD24FS8) {
    flags |= SystemFlag::fsi_depth_float24;
  }
  const auto color_control = regs.Get<reg::RB_COLORCONTROL>();
  // A disabled test becomes the function that always passes, so the shader needs no separate
  // enable flag.
  const uint32_t alpha_function = color_control.alpha_test_enable
                                      ? uint32_t(color_control.alpha_func)
                                      : uint32_t(xenos::RenderCompareFunction::kAlways);
  flags |= alpha_function << SystemFlag::alpha_test_function_shift;
  reg::RB_COLOR_INFO color_infos[4];
  for (uint32_t i = 0; i < 4; ++i) {
    color_infos[i].value = regs.Read(reg::RB_COLOR_INFO::kRegisterIndices[i]);
    if (color_infos[i].color_format == xenos::ColorRenderTargetFormat::k_8_8_8_8_GAMMA) {
      flags |= 1u << (SystemFlag::convert_color_to_gamma_shift + i);
    }
  }
  constants.flags = flags;

  if (flags & (SystemFlag::index_fetch_full32 | SystemFlag::index_fetch)) {
    constants.vertex_index_load_address = primitive_processing_result.guest_index_base;
  }
  constants.vertex_index_endian = uint32_t(index_endian);
  constants.line_loop_closing_index = line_loop_closing_index;
  reg::VGT_INDX_24 index_offset;
  index_offset.value = regs.Read(reg::VGT_INDX_24::kOffsetRegisterIndex);
  constants.vertex_base_index = int32_t(uint32_t(index_offset.index));
  constants.vertex_index_reset = regs.Get<reg::VGT_MULTI_PRIM_IB_RESET_INDX>().reset_indx;
  constants.compute_memexport_vertex_count = 0;

  for (uint32_t i = 0; i < 3; ++i) {
    constants.ndc_scale[i] = viewport_info.ndc_scale[i];
    constants.ndc_offset[i] = viewport_info.ndc_offset[i];
  }
  const auto point_minmax = regs.Get<reg::PA_SU_POINT_MINMAX>();
  // Sizes are divided by 8 as floats to keep the fraction: a register value of 12 gives a diameter
  // of 1.5.
  constants.point_vertex_diameter_min = float(uint32_t(point_minmax.min_size)) / kPointSizeSubpixels;
  constants.point_vertex_diameter_max = float(uint32_t(point_minmax.max_size)) / kPointSizeSubpixels;
  const auto point_size = regs.Get<reg::PA_SU_POINT_SIZE>();
  constants.point_constant_diameter[0] = float(uint32_t(point_size.width)) / kPointSizeSubpixels;
  constants.point_constant_diameter[1] = float(uint32_t(point_size.height)) / kPointSizeSubpixels;
  const MetalTextureCache* texture_cache = texture_cache_.get();
  const uint32_t resolution_scale[2] = {texture_cache ? texture_cache->draw_resolution_scale_x() : 1,
                                        texture_cache ? texture_cache->draw_resolution_scale_y() : 1};
  for (uint32_t i = 0; i < 2; ++i) {
    // NDC spans 2 units over the extent, so a radius of half the diameter comes to diameter /
    // extent. A diameter of 8 over 1280 pixels gives 0.00625; at scale 2 with an extent of 2560
    // the result is the same. The lower bound of 1 prevents division by zero for an empty
    // viewport.
    constants.point_screen_diameter_to_ndc_radius[i] =
        float(resolution_scale[i]) / float(std::max(viewport_info.xy_extent[i], uint32_t(1)));
  }

  if (texture_cache) {
    // Each step clears the lowest set bit, so a mask of 0b10100 visits fetch 2 and then fetch 4.
    for (uint32_t mask = used_texture_mask; mask != 0; mask &= mask - 1) {
      const uint32_t i = uint32_t(std::countr_zero(mask));
      const TextureCache::TextureBinding* binding = texture_cache->GetValidTextureBinding(i);
      uint32_t signs = 0;
      uint32_t swizzle = kSwizzleAllZero;
      if (binding) {
        signs = binding->swizzled_signs;
        swizzle = binding->host_swizzle & 0xFFF;
        // The signed texture stands in when a binding has no unsigned one, so the scaled flag is
        // also found for purely signed fetches.
        const TextureCache::Texture* texture = binding->texture ? binding->texture : binding->texture_signed;
        if (texture && texture->key().scaled_resolve) constants.textures_resolution_scaled |= 1u << i;
      }
      // Signs take 8 bits, four fetches to a word, and swizzles 12 bits, two to a word. Fetch 5
      // lands in signs word 1 at bits 8-15 and in swizzle word 2 at bits 12-23. The signs are not
      // masked, so they must fit in 8 bits.
      constants.texture_swizzled_signs[i / 4] |= signs << (8 * (i % 4));
      constants.texture_swizzles[i / 2] |= swizzle << (12 * (i % 2));
    }
  }

  constants.alpha_test_reference = regs.ReadFloat(reg::RB_ALPHA_REF);
  if (color_control.alpha_to_mask_enable) {
    // Bit 8 marks the feature as on, which tells enabled with all offsets zero apart from
    // disabled.
    constants.alpha_to_mask = 0x100 | uint32_t(color_control.alpha_to_mask_offsets);
  }
  const bool host_render_targets =
      render_target_cache_ && render_target_cache_->GetPath() == RenderTargetCache::RenderPath::kHostRenderTargets;
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t exponent = color_infos[i].color_exp_bias;
    const xenos::ColorRenderTargetFormat format = color_infos[i].color_format;
    if (host_render_targets &&
        (format == xenos::ColorRenderTargetFormat::k_16_16 ||
         format == xenos::ColorRenderTargetFormat::k_16_16_16_16) &&
        graphics::cvars::snorm16_render_target_full_range.get()) {
      // Taking 5 from the exponent divides the colour by 32, so 32.0 is stored as 1.0, the top of
      // a signed normalized target. With a guest bias of 0 the scale becomes 0.03125.
      exponent -= 5;
    }
    constants.color_exp_bias[i] = ExponentBiasScale(exponent);
  }

  spirv_clip_planes_ = {};
  const auto clip_cntl = regs.Get<reg::PA_CL_CLIP_CNTL>();
  if (!clip_cntl.clip_disable) {
    uint32_t slot = 0;
    // Enabled planes are packed in ascending order: a mask of 0b000101 puts plane 0 in slot 0 and
    // plane 2 in slot 1. This matches the plane count in the vertex modification; the slots after
    // them stay zero.
    for (uint32_t plane = 0; plane < SpirvClipPlaneConstants::kPlaneCount; ++plane) {
      if (!(uint32_t(clip_cntl.ucp_ena) & (1u << plane))) continue;
      for (uint32_t component = 0; component < 4; ++component) {
        spirv_clip_planes_.planes[slot][component] = regs.ReadFloat(reg::PA_CL_UCP_0_X + plane * 4 + component);
      }
      ++slot;
    }
  }
  std::memcpy(constants.user_clip_planes, spirv_clip_planes_.planes, sizeof(constants.user_clip_planes));

  // The same bias of 1 is applied as in EncodeTessFactors, but without its lower bounds: a
  // register value of 3.0 gives 4.0.
  const float tessellation_level_min = regs.ReadFloat(reg::VGT_HOS_MIN_TESS_LEVEL) + 1.0f;
  const float tessellation_level_max = regs.ReadFloat(reg::VGT_HOS_MAX_TESS_LEVEL) + 1.0f;
  spirv_tessellation_constants_ = {};
  spirv_tessellation_constants_.tessellation_level_min = tessellation_level_min;
  spirv_tessellation_constants_.tessellation_level_max = tessellation_level_max;
  // This endianness comes from the register's swap mode, whereas the system block uses the
  // index_endian argument.
  spirv_tessellation_constants_.index_endian = uint32_t(regs.Get<reg::VGT_DMA_SIZE>().swap_mode);
  spirv_tessellation_constants_.vertex_base_index = regs.Read(reg::VGT_INDX_24::kOffsetRegisterIndex);
  spirv_tessellation_constants_.vertex_index_min = regs.Read(reg::VGT_INDX_24::kMinRegisterIndex);
  spirv_tessellation_constants_.vertex_index_max = regs.Read(reg::VGT_INDX_24::kMaxRegisterIndex);

  constants.vertex_index_min = regs.Read(reg::VGT_INDX_24::kMinRegisterIndex);
  constants.vertex_index_max = regs.Read(reg::VGT_INDX_24::kMaxRegisterIndex);
  // The levels are also kept in the system block, so a change of level advances both generations.
  spirv_system_constants_.tessellation_level_min = tessellation_level_min;
  spirv_system_constants_.tessellation_level_max = tessellation_level_max;

  // Comparison has to wait until all three blocks are complete. The system block holds its own
  // copy of the clip planes, so a changed plane can advance its generation as well as that of the
  // clip plane block.
  if (!SameBytes(previous_system, spirv_system_constants_)) BumpGeneration(system_constants_generation_);
  if (!SameBytes(previous_clip_planes, spirv_clip_planes_)) BumpGeneration(clip_planes_generation_);
  if (!SameBytes(previous_tessellation, spirv_tessellation_constants_)) {
    BumpGeneration(tessellation_constants_generation_);
  }
}

}  // namespace orvix::graphics::metal
