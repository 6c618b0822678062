// The end of the render device record: everything it owns besides its render-target stack, and
// the device layer's shared resources kept in globals.
#pragma once

#include <cstdint>

namespace tarn::render {

// Releases what the record owns (the stack is emptied first, by RenderTargetStackRelease); the
// record's memory stays the caller's to free.
void DeviceRecordRelease(uint32_t device_record);
// Releases the nine render textures of the record and clears their fields. 1.
uint32_t DeviceSlotsRelease(uint32_t device_record);

}  // namespace tarn::render
