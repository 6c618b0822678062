// Read-only data of the title image that the material records, parameter lists and shader tables
// use, in one place.
#pragma once

#include <array>
#include <string_view>
#include <cstdint>

#include "game/scene/format_size.h"

namespace tarn::render {

// Texture kinds 0 to 6 and the sampler number of each one's stage.
inline constexpr uint32_t kMaterialTextureKindCount = 7;
inline constexpr std::array<uint32_t, kMaterialTextureKindCount> kMaterialTextureKindSamplers = {0, 1, 2, 3, 4, 5, 6};

// The neutral values of the channel setters: zero turns a value or pair A off, one turns pair B off.
inline constexpr float kMaterialValueZero = 0.0f;
inline constexpr float kMaterialValueOne = 1.0f;

// Parameter templates by parameter number, shared by the vertex and the pixel list (the register
// byte is filled in from the list's lookup): {id, register, format, count}.
inline constexpr uint32_t kParamTemplateCount = 11;
inline constexpr std::array<scene::ParamElement, kParamTemplateCount> kParamTemplates = {{
    {0, 0, 0x00, 1},   // 0: one vector
    {1, 0, 0x00, 1},   // 1: one vector
    {2, 0, 0x04, 0},   // 2: one scalar
    {3, 0, 0x10, 0},   // 3: four scalars
    {4, 0, 0x00, 4},   // 4: a matrix
    {5, 0, 0x0C, 0},   // 5: three scalars
    {6, 0, 0x10, 0},   // 6: four scalars
    {7, 0, 0x01, 1},   // 7: one integer vector
    {8, 0, 0x08, 0},   // 8: two scalars
    {9, 0, 0x02, 1},   // 9: one boolean vector
    {10, 0, 0x04, 0},  // 10: one scalar
}};
// MaterialSetParam24 of this parameter also sets this option bit.
inline constexpr uint32_t kPixelParamWithOption = 6;
inline constexpr uint32_t kPixelParamOptionBit = 0x200000;

// The pass shaders' source files: a folder and a file name for each kind.
inline constexpr std::string_view kVertexShaderSourceFolder = "game:\\shaders\\";
inline constexpr std::string_view kVertexShaderSourceFile = "material_vs.hlsl";
inline constexpr std::string_view kPixelShaderSourceFolder = "game:\\shaders\\";
inline constexpr std::string_view kPixelShaderSourceFile = "material_ps.hlsl";
inline constexpr uint32_t kShaderSourceNameSize = 64;

}  // namespace tarn::render
