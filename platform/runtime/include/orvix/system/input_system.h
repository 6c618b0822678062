// What the runtime and the application hold of the input system.
#pragma once

#include <functional>

namespace orvix::ui {
class Window;
}

namespace orvix::system {

class IInputSystem {
 public:
  virtual ~IInputSystem() = default;
  // Input comes from this window's keyboard and mouse (and the controllers while it is active).
  virtual void AttachWindow(ui::Window* window) = 0;
  // Asked before the title may read input, on the thread that reads it; an empty function means
  // always.
  virtual void SetActiveCallback(std::function<bool()> is_active) = 0;
  // Whether the title may read input now.
  virtual bool IsActive() const = 0;
};

}  // namespace orvix::system
