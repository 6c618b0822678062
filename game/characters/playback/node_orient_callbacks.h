// The callbacks of node-orientation requests: five that turn a node towards requested
// directions and two that move it. NodeOrientPass and NodeOrientApplyList call them through the
// request's callback field, so each is also a guest function.
#pragma once

#include <cstdint>

namespace tarn::characters {

// All take guest addresses: the request (a NodeOrientRequest; a space matrix rewrites its
// vectors), the working matrix (read and written), the request's reference block (read only when
// the speed is positive, may be 0 otherwise) and the space matrix (0 for none).
// Variant 1.
void OrientAimTwoAxes(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);
// Variant 2.
void OrientAimKeepZ(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);
// Variant 3.
void OrientAimLevel(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);
// Variant 4.
void OrientTurnAboutZ(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);
// Variant 5.
void OrientAimTwoAxesOrtho(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);
// Variant 16.
void NodeMoveToPoint(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);
// Variant 17.
void NodeMoveByOffset(uint32_t request, uint32_t working, uint32_t reference, uint32_t space);

// The callbacks limit their turn or move by the playback step (g_playback_step), which the
// orientation tick and the apply-now native set before each run of the pass.

// The guest address of the callback of a request variant, 0 for a variant without one.
uint32_t NodeOrientCallbackAddress(uint8_t variant);

}  // namespace tarn::characters
