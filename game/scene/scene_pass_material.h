// The material the scene passes draw their parts with: a one-record MaterialSet held by the
// scene renderer's pass_material for the rest of the run, its record carrying one vertex
// parameter of four unit floats.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Values of the game's data: the parameter's descriptor (id, register, format, count; its
// register byte is replaced by kPassMaterialRegisterWord's low byte) and its value.
inline constexpr uint8_t kPassMaterialParamId = 0x01;
inline constexpr uint8_t kPassMaterialParamFormat = 0;  // vectors
inline constexpr uint8_t kPassMaterialParamCount = 1;
inline constexpr uint32_t kPassMaterialRegisterWord = 9;
inline constexpr float kPassMaterialValue = 1.0f;

// Makes the pass material of the global renderer (the argument is not read): reference count 1,
// one record, the parameter in the record's vertex list. Nothing without a renderer, or when it
// has its material already (logged); a heap without room is logged and leaves it without one.
void ScenePassMaterialCreate(uint32_t ignored);

}  // namespace tarn::scene
