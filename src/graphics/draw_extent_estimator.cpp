/*
 * Estimates how far down the render target a draw can reach, in pixel rows from the top, so that
 * its extent need not be taken from the scissor alone. With clipping on, the viewport gives the
 * bound. With clipping off, the vertex shader can be run on the CPU for each index while a sink
 * collects the exported positions, if the settings allow it. Whatever cannot be worked out falls
 * back to a large conservative value, and EstimateMaxY never returns more than the scissor's
 * bottom edge.
 */
#include "orvix/graphics/draw_extent_estimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <orvix/ui/fixed_point.h>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/registers.h"
#include "orvix/memory/byte_order.h"

namespace orvix::graphics::cvars {

ORVIX_FLAG(bool, execute_unclipped_draw_vs_on_cpu, false, "GPU", "Execute unclipped draw vertex shader on CPU",
           cvar::kLifecycleLive);
// Has an effect only together with the setting above, which EstimateMaxY tests first.
ORVIX_FLAG(bool, execute_unclipped_draw_vs_on_cpu_with_scissor, false, "GPU",
           "Execute unclipped draw VS on CPU with scissor", cvar::kLifecycleLive);

}  // namespace orvix::graphics::cvars

namespace orvix::graphics {

namespace {

constexpr uint32_t kIndexMask = 0xFFFFFF;
// Index buffers start on 2-byte boundaries inside physical memory, 32-bit ones on 4-byte ones.
constexpr uint32_t kIndexBufferAddressMask = 0x1FFFFFFE;

// The scissor's bottom and right edges in pixels, before the bottom is held at 0.
struct ScissorEdges {
  int32_t bottom;
  int32_t right;
};

// Intersects the window and screen scissors. The window offset moves only the window scissor, and
// the flag that turns it off sits in the top-left register though it is applied to the bottom
// right here. A window bottom of 720 with an offset of -200 and a screen bottom of 1000 gives 520;
// a large negative offset can give an edge below 0.
ScissorEdges GetScissorEdges(const RegisterFile& regs) {
  const auto window_offset = regs.Get<reg::PA_SC_WINDOW_OFFSET>();
  const auto window_tl = regs.Get<reg::PA_SC_WINDOW_SCISSOR_TL>();
  const auto window_br = regs.Get<reg::PA_SC_WINDOW_SCISSOR_BR>();
  const auto screen_br = regs.Get<reg::PA_SC_SCREEN_SCISSOR_BR>();
  const int32_t offset_x = window_tl.window_offset_disable ? 0 : window_offset.window_x_offset.value();
  const int32_t offset_y = window_tl.window_offset_disable ? 0 : window_offset.window_y_offset.value();
  return {std::min(screen_br.br_y.value(), int32_t(window_br.br_y) + offset_y),
          std::min(screen_br.br_x.value(), int32_t(window_br.br_x) + offset_x)};
}

}  // namespace

// Keeps only the components the mask names. The written flags tell a component that was never
// exported from one exported as 0, and a later export replaces an earlier one.
void DrawExtentEstimator::PositionYExportSink::Export(ucode::ExportRegister export_register, const float* values,
                                                      uint32_t mask) {
  switch (export_register) {
    case ucode::ExportRegister::kVSPosition:
      if (mask & 0b0010) {
        position_y = values[1];
        position_y_written = true;
      }
      if (mask & 0b1000) {
        position_w = values[3];
        position_w_written = true;
      }
      break;
    case ucode::ExportRegister::kVSPointSizeEdgeFlagKillVertex:
      if (mask & 0b0001) {
        point_size = values[0];
        point_size_written = true;
      }
      if (mask & 0b0100) {
        vertex_kill = values[2];
        vertex_kill_written = true;
      }
      break;
    default:
      break;
  }
}

DrawExtentEstimator::DrawExtentEstimator(const RegisterFile& register_file, const memory::Memory& memory)
    : register_file_(register_file), physical_(memory), interpreter_(register_file, memory) {}

uint32_t DrawExtentEstimator::EstimateMaxY(bool try_to_estimate_vertex_max_y, const Shader& vertex_shader) {
  const RegisterFile& regs = register_file_;
  const ScissorEdges scissor = GetScissorEdges(regs);
  const uint32_t bottom = uint32_t(std::max(scissor.bottom, 0));

  // Clipped vertices stay within -1 to 1, so the lowest row is the offset plus the size of the
  // scale, whichever sign it has. Offset 180 and scale -180, with pix_center 0, give 180 + 180 +
  // 0.5 = 360.5, which becomes 360.
  if (!regs.Get<reg::PA_CL_CLIP_CNTL>().clip_disable) {
    const auto vte = regs.Get<reg::PA_CL_VTE_CNTL>();
    float y = regs.Get<reg::PA_SU_SC_MODE_CNTL>().vtx_window_offset_enable
                  ? float(regs.Get<reg::PA_SC_WINDOW_OFFSET>().window_y_offset.value())
                  : 0.0f;
    if (!regs.Get<reg::PA_SU_VTX_CNTL>().pix_center) y += 0.5f;
    if (vte.vport_y_offset_ena) y += regs.ReadFloat(reg::PA_CL_VPORT_YOFFSET);
    y += vte.vport_y_scale_ena ? std::fabs(regs.ReadFloat(reg::PA_CL_VPORT_YSCALE)) : 1.0f;
    // A viewport that is not finite says nothing: the scissor bounds the draw.
    if (std::isnan(y) || y >= float(bottom)) return bottom;
    // Converting a negative float to an unsigned integer is undefined, hence the test; values too
    // large for it have already returned.
    return y > 0.0f ? uint32_t(y) : 0;
  }

  if (!try_to_estimate_vertex_max_y || !cvars::execute_unclipped_draw_vs_on_cpu.get()) return bottom;
  if (cvars::execute_unclipped_draw_vs_on_cpu_with_scissor.get()) {
    return std::min(EstimateVertexMaxY(vertex_shader), bottom);
  }
  // Without the second setting the processor only runs draws that the scissor does not limit.
  if (scissor.bottom < int32_t(kConservativeMaxY) || scissor.right < int32_t(kConservativeMaxY)) return bottom;
  // The estimate may itself be kConservativeMaxY, in which case the scissor's bottom is the
  // answer.
  return std::min(EstimateVertexMaxY(vertex_shader), bottom);
}

// Costs one run of the shader per index. Returns kConservativeMaxY as soon as something it depends
// on cannot be known, and 0 for a draw without indices.
uint32_t DrawExtentEstimator::EstimateVertexMaxY(const Shader& vertex_shader) {
  const RegisterFile& regs = register_file_;
  const auto draw = regs.Get<reg::VGT_DRAW_INITIATOR>();
  const uint32_t index_count = draw.num_indices;
  if (!index_count) return 0;
  // Tests a bit rather than equality, so each source value that contains the immediate bit is
  // turned away.
  if (uint32_t(draw.source_select.value()) & uint32_t(xenos::SourceSelect::kImmediate)) return kConservativeMaxY;
  // Texture results cannot be known here; an unanalysed shader says nothing of them.
  if (!vertex_shader.is_ucode_analyzed() || vertex_shader.uses_texture_fetch_instruction_results()) {
    return kConservativeMaxY;
  }
  const uint32_t primitive = uint32_t(draw.prim_type.value());
  if ((primitive > xenos::kLastImplicitMajorModePrimitive || draw.major_mode != xenos::MajorMode::kImplicit) &&
      regs.Get<reg::VGT_OUTPUT_PATH_CNTL>().path_select == 1) {
    return kConservativeMaxY;
  }

  // The index buffer, read through entries it holds; later entries read 0.
  const bool is_dma = draw.source_select == xenos::SourceSelect::kDMA;
  const bool is_32bit = draw.index_size == xenos::IndexFormat::kInt32;
  const auto dma_size = regs.Get<reg::VGT_DMA_SIZE>();
  xenos::Endian index_endian = dma_size.swap_mode;
  if (!is_32bit) {
    // Only the swap within 16-bit halves touches a 16-bit index.
    index_endian = index_endian == xenos::Endian::k8in32 || index_endian == xenos::Endian::k8in16
                       ? xenos::Endian::k8in16
                       : xenos::Endian::kNone;
  }
  const uint32_t index_bytes = is_32bit ? 4 : 2;
  uint32_t index_base = regs.Read(reg::VGT_DMA_BASE) & kIndexBufferAddressMask;
  if (is_32bit) index_base &= ~3u;
  // A draw of 100 indices over a buffer of 60 reads 60 of them and takes index 0 for the other 40.
  // Draws without an index buffer get 0 here and count upwards instead.
  const uint32_t stored_indices = is_dma ? std::min<uint32_t>(index_count, dma_size.num_words) : 0;
  const uint8_t* indices = nullptr;
  if (stored_indices) {
    // Checks the whole range once, so the loop can read entries without further tests.
    indices = physical_.Readable(index_base, uint64_t(stored_indices) * index_bytes, "Draw extent index buffer");
    if (!indices) return kConservativeMaxY;
  }

  const auto vte = regs.Get<reg::PA_CL_VTE_CNTL>();
  const float scale = vte.vport_y_scale_ena ? regs.ReadFloat(reg::PA_CL_VPORT_YSCALE) : 1.0f;
  const float offset = vte.vport_y_offset_ena ? regs.ReadFloat(reg::PA_CL_VPORT_YOFFSET) : 0.0f;
  const bool is_point_list = draw.prim_type == xenos::PrimitiveType::kPointList;
  const auto point_minmax = regs.Get<reg::PA_SU_POINT_MINMAX>();
  const float point_min = float(point_minmax.min_size) / 8.0f;
  const float point_max = float(point_minmax.max_size) / 8.0f;
  // Already half the height, so it is added as it stands, while a size exported by the shader is
  // halved: a height of 48 and an exported size of 6.0, if within the limits, both add 3.0.
  const float default_half_size = float(regs.Get<reg::PA_SU_POINT_SIZE>().height) / 16.0f;
  const auto mode = regs.Get<reg::PA_SU_SC_MODE_CNTL>();
  const uint32_t reset_index = regs.Get<reg::VGT_MULTI_PRIM_IB_RESET_INDX>().reset_indx;
  const uint32_t index_offset = regs.Read(reg::VGT_INDX_24::kOffsetRegisterIndex) & kIndexMask;
  const uint32_t index_min = regs.Read(reg::VGT_INDX_24::kMinRegisterIndex) & kIndexMask;
  const uint32_t index_max = regs.Read(reg::VGT_INDX_24::kMaxRegisterIndex) & kIndexMask;

  // The interpreter holds a pointer to this local, so each way out from here on has to take it
  // back first.
  PositionYExportSink sink;
  interpreter_.SetExportSink(&sink);
  interpreter_.SetShaderType(vertex_shader.type());
  interpreter_.SetUcode(vertex_shader.ucode_dwords(), vertex_shader.ucode_dword_count());
  // If no vertex counts, this stays and the clamp near the end makes the result 0.
  float max_y = -std::numeric_limits<float>::max();
  for (uint32_t i = 0; i < index_count; ++i) {
    uint32_t index = i;
    if (is_dma) {
      index = 0;
      if (i < stored_indices) {
        const uint8_t* entry = indices + size_t(i) * index_bytes;
        index = xenos::GpuSwap(is_32bit ? load_shared<uint32_t>(entry) : load_shared<uint16_t>(entry), index_endian);
      }
    }
    index &= kIndexMask;
    // Compared before the offset is added: the reset index is a value in the buffer, not a vertex
    // number.
    if (mode.multi_prim_ib_ena && index == reset_index) continue;
    // The sum wraps within 24 bits before it is clamped: 0xFFFFFF with an offset of 2 becomes 1.
    index = std::min(std::max((index + index_offset) & kIndexMask, index_min), index_max);

    // Otherwise a vertex that exports no position would count with the one before it.
    sink.ClearWritten();
    // The shader finds its vertex index in the first component of register 0, as a float. A float
    // holds 24-bit integers exactly, so nothing is lost.
    interpreter_.temp_register(0)[0] = float(index);
    if (!interpreter_.Execute()) {
      // A vertex cut off may not have exported its position yet, and the next ones would cost as
      // much.
      interpreter_.SetExportSink(nullptr);
      return kConservativeMaxY;
    }

    if (sink.vertex_kill_written && sink.vertex_kill != 0.0f) continue;
    if (!sink.position_y_written) continue;
    float y = sink.position_y;
    // With the flag clear the position has yet to be divided by w, so a vertex without a w cannot
    // be placed and is passed over.
    if (!vte.vtx_xy_fmt) {
      if (!sink.position_w_written) continue;
      y /= sink.position_w;
    }
    y = offset + scale * y;
    if (is_point_list) {
      y += sink.point_size_written ? std::min(std::max(sink.point_size, point_min), point_max) * 0.5f
                                   : default_half_size;
    }
    // The order of the arguments matters: when y is NaN the comparison is false and std::max
    // returns its first argument, the maximum so far.
    max_y = std::max(max_y, y);
  }
  interpreter_.SetExportSink(nullptr);

  // From here in 1/256 pixel. With pix_center 0, a y of 100.75 is 25792 + 128 = 25920.
  int32_t r = ui::FloatToD3D11Fixed16p8(max_y);
  if (!regs.Get<reg::PA_SU_VTX_CNTL>().pix_center) r += 128;
  if (mode.vtx_window_offset_enable) r += regs.Get<reg::PA_SC_WINDOW_OFFSET>().window_y_offset.value() * 256;
  // Clamped before the cast below, which would turn a negative value into a huge one.
  r = std::max(r, 0);
  // With one sample a row counts only if the edge passes its centre; with more, samples lie
  // elsewhere in the pixel and any part of a row counts. So 25920 gives 26047 >> 8 = 101 with one
  // sample and 26175 >> 8 = 102 with several.
  r += regs.Get<reg::RB_SURFACE_INFO>().msaa_samples != xenos::MsaaSamples::k1X ? 255 : 127;
  return uint32_t(r) >> 8;
}

}  // namespace orvix::graphics
