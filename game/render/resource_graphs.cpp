#include "game/render/resource_graphs.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

// The view renderer's graphs are built with its passes; until then the layers stay empty.
void ResourceGraphBuildA(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildA", layer); }
void ResourceGraphBuildB(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildB", layer); }
void ResourceGraphBuildC(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildC", layer); }
void ResourceGraphBuildD(uint32_t layer) { core::LeastFormCallRecord("ResourceGraphBuildD", layer); }

}  // namespace tarn::render
