// The render core's start-up pieces: the texture slot table in its initial state, the render
// side's resource readers registered with the resource registry together with the shared objects
// made after them, and the append to the renderer's lists of 24-byte entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The display float of the device record times kScaledDisplayFactor, set by the registration.
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_scaled_display;
inline constexpr float kScaledDisplayFactor = 0.5f;

// A new texture slot table (game heap) in its initial state, or 0 when the heap has none.
uint32_t TextureSlotTableCreate();
// Registers the render side's fourteen readers with the resource registry's reader table (a
// full bucket is logged and skipped), then makes the element owner, the effect pool, the scaled
// display value, the placeholder texture and the default material set.
void RenderReadersRegister();
// Appends one PanelRectRecord-sized entry (contents as they were) to the ShortArray at array and
// returns its address; 0 (logged) when the array holds 0xFFFF entries or cannot grow.
uint32_t ShortArrayPush192(uint32_t array);

}  // namespace tarn::render
