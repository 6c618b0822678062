// What the batch code does to a material record's arrays and parameter blocks for the render core:
// resizing its render-state pairs and samplers, adding or replacing a parameter in one of its two
// blocks, and the parameter templates of the default material set.
#pragma once

#include <cstdint>

#include "game/scene/format_size.h"

namespace tarn::render {

// n pairs, new ones cleared; 0 frees the array.
void MaterialStatesResize(uint32_t record, uint8_t n);
// n samplers with reset bindings; 0 frees the array. The samplers held before are released first
// (their entries left, their textures dropped): a binding's entry chains it by address.
void MaterialSamplersResize(uint32_t record, uint8_t n);
// In the record's first block (block 1) or second (any other value): the parameter of the
// header's code gets the header and the values (FormatSizeLookup of the header bytes), appended
// when missing.
void ElementListBuild(uint32_t record, uint32_t block, uint32_t header, uint32_t values);

// The parameter of that code in the record's first block, or 0.
uint32_t FindElementAt20(uint32_t record, uint8_t id);
// Until the batch code's bindings are built: nothing is bound, and 0 (logged) for a record that
// counts samplers without holding them.
uint8_t BatchApplyBindings(uint32_t record, uint32_t object, uint32_t lights, float alpha);

// The two parameter header templates of the render data and the three shader parameter ids of the
// batch code (the id in the high byte), used for the default material set.
struct BatchParameterTemplates {
  scene::ElementHeader headers[2];
  uint32_t shader_parameter_ids[3];
};
inline constexpr BatchParameterTemplates kBatchParameterTemplates = {
    {{0, 0, 0, 1}, {1, 0, 0, 1}},
    {0x1E000000, 0x1D000000, 0x06000000},
};

}  // namespace tarn::render
