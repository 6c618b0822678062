// Per-category logging over spdlog. A category's logger is null while the category is off, and the
// macros below format nothing unless the logger exists and lets the level through.
//
// Every category logs from the moment it is registered: before any Init call its lines go to the
// console at level info, so that errors of static initialisation and early start-up are not lost.
// A category is off when its level is "off": through a per-category level of the configuration
// ([log_categories] in the application's settings file) or, for categories without one, through
// the global level (setting `log_level`).
#pragma once

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvix {

using LogCategoryId = uint16_t;
using LogLevel = spdlog::level::level_enum;
using LogCategoryLevels = std::map<std::string, LogLevel, std::less<>>;

// Returned when the category table is full; its logger is always null.
inline constexpr LogCategoryId kInvalidLogCategory = 0xFFFF;

// Registers (or finds) a category by name; ids are stable for the life of the process.
LogCategoryId RegisterLogCategory(std::string_view name);
// The category's logger, or null when the category is off. The logger lives until the process ends.
spdlog::logger* GetLoggerRaw(LogCategoryId id);

// "trace", "debug", "info", "warn" or "warning", "error" or "err", "critical", "off"; case ignored.
std::optional<LogLevel> ParseLogLevel(std::string_view text);

struct LogConfig {
  LogLevel level = spdlog::level::info;
  LogCategoryLevels category_levels;  // overrides of `level` by category name
  std::string app_name;               // the file is log_dir / (app_name + ".log") ...
  std::filesystem::path log_dir;
  std::filesystem::path log_file;  // ... unless this names the file itself
};

// level as text (unknown text counts as "info", with a warning).
LogConfig BuildLogConfig(std::string_view level, LogCategoryLevels category_levels);
// The [log_categories] table of a settings file ("gpu = \"debug\""); empty when the file or table
// is missing. Unknown level names are skipped with a warning.
LogCategoryLevels ParseCategoryLevelsFromConfig(const std::filesystem::path& config_path);
// The settings win over what the application configured: `log_file` when not empty, and
// `log_level` when it was set by the user (`log_verbose` turns "info" into "trace").
void ApplyLogCvarOverrides(LogConfig& config);

// Console logging at the level of the settings read so far (command line, environment).
void InitLoggingEarly();
// Console plus the log file of config, written on a background thread. False (console only, with
// an error line) when the file cannot be created.
bool InitLogging(const LogConfig& config);
// Makes later changes of `log_level` apply to every category at once.
void RegisterLogLevelCallback();
// Adds a sink to every category, present and future, with the loggers' line pattern.
void AddSink(spdlog::sink_ptr sink);
void RemoveSink(const spdlog::sink_ptr& sink);
// Drains the background file writer and flushes every sink before returning; hard exits rely on it.
void FlushLogging();

namespace log {
LogCategoryId core();
LogCategoryId cpu();
LogCategoryId gpu();
}  // namespace log

// A log line that a fault can repeat every frame: the first occurrence is written, later ones are
// only counted, and the line is written again with its count at the 10th, 100th, 1,000th ...
// occurrence, so that a fault that lasts leaves a handful of lines and its count, not a line a frame.
// ORVIX_LOG_REPEATED_* below keep one per call site.
class RepeatedLine {
 public:
  // Every line counts from 0 again, as if none had been seen (a test that looks for a fault's line).
  static void RestartAll() { epoch_now_.fetch_add(1, std::memory_order_relaxed); }

  // The number of this occurrence (1 for the first) when the line is to be written now, else 0.
  uint64_t Note() {
    const uint64_t epoch = epoch_now_.load(std::memory_order_relaxed);
    if (epoch_.load(std::memory_order_relaxed) != epoch) {
      epoch_.store(epoch, std::memory_order_relaxed);
      seen_.store(0, std::memory_order_relaxed);
    }
    const uint64_t n = seen_.fetch_add(1, std::memory_order_relaxed) + 1;
    uint64_t mark = 1;
    while (mark < n && mark <= UINT64_MAX / 10) mark *= 10;
    return mark == n ? n : 0;
  }
  uint64_t seen() const { return seen_.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<uint64_t> epoch_now_{0};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> seen_{0};
};

namespace detail {
inline spdlog::logger* LoggerFor(LogCategoryId id, LogLevel level) {
  spdlog::logger* logger = GetLoggerRaw(id);
  return logger && logger->should_log(level) ? logger : nullptr;
}
}  // namespace detail

}  // namespace orvix

#define ORVIX_LOG_AT(category_id, level, ...)                                                          \
  do {                                                                                                 \
    if (::spdlog::logger* orvix_logger_ = ::orvix::detail::LoggerFor((category_id), (level))) {        \
      orvix_logger_->log(::spdlog::source_loc{__FILE__, __LINE__, __func__}, (level), __VA_ARGS__);    \
    }                                                                                                  \
  } while (0)

#define ORVIX_LOG_TRACE(id, ...) ORVIX_LOG_AT(id, ::spdlog::level::trace, __VA_ARGS__)
#define ORVIX_LOG_DEBUG(id, ...) ORVIX_LOG_AT(id, ::spdlog::level::debug, __VA_ARGS__)
#define ORVIX_LOG_INFO(id, ...) ORVIX_LOG_AT(id, ::spdlog::level::info, __VA_ARGS__)
#define ORVIX_LOG_WARN(id, ...) ORVIX_LOG_AT(id, ::spdlog::level::warn, __VA_ARGS__)
#define ORVIX_LOG_ERROR(id, ...) ORVIX_LOG_AT(id, ::spdlog::level::err, __VA_ARGS__)
#define ORVIX_LOG_CRITICAL(id, ...) ORVIX_LOG_AT(id, ::spdlog::level::critical, __VA_ARGS__)

// Every line that a frame can repeat goes through these: counted at its call site, written at its
// 1st, 10th, 100th ... occurrence with " (seen N times)" behind it.
// A helper that several sites call with different faults takes the RepeatedLine of its caller's
// fault: ORVIX_LOG_COUNTED_AT.
#define ORVIX_LOG_COUNTED_AT(line, category_id, level, format, ...)                                     \
  do {                                                                                                 \
    if (const uint64_t orvix_seen_ = (line).Note()) {                                                  \
      ORVIX_LOG_AT(category_id, level, format " (seen {} times)" __VA_OPT__(, ) __VA_ARGS__, orvix_seen_); \
    }                                                                                                  \
  } while (0)
#define ORVIX_LOG_REPEATED_AT(category_id, level, ...)        \
  do {                                                        \
    static ::orvix::RepeatedLine orvix_repeated_;             \
    ORVIX_LOG_COUNTED_AT(orvix_repeated_, category_id, level, __VA_ARGS__); \
  } while (0)
#define ORVIX_LOG_REPEATED_WARN(id, ...) ORVIX_LOG_REPEATED_AT(id, ::spdlog::level::warn, __VA_ARGS__)
#define ORVIX_LOG_REPEATED_ERROR(id, ...) ORVIX_LOG_REPEATED_AT(id, ::spdlog::level::err, __VA_ARGS__)
