/*
 * Publishes a zeroed device record, then starts the device at 640 by 480; a failed start is undone
 * before 0 is returned.
 */
#include "game/ui/device_record_create.h"

#include <cstring>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_startup.h"
#include "game/render/render_target_stack.h"

namespace tarn::ui {

uint32_t DeviceRecordCreate() {
  const uint32_t record = core::NewLockedZeroed(sizeof(render::DeviceRecord));
  *render::g_device_record_pointer = record;
  if (record == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceRecordCreate: no room for the device record");
    return 0;
  }
  if (render::DeviceInit(record, 0, 640, 480, 0) == render::kDeviceStartupOk) return 1;
  // The release still needs the record, so the global pointer is cleared only afterwards.
  render::RenderTargetStackRelease(record);
  *render::g_device_record_pointer = 0;
  return 0;
}

}  // namespace tarn::ui
