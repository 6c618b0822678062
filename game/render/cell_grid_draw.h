// The frame's draw of the registered cell grids: the cells near the viewer that pass their grid's
// cell test, sorted by distance, drawn front to back and then the near ones back to front again
// with other render states; visible cells without geometry are queued for a slot, and the build
// chosen the frame before runs at the end.
#pragma once

#include <cstdint>

namespace tarn::render {

// The image's constants of the cell draw: where each cell test's distance starts, the numerator of
// the view direction's inverse length, and the squared distance within which built cells are drawn
// in the second pass too.
inline constexpr float kCellDistanceInit = 1.0e30f;
inline constexpr float kCellDirectionUnit = 1.0f;
inline constexpr float kCellSecondPassDistance = 1024.0f;

// A distance as the 16-bit fields keep it: toward zero, saturating (NaN the most negative), the
// low 16 bits.
uint16_t CellDistance16(float distance_squared);

// Fills the manager's visible list with the cells of the registered sources that the viewer at
// position (three floats) looking along direction (three floats) reaches. A cell past what the
// list can hold is refused, logged once a gather.
void CellGridGather(uint32_t manager, uint32_t position, uint32_t direction);
// Sorts the visible entries of list (a ShortArray) by distance, nearest first; equal distances
// and NaNs keep their place.
void CellEntrySortByDistance(uint32_t list);
// The frame's draw of g_cell_draw_manager (the first argument is not read) from the camera record
// (a ViewRenderRecord); gather 0 draws the last frame's visible list again. Nothing without a
// manager.
void CellGridDraw(uint32_t manager, uint32_t camera, uint8_t gather);

}  // namespace tarn::render
