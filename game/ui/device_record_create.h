// The creation of the render device record at the engine's render start-up.
#pragma once

#include <cstdint>

namespace tarn::ui {

// Allocates and clears the device record, stores it in DeviceRecordPointer and starts the device
// (DeviceInit). 1; or 0 with DeviceRecordPointer 0 and everything the start-up made released.
// Without room for the record nothing is started.
uint32_t DeviceRecordCreate();

}  // namespace tarn::ui
