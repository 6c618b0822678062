// The script natives on the world's object collections: the alternate object set (explicit
// registration of the objects that scripts add), a full refresh of the band sets, the removal of
// the objects of the lower layers, and walks of the placed-object list with a scan cursor that the
// script keeps, stopping at objects whose component set lists the script's target descriptor. Cursor:
// bit 31 finished; bit 30 the next search starts at bits 0 to 29; otherwise the index of the last
// object found, the next search starting after it.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kScanFinished = 0x80000000;
inline constexpr uint32_t kScanStartAt = 0x40000000;
inline constexpr uint32_t kScanIndexMask = 0x3FFFFFFF;

// Enters the alternate set on its first call (the per-kind lists emptied, every live character's
// orientation words set to 0xFFFF) and registers the current object on every call.
void NativeBeginAlternateObjectSet();
// Back to the main set (WorldRestoreMainObjectSet); nothing while the main set is in use.
void NativeEndAlternateObjectSet();
void NativeRefreshWorldObjects();
// Releases the placed objects on layers below layer_limit (only those marked kListReset when
// only_marked is set), then removes from the world the objects of the per-layer lists below it; the
// world has three such lists, so a limit above 3 walks those three. Kept objects (class 0xE),
// dormant and kept-active ones stay.
void NativeRemoveLayerObjects(uint32_t layer_limit, uint8_t only_marked);

uint32_t NativeBeginObjectScan();
uint32_t NativeNextScanObject(uint32_t cursor);
// The object at the cursor's index; 0 for a finished or fresh cursor, one past the list or a
// removed entry.
uint32_t NativeGetScanObject(uint32_t cursor);
uint32_t NativeEndObjectScan(uint32_t cursor);

}  // namespace tarn::natives
