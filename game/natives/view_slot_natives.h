// The script natives that create, place, order and remove the views of the current world's view
// slots, give a view the pixel area of a render layer or of the first active view, and convert
// points between world space and a view's screen. A slot at or past the count, or a free slot, is
// no view: setters do nothing, the others answer 0 (the camera matrix leaves out as it was).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::natives {

// While set, the view natives leave the world's view slots unmarked.
inline constexpr bridge::GuestGlobal<uint8_t> kViewOrderHold{0x828F8808};

// The new view's slot, or 255.
uint32_t NativeCreateView(float x, float y, float w, float h, uint32_t order, uint32_t order2);
uint32_t NativeRemoveView(uint32_t view);
uint32_t NativeFindFirstActiveView();
void NativeSetViewRect(uint32_t view, float x, float y, float w, float h);
void NativeSetViewLeft(uint32_t view, float x);
void NativeSetViewTop(uint32_t view, float y);
void NativeSetViewWidth(uint32_t view, float w);
void NativeSetViewHeight(uint32_t view, float h);
// The flag word with bits set and mask's other bits kept; answers the kept bits (0 without a view).
uint32_t NativeSetViewFlags(uint32_t view, uint32_t bits, uint32_t mask);
void NativeSetViewOrder(uint32_t view, uint32_t order, uint32_t order2);
uint32_t NativeSetViewByte(uint32_t view, uint32_t value);
void NativeGetViewCameraMatrix(uint32_t out, uint32_t view);
// The conversions answer the view services' results; 0 for an unreadable point or unwritable out.
uint32_t NativeViewScreenToWorld(uint32_t out, uint32_t view, uint32_t screen, uint32_t local, uint32_t mode);
uint32_t NativeViewWorldToScreen(uint32_t out, uint32_t view, uint32_t point, uint32_t local, uint32_t clamp,
                                 uint32_t mode);
uint32_t NativeViewWorldToPixel(uint32_t out, uint32_t view, uint32_t point, uint32_t local, uint32_t clamp);
// 1 when the view took the pixel area of the layer (255: the first active view's); 0 otherwise.
uint32_t NativeSetViewAreaLayer(uint32_t view, uint32_t layer);
uint32_t NativeSetViewTargetLayer(uint32_t view, uint32_t layer);

}  // namespace tarn::natives
