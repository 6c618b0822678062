/*
 * Opens console dialogs for a script and blocks until they close. The keyboard and the message box
 * keep their completion record in a GuestStackFrame, which has to outlive the request, so
 * SystemDialogWait runs before either native reads an answer or returns. That wait presents frames
 * until the record's status is no longer pending. The storage selector takes a shorter path and
 * leaves the work to the save code.
 */
#include "game/natives/system_dialog_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/text_natives.h"
#include "game/natives/user_service_texts.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/frame_end.h"
#include "game/render/renderer.h"
#include "game/save/save_manager.h"
#include "game/save/save_operations.h"
#include "game/script/string_cell_pool.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/content.h"
#include "orvix/console/files.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/user_services.h"

namespace tarn::natives {

using orvix::be;
namespace console = orvix::console;

namespace {

// Read afresh through a shared load on each turn, because the system completes the request while
// the waiting thread loops.
uint32_t Status(uint32_t record) {
  return orvix::load_shared_be(core::GuestRef<console::ContentOverlapped>(record).status);
}

// One cleared frame, sound data streamed first.
void DialogFramePresent(uint32_t device_record) {
  if (*sound::g_sound_manager != 0) sound::SoundDataLoad(*sound::g_sound_manager, 0);
  if (device_record != 0) core::GuestRef<render::DeviceRecord>(device_record).clear_request = 1;
  const uint32_t renderer = *render::g_renderer;
  const float parameter =
      renderer != 0 ? float(core::GuestRef<render::SceneRenderer>(renderer).present_parameter) : 0.0f;
  render::FrameEndPresent(device_record, 0, 0, parameter);
}

}  // namespace

void SystemDialogWait(uint32_t record) {
  const uint32_t device_record = *render::g_device_record_pointer;
  // Decided once, so that the leave after the loop matches the enter before it.
  const bool device = device_record != 0 && core::GuestRef<render::DeviceRecord>(device_record).device != 0;
  if (device) render::DeviceCriticalEnter(device_record);
  // The body runs before the test, so a request that has already finished still gets one frame.
  do {
    DialogFramePresent(device_record);
  } while (Status(record) == console::kErrorIoPending);
  if (device) render::DeviceCriticalLeave(device_record);
}

uint32_t NativeShowKeyboard(uint32_t user, uint32_t default_text, uint32_t title, uint32_t description, uint32_t flags,
                            uint32_t length) {
  bridge::GuestStackFrame frame;
  const uint32_t record = frame.Allocate(sizeof(console::ContentOverlapped));
  // The 80 passed here leaves out the terminator. With no cells free the fallback text goes back
  // before a dialog is opened.
  const uint32_t buffer = script::StringTempAllocWide(int32_t(kKeyboardResultUnits - 1));
  if (buffer == 0) return WideFallbackText();
  const uint32_t shown = console::GuestShowKeyboardUI(user, flags, default_text, title, description, buffer,
                                                      std::min(length, kKeyboardResultUnits), record);
  SystemDialogWait(record);
  // A dialog that was not shown leaves the cells as they were: they answer the fallback text too.
  if (shown != console::kErrorIoPending || core::GuestRef<console::ContentOverlapped>(record).extended_error != 0) {
    console::GuestWcscpy(buffer, WideFallbackText());
  }
  return buffer;
}
TARN_GUEST_FUNCTION(NativeShowKeyboard);

uint32_t NativeShowMessageBox(uint32_t user, uint32_t title, uint32_t text, uint32_t first_button,
                              uint32_t second_button, uint32_t focus) {
  bridge::GuestStackFrame frame;
  const uint32_t first = frame.Allocate(kButtonTextUnits * 2);
  const uint32_t second = frame.Allocate(kButtonTextUnits * 2);
  const uint32_t buttons = frame.Allocate(8);
  const uint32_t result = frame.Allocate(4);
  const uint32_t record = frame.Allocate(sizeof(console::ContentOverlapped));
  WideTextCopyBounded(first, first_button, kButtonTextUnits);
  core::GuestRef<be<uint32_t>>(buttons) = first;
  uint32_t count = 1;
  // The button array has two slots. Without a second text its slot stays unused and count stays 1,
  // so the system is told of one button only.
  if (console::GuestWcscmp(second_button, WideFallbackText()) != 0) {
    WideTextCopyBounded(second, second_button, kButtonTextUnits);
    core::GuestRef<be<uint32_t>>(buttons + 4) = second;
    count = 2;
  }
  // The call's own answer is not looked at: the wait presents at least one frame in any case, and
  // the result word is then returned as it stands.
  console::GuestShowMessageBoxUI(user, title, text, count, buttons, focus, 0, result, record);
  SystemDialogWait(record);
  return core::GuestRef<be<uint32_t>>(result);
}
TARN_GUEST_FUNCTION(NativeShowMessageBox);

uint32_t NativeSelectSaveDevice(uint32_t user, uint32_t content_flags, uint32_t bytes_requested) {
  const uint32_t manager = *save::g_save_manager;
  if (manager == 0) return 1;
  // SaveDeviceSelect receives the request whole; no completion record is made here, unlike for the
  // other two dialogs.
  return uint32_t(save::SaveDeviceSelect(manager, user, content_flags, bytes_requested));
}
TARN_GUEST_FUNCTION(NativeSelectSaveDevice);

}  // namespace tarn::natives
