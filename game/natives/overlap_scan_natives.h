// The natives that scan the current object's list for overlapping objects with one global
// position and one global copy of the current object's box, and test points and objects against
// the current object's bounds.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/oriented_box.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The list position of the next element that NativeOverlapScanNext examines, and the current
// object's box as NativeOverlapScanBegin left it: one scan for every script.
extern bridge::PlacedGuestGlobal<orvix::be<uint16_t>> g_overlap_scan_cursor;
extern bridge::PlacedGuestGlobal<math::OrientedBox> g_overlap_scan_box;

void NativeOverlapScanBegin();
// The next overlapping element of the list, 0 once the position reaches the list's count.
uint32_t NativeOverlapScanNext();
uint32_t NativeOverlapScanContains(uint32_t object);
// Faces count as inside; a point outside guest memory, or a current object without bounds, is
// outside.
uint32_t NativePointInBounds(uint32_t point);
// The object's position against the bounds; 0 for an address that holds no object.
uint32_t NativeObjectInBounds(uint32_t object);

}  // namespace tarn::natives
