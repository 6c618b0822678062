// The device record's stack of saved render-target descriptions: passes that draw into a texture
// or another surface push its description, draw, and restore the one before. The base entry
// describes the back buffer and stays for the life of the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/render/render_target.h"

namespace tarn::render {

// The description's settings block that the library's set-up with clear takes (modes 2 and up).
inline constexpr uint32_t kRenderTargetClearBlockOffset = offsetof(RenderTargetRecord, left);
inline constexpr uint8_t kRenderTargetSetupClearMode = 2;

// Pushes the description on the current device record's stack, one reference added to each of
// its surfaces, and binds it unless defer. A push onto a full stack is refused (logged).
void RenderTargetSet(uint32_t ignored, uint32_t description, uint8_t defer);
// Pops the top entry (its surfaces' references dropped) and binds the entry below. The base entry
// is never popped: a restore with nothing above it is refused (logged).
void RenderTargetRestore(uint32_t ignored = 0);
// The address of the top entry of the device record's stack; 0 when the stack is empty (or its
// count is past the stack's room).
uint32_t RenderTargetStackTop(uint32_t device_record);
// Binds the description's colour and depth surfaces to the device record's graphics device, then
// its viewport (modes 0 and 1) or the library's set-up with clear (modes 2 and up).
void RttSetRenderTarget(uint32_t device_record, uint32_t description, uint32_t unused = 0);
// Starts drawing into the texture of a RenderTexture: pushed and bound, or for a cube texture bound
// by SetupRenderTarget; then, with clear, its colour cleared. Nothing for a target without texture.
void TextureTargetBegin(uint32_t target, uint8_t clear);
// Releases every entry of the current device record's stack, then the rest of the record, then
// frees it. Nothing without a device record.
void RenderTargetStackRelease(uint32_t ignored = 0);

// The binds seen by the observation point, for the port's diagnostics.
uint32_t RttSetRenderTargetCount();
void TarnRttSetRenderTarget(uint32_t device, uint32_t colour, uint32_t description);

}  // namespace tarn::render
