/*
 * Keeps a process-wide list of named key binds, each backed by a string setting that can change
 * its key while the program runs. A key event is compared with the binds in list order, and the
 * first match runs its action. The key text has its own lock, but the list has none, so
 * registering, removing, listing and processing events must not overlap between threads.
 */
#include "orvix/ui/key_binds.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include "orvix/cvar.h"
#include "orvix/log.h"

namespace orvix::ui {
namespace {

// The bind's key text; the settings registry may set it from any thread.
class KeyText {
 public:
  explicit KeyText(std::string text) : text_(std::move(text)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct Bind {
  std::string name;
  std::string description;
  std::function<void()> action;
  std::shared_ptr<KeyText> key;
  std::optional<cvar::FlagRegistrar> registrar;
};

// The pointers keep each Bind at a fixed address while the vector grows, so a result of FindBind
// outlives later registrations.
std::vector<std::unique_ptr<Bind>>& Binds() {
  static std::vector<std::unique_ptr<Bind>> binds;
  return binds;
}

Bind* FindBind(std::string_view name) {
  auto& binds = Binds();
  auto it = std::find_if(binds.begin(), binds.end(), [&](const auto& bind) { return bind->name == name; });
  return it == binds.end() ? nullptr : it->get();
}

}  // namespace

bool RegisterBind(std::string_view name, std::string_view default_key, std::string_view description,
                  std::function<void()> action) {
  // Registering a known name again swaps the description and action but keeps the current key
  // text; default_key is ignored.
  if (Bind* bind = FindBind(name)) {
    bind->description = description;
    bind->action = std::move(action);
    return true;
  }
  auto bind = std::make_unique<Bind>();
  bind->name = name;
  bind->description = description;
  bind->action = std::move(action);
  bind->key = std::make_shared<KeyText>(std::string(default_key));

  cvar::FlagEntry entry;
  entry.name = name;
  entry.type = cvar::FlagType::kString;
  entry.category = "Keybinds";
  entry.help = description;
  entry.lifecycle = cvar::kLifecycleLive;
  entry.default_text = default_key;
  // The callbacks hold the text weakly, so they may outlive the bind: a late parse is accepted and
  // dropped, a late print gives an empty string.
  std::weak_ptr<KeyText> key = bind->key;
  entry.parse = [key](std::string_view text) {
    if (auto k = key.lock()) k->set(std::string(text));
    return true;
  };
  entry.print = [key] {
    auto k = key.lock();
    return k ? k->get() : std::string();
  };
  entry.set_default = [key, text = std::string(default_key)] {
    if (auto k = key.lock()) k->set(text);
  };
  bind->registrar.emplace(std::move(entry));
  if (!bind->registrar->registered()) return false;
  // Reads the text back from the bind, as the parse callback may have replaced the default by now.
  // A bad key only warns; the bind is still added and works once its text parses.
  if (auto chord = ParseKeyChord(bind->key->get()); !chord) {
    ORVIX_LOG_WARN(log::core(), "Key bind {}: '{}' names no key; the bind is off", bind->name, bind->key->get());
  }
  Binds().push_back(std::move(bind));
  return true;
}

void UnregisterBind(std::string_view name) {
  std::erase_if(Binds(), [&](const auto& bind) { return bind->name == name; });
}

bool ProcessKeyEvent(KeyEvent& event) {
  if (event.is_repeat() || event.is_handled()) return false;
  for (const auto& bind : Binds()) {
    // Parsed afresh for each event, so a changed key applies from the next event on.
    const std::optional<KeyChord> chord = ParseKeyChord(bind->key->get());
    if (!chord || *chord != event.chord()) continue;
    event.set_handled(true);
    // The action may unregister binds, this one too.
    const std::function<void()> action = bind->action;
    if (action) action();
    // Leaving at once also matters because the action may have changed the list, which would
    // invalidate the loop's iterator.
    return true;
  }
  return false;
}

std::vector<BindInfo> ListBinds() {
  std::vector<BindInfo> binds;
  for (const auto& bind : Binds()) binds.push_back({bind->name, bind->key->get(), bind->description});
  return binds;
}

}  // namespace orvix::ui
