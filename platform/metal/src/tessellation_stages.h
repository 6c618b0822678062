// Tessellated guest draws on Vulkan: a post-tessellation vertex function runs as the evaluation
// stage, after two stages of the stand-in's own: a vertex stage that hands on each control point's
// index, and a control stage that reads each patch's factors from the factor buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace orvix::metal::detail {

enum class TessDomain : uint8_t { kNone, kTriangles, kQuads, kIsolines };

// The domain of a tessellation evaluation module; kNone for a module of any other stage.
TessDomain TessDomainOf(const std::vector<uint32_t>& words);

// Bytes of one patch's factors: half-precision edge then inside factors (3 + 1, or 4 + 2).
uint32_t FactorRecordBytes(TessDomain domain);

// Output location 0: the control point's vertex index, as a float.
std::vector<uint32_t> ControlPointVertexStage();

// One output vertex per patch. Its tessellation levels are the patch's record (gl_PrimitiveID's) of
// the factor buffer at set 0, `factor_binding`, each above `max_factor` taken as max_factor (NaN
// and zero cull the patch). Patch output location 0: the indices of the
// first four control points (zero past `control_points`).
std::vector<uint32_t> FactorControlStage(TessDomain domain, uint32_t control_points, uint32_t factor_binding,
                                         float max_factor);

}  // namespace orvix::metal::detail
