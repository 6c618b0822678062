// The settings registry: registration, reads and writes by name, constraints and change callbacks.
#include "registry.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "orvix/cvar_list.h"
#include "orvix/log.h"

namespace orvix::cvar {
namespace {

struct RegisteredFlag {
  FlagEntry entry;
  bool user_set = false;
};

// A value given before its setting registered.
struct PendingValue {
  uint64_t order;
  std::string text;
  bool bare;
  std::string source;
};

struct Callback {
  uint64_t token;
  std::string name;
  ChangeCallback f;
};

// Values kept for settings not registered yet; a bound, so that no input can grow them forever.
constexpr size_t kMaxPendingValues = 4096;

struct Registry {
  // Recursive: change callbacks run under it and may read or set settings.
  std::recursive_mutex mutex;
  std::map<std::string, RegisteredFlag, std::less<>> flags;
  std::map<std::string, std::vector<PendingValue>, std::less<>> pending;
  size_t pending_count = 0;
  // The environment as it was when it was applied, by variable name, for settings registered later.
  std::optional<uint64_t> environment_order;
  std::map<std::string, std::string, std::less<>> environment;
  uint64_t next_order = 1;
  std::vector<Callback> callbacks;
  uint64_t next_token = 1;
};

// Never destroyed: registrars unregister from static destructors at exit.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool IsNumeric(FlagType type) { return type != FlagType::kBool && type != FlagType::kString; }

// Why the entry's constraints refuse text, or nothing when they accept it.
std::optional<std::string> Refusal(const FlagEntry& entry, std::string_view text) {
  if (!entry.allowed.empty() &&
      std::none_of(entry.allowed.begin(), entry.allowed.end(),
                   [&](const std::string& value) { return EqualsIgnoringCase(value, text); })) {
    return fmt::format("'{}' is not one of: {}", text, fmt::join(entry.allowed, ", "));
  }
  double value = 0;
  if (entry.range && IsNumeric(entry.type) && ParseDouble(text, &value) &&
      !(value >= entry.range->first && value <= entry.range->second)) {
    return fmt::format("{} is outside {} to {}", text, entry.range->first, entry.range->second);
  }
  return std::nullopt;
}

void NotifyChange(Registry& registry, const std::string& name, const std::string& value) {
  std::vector<ChangeCallback> matching;
  for (const Callback& callback : registry.callbacks) {
    if (callback.name == name) matching.push_back(callback.f);
  }
  for (const ChangeCallback& f : matching) f(name, value);
}

bool SetLocked(Registry& registry, RegisteredFlag& flag, std::string_view text, std::string_view source) {
  const FlagEntry& entry = flag.entry;
  if (std::optional<std::string> refusal = Refusal(entry, text)) {
    ORVIX_LOG_WARN(log::core(), "Settings: {}: {}: {}; value unchanged", source, entry.name, *refusal);
    return false;
  }
  const std::string before = entry.print();
  if (!entry.parse(text)) {
    ORVIX_LOG_WARN(log::core(), "Settings: {}: {}: '{}' is not a valid value; value unchanged", source, entry.name,
                   text);
    return false;
  }
  if (entry.type == FlagType::kBool && !IsBoolText(text)) {
    ORVIX_LOG_WARN(log::core(), "Settings: {}: {}: '{}' is not 1, yes, true, 0, no or false; taken as false", source,
                   entry.name, text);
  }
  flag.user_set = true;
  const std::string after = entry.print();
  if (after != before) NotifyChange(registry, entry.name, after);
  return true;
}

std::string EnvironmentName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Replays, in the order of their sources, the values given before the setting registered.
void ApplyEarlierValues(Registry& registry, RegisteredFlag& flag) {
  std::vector<PendingValue> values;
  if (auto it = registry.pending.find(flag.entry.name); it != registry.pending.end()) {
    values = std::move(it->second);
    registry.pending.erase(it);
    registry.pending_count -= values.size();
  }
  if (registry.environment_order) {
    if (auto it = registry.environment.find(EnvironmentName(flag.entry.name)); it != registry.environment.end()) {
      values.push_back({*registry.environment_order, it->second, false, "environment"});
    }
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const PendingValue& a, const PendingValue& b) { return a.order < b.order; });
  for (const PendingValue& value : values) {
    if (value.bare && flag.entry.type != FlagType::kBool) {
      ORVIX_LOG_WARN(log::core(), "Settings: {}: --{} has no value (write --{}=value); ignored", value.source,
                     flag.entry.name, flag.entry.name);
      continue;
    }
    SetLocked(registry, flag, value.text, value.source);
  }
}

}  // namespace

bool RegisterFlag(FlagEntry entry) {
  if (entry.name.empty() || !entry.parse || !entry.print) {
    ORVIX_LOG_ERROR(log::core(), "Settings: entry '{}' lacks a name, parse or print; not registered", entry.name);
    return false;
  }
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto [it, inserted] = registry.flags.try_emplace(entry.name);
  if (!inserted) {
    ORVIX_LOG_ERROR(log::core(), "Settings: {} is registered twice; the second entry is dropped", entry.name);
    return false;
  }
  it->second.entry = std::move(entry);
  ApplyEarlierValues(registry, it->second);
  return true;
}

void UnregisterFlag(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  if (auto it = registry.flags.find(name); it != registry.flags.end()) registry.flags.erase(it);
}

std::optional<std::string> GetFlagByName(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.flags.find(name);
  if (it == registry.flags.end()) return std::nullopt;
  return it->second.entry.print();
}

bool SetFlagByName(std::string_view name, std::string_view text) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.flags.find(name);
  if (it == registry.flags.end()) {
    ORVIX_LOG_WARN(log::core(), "Settings: no setting named {}", name);
    return false;
  }
  return SetLocked(registry, it->second, text, "set");
}

std::optional<FlagInfo> GetFlagInfo(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.flags.find(name);
  if (it == registry.flags.end()) return std::nullopt;
  const FlagEntry& e = it->second.entry;
  return FlagInfo{e.name, e.type, e.category, e.help, e.default_text, e.lifecycle, e.allowed, e.range};
}

std::vector<FlagInfo> ListFlags() {
  Registry& registry = GetRegistry();
  std::vector<FlagInfo> all;
  {
    std::lock_guard lock(registry.mutex);
    for (const auto& [name, flag] : registry.flags) {
      const FlagEntry& e = flag.entry;
      all.push_back({e.name, e.type, e.category, e.help, e.default_text, e.lifecycle, e.allowed, e.range});
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const FlagInfo& a, const FlagInfo& b) { return a.category < b.category; });
  return all;
}

bool HasNonDefaultValue(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.flags.find(name);
  return it != registry.flags.end() && it->second.user_set;
}

template <>
std::optional<bool> Query<bool>(std::string_view name) {
  std::optional<std::string> text = GetFlagByName(name);
  if (!text) return std::nullopt;
  return ParseBool(*text);
}

template <>
std::optional<int64_t> Query<int64_t>(std::string_view name) {
  std::optional<std::string> text = GetFlagByName(name);
  int64_t value = 0;
  if (!text || !ParseInt64(*text, &value)) return std::nullopt;
  return value;
}

template <>
std::optional<double> Query<double>(std::string_view name) {
  std::optional<std::string> text = GetFlagByName(name);
  double value = 0;
  if (!text || !ParseDouble(*text, &value)) return std::nullopt;
  return value;
}

template <>
std::optional<std::string> Query<std::string>(std::string_view name) {
  return GetFlagByName(name);
}

uint64_t RegisterChangeCallback(std::string_view name, ChangeCallback f) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  const uint64_t token = registry.next_token++;
  registry.callbacks.push_back({token, std::string(name), std::move(f)});
  return token;
}

void UnregisterChangeCallback(uint64_t token) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.callbacks, [token](const Callback& c) { return c.token == token; });
}

FlagRegistrar::FlagRegistrar(FlagEntry entry) {
  std::string name = entry.name;
  if (RegisterFlag(std::move(entry))) name_ = std::move(name);
}

FlagRegistrar::FlagRegistrar(FlagRegistrar&& other) noexcept : name_(std::exchange(other.name_, {})) {}

FlagRegistrar::~FlagRegistrar() {
  if (!name_.empty()) UnregisterFlag(name_);
}

FlagRegistrar FlagRegistrar::apply_(const FlagModifier& modifier) && {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  if (auto it = registry.flags.find(name_); !name_.empty() && it != registry.flags.end()) {
    RegisteredFlag& flag = it->second;
    modifier(flag.entry);
    // A value set before the constraint existed (an earlier source) must meet it too.
    const std::string current = flag.entry.print();
    if (std::optional<std::string> refusal; flag.user_set && (refusal = Refusal(flag.entry, current))) {
      ORVIX_LOG_WARN(log::core(), "Settings: {}: {}; back to the default {}", flag.entry.name, *refusal,
                     flag.entry.default_text);
      if (flag.entry.set_default) flag.entry.set_default();
      flag.user_set = false;
      const std::string after = flag.entry.print();
      if (after != current) NotifyChange(registry, flag.entry.name, after);
    }
  }
  return std::move(*this);
}

FlagModifier lifecycle(uint32_t value) {
  return [value](FlagEntry& entry) { entry.lifecycle = value; };
}

FlagModifier allowed(std::vector<std::string> values) {
  return [values = std::move(values)](FlagEntry& entry) { entry.allowed = values; };
}

FlagModifier range(double low, double high) {
  return [low, high](FlagEntry& entry) { entry.range = std::make_pair(low, high); };
}

namespace detail {

uint64_t BeginSource() {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.next_order++;
}

std::optional<FlagType> TypeOf(std::string_view name) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.flags.find(name);
  if (it == registry.flags.end()) return std::nullopt;
  return it->second.entry.type;
}

void ApplyFromSource(std::string_view name, std::string_view text, bool bare, uint64_t order,
                     std::string_view source) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  if (auto it = registry.flags.find(name); it != registry.flags.end()) {
    SetLocked(registry, it->second, text, source);
    return;
  }
  if (registry.pending_count == kMaxPendingValues) {
    ORVIX_LOG_WARN(log::core(), "Settings: {}: unknown setting {}; ignored (too many unknown settings)", source, name);
    return;
  }
  // Not reported yet: a plug-in loaded later may register it (ReportUnknownSettings).
  auto [it, inserted] = registry.pending.try_emplace(std::string(name));
  it->second.push_back({order, std::string(text), bare, std::string(source)});
  ++registry.pending_count;
}

void ReportUnknownPending() {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& [name, values] : registry.pending) {
    ORVIX_LOG_WARN(log::core(), "Settings: {}: unknown setting {}; ignored", values.front().source, name);
  }
  registry.pending.clear();
  registry.pending_count = 0;
}

void ApplyEnvironmentAs(uint64_t order) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  registry.environment_order = order;
  registry.environment.clear();
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view text = *variable;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    registry.environment.insert_or_assign(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  for (auto& [name, flag] : registry.flags) {
    if (auto it = registry.environment.find(EnvironmentName(name)); it != registry.environment.end()) {
      SetLocked(registry, flag, it->second, "environment");
    }
  }
}

}  // namespace detail
}  // namespace orvix::cvar
