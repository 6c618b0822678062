/*
 * Shows a simple SDL message box, or logs the text when there is no display to show it on.
 */
#include "orvix/ui/message_box.h"

#include <SDL.h>

#include <string>

#include "orvix/log.h"
#include "orvix/ui/windowed_app_context.h"

namespace orvix {

void ShowSimpleMessageBox(MessageBoxType type, std::string_view message) {
  // SDL wants a null-terminated string, which a string_view does not promise, hence the copy.
  const std::string text(message);
  if (ui::IsHeadless()) {
    ORVIX_LOG_INFO(log::core(), "Message box (not shown, no display): {}", text);
    return;
  }
  uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
  const char* title = "Information";
  switch (type) {
    case MessageBoxType::kWarning:
      flags = SDL_MESSAGEBOX_WARNING;
      title = "Warning";
      break;
    case MessageBoxType::kError:
      flags = SDL_MESSAGEBOX_ERROR;
      title = "Error";
      break;
    case MessageBoxType::kInformation:
      break;
  }
  // Non-zero means failure; the text then goes to the log so that it is not lost.
  if (SDL_ShowSimpleMessageBox(flags, title, text.c_str(), nullptr) != 0) {
    ORVIX_LOG_WARN(log::core(), "Message box could not be shown ({}): {}", SDL_GetError(), text);
  }
}

}  // namespace orvix
