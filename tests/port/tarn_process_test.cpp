/*
 * Checks how a run hands over to its successor: the start of the new process, its wait for the old
 * one to end, and the close and quit events that reach it too early. The process tests start a
 * helper program and compare the arguments, descriptors and folder it recorded with what was
 * passed. The filter tests arm an EarlyCloseFilter inside FilterFixture, move its clock by hand
 * and read back the timers, pushes and log lines. The tests touch process-wide state, such as the
 * wait setting, descriptors 0 and 1 and SDL's event filter, so they put back what they change.
 */
#include "tarn_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/ui/sdl_compat.h"
#include "tests/port/build_paths.h"
#include "tests/port/probe_test_support.h"
#include "tests/port/process_test_support.h"

extern char** environ;

namespace tarn::process {
namespace {

using test::HelperEnvironment;
using test::HelperRecord;
using test::LogCapture;
using test::TempDir;

// Restores the setting when the test ends.
class RestartWaitPid {
 public:
  explicit RestartWaitPid(const std::string& text) { orvix::cvar::SetFlagByName("tarn_restart_wait_pid", text); }
  // Goes back to "0", the setting's default, and not to the value held before, so an outer
  // RestartWaitPid loses its value when an inner one ends.
  ~RestartWaitPid() { orvix::cvar::SetFlagByName("tarn_restart_wait_pid", "0"); }
};

// Starts the helper directly, so that this process is its parent and never reaps it unless told.
pid_t SpawnHelper(const std::string& mode) {
  // envp keeps a bare pointer into this string, so it has to live until posix_spawn has returned.
  const std::string mode_entry = "TARN_HELPER_MODE=" + mode;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(const_cast<char*>(mode_entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(TARN_PROCESS_HELPER), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno. Here any failure becomes -1,
  // which the callers' ASSERT_GT(pid, 0) catches before a wait or kill could use it as a process
  // id.
  if (posix_spawn(&pid, TARN_PROCESS_HELPER, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

TEST(TarnProcess, RestartWaitPidReadsTheLeadingDecimalDigits) {
  struct Case {
    const char* text;
    bool accepted;
    const char* stored;
  };
  // The number ends at the first other character, so "17abc" stores 17, and it is stored as a
  // number, so "0042" reads back as "42". 4294967295 is the largest 32-bit value; one more is
  // refused, not clamped.
  const Case cases[] = {
      {"4242", true, "4242"},        {"0042", true, "42"},   {"17abc", true, "17"},
      {"4294967295", true, "4294967295"}, {"4294967296", false, "5"}, {"-1", false, "5"},
      {"+3", false, "5"},            {"abc", false, "5"},    {"", false, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text must leave the setting alone. Starting each case from 5, which no accepted
    // text stores, makes that visible.
    RestartWaitPid reset("5");
    EXPECT_EQ(orvix::cvar::SetFlagByName("tarn_restart_wait_pid", c.text), c.accepted);
    EXPECT_EQ(orvix::cvar::GetFlagByName("tarn_restart_wait_pid"), c.stored);
  }
  const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo("tarn_restart_wait_pid");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->category, "TARN");
  EXPECT_EQ(info->default_text, "0");
  EXPECT_EQ(info->lifecycle, 0u);
}

TEST(TarnProcess, WithoutFlagsRemovesEachFormOfTheNamedSettings) {
  using Args = std::vector<std::string>;
  using Names = std::vector<std::string_view>;
  struct Case {
    const char* name;
    Names names;
    Args arguments;
    Args expected;
  };
  // log_file is a text setting, fullscreen a boolean one, not_a_setting is unknown.
  const Case cases[] = {
      {"value as the next argument", {"log_file"}, {"--log_file", "a.log", "--fullscreen", "b"}, {"--fullscreen", "b"}},
      {"inline value", {"log_file"}, {"--log_file=a.log", "b"}, {"b"}},
      {"negated", {"log_file"}, {"--no-log_file", "b"}, {"b"}},
      {"at the very end", {"log_file"}, {"x", "--log_file"}, {"x"}},
      {"single dash and bare words stay", {"log_file"}, {"-x", "log_file", "--", "-log_file"},
       {"-x", "log_file", "--", "-log_file"}},
      {"others stay with what follows", {"log_file"}, {"--fullscreen", "--log_file", "a", "--user_data_root", "u"},
       {"--fullscreen", "--user_data_root", "u"}},
      {"a boolean takes no value", {"fullscreen"}, {"--fullscreen", "b", "--no-fullscreen"}, {"b"}},
      {"an unknown name takes no value", {"not_a_setting"}, {"--not_a_setting", "b"}, {"b"}},
      {"several names, twice", {"log_file", "fullscreen"}, {"--log_file", "a", "--fullscreen", "--log_file=b", "c"},
       {"c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In "others stay with what follows", --log_file takes "a" with it because a text setting has
    // a value, while --user_data_root keeps its "u" since it was not named.
    EXPECT_EQ(WithoutFlags(c.arguments, c.names), c.expected);
  }
}

TEST(TarnProcess, OwnArgumentsLeaveOutTheProgramPath) {
  EXPECT_EQ(OwnExecutable().filename(), "port_tests");
  const std::vector<std::string> arguments = OwnArguments();
  // program_invocation_name is glibc's copy of argv[0]. The list is empty when the test program
  // was started without arguments, so both outcomes are allowed for.
  EXPECT_TRUE(arguments.empty() || arguments[0] != program_invocation_name);
}

TEST(TarnProcess, StartAfterThisPassesItsOwnWaitPidAndOnlyTheStandardDescriptors) {
  TempDir dir;
  HelperEnvironment helper(dir.path() / "record");
  // Inheritable here: the child must not get it.
  const int stray = open("/dev/null", O_RDONLY);
  // Besides a failed open, this catches a run in which one of 0 to 2 was closed: the stray
  // descriptor would then take that number and the check for {0, 1, 2} below would prove nothing.
  ASSERT_GE(stray, 3);
  LogCapture log;
  ASSERT_TRUE(StartAfterThis(TARN_PROCESS_HELPER, {"--tarn_restart_wait_pid", "4242", "--fullscreen", "x y"}, dir.path()));
  // Closed only after the start, because it has to be open at the moment the child is made.
  close(stray);
  const std::optional<HelperRecord> record = helper.Wait();
  ASSERT_TRUE(record);
  // The old pair "--tarn_restart_wait_pid 4242" is gone and a new pair with this process's id
  // stands at the end. "x y" arrives as one argument, so no shell has split it.
  const std::vector<std::string> expected = {"--fullscreen", "x y", "--tarn_restart_wait_pid", std::to_string(getpid())};
  EXPECT_EQ(record->arguments, expected);
  EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(record->working_directory, dir.path().string());
  const std::vector<std::string> lines = log.Lines("TARN: started ");
  ASSERT_EQ(lines.size(), 1u);
  // The child's pid differs on each run, so the line is compared only up to it.
  EXPECT_TRUE(lines[0].starts_with(std::string("TARN: started ") + TARN_PROCESS_HELPER + " (pid ")) << lines[0];
}

TEST(TarnProcess, StartAfterThisHandsOnStandardDescriptorsThatAreCloseOnExecAndSkipsClosedOnes) {
  TempDir dir;
  HelperEnvironment helper(dir.path() / "record");
  const int saved_input = dup(0);
  ASSERT_GE(saved_input, 0);
  // Number 0 stays free until the dup2 below, and the next descriptor opened in this process would
  // take it, so little more than the start happens in between.
  close(0);
  // With this flag a plain exec would close descriptor 1 in the child; the record must still show
  // it.
  fcntl(1, F_SETFD, fcntl(1, F_GETFD) | FD_CLOEXEC);
  // The result is kept and asserted only after the descriptors are restored: a failing ASSERT
  // returns at once and would leave later tests without standard input.
  const bool started = StartAfterThis(TARN_PROCESS_HELPER, {}, {});
  fcntl(1, F_SETFD, fcntl(1, F_GETFD) & ~FD_CLOEXEC);
  dup2(saved_input, 0);
  close(saved_input);
  ASSERT_TRUE(started);
  const std::optional<HelperRecord> record = helper.Wait();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->descriptors, (std::vector<int>{1, 2}));
  std::error_code error;
  // An empty folder argument leaves the child in this process's own working directory.
  EXPECT_EQ(record->working_directory, std::filesystem::current_path(error).string());
}

TEST(TarnProcess, AFailedStartIsLoggedWithTheErrorNumber) {
  TempDir dir;
  LogCapture log;
  const std::filesystem::path missing = dir.path() / "missing-program";
  EXPECT_FALSE(StartAfterThis(missing, {}, {}));
  EXPECT_EQ(log.Lines("TARN: couldn't start"),
            (std::vector<std::string>{"TARN: couldn't start " + missing.string() + " (" + std::to_string(ENOENT) + ")"}));
  // Here the program exists and the folder does not. The capture still holds the first failure's
  // line, hence a count of 2.
  EXPECT_FALSE(StartAfterThis(TARN_PROCESS_HELPER, {}, dir.path() / "no-such-folder"));
  EXPECT_EQ(log.Lines("TARN: couldn't start").size(), 2u);
}

TEST(TarnProcess, AnEndedProcessThatIsNotReapedYetEndsTheWait) {
  const pid_t pid = SpawnHelper("sleep:200");
  ASSERT_GT(pid, 0);
  // Not reaped: the helper stays a zombie, which still takes signal 0.
  EXPECT_TRUE(WaitForProcessExit(pid, std::chrono::seconds(20)));
  // Signal 0 still reaches the zombie, which shows that the wait did not reap it, and also that a
  // wait relying on signal 0 alone would have run to its limit.
  EXPECT_EQ(kill(pid, 0), 0);
  {
    RestartWaitPid wait_for(std::to_string(pid));
    const auto start = std::chrono::steady_clock::now();
    WaitForPreviousRun();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  int status = 0;
  // waitpid returns the pid only if nothing else has reaped the child, so this also checks that
  // WaitForPreviousRun left it alone.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Reaped and gone.
  EXPECT_TRUE(WaitForProcessExit(pid, std::chrono::milliseconds(0)));
}

TEST(TarnProcess, ALivingProcessHoldsTheWaitUntilItsLimit) {
  const pid_t pid = SpawnHelper("sleep:60000");
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(WaitForProcessExit(pid, std::chrono::milliseconds(100), std::chrono::milliseconds(10)));
  kill(pid, SIGKILL);
  // Blocks until the killed helper has ended and clears its zombie, so nothing outlives the test.
  waitpid(pid, nullptr, 0);
}

TEST(TarnProcess, WithoutAWaitPidNothingWaits) {
  RestartWaitPid none("0");
  WaitForPreviousRun();  // returns at once; a wait for pid 0 would test the whole process group
  // Returning at all is the check; a wrong wait would show as a hang.
  SUCCEED();
}

SDL_Event QuitEvent() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

SDL_Event CloseRequestEvent() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  return event;
}

// The filter on a clock the test moves, with a timer and a push that only record.
struct FilterFixture {
  // Nanoseconds. The clock starts at 1 s and not at 0, so a filter that forgot to subtract the
  // arming time would log 5900 ms where 4900 ms is expected.
  uint64_t now = 1'000'000'000;
  std::vector<uint32_t> timers;
  bool timer_fails = false;
  int pushed = 0;
  // The callbacks hold this, so the fixture has to stay where it was built; those of a copy would
  // still use the first one's clock and counters.
  EarlyCloseFilter filter{[this] { return now; },
                          [this](uint32_t delay_ms, std::string* error) {
                            if (timer_fails) {
                              *error = "no timers here";
                              return false;
                            }
                            timers.push_back(delay_ms);
                            return true;
                          },
                          [this] { ++pushed; }};
  void At(double seconds_after_arming) { now = armed_at + uint64_t(seconds_after_arming * 1e9); }
  // Taken at construction, so the filter must be armed before the first At moves the clock, or the
  // offsets no longer count from arming.
  uint64_t armed_at = now;
};

TEST(TarnEarlyClose, CloseRequestsBeforeTheDeadlineAreDroppedAndLaterOnesPass) {
  FilterFixture f;
  f.filter.Arm();
  LogCapture log;
  f.At(4.9);
  EXPECT_FALSE(f.filter.Filter(CloseRequestEvent()));
  // Exactly five seconds after arming already counts as past the deadline.
  f.At(5.0);
  EXPECT_TRUE(f.filter.Filter(CloseRequestEvent()));
  f.At(5.1);
  EXPECT_TRUE(f.filter.Filter(CloseRequestEvent()));
  const std::vector<std::string> expected = {
      "TARN: window close request 4900 ms after this run started (hand-over): ignored",
      "TARN: window close request received",
      "TARN: window close request received",
  };
  EXPECT_EQ(log.Lines("TARN: "), expected);
}

TEST(TarnEarlyClose, TheFirstEarlyQuitIsHeldUntilTheDeadlineAndLaterOnesAreDropped) {
  FilterFixture f;
  f.filter.Arm();
  LogCapture log;
  f.At(1.0);
  EXPECT_FALSE(f.filter.Filter(QuitEvent()));
  f.At(2.0);
  EXPECT_FALSE(f.filter.Filter(QuitEvent()));
  // At 1.0 s there are 5000 - 1000 = 4000 ms left. The quit at 2.0 s finds one already held, so it
  // starts no timer and logs nothing.
  EXPECT_EQ(f.timers, (std::vector<uint32_t>{4000}));
  EXPECT_EQ(log.Lines("TARN: "),
            (std::vector<std::string>{"TARN: quit 1000 ms after this run started (hand-over): held for 4000 ms"}));
  // The timer fires at the deadline: one quit is pushed, and it passes.
  f.At(5.0);
  // Called by hand, since the fixture's timer only records its delay and never fires.
  f.filter.PushDeferredQuit();
  EXPECT_EQ(f.pushed, 1);
  EXPECT_TRUE(f.filter.Filter(QuitEvent()));
  // A second firing pushes nothing more.
  f.filter.PushDeferredQuit();
  EXPECT_EQ(f.pushed, 1);
}

TEST(TarnEarlyClose, AQuitReplayedJustBeforeTheDeadlineIsHeldForWhatRemains) {
  FilterFixture f;
  f.filter.Arm();
  f.At(4.9995);
  EXPECT_FALSE(f.filter.Filter(QuitEvent()));
  // Also ends the holding, so the quit at 4.9999 s counts as a first one and gets its own timer.
  // If it were dropped as a repeat, the user's quit would be lost.
  f.filter.PushDeferredQuit();
  f.At(4.9999);
  EXPECT_FALSE(f.filter.Filter(QuitEvent()));
  // Less than a millisecond is left: at least 1 ms.
  EXPECT_EQ(f.timers, (std::vector<uint32_t>{1, 1}));
}

TEST(TarnEarlyClose, WithoutATimerTheQuitIsLetThrough) {
  FilterFixture f;
  f.timer_fails = true;
  f.filter.Arm();
  LogCapture log;
  f.At(0.25);
  // Holding a quit that no timer will ever replay would lose it, so it passes at once, even this
  // early.
  EXPECT_TRUE(f.filter.Filter(QuitEvent()));
  EXPECT_EQ(log.Lines("TARN: "),
            (std::vector<std::string>{
                "TARN: quit 250 ms after this run started (hand-over): no SDL timer (no timers here), let through"}));
  // The flag was cleared: the next quit tries again.
  f.timer_fails = false;
  EXPECT_FALSE(f.filter.Filter(QuitEvent()));
  EXPECT_EQ(f.timers.size(), 1u);
}

TEST(TarnEarlyClose, OtherEventsAlwaysPass) {
  FilterFixture f;
  f.filter.Arm();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  SDL_Event resize{};
  resize.type = SDL_WINDOWEVENT;
  resize.window.event = SDL_WINDOWEVENT_RESIZED;
  EXPECT_TRUE(f.filter.Filter(key));
  EXPECT_TRUE(f.filter.Filter(resize));
  EXPECT_TRUE(f.timers.empty());
}

TEST(TarnEarlyClose, TheGuardArmsOnlyInAStartedRunAndFiltersSdlsQueue) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  {
    RestartWaitPid none("0");
    GuardEarlyClose();
    SDL_Event close = CloseRequestEvent();
    EXPECT_EQ(SDL_PushEvent(&close), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  {
    RestartWaitPid started("4242");
    GuardEarlyClose();
    SDL_Event close = CloseRequestEvent();
    // SDL_PushEvent returns 1 for a queued event and 0 for one the filter dropped. This request
    // follows the arming directly, well inside the five seconds.
    EXPECT_EQ(SDL_PushEvent(&close), 0);  // filtered
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_EQ(SDL_PushEvent(&key), 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  // SDL has one event filter for the whole process; left in place it would also act on later
  // tests.
  orvix::ui::sdl::SetEventFilter(nullptr, nullptr);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace tarn::process
