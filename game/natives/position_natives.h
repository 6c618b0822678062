// The natives that move the current object: to a position, with its children, or along the line of
// sight of the renderer's view to a view depth, or by an anchor.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Moves the object to position, its children by the same offset; marks the linked records and
// refreshes a bounds-box object.
void NativeObjectSetPosition(uint32_t position);
// Places the object on the line from the view origin through point, at view depth depth. A point at
// view depth 0 (or a renderer that does not exist) has no such place: the object stays.
void NativeObjectPlaceAtViewDepth(uint32_t point, float depth);
// Places an object with a level record or a parts object by the anchor mode (its low byte);
// any other object stays.
void NativeObjectPlaceAnchored(float x, float y, float z, uint8_t mode);

}  // namespace tarn::natives
