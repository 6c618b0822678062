// The script natives on the world's view command list (the HUD pass list that the frame runs) and
// on fields of the views in the world's slots. The command natives append with view 0 for a slot
// that names no view, as the frame code expects; the field natives do nothing, and answer 0, then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The scene passes' flag that the natives add to the caller's word.
inline constexpr uint32_t kQueuedSceneFlag = 0x100;
// NativeSetViewPair's pair k: a word and a float from the view's resource word on, inside the view.
struct ViewPair {
  orvix::be<uint32_t> value;
  orvix::be<float> f;
};
static_assert(sizeof(ViewPair) == 8);

void NativeQueueLayerView(uint32_t view);
void NativeQueueFrameDraw();
void NativeQueueViewRectA(uint32_t view);
void NativeQueueViewRectB(uint32_t view);
void NativeQueueViewParams(uint32_t view, uint32_t a, uint32_t b);
void NativeQueueSceneRender(uint32_t view, uint32_t a, uint32_t b);
void NativeQueueViewTarget(uint32_t view, uint32_t flags);
void NativeQueueViewEnd();
// A secondary view's draw: a ViewDrawCallback record of the view and draw_flags (bit 0 its
// alternate draw) on the current world's own list. A slot without view records view 0, which the
// callback draws nothing for.
void NativeQueueViewDraw(uint32_t view, uint32_t draw_flags);
// The quad block takes a reference on object; null values, corners and rectangle take defaults.
// A heap without room for the block appends nothing.
void NativeQueueViewQuad(uint32_t view, uint32_t object, uint32_t values, uint32_t corners, uint32_t rect,
                         uint32_t flags);
void NativeClearViewCommands();
void NativeRebuildViewCommands();
// Ten words, the four floats after the six integers: the floats are the message's, packed as
// halves; the first integer stands for the world and is not read.
void NativeQueueMapPanelMessage(uint32_t ignored, uint32_t panel, uint32_t mode, uint32_t p3, uint32_t p4,
                                uint32_t p5, float f1, float f2, float f3, float f4);
float NativeGetViewAspect(uint32_t view);
uint32_t NativeGetViewByteA(uint32_t view);
uint32_t NativeGetViewByteB(uint32_t view);
void NativeSetViewFlagA(uint32_t view, uint32_t on);
void NativeSetViewEnabled(uint32_t view, uint32_t on);
void NativeSetViewMatrix(uint32_t view, uint32_t block);
// A pair past the view record is not written.
void NativeSetViewPair(uint32_t view, uint32_t value, uint32_t index, float f);
void NativeSetViewValueA(uint32_t view, float f);
void NativeSetViewValueB(uint32_t view, float f);

}  // namespace tarn::natives
