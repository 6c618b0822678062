// The pixel shaders' frame environment: the camera's rotation, the environment texture and, in
// batch mode, the first loaded light with its texture; and the pixel parameters' defaults that the
// per-object batches put back.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Pixel constant registers and samplers of the environment.
inline constexpr uint32_t kPsRegLightPosition = 4;
inline constexpr uint32_t kPsRegPixelParams = 10;
inline constexpr uint32_t kPsRegCameraRotation = 27;  // three registers
inline constexpr uint32_t kSamplerEnvironment = 6;
inline constexpr uint32_t kSamplerLoadedLight = 8;
inline constexpr uint32_t kSamplerLoadedLightAux = 9;
// The flag bit the set-up clears on the loaded light every frame.
inline constexpr uint16_t kLoadedLightFrameFlag = 0x1000;

void PixelEnvironmentSetup(uint32_t renderer);
// Puts pixelParams[0] and [1] of g_renderer's renderer back to 1 and 0 and loads register 10.
void PixelParamsDefault();

}  // namespace tarn::scene
