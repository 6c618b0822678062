// The scene and map draws' two shader tables (render::g_shader_table_b of kind B, vertex, and
// render::g_shader_table_a of kind A, pixel), compiled at the render start-up from the texts of
// scene_shader_texts.cpp. Entry 0 of table A is the effect lists' shader.
#pragma once

#include <cstdint>

#include "game/render/shared_shader_tables.h"

namespace tarn::scene {

inline constexpr uint32_t kSceneShaderBCount = render::kShaderTableBCount;
inline constexpr uint32_t kSceneShaderACount = render::kShaderTableACount;
inline constexpr uint32_t kEffectShaderSlot = 0;  // of table A
inline constexpr uint32_t kSceneShaderBuildFlags = 0xA0;

// The HLSL text of a slot (nullptr past the table).
const char* SceneShaderTextB(uint32_t slot);
const char* SceneShaderTextA(uint32_t slot);
// The guest address of the slot's source as the compile reads it (0 past the table).
uint32_t SceneShaderSourceB(uint32_t slot);
uint32_t SceneShaderSourceA(uint32_t slot);

// Fills every entry of table B and the first 13 of table A (all 14 from render level
// kFullPixelTableShaderLevel on), each with one reference; a text that does not compile leaves its
// entry 0 (logged) and the others are still made.
void SceneShadersCreate();

}  // namespace tarn::scene
