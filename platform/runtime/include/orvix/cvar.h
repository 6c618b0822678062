// The settings registry. Settings register during static initialisation (the registry is created
// on first use and lives until the process ends), are set from the command line, the environment
// and flat TOML files, and are read back by name or through their typed storage.
//
// Sources apply in the order the program reads them (command line, environment, then each file as
// it is loaded), a later source overriding an earlier one. A value given for a setting that is not
// registered yet (one of a plug-in loaded later) is kept and applied, in the same order, when a
// setting of that name registers. On the command line such a setting needs the "--name=value"
// form: without a registered setting there is no way to tell whether the next argument is its value.
// Once every setting is registered (the plug-ins loaded), ReportUnknownSettings names those still
// unknown.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvix::cvar {

// Registry type codes: callers compare these numbers.
enum class FlagType : uint8_t {
  kBool = 0,
  kInt32 = 1,
  kUint32 = 2,
  kInt64 = 3,
  kUint64 = 4,
  kDouble = 5,
  kString = 6,
};

// When a change shows its effect. The registry stores and reports it (for the settings dialog)
// and never refuses a change because of it.
enum Lifecycle : uint32_t {
  kLifecycleLive = 0,           // read whenever it is used
  kLifecycleRestart = 1,        // read at start-up: takes effect with the next run (the default)
  kLifecycleTitleRestart = 2,   // read once as the title starts: takes effect when it starts again
};

struct FlagEntry {
  std::string name;
  FlagType type = FlagType::kString;
  std::string category;
  std::string help;
  std::function<bool(std::string_view)> parse;  // false: text rejected, value unchanged
  std::function<std::string()> print;
  std::function<void()> set_default;
  uint32_t lifecycle = kLifecycleRestart;
  std::vector<std::string> allowed;  // when not empty: the only values accepted (case ignored)
  std::optional<std::pair<double, double>> range;  // numeric settings: inclusive bounds
  std::string default_text;
};

struct FlagInfo {
  std::string name;
  FlagType type;
  std::string category;
  std::string help;
  std::string default_text;
  uint32_t lifecycle;
  std::vector<std::string> allowed;
  std::optional<std::pair<double, double>> range;
};

// False (with an error line) when the entry lacks a name, parse or print, or the name is taken.
bool RegisterFlag(FlagEntry entry);
void UnregisterFlag(std::string_view name);

// Parses argv: "--name value" (a non-boolean setting takes the next argument), "--name=value",
// "--name" (booleans: true) and "--no-name" (booleans: false). Returns the other arguments in
// order, argv[0] excluded.
std::vector<std::string> Init(int argc, const char* const* argv);
// Applies every setting whose name, upper-cased, is an environment variable, including settings
// registered later.
void ApplyEnvironment();
// Applies a flat TOML file: top-level keys, and the keys of top-level tables (named after a
// category; the name is not checked). The [log_categories] table belongs to the logging
// configuration. False, with nothing applied, when the file is unreadable or malformed; unknown
// settings and rejected values are reported and skipped.
bool LoadConfig(const std::filesystem::path& path);
// The same for TOML text in memory; source_name names it in log lines.
bool LoadConfigText(std::string_view text, std::string_view source_name);
// Logs each setting given by a source that no setting of its name has claimed ("unknown setting"),
// once, and lets go of its values. The program calls it once its plug-ins have registered theirs:
// until then a setting not registered yet may still come.
void ReportUnknownSettings();

std::optional<std::string> GetFlagByName(std::string_view name);
// False (with a warning) when the setting is unknown or rejects the text.
bool SetFlagByName(std::string_view name, std::string_view text);
std::optional<FlagInfo> GetFlagInfo(std::string_view name);
// True once any source or SetFlagByName has set the setting, even to its default text.
bool HasNonDefaultValue(std::string_view name);

// The setting's current value converted with the rules of ParseBool and friends; nullopt when the
// setting is unknown or its text does not convert.
template <typename T>
std::optional<T> Query(std::string_view name);
template <>
std::optional<bool> Query<bool>(std::string_view name);
template <>
std::optional<int64_t> Query<int64_t>(std::string_view name);
template <>
std::optional<double> Query<double>(std::string_view name);
template <>
std::optional<std::string> Query<std::string>(std::string_view name);

// f gets the new text each time the setting's value changes, on the thread that changed it, in
// the order of the changes. It may read and set settings; it must not wait for another thread
// that does.
using ChangeCallback = std::function<void(std::string_view name, std::string_view value)>;
uint64_t RegisterChangeCallback(std::string_view name, ChangeCallback f);
void UnregisterChangeCallback(uint64_t token);

// Text conversions shared by every typed setting.
bool ParseBool(std::string_view text);  // exactly "1", "yes" and "true" are true
// "1", "yes", "true", "0", "no" and "false": any other text also means false, with a warning.
bool IsBoolText(std::string_view text);
// Decimal, or hexadecimal after "0x"; leading white space allowed, nothing may follow.
bool ParseInt64(std::string_view text, int64_t* out);
bool ParseUint64(std::string_view text, uint64_t* out);
// strtod that must convert at least one character and reach the end; empty text is rejected.
bool ParseDouble(std::string_view text, double* out);

using FlagModifier = std::function<void(FlagEntry&)>;

// Registers an entry for the life of the registrar; a registrar whose name moved away removes nothing.
class FlagRegistrar {
 public:
  explicit FlagRegistrar(FlagEntry entry);
  FlagRegistrar(FlagRegistrar&& other) noexcept;
  FlagRegistrar& operator=(FlagRegistrar&&) = delete;
  FlagRegistrar(const FlagRegistrar&) = delete;
  ~FlagRegistrar();
  // Applies a modifier (lifecycle, allowed values, range) to the registered entry. A value set
  // earlier that the new constraint refuses is dropped for the default, with a warning.
  FlagRegistrar apply_(const FlagModifier& modifier) &&;
  bool registered() const { return !name_.empty(); }

 private:
  std::string name_;  // empty unless the registry accepted the entry
};

FlagModifier lifecycle(uint32_t value);
FlagModifier allowed(std::vector<std::string> values);
FlagModifier range(double low, double high);

namespace detail {

template <typename T>
constexpr FlagType FlagTypeOf() {
  if constexpr (std::is_same_v<T, bool>) return FlagType::kBool;
  if constexpr (std::is_same_v<T, int32_t>) return FlagType::kInt32;
  if constexpr (std::is_same_v<T, uint32_t>) return FlagType::kUint32;
  if constexpr (std::is_same_v<T, int64_t>) return FlagType::kInt64;
  if constexpr (std::is_same_v<T, uint64_t>) return FlagType::kUint64;
  if constexpr (std::is_same_v<T, double>) return FlagType::kDouble;
  return FlagType::kString;
}

bool ParseValue(std::string_view text, bool* out);
bool ParseValue(std::string_view text, int32_t* out);
bool ParseValue(std::string_view text, uint32_t* out);
bool ParseValue(std::string_view text, int64_t* out);
bool ParseValue(std::string_view text, uint64_t* out);
bool ParseValue(std::string_view text, double* out);
bool ParseValue(std::string_view text, std::string* out);

// How a setting prints: "true"/"false", decimal integers, doubles with six decimals, text as is.
std::string PrintValue(bool value);
std::string PrintValue(int64_t value);
std::string PrintValue(uint64_t value);
std::string PrintValue(double value);
inline std::string PrintValue(int32_t value) { return PrintValue(int64_t{value}); }
inline std::string PrintValue(uint32_t value) { return PrintValue(uint64_t{value}); }
inline std::string PrintValue(const std::string& value) { return value; }
// The text that sets exactly this value (doubles round-trip, in hexadecimal).
std::string ExactText(double value);
template <typename T>
std::string ExactText(const T& value) {
  return PrintValue(value);
}

// Scalars are read lock-free from any thread.
template <typename T>
class FlagStorage {
 public:
  explicit FlagStorage(T value) : value_(value) {}
  T load() const { return value_.load(std::memory_order_relaxed); }
  void store(T value) { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

// Text is copied under a lock, so that a reader never sees half a write.
template <>
class FlagStorage<std::string> {
 public:
  explicit FlagStorage(std::string value) : value_(std::move(value)) {}
  std::string load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(std::string value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::string value_;
};

}  // namespace detail

// Typed storage of one setting, registered for the life of the object.
// T: bool, int32_t, uint32_t, int64_t, uint64_t, double or std::string.
template <typename T>
class Flag {
 public:
  // modifiers (allowed, range) shape the entry before it registers, so that values given earlier
  // meet them too.
  Flag(const char* name, T default_value, const char* category, const char* help,
       uint32_t lifecycle_value = kLifecycleRestart, std::initializer_list<FlagModifier> modifiers = {})
      : name_(name),
        storage_(default_value),
        default_(default_value),
        registrar_(MakeEntry(category, help, lifecycle_value, modifiers)) {}
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  T get() const { return storage_.load(); }
  T operator*() const { return get(); }
  // Through the registry, so that the setting's constraints apply and change callbacks run.
  bool set(const T& value) { return SetFlagByName(name_, detail::ExactText(value)); }
  const std::string& name() const { return name_; }

 private:
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
                    std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, double> ||
                    std::is_same_v<T, std::string>,
                "a setting holds bool, int32_t, uint32_t, int64_t, uint64_t, double or std::string");

  FlagEntry MakeEntry(const char* category, const char* help, uint32_t lifecycle_value,
                      std::initializer_list<FlagModifier> modifiers) {
    FlagEntry entry;
    entry.name = name_;
    entry.type = detail::FlagTypeOf<T>();
    entry.category = category;
    entry.help = help;
    entry.parse = [this](std::string_view text) {
      T value{};
      if (!detail::ParseValue(text, &value)) return false;
      storage_.store(std::move(value));
      return true;
    };
    entry.print = [this] { return detail::PrintValue(storage_.load()); };
    entry.set_default = [this] { storage_.store(default_); };
    entry.lifecycle = lifecycle_value;
    entry.default_text = detail::PrintValue(default_);
    for (const FlagModifier& modifier : modifiers) modifier(entry);
    return entry;
  }

  std::string name_;
  detail::FlagStorage<T> storage_;
  const T default_;
  FlagRegistrar registrar_;  // last: unregisters before the storage goes away
};

}  // namespace orvix::cvar

// ORVIX_FLAG(bool, fullscreen, false, "Display", "Start in full screen"[, lifecycle[, {modifiers}]])
// defines the variable `fullscreen`; the lifecycle defaults to the registry's (kLifecycleRestart).
#define ORVIX_FLAG(type, name, default_value, category, help, ...) \
  ::orvix::cvar::Flag<type> name { #name, default_value, category, help __VA_OPT__(, ) __VA_ARGS__ }
