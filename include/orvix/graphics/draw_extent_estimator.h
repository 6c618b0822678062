// How far down the render target a draw can reach, so that the render-target cache claims only the
// EDRAM rows the draw can touch: from the scissor and the viewport, or, for unclipped draws when
// the settings allow, by running the vertex shader on the CPU for every vertex of the draw.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/register_file.h"
#include "orvix/memory/memory.h"

namespace orvix::graphics {

class DrawExtentEstimator {
 public:
  DrawExtentEstimator(const RegisterFile& register_file, const memory::Memory& memory);

  // The exclusive maximum Y of the draw in pixels; try_to_estimate_vertex_max_y false keeps the
  // vertex shader off the CPU.
  uint32_t EstimateMaxY(bool try_to_estimate_vertex_max_y, const Shader& vertex_shader);
};

}  // namespace orvix::graphics
