// The parameter templates of the default material set.
#pragma once

#include <cstdint>

#include "game/render/material_param_block.h"
#include "game/render/material_record.h"

namespace tarn::render {

// The two parameter header templates of the render data and the three shader parameter ids of the
// batch code (the id in the high byte), used for the default material set.
struct BatchParameterTemplates {
  scene::ParamElement headers[2];
  uint32_t shader_parameter_ids[3];
};
inline constexpr BatchParameterTemplates kBatchParameterTemplates = {
    {{0, 0, 0, 1}, {1, 0, 0, 1}},
    {0x1E000000, 0x1D000000, 0x06000000},
};

}  // namespace tarn::render
