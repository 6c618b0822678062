// The runtime's input system: the window it reads, and the gate that decides when the title may
// read input.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "orvix/system/input_system.h"

namespace orvix::input {

class InputSystem : public system::IInputSystem {
 public:
  InputSystem() = default;
  ~InputSystem() override = default;

  void AttachWindow(ui::Window* window) override;
  ui::Window* window() const;
  void SetActiveCallback(std::function<bool()> is_active) override;
  bool IsActive() const override;

 private:
  mutable std::mutex mutex_;
  ui::Window* window_ = nullptr;
  std::function<bool()> is_active_;
};

// The input system of a title; with_window tells whether the program has a window.
std::unique_ptr<system::IInputSystem> CreateDefaultInputSystem(bool with_window);

}  // namespace orvix::input
