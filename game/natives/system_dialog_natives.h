// The natives that open a console system dialog and return only once it has closed: the
// on-screen keyboard, the message box and the storage-device selector (the save code's
// SaveDeviceSelect). While a dialog is up the game's frame loop stands still, so the waiting native
// keeps the screen and the sound alive: it holds the render device and presents cleared frames,
// streaming sound data, until the dialog's request completes. The wait itself has no bound of its
// own: the console's dialogs always answer (the stand-in cancels one nobody answers).
#pragma once

#include <cstdint>

namespace tarn::natives {

// The keyboard's result cells (80 characters and the terminator), and the message box's local
// button buffers.
inline constexpr uint32_t kKeyboardResultUnits = 81;
inline constexpr uint32_t kButtonTextUnits = 80;

// Presents cleared frames (sound streaming) under the render device until the completion record
// at record leaves 997.
void SystemDialogWait(uint32_t record);

// The result cells: the text typed, the fallback text when cancelled or not shown, and the
// fallback text itself when no cells are free. The length is limited to the cells' 81.
uint32_t NativeShowKeyboard(uint32_t user, uint32_t default_text, uint32_t title, uint32_t description, uint32_t flags,
                            uint32_t length);
// The index of the pressed button as the system left it (0 when it wrote none). Button texts are
// cut to 79 characters; a second button text equal to the fallback text shows one button.
uint32_t NativeShowMessageBox(uint32_t user, uint32_t title, uint32_t text, uint32_t first_button,
                              uint32_t second_button, uint32_t focus);
// 0 when a device was chosen (now the save manager's), 1 when the selector was cancelled, failed
// or there is no save manager.
uint32_t NativeSelectSaveDevice(uint32_t user, uint32_t content_flags, uint32_t bytes_requested);

}  // namespace tarn::natives
