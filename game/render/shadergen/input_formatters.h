// The value expressions of node inputs: the source output's name selected and widened by the
// input's swizzle kind and the source's width, or a literal of the caller's defaults when the
// input is not connected. Each returns a scratch text of the pool, which the caller's restore of
// the pool's in-use count gives back.
#pragma once

#include <cstdint>

namespace tarn::render {

// input: the address of a DefinitionInput, or 0 for an input the node does not have.
uint32_t FormatInputFloat1(uint32_t input, float d1);
uint32_t FormatInputFloat2(uint32_t input, float d1, float d2);
uint32_t FormatInputFloat3(uint32_t input, float d1, float d2, float d3);
uint32_t FormatInputFloat4(uint32_t input, float d1, float d2, float d3, float d4);

}  // namespace tarn::render
