/*
 * Translates guest GPU registers into what a host draw needs: whether anything rasterizes, whether
 * the pixel shader matters, and the depth, polygon offset, viewport, scissor, color mask and
 * memory export state. The functions keep no state between calls and read the registers as they
 * stand, so the results for one draw agree only while the registers stay unchanged. The EDRAM mode
 * gates several of them: a mode that does not draw yields no rasterization, a zero depth control
 * and a zero color mask. GetHostViewportInfo expects a depth control already passed through
 * GetNormalizedDepthControl.
 */
#include "orvix/graphics/util/draw.h"

#include <algorithm>
#include <cmath>

#include "orvix/base/xenos_float.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"

namespace orvix::graphics::cvars {

// Read through get() at each use, so a change takes effect from the next viewport calculation.
ORVIX_FLAG(bool, half_pixel_offset, true, "GPU", "Enable half pixel offset", cvar::kLifecycleLive);
// Has an effect only while half_pixel_offset is also on, since the resolve code tests both.
ORVIX_FLAG(bool, resolve_resolution_scale_fill_half_pixel_offset, true, "GPU",
           "Fill half pixel offset during resolution scale resolve", cvar::kLifecycleLive);

}  // namespace orvix::graphics::cvars

namespace orvix::graphics::draw_util {
namespace {

// The largest viewport the guest can address without clipping.
constexpr uint32_t kMaxUnclippedViewportSize = 8192;

bool EdramModeDraws(const RegisterFile& regs) {
  const uint32_t mode = regs.Get<reg::RB_MODECONTROL>().edram_mode;
  return mode == uint32_t(xenos::ModeControl::kColorDepth) || mode == uint32_t(xenos::ModeControl::kDepth);
}

// Stricter than EdramModeDraws: a depth-only pass satisfies that test but not this one, which is
// how it ends up with no color writes and no pixel shader.
bool EdramModeIsColorDepth(const RegisterFile& regs) {
  return regs.Get<reg::RB_MODECONTROL>().edram_mode == uint32_t(xenos::ModeControl::kColorDepth);
}

// The target indexes a table of register numbers, so it must stay below 4, as the loops in this
// namespace ensure.
xenos::ColorRenderTargetFormat ColorTargetFormat(const RegisterFile& regs, uint32_t target) {
  reg::RB_COLOR_INFO info;
  info.value = regs.Read(reg::RB_COLOR_INFO::kRegisterIndices[target]);
  return info.color_format;
}

// The target's RB_COLOR_MASK bits that its format has components for.
uint32_t ColorTargetWriteMask(const RegisterFile& regs, uint32_t target, uint32_t& components_mask) {
  // One bit per component: a two-component format gives (1 << 2) - 1 = 0b11. Each target owns four
  // bits of RB_COLOR_MASK, so target 1 is read from bits 4 to 7.
  components_mask = (1u << xenos::GetColorRenderTargetFormatComponentCount(ColorTargetFormat(regs, target))) - 1;
  return (regs.Read(reg::RB_COLOR_MASK) >> (4 * target)) & components_mask;
}

}  // namespace

// Errs towards true: false means a register rules out all rasterization, while true only means
// that none of these checks did.
bool IsRasterizationPotentiallyDone(const RegisterFile& regs, bool primitive_polygonal) {
  if (!EdramModeDraws(regs)) return false;
  // SQ_PROGRAM_CNTL bits 24-26, the vertex export mode, which the sequencer's word does not name.
  union {
    uint32_t value;
    BitField<24, 3> vs_export_mode;
  } program_cntl{regs.Read(reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
  if (program_cntl.vs_export_mode == xenos::kVertexExportModeMultipass) return false;
  if (regs.Get<reg::RB_SURFACE_INFO>().surface_pitch == 0) return false;
  const auto mode_cntl = regs.Get<reg::PA_SU_SC_MODE_CNTL>();
  // Only polygons have a front and a back, so the cull bits must not discard points or lines.
  if (primitive_polygonal && mode_cntl.cull_front && mode_cntl.cull_back) return false;
  return true;
}

// Outside the drawing modes the result is all zero bits, which turns every test and write off
// whatever the guest left in the register.
reg::RB_DEPTHCONTROL GetNormalizedDepthControl(const RegisterFile& regs) {
  reg::RB_DEPTHCONTROL depth_control;
  depth_control.value = 0;
  if (!EdramModeDraws(regs)) return depth_control;
  depth_control = regs.Get<reg::RB_DEPTHCONTROL>();
  // A test that always passes and writes nothing has no effect on depth, so it is dropped. The
  // other fields, stencil included, stay as the guest set them. GetHostViewportInfo then also
  // skips its float24 adjustments, which depend on z_enable.
  if (depth_control.z_enable && !depth_control.z_write_enable &&
      depth_control.zfunc == xenos::RenderCompareFunction::kAlways) {
    depth_control.z_enable = false;
  }
  return depth_control;
}

// Reduces the separate front and back offsets to the single pair returned. The front face wins,
// and the outputs are zero when no enabled, visible face supplies an offset.
void GetPreferredFacePolygonOffset(const RegisterFile& regs, bool primitive_polygonal, float& scale_out,
                                   float& offset_out) {
  const auto mode_cntl = regs.Get<reg::PA_SU_SC_MODE_CNTL>();
  float scale = 0.0f;
  float offset = 0.0f;
  if (primitive_polygonal) {
    if (mode_cntl.poly_offset_front_enable && !mode_cntl.cull_front) {
      scale = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE);
      offset = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET);
    }
    // Tests the values rather than the front enable bit, so a front offset enabled with zero in
    // both registers still gives way to the back. With front 0, 0 and back 1, 2 the result is 1,
    // 2; with front 0.5, 0 the back is ignored.
    if (mode_cntl.poly_offset_back_enable && !mode_cntl.cull_back && scale == 0.0f && offset == 0.0f) {
      scale = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_BACK_SCALE);
      offset = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_BACK_OFFSET);
    }
  } else if (mode_cntl.poly_offset_para_enable) {
    // Primitives without faces have their own enable bit but share the front registers, and
    // culling does not matter to them.
    scale = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_SCALE);
    offset = regs.ReadFloat(reg::PA_SU_POLY_OFFSET_FRONT_OFFSET);
  }
  scale_out = scale;
  offset_out = offset;
}

bool IsPixelShaderNeededWithRasterization(const Shader& pixel_shader, const RegisterFile& regs,
                                          bool memexport_counts) {
  // This comes before the checks for kills and depth writes, so in depth-only mode they cannot
  // make the shader needed.
  if (!EdramModeIsColorDepth(regs)) return false;
  if (pixel_shader.kills_pixels() || pixel_shader.writes_depth() ||
      (memexport_counts && pixel_shader.memexport_eM_written() != 0)) {
    return true;
  }
  // Alpha test and alpha to mask take their alpha from target 0 and can drop samples, so the
  // shader matters here even if the color mask blocks every write.
  if (pixel_shader.writes_color_target(0)) {
    const auto color_control = regs.Get<reg::RB_COLORCONTROL>();
    if (color_control.alpha_to_mask_enable ||
        (color_control.alpha_test_enable && color_control.alpha_func != xenos::RenderCompareFunction::kAlways)) {
      return true;
    }
  }
  for (uint32_t target = 0; target < 4; ++target) {
    if (!pixel_shader.writes_color_target(target)) continue;
    uint32_t components_mask;
    // Uses the mask limited to existing components: a mask that enables only alpha on a format
    // without alpha does not count as a write.
    if (ColorTargetWriteMask(regs, target, components_mask) != 0) return true;
  }
  return false;
}

// Splits the guest transform into a whole-pixel host rectangle and an NDC scale and offset for the
// shader, chosen so that positions still land where the guest put them. Both resolution scales
// must be nonzero because they are used as divisors.
void GetHostViewportInfo(const RegisterFile& regs, uint32_t resolution_scale_x, uint32_t resolution_scale_y,
                         bool flip_y, uint32_t x_max, uint32_t y_max, bool allow_reverse_z,
                         reg::RB_DEPTHCONTROL normalized_depth_control, bool convert_z_to_float24,
                         bool halved_float24_range, bool pixel_shader_writes_depth, ViewportInfo& viewport_out) {
  const auto vte = regs.Get<reg::PA_CL_VTE_CNTL>();
  // A disabled scale acts as 1 and a disabled offset as 0, so the stale register behind it is
  // never used.
  const float scale[3] = {vte.vport_x_scale_ena ? regs.ReadFloat(reg::PA_CL_VPORT_XSCALE) : 1.0f,
                          vte.vport_y_scale_ena ? regs.ReadFloat(reg::PA_CL_VPORT_YSCALE) : 1.0f,
                          vte.vport_z_scale_ena ? regs.ReadFloat(reg::PA_CL_VPORT_ZSCALE) : 1.0f};
  const float offset[3] = {vte.vport_x_offset_ena ? regs.ReadFloat(reg::PA_CL_VPORT_XOFFSET) : 0.0f,
                           vte.vport_y_offset_ena ? regs.ReadFloat(reg::PA_CL_VPORT_YOFFSET) : 0.0f,
                           vte.vport_z_offset_ena ? regs.ReadFloat(reg::PA_CL_VPORT_ZOFFSET) : 0.0f};

  float extra_offset[2] = {0.0f, 0.0f};
  if (regs.Get<reg::PA_SU_SC_MODE_CNTL>().vtx_window_offset_enable) {
    const auto window_offset = regs.Get<reg::PA_SC_WINDOW_OFFSET>();
    extra_offset[0] = float(int32_t(window_offset.window_x_offset));
    extra_offset[1] = float(int32_t(window_offset.window_y_offset));
  }
  // Kept in extra_offset, the half pixel moves positions through the NDC offset without having to
  // be part of the integer rectangle.
  if (cvars::half_pixel_offset.get() && !regs.Get<reg::PA_SU_VTX_CNTL>().pix_center) {
    extra_offset[0] += 0.5f;
    extra_offset[1] += 0.5f;
  }

  const uint32_t resolution_scale[2] = {resolution_scale_x, resolution_scale_y};
  // The host limit in guest pixels, rounded down so that scaling back up cannot exceed it: a limit
  // of 8191 at scale 2 gives 4095, and an extent of at most 8190.
  const uint32_t guest_limit[2] = {x_max / resolution_scale_x, y_max / resolution_scale_y};
  const auto clip_cntl = regs.Get<reg::PA_CL_CLIP_CNTL>();
  ViewportInfo viewport = {};
  if (clip_cntl.clip_disable) {
    // Screen-space positions: the whole addressable area, the transform applied in the shader.
    for (uint32_t axis = 0; axis < 2; ++axis) {
      const uint32_t size = std::min(guest_limit[axis], kMaxUnclippedViewportSize);
      const float size_float = float(size);
      viewport.xy_offset[axis] = 0;
      viewport.xy_extent[axis] = size * resolution_scale[axis];
      // Maps pixels 0 to size onto NDC -1 to 1. With size 8192, scale 1 and no offsets, the scale
      // is 2 / 8192 and the offset is -1, so pixel 4096 lands on 0.
      viewport.ndc_scale[axis] = scale[axis] * 2.0f / size_float;
      viewport.ndc_offset[axis] = (offset[axis] - size_float * 0.5f + extra_offset[axis]) * 2.0f / size_float;
    }
    viewport.z_min = 0.0f;
    viewport.z_max = 1.0f;
    viewport.ndc_scale[2] = scale[2];
    viewport.ndc_offset[2] = offset[2];
  } else {
    for (uint32_t axis = 0; axis < 2; ++axis) {
      const float centre = offset[axis] + extra_offset[axis];
      const float limit = float(guest_limit[axis]);
      // A negative scale flips the axis but still covers the same pixels. The sign survives in
      // ndc_scale below.
      const float radius = std::abs(scale[axis]);
      // A non-finite register (NaN or an infinity) makes the viewport empty: its bounds have no
      // pixel to convert to.
      const bool finite = std::isfinite(centre) && std::isfinite(radius);
      // Clamping comes before the conversion because converting a negative or too large float to
      // uint32_t is undefined. The conversion drops fractions, which the NDC terms restore: centre
      // 100.5 and radius 50 give pixels 50 to 150, scale 1 and offset 0.01, which puts guest 0
      // back at 100.5.
      const uint32_t low = finite ? uint32_t(std::min(std::max(centre - radius, 0.0f), limit)) : 0;
      const uint32_t high = finite ? uint32_t(std::min(std::max(centre + radius, 0.0f), limit)) : 0;
      viewport.xy_offset[axis] = low * resolution_scale[axis];
      viewport.xy_extent[axis] = (high - low) * resolution_scale[axis];
      // An empty axis would divide by zero below. Nothing is drawn with a zero extent, so an
      // identity transform is enough.
      if (high == low) {
        viewport.ndc_scale[axis] = 1.0f;
        viewport.ndc_offset[axis] = 0.0f;
      } else {
        const float extent = float(high - low);
        viewport.ndc_scale[axis] = 2.0f * scale[axis] / extent;
        viewport.ndc_offset[axis] = 2.0f * (centre - (extent * 0.5f + float(low))) / extent;
      }
    }
    float z_low;
    float z_high;
    // Clip-space depth runs either from 0 to 1 or from -1 to 1. The second form is remapped with
    // 0.5 * z + 0.5, and its low bound lies one scale below the offset instead of at it.
    if (clip_cntl.dx_clip_space_def) {
      viewport.ndc_scale[2] = 1.0f;
      viewport.ndc_offset[2] = 0.0f;
      z_low = offset[2];
      z_high = offset[2] + scale[2];
    } else {
      viewport.ndc_scale[2] = 0.5f;
      viewport.ndc_offset[2] = 0.5f;
      z_low = offset[2] - scale[2];
      z_high = offset[2] + scale[2];
    }
    if (pixel_shader_writes_depth) {
      // The host limits depth to the viewport range, so the full range is needed to leave depth
      // written by the shader unchanged.
      viewport.z_min = 0.0f;
      viewport.z_max = 1.0f;
    } else if (std::isnan(z_low) || std::isnan(z_high)) {
      // Clamping keeps a NaN, and the host takes only bounds from 0 to 1: the range is empty.
      viewport.z_min = 0.0f;
      viewport.z_max = 0.0f;
    } else {
      viewport.z_min = std::clamp(z_low, 0.0f, 1.0f);
      viewport.z_max = std::clamp(z_high, 0.0f, 1.0f);
      // For a host that cannot take reversed bounds, the range is swapped and z becomes 1 - z.
      // With bounds 1 to 0, z = 0.25 meant depth 0.75; after the swap 0.75 in the range 0 to 1
      // gives the same depth.
      if (viewport.z_min > viewport.z_max && !allow_reverse_z) {
        std::swap(viewport.z_min, viewport.z_max);
        viewport.ndc_scale[2] = -viewport.ndc_scale[2];
        viewport.ndc_offset[2] = 1.0f - viewport.ndc_offset[2];
      }
    }
  }

  if (normalized_depth_control.z_enable &&
      regs.Get<reg::RB_DEPTH_INFO>().depth_format == xenos::DepthRenderTargetFormat::kD24FS8) {
    // The round trip leaves bounds that the 20e4 depth encoding can represent. Halving follows it,
    // so that the encoding is applied to the guest's own values and not to halved ones.
    if (convert_z_to_float24) {
      viewport.z_min = xenos::Float20e4To32(xenos::Float32To20e4(viewport.z_min, true));
      viewport.z_max = xenos::Float20e4To32(xenos::Float32To20e4(viewport.z_max, true));
    }
    if (halved_float24_range) {
      viewport.z_min *= 0.5f;
      viewport.z_max *= 0.5f;
    }
  }

  // Negating both terms mirrors the finished transform, so this must follow every other change to
  // the Y terms. The rectangle itself does not move.
  if (flip_y) {
    viewport.ndc_scale[1] = -viewport.ndc_scale[1];
    viewport.ndc_offset[1] = -viewport.ndc_offset[1];
  }
  viewport_out = viewport;
}

// Intersects the window and screen scissors into an offset and extent that are never negative. The
// edges are signed because the window offset can push them below zero.
void GetScissor(const RegisterFile& regs, Scissor& scissor_out, bool clamp_to_surface_pitch) {
  const auto window_tl = regs.Get<reg::PA_SC_WINDOW_SCISSOR_TL>();
  const auto window_br = regs.Get<reg::PA_SC_WINDOW_SCISSOR_BR>();
  int32_t left = int32_t(uint32_t(window_tl.tl_x));
  int32_t top = int32_t(uint32_t(window_tl.tl_y));
  int32_t right = int32_t(uint32_t(window_br.br_x));
  int32_t bottom = int32_t(uint32_t(window_br.br_y));
  // The flag in the top-left register governs both corners. The screen scissor below is never
  // offset.
  if (!window_tl.window_offset_disable) {
    const auto window_offset = regs.Get<reg::PA_SC_WINDOW_OFFSET>();
    left += window_offset.window_x_offset;
    right += window_offset.window_x_offset;
    top += window_offset.window_y_offset;
    bottom += window_offset.window_y_offset;
  }
  const auto screen_tl = regs.Get<reg::PA_SC_SCREEN_SCISSOR_TL>();
  const auto screen_br = regs.Get<reg::PA_SC_SCREEN_SCISSOR_BR>();
  left = std::max(left, int32_t(screen_tl.tl_x));
  top = std::max(top, int32_t(screen_tl.tl_y));
  right = std::min(right, int32_t(screen_br.br_x));
  bottom = std::min(bottom, int32_t(screen_br.br_y));
  if (clamp_to_surface_pitch) {
    const int32_t pitch = int32_t(uint32_t(regs.Get<reg::RB_SURFACE_INFO>().surface_pitch));
    // Both edges are limited, so a rectangle wholly beyond the pitch becomes empty.
    left = std::min(left, pitch);
    right = std::min(right, pitch);
  }
  // The order matters: left and top become non-negative first, then right and bottom are raised to
  // meet them. Edges of -20 and -5 become 0 and 0, whereas a negative difference would turn into a
  // huge unsigned extent.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::max(right, left);
  bottom = std::max(bottom, top);
  scissor_out.offset[0] = uint32_t(left);
  scissor_out.offset[1] = uint32_t(top);
  scissor_out.extent[0] = uint32_t(right - left);
  scissor_out.extent[1] = uint32_t(bottom - top);
}

uint32_t GetNormalizedColorMask(const RegisterFile& regs, uint32_t pixel_shader_writes_color_targets) {
  if (!EdramModeIsColorDepth(regs)) return 0;
  uint32_t normalized = 0;
  for (uint32_t target = 0; target < 4; ++target) {
    if (!(pixel_shader_writes_color_targets & (1u << target))) continue;
    uint32_t components_mask;
    const uint32_t mask = ColorTargetWriteMask(regs, target, components_mask);
    // Components the format lacks are marked as written, so a full write always reads as 0xF. For
    // target 1 with two components and only the first enabled, 0x1 | 0xC = 0xD is stored as 0xD0.
    // A target with nothing enabled stays 0.
    if (mask != 0) normalized |= (mask | (0xFu & ~components_mask)) << (4 * target);
  }
  return normalized;
}

// Appends to ranges_out and merges with what it already holds, so one vector can gather the ranges
// of several shaders.
void AddMemExportRanges(const RegisterFile& regs, const Shader& shader, std::vector<MemExportRange>& ranges_out) {
  if (shader.memexport_eM_written() == 0) return;
  reg::SQ_SHADER_CONST constant_base;
  constant_base.value = regs.Read(shader.type() == xenos::ShaderType::kVertex ? reg::SQ_SHADER_CONST::kVertexRegisterIndex
                                                                              : reg::SQ_SHADER_CONST::kPixelRegisterIndex);
  for (uint32_t constant : shader.memexport_stream_constants()) {
    // Each ALU constant takes four registers, and the shader's constant numbers are relative to
    // the base for its type: base 256 and constant 2 start 1032 registers in.
    const uint32_t first_register = reg::kAluConstantsBase + (constant_base.base + constant) * 4;
    xenos::vn_gpu_memexport_stream_t stream;
    stream.dword_0.value = regs.Read(first_register);
    stream.dword_1 = regs.Read(first_register + 1);
    stream.dword_2.value = regs.Read(first_register + 2);
    stream.dword_3.value = regs.Read(first_register + 3);
    // The fixed fields identify a real stream constant. Anything else, or a stream of zero
    // elements, is passed over without a message.
    if (stream.dword_0.const_0x1 != 0x1 || stream.dword_2.const_0x4b0 != 0x4B0 || stream.dword_3.const_0x96 != 0x96 ||
        stream.dword_3.index_count == 0) {
      continue;
    }
    const FormatInfo* format_info = FormatInfo::Get(stream.dword_2.format);
    if (format_info->type != FormatType::kUncompressed) {
      ORVIX_LOG_ERROR(log::gpu(), "Unsupported memexport format {}", format_info->name);
      continue;
    }
    const xenos::TextureFormat format = stream.dword_2.format;
    if (format == xenos::TextureFormat::k_8_A || format == xenos::TextureFormat::k_8_B ||
        format == xenos::TextureFormat::k_8_8_8_8_A) {
      ORVIX_LOG_WARN(log::gpu(), "Memexport done to an unresearched format {}, report the game to Vantri developers!",
                     format_info->name);
    }
    // The size is in bytes while the base stays in dwords: 100 elements of 32 bits give 400 bytes.
    const uint32_t size_bytes = stream.dword_3.index_count * format_info->bits_per_pixel / 8;
    const uint32_t base_dwords = stream.dword_0.base_address;
    // Only an identical base is merged, keeping the larger size. Ranges that overlap from
    // different bases remain separate entries.
    auto same_base = std::find_if(ranges_out.begin(), ranges_out.end(),
                                  [&](const MemExportRange& r) { return r.base_address_dwords == base_dwords; });
    if (same_base != ranges_out.end()) {
      same_base->size_bytes = std::max(same_base->size_bytes, size_bytes);
    } else {
      ranges_out.push_back({base_dwords, size_bytes});
    }
  }
}

}  // namespace orvix::graphics::draw_util
