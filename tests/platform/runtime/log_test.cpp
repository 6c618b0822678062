#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/log.h"

namespace {

// Counts how often the macros actually format it.
struct FormatProbe {
  static inline std::atomic<int> formatted{0};
};

}  // namespace

template <>
struct fmt::formatter<FormatProbe> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const FormatProbe&, Context& context) const {
    ++FormatProbe::formatted;
    return fmt::formatter<std::string_view>::format("probe", context);
  }
};

namespace orvix {
namespace {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-log-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Remembers every line that reaches it, formatted with the loggers' pattern.
class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t text;
    formatter_->format(msg, text);
    lines_.emplace_back(text.data(), text.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

// Every test leaves logging as it found it: console at info, no category overrides.
class LogTest : public ::testing::Test {
 protected:
  void TearDown() override { InitLogging(LogConfig{}); }
};

TEST_F(LogTest, CategoryIdsAreStableByName) {
  const LogCategoryId a = RegisterLogCategory("log_test.a");
  const LogCategoryId b = RegisterLogCategory("log_test.b");
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterLogCategory("log_test.a"), a);
  EXPECT_EQ(log::core(), RegisterLogCategory("core"));
  EXPECT_EQ(log::cpu(), RegisterLogCategory("cpu"));
  EXPECT_EQ(log::gpu(), RegisterLogCategory("gpu"));
  EXPECT_NE(log::core(), log::cpu());
  EXPECT_NE(log::cpu(), log::gpu());
  EXPECT_EQ(GetLoggerRaw(kInvalidLogCategory), nullptr);
}

TEST_F(LogTest, CategoryLogsBeforeAnyInit) {
  spdlog::logger* logger = GetLoggerRaw(RegisterLogCategory("log_test.early"));
  ASSERT_NE(logger, nullptr);
  EXPECT_EQ(logger->level(), spdlog::level::info);
}

TEST_F(LogTest, OffCategoryHasNoLoggerAndFormatsNothing) {
  const LogCategoryId quiet = RegisterLogCategory("log_test.quiet");
  const LogCategoryId loud = RegisterLogCategory("log_test.loud");
  auto sink = std::make_shared<RecordingSink>();
  AddSink(sink);

  LogConfig config;
  config.category_levels = {{"log_test.quiet", spdlog::level::off}};
  ASSERT_TRUE(InitLogging(config));
  EXPECT_EQ(GetLoggerRaw(quiet), nullptr);
  ASSERT_NE(GetLoggerRaw(loud), nullptr);

  FormatProbe::formatted = 0;
  ORVIX_LOG_ERROR(quiet, "{}", FormatProbe{});
  ORVIX_LOG_DEBUG(loud, "{}", FormatProbe{});  // below info
  EXPECT_EQ(FormatProbe::formatted, 0);
  ORVIX_LOG_INFO(loud, "{}", FormatProbe{});
  EXPECT_EQ(FormatProbe::formatted, 1);

  // A global "off" silences every category that has no level of its own.
  config.level = spdlog::level::off;
  config.category_levels = {{"log_test.loud", spdlog::level::trace}};
  ASSERT_TRUE(InitLogging(config));
  EXPECT_EQ(GetLoggerRaw(quiet), nullptr);
  EXPECT_EQ(GetLoggerRaw(log::core()), nullptr);
  ASSERT_NE(GetLoggerRaw(loud), nullptr);
  EXPECT_EQ(GetLoggerRaw(loud)->level(), spdlog::level::trace);

  RemoveSink(sink);
  const std::vector<std::string> lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[log_test.loud] [info] probe"), std::string::npos) << lines[0];
}

TEST_F(LogTest, AddedSinkSeesCategoriesRegisteredLater) {
  auto sink = std::make_shared<RecordingSink>();
  AddSink(sink);
  const LogCategoryId late = RegisterLogCategory("log_test.late");
  ORVIX_LOG_WARN(late, "value {}", 42);
  RemoveSink(sink);
  ORVIX_LOG_WARN(late, "not recorded");
  const std::vector<std::string> lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[log_test.late] [warning] value 42"), std::string::npos) << lines[0];
}

TEST_F(LogTest, FlushLoggingDrainsTheFileWriter) {
  TempFolder folder;
  LogConfig config;
  config.app_name = "flushcheck";
  config.log_dir = folder.path() / "logs";  // created on demand
  ASSERT_TRUE(InitLogging(config));

  const LogCategoryId id = RegisterLogCategory("log_test.flush");
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([id, t] {
      for (int i = 0; i < kLinesPerThread; ++i) ORVIX_LOG_INFO(id, "drain-line {} {}", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ORVIX_LOG_INFO(id, "drain-last");
  FlushLogging();

  const std::string text = ReadFile(folder.path() / "logs" / "flushcheck.log");
  EXPECT_EQ(CountOf(text, "drain-line "), size_t{kThreads * kLinesPerThread});
  EXPECT_EQ(CountOf(text, "drain-last"), 1u);
  EXPECT_EQ(text.back(), '\n');
}

// Makes a FIFO the log file: its reader end is open (so the writer's open does not block) and
// reads nothing until the test says, so the writer blocks once the pipe's buffer is full.
void LogIntoUnreadFifo(const std::filesystem::path& fifo, int& reader) {
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  LogConfig config;
  config.log_file = fifo;
  ASSERT_TRUE(InitLogging(config));
}

// A log file whose reader never reads (a hung disk behaves alike): loggers and flushes give up
// after their bound instead of waiting for ever, and the file says what was dropped once the
// writer moves again.
TEST_F(LogTest, AStuckWriterDropsLinesInsteadOfBlocking) {
  TempFolder folder;
  int reader = -1;
  ASSERT_NO_FATAL_FAILURE(LogIntoUnreadFifo(folder.path() / "stuck.log", reader));

  // Well past the pipe's buffer and the writer's queue together.
  const LogCategoryId id = RegisterLogCategory("log_test.stuck");
  const std::string filler(4000, 'x');
  constexpr int kLines = 6000;
  for (int i = 0; i < kLines; ++i) ORVIX_LOG_INFO(id, "drop-line {} {}", i, filler);
  FlushLogging();

  std::string received;
  std::atomic<bool> note_seen{false};
  std::thread drainer([&] {
    fcntl(reader, F_SETFL, 0);  // blocking from here on, until the writer closes the file
    char buffer[1 << 16];
    for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;) {
      received.append(buffer, size_t(n));
      if (received.find("lines were dropped") != std::string::npos) note_seen = true;
    }
  });
  for (int i = 0; i < 2000 && !note_seen; ++i) {
    ORVIX_LOG_INFO(id, "after-the-stall");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  LogConfig replacement;
  replacement.log_file = folder.path() / "after.log";
  ASSERT_TRUE(InitLogging(replacement));  // drops the FIFO's writer, which closes it
  drainer.join();
  close(reader);

  EXPECT_TRUE(note_seen);
  const size_t written = CountOf(received, "drop-line ");
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, size_t{kLines});
  EXPECT_NE(received.find("drop-line 0 "), std::string::npos);
}

// Replacing a log file whose writer is stuck does not wait for it without end: the writer is let
// go, and still writes every line and closes the file once it can.
TEST_F(LogTest, AStuckWriterIsLetGoWhenItsFileIsReplaced) {
  TempFolder folder;
  int reader = -1;
  ASSERT_NO_FATAL_FAILURE(LogIntoUnreadFifo(folder.path() / "stuck.log", reader));
  const LogCategoryId id = RegisterLogCategory("log_test.let_go");
  const std::string filler(4000, 'y');
  constexpr int kLines = 100;  // past the pipe's buffer: the writer blocks in its write
  for (int i = 0; i < kLines; ++i) ORVIX_LOG_INFO(id, "let-go-line {} {}", i, filler);

  LogConfig replacement;
  replacement.log_file = folder.path() / "after.log";
  ASSERT_TRUE(InitLogging(replacement));  // returns although the old writer cannot write

  std::string received;
  fcntl(reader, F_SETFL, 0);
  char buffer[1 << 16];
  for (ssize_t n; (n = read(reader, buffer, sizeof(buffer))) > 0;) received.append(buffer, size_t(n));
  close(reader);
  EXPECT_EQ(CountOf(received, "let-go-line "), size_t{kLines});
}

TEST_F(LogTest, LogFileNamesTheFileItself) {
  TempFolder folder;
  LogConfig config;
  config.app_name = "ignored";
  config.log_dir = folder.path();
  config.log_file = folder.path() / "chosen.log";
  ASSERT_TRUE(InitLogging(config));
  ORVIX_LOG_ERROR(log::core(), "into the chosen file");
  FlushLogging();
  EXPECT_NE(ReadFile(config.log_file).find("into the chosen file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ignored.log"));
}

TEST_F(LogTest, UncreatableFileKeepsConsoleLogging) {
  TempFolder folder;
  const std::filesystem::path blocker = folder.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  LogConfig config;
  config.log_file = blocker / "app.log";
  auto sink = std::make_shared<RecordingSink>();
  AddSink(sink);
  EXPECT_FALSE(InitLogging(config));
  RemoveSink(sink);
  EXPECT_NE(GetLoggerRaw(log::core()), nullptr);
  const std::vector<std::string> lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot create the log file"), std::string::npos) << lines[0];
}

// The settings log_level, log_verbose and log_file, from the command line to the loggers.
TEST_F(LogTest, SettingsDriveTheLevels) {
  LogConfig config = BuildLogConfig("error", {{"gpu", spdlog::level::debug}});
  ApplyLogCvarOverrides(config);  // nothing set by the user yet: the application's choice stays
  EXPECT_EQ(config.level, spdlog::level::err);
  EXPECT_TRUE(config.log_file.empty());

  const char* argv[] = {"program", "--log_level", "warn", "--log_file=/tmp/x/run.log"};
  cvar::Init(4, argv);
  InitLoggingEarly();
  EXPECT_EQ(GetLoggerRaw(log::core())->level(), spdlog::level::warn);
  ApplyLogCvarOverrides(config);
  EXPECT_EQ(config.level, spdlog::level::warn);
  EXPECT_EQ(config.log_file, "/tmp/x/run.log");
  config.log_file.clear();
  ASSERT_TRUE(InitLogging(config));
  EXPECT_EQ(GetLoggerRaw(log::gpu())->level(), spdlog::level::debug);

  RegisterLogLevelCallback();
  RegisterLogLevelCallback();  // once is enough; twice changes nothing
  struct Case {
    const char* level;
    bool verbose;
    bool accepted;
    std::optional<LogLevel> core;  // nullopt: off, no logger
  };
  const Case cases[] = {
      {"debug", false, true, spdlog::level::debug}, {"off", false, true, std::nullopt},
      {"loud", false, false, std::nullopt},         {"info", true, true, spdlog::level::trace},
      {"warn", true, true, spdlog::level::warn},    {"INFO", false, true, spdlog::level::info},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cvar::SetFlagByName("log_verbose", c.verbose ? "true" : "false"));
    EXPECT_EQ(cvar::SetFlagByName("log_level", c.level), c.accepted) << c.level;
    spdlog::logger* core = GetLoggerRaw(log::core());
    EXPECT_EQ(core ? std::optional<LogLevel>(core->level()) : std::nullopt, c.core) << c.level;
    // A category with a level of its own keeps it.
    ASSERT_NE(GetLoggerRaw(log::gpu()), nullptr);
    EXPECT_EQ(GetLoggerRaw(log::gpu())->level(), spdlog::level::debug) << c.level;
  }
  cvar::SetFlagByName("log_file", "");
}

// A program that ends without a flush of its own still leaves every line in its file: a return
// from main as well as exit and quick_exit. Its log file is a FIFO that the test starts reading
// only after a while, so that most lines are still queued for the writer when the program ends.
TEST(LogAtExit, TheFileHoldsTheLastLineOfAProgramThatEnded) {
  TempFolder folder;
  for (const char* how : {"return", "exit", "quick_exit"}) {
    const std::filesystem::path fifo = folder.path() / (std::string(how) + ".log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << how;
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << how;
    const std::string file = fifo.string();
    char* const argv[] = {const_cast<char*>(ORVIX_LOG_EXIT_PROGRAM), const_cast<char*>(file.c_str()),
                          const_cast<char*>(how), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ORVIX_LOG_EXIT_PROGRAM, nullptr, nullptr, argv, environ), 0) << how;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string text;
    int status = 0;
    bool exited = false;
    for (;;) {
      char chunk[65536];
      const ssize_t got = read(reader, chunk, sizeof(chunk));
      if (got > 0) {
        text.append(chunk, size_t(got));
        continue;
      }
      // No writer (not yet, or no more) or nothing yet: done once the program has ended.
      if (exited && got == 0) break;
      if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(reader);
    ASSERT_TRUE(WIFEXITED(status)) << how;
    EXPECT_EQ(WEXITSTATUS(status), 0) << how;
    ASSERT_FALSE(text.empty()) << how;
    EXPECT_EQ(text.back(), '\n') << how;
    const size_t last_start = text.find_last_of('\n', text.size() - 2);
    const std::string last = text.substr(last_start == std::string::npos ? 0 : last_start + 1);
    EXPECT_NE(last.find("[exit_program] [info] the last line"), std::string::npos) << how << ": " << last;
    EXPECT_EQ(CountOf(text, "] line "), 20000u) << how;
  }
}

TEST(LogLevelText, Names) {
  const std::pair<const char*, std::optional<LogLevel>> cases[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"warning", spdlog::level::warn}, {"error", spdlog::level::err},
      {"err", spdlog::level::err},     {"critical", spdlog::level::critical}, {"off", spdlog::level::off},
      {"", std::nullopt},              {"INFO", spdlog::level::info},          {"info ", std::nullopt},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(ParseLogLevel(text), level) << '"' << text << '"';
  EXPECT_EQ(BuildLogConfig("debug", {}).level, spdlog::level::debug);
  EXPECT_EQ(BuildLogConfig("loud", {}).level, spdlog::level::info);
}

TEST(LogCategoryLevelsFromConfig, ReadsTheTable) {
  TempFolder folder;
  const std::filesystem::path path = folder.path() / "app.toml";
  std::ofstream(path) << "log_level = \"warn\"\n"
                         "[log_categories]\n"
                         "gpu = \"debug\"\n"
                         "cpu = \"off\"\n"
                         "core = \"loud\"\n"
                         "audio = 3\n";
  const LogCategoryLevels levels = ParseCategoryLevelsFromConfig(path);
  const LogCategoryLevels expected = {{"gpu", spdlog::level::debug}, {"cpu", spdlog::level::off}};
  EXPECT_EQ(levels, expected);

  EXPECT_TRUE(ParseCategoryLevelsFromConfig(folder.path() / "missing.toml").empty());
  std::ofstream(folder.path() / "broken.toml") << "[log_categories\ngpu = ";
  EXPECT_TRUE(ParseCategoryLevelsFromConfig(folder.path() / "broken.toml").empty());
  // Past the nesting bound the file is refused before the parser could exhaust the stack.
  std::string deep = "[log_categories]\ngpu = \"debug\"\n";
  for (int i = 0; i < 45000; ++i) deep += "a.";
  std::ofstream(folder.path() / "deep.toml") << deep << "a = 1\n";
  EXPECT_TRUE(ParseCategoryLevelsFromConfig(folder.path() / "deep.toml").empty());
}

}  // namespace
}  // namespace orvix
