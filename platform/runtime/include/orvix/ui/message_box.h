// A message box for the user. Without a display, or when the environment variable CI is set, it
// only logs the message: nobody is there to press its button.
#pragma once

#include <string_view>

namespace orvix {

enum class MessageBoxType : int {
  kInformation = 0,
  kWarning = 1,
  kError = 2,
};

// Blocks until the user closes the box (with a display).
void ShowSimpleMessageBox(MessageBoxType type, std::string_view message);

}  // namespace orvix
