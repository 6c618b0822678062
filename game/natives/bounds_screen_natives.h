// The natives that tell where the current object's bounds box lies on the screen of one of the
// world's views: the smallest or the largest projected x and y of its eight corners, each divided
// by the view's pixel width or height.
#pragma once

#include <cstdint>

namespace tarn::natives {

// out := (smallest x / width, smallest y / height, depth of the box's minimum corner). A view that
// is not one of the world's, an empty view slot or an object without a bounds box leaves out as it
// was.
void NativeBoundsScreenMin(uint32_t out, int32_t view);
// As NativeBoundsScreenMin with the largest x and y.
void NativeBoundsScreenMax(uint32_t out, int32_t view);

}  // namespace tarn::natives
