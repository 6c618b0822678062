// The renderer's two lists of batch bindings, as the bindings' teardown needs them.
#pragma once

#include <cstdint>

namespace tarn::render {

// Takes every occurrence of binding off the renderer's two binding lists, the first list
// (pointer_list_b) first; each removal moves the last entry into its place. The lists are the
// renderer object's (*g_renderer); the scene argument is not read. Nothing without a renderer.
void SceneRemoveBinding(uint32_t scene, uint32_t binding);

}  // namespace tarn::render
