// The tactical map's view for the HUD: the grid pass, then for each pending effect slot a stencil
// mask of the slot's marked objects resolved into the effect texture and the view effect pass
// over it, then the overlay pass. Render state 108 and the map pass flag are put back.
#pragma once

#include <cstdint>

namespace tarn::render {

// Slots are drawn only into a view as wide as the console's back buffer.
inline constexpr uint16_t kMapViewSlotWidth = 1280;
inline constexpr uint32_t kMapMaskResolveFlags = 4;  // the depth and stencil surface

// Renders the map view (a ViewRecord) with the map pass record (the ViewRecord the grid pass reads
// and whose layer bytes name its layers). Consumes the renderer's pending slots (mark_counters).
void MapViewRender(uint32_t renderer, uint32_t view, uint32_t map_pass_record);
// The map view's overlay: the marked elements of each kind whose counter is not 0, then the noise
// overlay when the cameraAux view's overlay level is set.
void MapViewOverlayPass(uint32_t renderer);

}  // namespace tarn::render
