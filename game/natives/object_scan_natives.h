// The script natives that walk the world's placed-object list with a scan cursor that the script
// keeps, stopping at objects whose component set lists the script's target descriptor. Cursor:
// bit 31 finished; bit 30 the next search starts at bits 0 to 29; otherwise the index of the last
// object found, the next search starting after it.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kScanFinished = 0x80000000;
inline constexpr uint32_t kScanStartAt = 0x40000000;
inline constexpr uint32_t kScanIndexMask = 0x3FFFFFFF;

uint32_t NativeBeginObjectScan();
uint32_t NativeNextScanObject(uint32_t cursor);
// The object at the cursor's index; 0 for a finished or fresh cursor, one past the list or a
// removed entry.
uint32_t NativeGetScanObject(uint32_t cursor);
uint32_t NativeEndObjectScan(uint32_t cursor);

}  // namespace tarn::natives
