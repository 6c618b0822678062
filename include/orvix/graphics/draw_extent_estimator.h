// How far down the render target a draw can reach, so that the render-target cache claims only
// the EDRAM rows the draw can touch. Clipped draws are bounded by their viewport and scissor;
// for unclipped ones the vertex shader can, when the settings allow, be run on the processor for
// every vertex of the draw.
#pragma once

#include <cstdint>

#include <orvix/cvar.h>

#include "orvix/graphics/physical_access.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/shader_interpreter.h"

namespace orvix::graphics::cvars {

extern cvar::Flag<bool> execute_unclipped_draw_vs_on_cpu;
extern cvar::Flag<bool> execute_unclipped_draw_vs_on_cpu_with_scissor;

}  // namespace orvix::graphics::cvars

namespace orvix::graphics {

class DrawExtentEstimator {
 public:
  // The answer for draws the processor cannot follow: the whole height the scissor allows.
  static constexpr uint32_t kConservativeMaxY = 8192;

  // Collects what a vertex exports of its position and of its point size and kill flag.
  class PositionYExportSink : public ShaderInterpreter::ExportSink {
   public:
    void Export(ucode::ExportRegister export_register, const float* values, uint32_t mask) override;
    void ClearWritten() { position_y_written = position_w_written = point_size_written = vertex_kill_written = false; }

    float position_y = 0.0f;
    bool position_y_written = false;
    float position_w = 0.0f;
    bool position_w_written = false;
    float point_size = 0.0f;
    bool point_size_written = false;
    float vertex_kill = 0.0f;
    bool vertex_kill_written = false;
  };

  DrawExtentEstimator(const RegisterFile& register_file, const memory::Memory& memory);

  // The exclusive maximum Y of the current draw in pixels. try_to_estimate_vertex_max_y false
  // keeps the vertex shader off the processor.
  uint32_t EstimateMaxY(bool try_to_estimate_vertex_max_y, const Shader& vertex_shader);
  // Runs the analysed vertex shader for every vertex of the current draw.
  uint32_t EstimateVertexMaxY(const Shader& vertex_shader);

 private:
  const RegisterFile& register_file_;
  const PhysicalAccess physical_;
  ShaderInterpreter interpreter_;
};

}  // namespace orvix::graphics
