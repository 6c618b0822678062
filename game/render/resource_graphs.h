// The view renderer's side of registered resources: the definition graphs of the render device
// layer's resources (their release and collector steps are the material graph's).
#pragma once

#include <cstdint>

namespace tarn::render {

// Fill the first layer of registered-resource slots 1, 3, 4 and 5 with their definition objects.
void ResourceGraphBuildA(uint32_t layer);
void ResourceGraphBuildB(uint32_t layer);
void ResourceGraphBuildC(uint32_t layer);
void ResourceGraphBuildD(uint32_t layer);

}  // namespace tarn::render
