// An element drawn as its node draws its children: its draw mode set on the drawing state, its
// draw listeners before and after, and its target drawn while the drawing state's colour entry is
// above the threshold. The element's listener list (counted references, newest last) and the
// counted-reference copy and range release every reference vector shares.
#pragma once

#include <cstdint>

namespace tarn::ui {

// Draw listener class slots (the listener has the handler's shape: class, count, enabled byte).
enum ElementDrawListenerSlot : uint32_t { kListenerSlotBeforeDraw = 1, kListenerSlotAfterDraw = 2 };
// A target is drawn while the colour entry's fourth value is above this (a new node's clock).
inline constexpr float kElementDrawThreshold = 0.0f;

// Nothing for a hidden element, one before its first key, or without a drawing state. A listener
// walk goes newest first over the enabled listeners until one answers true; a listener class
// without the operation takes nothing.
void ElementDraw(uint32_t element);
// Appends a copy of the by-value reference to the element's list (made when it has none), then
// releases the by-value one. False when the list or its room cannot be had (only the by-value
// reference released).
bool ElementAddListener(uint32_t element, uint32_t listener);
// Releases every reference of the element's list, first to last, frees the list; the element then
// has none. Nothing without a list.
void ElementDropListeners(uint32_t element);

// dst and src hold counted references: when they name different objects, dst's is released and
// dst takes a copy of src's. dst.
uint32_t RefPtrCopyAssign(uint32_t dst, uint32_t src);
// Releases the references from first up to last (exclusive), in order.
void RefPtrReleaseRange(uint32_t first, uint32_t last);

}  // namespace tarn::ui
