/*
 * Keeps one spdlog logger per category and sends them all through a single fanout sink to the
 * console, an optional background-written file and any added sinks. Registering a category hands
 * out an index that GetLoggerRaw turns into a logger pointer without a lock. Level changes go the
 * other way: they are stored in the shared LogState under its mutex, then ApplyLevels copies them
 * into the loggers and the lock-free table. InitLogging adds the file sink and the per-category
 * levels, and lines logged before it reach the console.
 */
#include "orvix/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <toml++/toml.h>
#include <vector>

#include "async_file_sink.h"
#include "cvar/settings_toml.h"
#include "orvix/cvar.h"

namespace orvix {
namespace {

// Ids at or above this have no slot in g_active_loggers, so registration stops here and
// GetLoggerRaw returns null for them.
constexpr size_t kMaxLogCategories = 1024;
// Each sink formats for itself, so the pattern is set on the console, on the file and on sinks
// passed to AddSink. The part between %^ and %$ is what a colour sink colours, here the level
// name.
constexpr const char* kLinePattern = "[%Y-%m-%d %H:%M:%S.%e] [%t] [%n] [%^%l%$] %v";

ORVIX_FLAG(std::string, log_file, "", "Logging",
           "Path of the log file; empty: the application's name with .log in its log folder");
ORVIX_FLAG(std::string, log_level, "info", "Logging",
           "Lowest level logged: trace, debug, info, warn, error, critical or off", cvar::kLifecycleLive,
           {cvar::allowed({"trace", "debug", "info", "warn", "warning", "error", "err", "critical", "off"})});
ORVIX_FLAG(bool, log_verbose, false, "Logging", "Log at trace level while log_level is info", cvar::kLifecycleLive);

// The level that log_level and log_verbose ask for.
LogLevel LevelFromSettings() {
  const std::optional<LogLevel> level = ParseLogLevel(log_level.get());
  if (!level) return spdlog::level::info;  // unreachable: the allowed values refuse such text
  // log_verbose counts only beside info: info with verbose gives trace, while warn with verbose
  // stays warn.
  return *level == spdlog::level::info && log_verbose.get() ? spdlog::level::trace : *level;
}

// The lock-free side of GetLoggerRaw: null while a category is off or unregistered. Constant
// initialised, so that static initialisers of any unit can log.
std::array<std::atomic<spdlog::logger*>, kMaxLogCategories> g_active_loggers{};

// The fanout pointer is set once in the constructor and never replaced, which is why AddSink,
// RemoveSink and FlushLogging use it without taking the mutex.
struct LogState {
  LogState() : fanout(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
    console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_pattern(kLinePattern);
    fanout->add_sink(console);
  }

  std::mutex mutex;  // guards everything below; the fanout has its own lock for the sinks
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout;  // the one sink of every category logger
  spdlog::sink_ptr console;
  std::shared_ptr<log_detail::AsyncFileSink> file;
  // Grows only, and the state is never destroyed, so the raw pointers handed out through
  // g_active_loggers stay valid.
  std::vector<std::shared_ptr<spdlog::logger>> loggers;  // by category id
  LogLevel level = spdlog::level::info;
  LogCategoryLevels category_levels;
};

// Never destroyed: static destructors of other units still log at exit.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

// A category's own level wins over the general one in both directions: with the general level off
// and gpu set to debug, gpu still logs.
LogLevel LevelOf(const LogState& state, const std::string& name) {
  auto it = state.category_levels.find(name);
  return it != state.category_levels.end() ? it->second : state.level;
}

// Needs the state's mutex held. The level is set before the pointer is published, so a thread that
// newly finds the logger also sees its level. A category that is off is published as null, and
// callers then skip it without touching the logger.
void ApplyLevel(const LogState& state, LogCategoryId id) {
  spdlog::logger* logger = state.loggers[id].get();
  const LogLevel level = LevelOf(state, logger->name());
  logger->set_level(level);
  g_active_loggers[id].store(level == spdlog::level::off ? nullptr : logger, std::memory_order_release);
}

void ApplyLevels(const LogState& state) {
  for (size_t id = 0; id < state.loggers.size(); ++id) ApplyLevel(state, static_cast<LogCategoryId>(id));
}

// Set once the process is exiting: from then on every line is flushed as it is logged, so that
// what static destructors log after the exit flush reaches the file too.
std::atomic<bool> g_exiting{false};

// Read under the state's mutex when a category is registered. FlushAtExit sets the flag under the
// same mutex, so a logger is either already in the list it walks or is created with the trace
// flush level.
LogLevel FlushLevel() { return g_exiting.load(std::memory_order_acquire) ? spdlog::level::trace : spdlog::level::err; }

// The file writer's queue goes with the process unless it is drained before the process ends.
void FlushAtExit() {
  {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    g_exiting.store(true, std::memory_order_release);
    for (const auto& logger : state.loggers) logger->flush_on(spdlog::level::trace);
  }
  // Runs after the mutex is released, because draining the file writer can take seconds and would
  // hold up threads that register categories.
  FlushLogging();
}

// Normal exits (a return from main, exit) and quick_exit; the hard exits (FatalError, _Exit after
// a shutdown) call FlushLogging themselves.
void FlushAtEveryExit() {
  // InitLogging may succeed more than once; the flag keeps the handlers from being registered
  // again.
  static std::once_flag registered;
  std::call_once(registered, [] {
    std::atexit(FlushAtExit);
    std::at_quick_exit(FlushAtExit);
  });
}

}  // namespace

// Registering a name again returns its first id, so several units may share a category. Ids follow
// the order of registration and can differ between runs.
LogCategoryId RegisterLogCategory(std::string_view name) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  for (size_t id = 0; id < state.loggers.size(); ++id) {
    if (state.loggers[id]->name() == name) return static_cast<LogCategoryId>(id);
  }
  if (state.loggers.size() == kMaxLogCategories) {
    static std::once_flag reported;
    // Written straight to stderr: a log call would evaluate log::core(), which may enter this
    // function again while the mutex, which is not recursive, is held.
    std::call_once(reported, [&] {
      std::fprintf(stderr, "Logging: more than %zu categories; '%.*s' and later ones are not logged\n",
                   kMaxLogCategories, static_cast<int>(name.size()), name.data());
    });
    return kInvalidLogCategory;
  }
  auto logger = std::make_shared<spdlog::logger>(std::string(name), state.fanout);
  // Errors reach the file before a crash can take them away.
  logger->flush_on(FlushLevel());
  state.loggers.push_back(std::move(logger));
  const auto id = static_cast<LogCategoryId>(state.loggers.size() - 1);
  ApplyLevel(state, id);
  return id;
}

// The acquire load pairs with the release store in ApplyLevel, so the logger behind a non-null
// pointer is seen fully built.
spdlog::logger* GetLoggerRaw(LogCategoryId id) {
  return id < kMaxLogCategories ? g_active_loggers[id].load(std::memory_order_acquire) : nullptr;
}

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
  static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},      {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"warning", spdlog::level::warn},     {"error", spdlog::level::err},
      {"err", spdlog::level::err},     {"critical", spdlog::level::critical}, {"off", spdlog::level::off},
  };
  // Folds ASCII letters only, so the result does not depend on the locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& [name, level] : kNames) {
    // The four-iterator form also compares lengths, so "WARN" matches "warn" but "warnin" matches
    // nothing, and empty text yields nullopt.
    if (std::equal(name.begin(), name.end(), text.begin(), text.end(),
                   [&](char a, char b) { return a == lower(b); })) {
      return level;
    }
  }
  return std::nullopt;
}

// Unknown text leaves the level at LogConfig's default and is reported, not treated as a failure.
LogConfig BuildLogConfig(std::string_view level, LogCategoryLevels category_levels) {
  LogConfig config;
  if (auto parsed = ParseLogLevel(level)) {
    config.level = *parsed;
  } else {
    ORVIX_LOG_WARN(log::core(), "Logging: unknown log level '{}', using info", level);
  }
  config.category_levels = std::move(category_levels);
  return config;
}

// A missing file, a refused file and a missing table all give an empty map, which leaves every
// category at the general level.
LogCategoryLevels ParseCategoryLevelsFromConfig(const std::filesystem::path& config_path) {
  LogCategoryLevels levels;
  std::error_code error;
  if (!std::filesystem::exists(config_path, error)) return levels;
  std::string refused;
  // cvar::LoadConfig reports a refused file once.
  const std::optional<toml::table> root = cvar::detail::ReadSettingsToml(config_path, &refused);
  if (!root) return levels;
  const toml::table* table = (*root)["log_categories"].as_table();
  if (!table) return levels;
  for (const auto& [key, node] : *table) {
    // A value that is not a string, such as gpu = 3, gives no text and is refused like an unknown
    // level name. The other entries still count.
    const std::optional<std::string_view> text = node.value<std::string_view>();
    const std::optional<LogLevel> level = text ? ParseLogLevel(*text) : std::nullopt;
    if (!level) {
      ORVIX_LOG_WARN(log::core(), "Logging: {}: [log_categories] {} is not a log level", config_path.string(),
                     key.str());
      continue;
    }
    levels[std::string(key.str())] = *level;
  }
  return levels;
}

// Sets only the general level; category levels and sinks stay as they are.
void InitLoggingEarly() {
  const LogLevel level = LevelFromSettings();
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.level = level;
  ApplyLevels(state);
}

void ApplyLogCvarOverrides(LogConfig& config) {
  if (std::string file = log_file.get(); !file.empty()) config.log_file = file;
  // Either setting alone is enough to replace the level in config. With log_level left at info and
  // log_verbose turned on, a configured debug becomes trace; with both at their defaults debug
  // stays.
  if (cvar::HasNonDefaultValue(log_level.name()) || cvar::HasNonDefaultValue(log_verbose.name())) {
    config.level = LevelFromSettings();
  }
}

bool InitLogging(const LogConfig& config) {
  std::filesystem::path path = config.log_file;
  if (path.empty() && !config.log_dir.empty()) {
    // An explicit log_file takes precedence over this. A log_dir of "logs" with app_name "demo"
    // gives logs/demo.log, and an empty app_name gives logs/orvix.log.
    path = config.log_dir / ((config.app_name.empty() ? std::string("orvix") : config.app_name) + ".log");
  }
  std::shared_ptr<log_detail::AsyncFileSink> file;
  std::error_code error;
  if (!path.empty()) {
    // Opened before the mutex is taken, so that a slow disk does not hold up registration or level
    // changes.
    file = log_detail::AsyncFileSink::Open(path, error);
    if (file) file->set_pattern(kLinePattern);
  }

  LogState& state = State();
  {
    std::lock_guard lock(state.mutex);
    // If the open failed, a file sink from an earlier call stays in place, and the new levels
    // below still take effect.
    if (file) {
      if (state.file) state.fanout->remove_sink(state.file);
      state.fanout->add_sink(file);
      state.file = file;
    }
    state.level = config.level;
    state.category_levels = config.category_levels;
    ApplyLevels(state);
  }
  if (file) FlushAtEveryExit();
  if (!path.empty() && !file) {
    // Logged only after the mutex is released, since log::core() may have to register its
    // category. Without any path the function succeeds with no new file.
    ORVIX_LOG_ERROR(log::core(), "Logging: cannot create the log file {}: {}", path.string(), error.message());
    return false;
  }
  return true;
}

void RegisterLogLevelCallback() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // Ignores the name and value it is given and reads both settings again, because the level
    // depends on the pair. Category levels keep their precedence.
    auto apply = [](std::string_view, std::string_view) {
      const LogLevel level = LevelFromSettings();
      LogState& state = State();
      std::lock_guard lock(state.mutex);
      state.level = level;
      ApplyLevels(state);
    };
    cvar::RegisterChangeCallback(log_level.name(), apply);
    cvar::RegisterChangeCallback(log_verbose.name(), apply);
  });
}

// The pattern is set first, so that no line reaches the sink in another format; it replaces any
// pattern the caller had set.
void AddSink(spdlog::sink_ptr sink) {
  sink->set_pattern(kLinePattern);
  State().fanout->add_sink(std::move(sink));
}

void RemoveSink(const spdlog::sink_ptr& sink) { State().fanout->remove_sink(sink); }

void FlushLogging() {
  // The loggers themselves are synchronous; flushing the fanout drains the file writer.
  State().fanout->flush();
}

namespace log {
// Registered on first use, which lets static initialisers log through it whatever order the units
// are initialised in.
LogCategoryId core() {
  static const LogCategoryId id = RegisterLogCategory("core");
  return id;
}
LogCategoryId cpu() {
  static const LogCategoryId id = RegisterLogCategory("cpu");
  return id;
}
LogCategoryId gpu() {
  static const LogCategoryId id = RegisterLogCategory("gpu");
  return id;
}
}  // namespace log

}  // namespace orvix
