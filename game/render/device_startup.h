// The start-up of the render device: the graphics device with its command ring, the front-buffer
// textures and the screen render target, the render textures, the start-up textures and the
// built-in shaders, and the back buffer made the current target as the base of the render-target
// stack.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/render/present_parameters.h"
#include "game/render/tiling_rects.h"

namespace tarn::render {

inline constexpr uint32_t kDeviceStartupOk = 0;
inline constexpr uint32_t kDeviceStartupNoTexture = 1;
inline constexpr uint32_t kDeviceStartupNoDevice = 5;

inline constexpr uint32_t kCapabilityRecordSize = 304;
inline constexpr uint32_t kRingPrimaryBytes = 0x40000;
inline constexpr uint32_t kRingSecondaryBytes = 0x890400;
inline constexpr uint32_t kFrontTextureCount = 2;

// DeviceStartup, then the back buffer's description bound and placed as the stack's only entry.
// The start-up's status; 0 with the stack's count 1.
uint32_t DeviceInit(uint32_t device_record, uint32_t unused1 = 0, uint32_t width = 640, uint32_t height = 480,
                    uint32_t unused2 = 0);
// Fills the device record: 0, kDeviceStartupNoTexture when a start-up texture could not be made,
// kDeviceStartupNoDevice when the capabilities or the device could not be had (the ring's blocks
// then given back). The back buffer is 1280 x 720 whatever the width and height.
uint32_t DeviceStartup(uint32_t device_record, uint32_t unused1 = 0, uint32_t width = 640, uint32_t height = 480,
                       uint32_t unused2 = 0);
// Gives back the two blocks of the command ring that the start-up configured; for after the device
// that read the ring is released.
void CommandRingBlocksFree();
// The front-buffer textures (kept unless the display size changed), the screen's tiling strips
// (g_screen_tiling) and the screen target's surfaces.
void DisplayBuffersCreate(uint32_t device_record);
extern bridge::PlacedGuestGlobal<TilingRecord> g_screen_tiling;
// The compiler profile ids of the capabilities' shader versions, into VertexShaderProfileId and
// PixelShaderProfileId (a major version without a profile leaves its id).
void ShaderProfilesChoose(uint32_t capabilities);

}  // namespace tarn::render
