// The device's built-in shaders: the 31 shader pairs, and the two compiled at start-up with the
// full-screen quad and its vertex declaration.
#pragma once

#include <cstdint>

namespace tarn::render {

// Device constants A (the zero), B (the unit) and C (the quad's far corner).
inline constexpr float kDeviceConstantA = 0.0f;
inline constexpr float kDeviceConstantB = 1.0f;
inline constexpr float kDeviceConstantC = -1.0f;
// Below this pixel-shader profile no built-in pair is loaded.
inline constexpr uint32_t kShaderPairsProfileMin = 10;

// Compiles a NUL-terminated built-in text (HLSL needs the profile, a guest string) and wraps it
// with build (GpuBufferBuildA or B, handed build_flags): the shader record with one reference, or
// 0 when it does not compile.
uint32_t BuiltinShaderCompile(uint32_t source, uint32_t (*build)(uint32_t, uint32_t, uint32_t), uint32_t profile = 0,
                              uint32_t build_flags = 0);
// Loads the built-in pairs once (while the record's loaded byte is 0).
void ShaderPairsLoad(uint32_t device_record);
// Compiles the two built-in shaders (0 in a field whose text fails) and sets up the quad and its
// declaration.
void DeviceBuiltinShadersCreate(uint32_t device_record);

}  // namespace tarn::render
