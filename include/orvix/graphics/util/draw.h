// Host-ready draw parameters derived from the guest GPU's registers: whether a draw can rasterise
// anything, the normalised depth control and colour masks, the polygon offset, the host viewport
// and scissor, and the memory ranges a shader exports to. Pure functions of the register file.
#pragma once

#include <cstdint>
#include <vector>

#include <orvix/cvar.h>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/register_file.h"

namespace orvix::graphics::cvars {

extern cvar::Flag<bool> half_pixel_offset;
extern cvar::Flag<bool> resolve_resolution_scale_fill_half_pixel_offset;

}  // namespace orvix::graphics::cvars

namespace orvix::graphics::draw_util {

// In host pixels, and the transform from guest clip space into the host's normalised coordinates.
struct ViewportInfo {
  uint32_t xy_offset[2];
  uint32_t xy_extent[2];
  float z_min;
  float z_max;
  float ndc_scale[3];
  float ndc_offset[3];
};

struct Scissor {
  uint32_t offset[2];
  uint32_t extent[2];
};

struct MemExportRange {
  uint32_t base_address_dwords;
  uint32_t size_bytes;
};

bool IsRasterizationPotentiallyDone(const RegisterFile& regs, bool primitive_polygonal);

// RB_DEPTHCONTROL, 0 when the EDRAM mode draws nothing, with an always-passing depth test that
// writes nothing treated as no depth test.
reg::RB_DEPTHCONTROL GetNormalizedDepthControl(const RegisterFile& regs);

void GetPreferredFacePolygonOffset(const RegisterFile& regs, bool primitive_polygonal, float& scale_out,
                                   float& offset_out);

bool IsPixelShaderNeededWithRasterization(const Shader& pixel_shader, const RegisterFile& regs,
                                          bool memexport_counts);

// The limits are in host pixels. flip_y makes y grow downwards in the host's normalised
// coordinates; halved_float24_range maps a float24 depth buffer's 0 to 1 onto 0 to 0.5.
void GetHostViewportInfo(const RegisterFile& regs, uint32_t resolution_scale_x, uint32_t resolution_scale_y,
                         bool flip_y, uint32_t x_max, uint32_t y_max, bool allow_reverse_z,
                         reg::RB_DEPTHCONTROL normalized_depth_control, bool convert_z_to_float24,
                         bool halved_float24_range, bool pixel_shader_writes_depth, ViewportInfo& viewport_out);

// In guest pixels. An inverted rectangle becomes an empty one.
void GetScissor(const RegisterFile& regs, Scissor& scissor_out, bool clamp_to_surface_pitch = true);

// Four bits per colour target, for the targets the pixel shader writes; components a target's
// format lacks count as written.
uint32_t GetNormalizedColorMask(const RegisterFile& regs, uint32_t pixel_shader_writes_color_targets);

// Appends the shader's memory-export streams, widening a range that has the same base.
void AddMemExportRanges(const RegisterFile& regs, const Shader& shader, std::vector<MemExportRange>& ranges_out);

}  // namespace orvix::graphics::draw_util
