#include "game/render/resource_graphs.h"

namespace tarn::render {

// The view renderer's graphs are built with its passes; until then a layer stays as its resource
// made it, empty, and callers may rely on nothing else.
void ResourceGraphBuildA(uint32_t /*layer*/) {}
void ResourceGraphBuildB(uint32_t /*layer*/) {}
void ResourceGraphBuildC(uint32_t /*layer*/) {}
void ResourceGraphBuildD(uint32_t /*layer*/) {}

}  // namespace tarn::render
