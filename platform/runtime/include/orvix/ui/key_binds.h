// Key binds: named actions on keys. Each bind is a setting of its own name (category "Keybinds"),
// whose text is the key ("F3", "Backtick", "Ctrl+F1"), so that a settings file can move it. UI
// thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/ui/ui_event.h"

namespace orvix::ui {

struct BindInfo {
  std::string name;
  std::string key;  // the setting's text
  std::string description;
};

// Registers the bind, or replaces its action and description when the name is bound already. A
// value of the setting given earlier (command line, settings file) picks the key; else
// default_key. False when the name cannot be a setting.
bool RegisterBind(std::string_view name, std::string_view default_key, std::string_view description,
                  std::function<void()> action);
void UnregisterBind(std::string_view name);
// Runs the action of the first bind whose key matches the event (key and modifiers exactly) and
// marks the event handled; repeats of a held key run nothing. True when a bind ran.
bool ProcessKeyEvent(KeyEvent& event);
// The binds in the order they were registered.
std::vector<BindInfo> ListBinds();

}  // namespace orvix::ui
