/*
 * Starts another program with this process's id in its wait setting, and in the started program
 * uses that id twice: to hold start-up until the old process has ended, and to decide whether
 * early quits are filtered. StartAfterThis rebuilds the argument list and hands it to Spawn;
 * WaitForPreviousRun polls through HasEnded. GuardEarlyClose arms one process-wide
 * EarlyCloseFilter, reached from both the event filter and the timer callback, so its deadline and
 * held-quit flag are atomics. A held quit goes from Filter to a timer, then through
 * PushDeferredQuit back into the event queue.
 */
#include "tarn_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "orvix/system/filesystem.h"
#include "orvix/ui/sdl_compat.h"

extern char** environ;

namespace tarn::process {
namespace {

constexpr std::chrono::seconds kWaitLimit{30};
constexpr std::chrono::milliseconds kWaitPoll{20};
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr int kFirstInheritedDescriptorPastStandard = 3;

// The leading decimal digits as an unsigned 32-bit number; the rest of the text is ignored.
bool ParseLeadingUint32(std::string_view text, uint32_t* out) {
  // At least one digit is needed, so an empty text, "-5" and " 5" are refused, and *out is left
  // untouched on every refusal.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + uint64_t(c - '0');
    // Checking after each digit keeps the 64-bit value itself from overflowing on a long text:
    // "4294967295" passes, "4294967296" is refused at its last digit, and "12ab" gives 12.
    if (value > UINT32_MAX) return false;
  }
  *out = uint32_t(value);
  return true;
}

// The process to wait for; 0 means that no other program started this one, which turns off both
// the wait and the early-close filter.
std::atomic<uint32_t> restart_wait_pid{0};

orvix::cvar::FlagEntry RestartWaitPidEntry() {
  orvix::cvar::FlagEntry entry;
  entry.name = "tarn_restart_wait_pid";
  entry.type = orvix::cvar::FlagType::kUint32;
  entry.category = "TARN";
  entry.help = "Set when one of the disc's programs starts another: wait for this process to exit before starting";
  entry.parse = [](std::string_view text) {
    uint32_t value = 0;
    if (!ParseLeadingUint32(text, &value)) return false;
    restart_wait_pid.store(value, std::memory_order_relaxed);
    return true;
  };
  entry.print = [] { return std::to_string(restart_wait_pid.load(std::memory_order_relaxed)); };
  entry.set_default = [] { restart_wait_pid.store(0, std::memory_order_relaxed); };
  entry.lifecycle = orvix::cvar::kLifecycleLive;
  entry.default_text = "0";
  return entry;
}
orvix::cvar::FlagRegistrar restart_wait_pid_registrar{RestartWaitPidEntry()};

uint64_t SteadyNowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// A process that has exited but is not reaped yet still takes signal 0; its state tells.
bool HasEnded(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the process exists and may be signalled.
  if (kill(pid, 0) != 0) return true;  // gone, or not ours to signal
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
  const size_t close = text.rfind(')');
  // An unreadable or cut-off stat text counts as still running. If the process vanished between
  // the two checks, the next poll's kill reports it.
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  // The state is two characters past the parenthesis: in "812 (a) b) Z 1" the last ')' is followed
  // by a blank and then 'Z', a process that has exited but is not reaped.
  const char state = text[close + 2];
  return state == 'Z' || state == 'X';
}

// Only meaningful for the two kinds of event that Filter acts on: whatever is not a quit is named
// a close request.
const char* Describe(const SDL_Event& event) {
  return orvix::ui::sdl::IsQuitRequest(event) ? "quit" : "window close request";
}

// The spawn's resources, released on every path.
struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // Each flag is set only after its init call succeeded, because destroying an object that was
  // never initialised is undefined.
  bool have_actions = false;
  bool have_attributes = false;
  ~SpawnResources() {
    if (have_attributes) posix_spawnattr_destroy(&attributes);
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
  }
};

// Steps 4 to 7 of a spawn; 0 or the first error number.
int Spawn(SpawnResources& spawn, const std::filesystem::path& program, const std::filesystem::path& working_directory,
          char* const* argv, pid_t* child) {
  // The caller has already initialised spawn.actions; only the attributes are set up here. An
  // early return leaves the clean-up to the destructor of SpawnResources.
  int error = posix_spawnattr_init(&spawn.attributes);
  if (error != 0) return error;
  spawn.have_attributes = true;
  // The child gets the standard descriptors and nothing else: a descriptor that is close-on-exec
  // here is handed on by duplicating it onto itself, which clears the flag in the child.
  for (int fd = 0; fd < kFirstInheritedDescriptorPastStandard; ++fd) {
    // A standard descriptor that is closed here is skipped, since duplicating it would fail in the
    // child and with it the whole spawn.
    if (fcntl(fd, F_GETFD) == -1) continue;
    error = posix_spawn_file_actions_adddup2(&spawn.actions, fd, fd);
    if (error != 0) return error;
  }
  // File actions run in the child in the order they were added, so the standard descriptors are
  // settled before everything from 3 upwards is closed.
  error = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, kFirstInheritedDescriptorPastStandard);
  if (error != 0) return error;
  if (!working_directory.empty()) {
    // The directory changes in the child only, before the program is executed, so a relative
    // program path is looked up from the new directory.
    error = posix_spawn_file_actions_addchdir_np(&spawn.actions, working_directory.c_str());
    if (error != 0) return error;
  }
  return posix_spawn(child, program.c_str(), &spawn.actions, &spawn.attributes, argv, environ);
}

EarlyCloseFilter& ProcessFilter() {
  // Created on first use and never destroyed, so a timer callback that arrives while the process
  // is shutting down still finds a live object.
  static EarlyCloseFilter* filter = new EarlyCloseFilter(
      SteadyNowNs,
      [](uint32_t delay_ms, std::string* error) {
        // SDL_AddTimer gives 0 on failure. The callback named here is the free function with SDL's
        // timer signature, not the member of EarlyCloseFilter.
        if (SDL_AddTimer(delay_ms, PushDeferredQuit, nullptr) != 0) return true;
        *error = SDL_GetError();
        return false;
      },
      [] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      });
  return *filter;
}

}  // namespace

std::filesystem::path OwnExecutable() { return orvix::filesystem::GetExecutablePath(); }

std::vector<std::string> OwnArguments() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // Every argument, empty ones too, ends with a NUL.
  std::vector<std::string> arguments;
  size_t begin = 0;
  // Splits at each NUL: "prog\0--a\0\0" gives "prog", "--a" and an empty argument. The program
  // path is dropped afterwards; an unreadable file gives an empty list.
  for (size_t end; (end = text.find('\0', begin)) != std::string::npos; begin = end + 1) {
    arguments.emplace_back(text, begin, end - begin);
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

std::vector<std::string> WithoutFlags(const std::vector<std::string>& arguments,
                                      const std::vector<std::string_view>& names) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Anything without two leading dashes is kept as it stands, including a value that follows a
    // kept setting.
    if (!argument.starts_with("--")) {
      kept.push_back(argument);
      continue;
    }
    std::string_view name = std::string_view(argument).substr(2);
    bool inline_value = false;
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      name = name.substr(0, equals);
      inline_value = true;
    }
    bool negated = false;
    if (name.starts_with("no-")) {
      name.remove_prefix(3);
      negated = true;
    }
    bool listed = false;
    for (std::string_view candidate : names) listed = listed || candidate == name;
    if (!listed) {
      kept.push_back(argument);
      continue;
    }
    const std::optional<orvix::cvar::FlagInfo> info = orvix::cvar::GetFlagInfo(name);
    // For a listed uint32 setting x, "--x 5 y" loses both "--x" and "5" and keeps "y", while
    // "--x=5 y" and "--no-x y" lose one argument. For a name the registry doesn't know, the
    // following argument stays.
    const bool takes_next = info && info->type != orvix::cvar::FlagType::kBool && !negated && !inline_value &&
                            i + 1 < arguments.size();
    if (takes_next) ++i;
  }
  return kept;
}

bool StartAfterThis(const std::filesystem::path& program, std::vector<std::string> arguments,
                    const std::filesystem::path& working_directory) {
  // This process may itself have been started with a wait id; that one is removed so the child
  // gets only the id of this process.
  arguments = WithoutFlags(arguments, {"tarn_restart_wait_pid"});
  arguments.push_back("--tarn_restart_wait_pid");
  arguments.push_back(std::to_string(getpid()));

  std::string program_text = program.string();
  std::vector<char*> argv;
  argv.push_back(program_text.data());
  // argv points into the strings' own buffers, so neither arguments nor program_text may change
  // from here until the spawn has returned.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnResources spawn;
  int error = posix_spawn_file_actions_init(&spawn.actions);
  if (error != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: couldn't initialize spawn actions for {} ({})", program_text, error);
    return false;
  }
  spawn.have_actions = true;
  pid_t child = 0;
  error = Spawn(spawn, program, working_directory, argv.data(), &child);
  if (error != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: couldn't start {} ({})", program_text, error);
    return false;
  }
  ORVIX_LOG_INFO(orvix::log::core(), "TARN: started {} (pid {})", program_text, child);
  // True means only that the child was created. It then waits for this process to end, so the
  // caller has to exit soon or the child sits out its wait limit.
  return true;
}

bool WaitForProcessExit(pid_t pid, std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  const auto start = std::chrono::steady_clock::now();
  // The process is checked before the limit, so even a limit of zero looks once. The return can
  // come up to about one poll period after the limit.
  while (!HasEnded(pid)) {
    if (std::chrono::steady_clock::now() - start >= limit) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

void WaitForPreviousRun() {
  const uint32_t pid = restart_wait_pid.load(std::memory_order_relaxed);
  // kill treats 0 and negative ids as groups of processes, so neither may reach it: 4294967295
  // would become -1, which addresses every process that may be signalled.
  if (pid == 0 || pid > uint32_t(INT32_MAX)) return;
  // The result is ignored on purpose of the limit: after 30 seconds the start-up goes on even if
  // the old process still runs.
  WaitForProcessExit(pid_t(pid), kWaitLimit, kWaitPoll);
}

EarlyCloseFilter::EarlyCloseFilter(Clock clock, StartTimer start_timer, PushQuit push_quit)
    : clock_(std::move(clock)), start_timer_(std::move(start_timer)), push_quit_(std::move(push_quit)) {}

// Until this is called the deadline is 0, which every clock reading has reached, so Filter lets
// everything through.
void EarlyCloseFilter::Arm() { deadline_ns_.store(clock_() + kEarlyCloseWindowNs, std::memory_order_release); }

bool EarlyCloseFilter::Filter(const SDL_Event& event) {
  const bool close_request = orvix::ui::sdl::IsWindowCloseRequest(event);
  if (!close_request && !orvix::ui::sdl::IsQuitRequest(event)) return true;
  const uint64_t deadline = deadline_ns_.load(std::memory_order_acquire);
  const uint64_t now = clock_();
  const char* description = Describe(event);
  // Time since Arm, computed in double because now - deadline is negative inside the window. Armed
  // at 100 s the deadline is 105 s; at 101.2 s this gives -3800 + 5000 = 1200 ms.
  const double elapsed_ms = (double(now) - double(deadline) + double(kEarlyCloseWindowNs)) / double(kNsPerMs);
  if (now >= deadline) {
    ORVIX_LOG_INFO(orvix::log::core(), "TARN: {} received", description);
    return true;
  }
  // A close request inside the window is dropped for good, while a quit is only postponed to the
  // window's end.
  if (close_request) {
    ORVIX_LOG_WARN(orvix::log::core(), "TARN: {} {:.0f} ms after this run started (hand-over): ignored", description,
                   elapsed_ms);
    return false;
  }
  // The exchange tests and sets in one step, so two threads can't both start a timer; further
  // quits are dropped because the held one stands for them.
  if (deferred_quit_.exchange(true)) return false;  // one quit is held already
  // Rounded down to whole milliseconds but at least 1. With 1999.6 ms left the timer is set to
  // 1999; if the quit comes back with 0.6 ms left, it is held for 1 ms more.
  const uint32_t delay_ms = std::max<uint64_t>((deadline - now) / kNsPerMs, 1);
  std::string error;
  if (!start_timer_(delay_ms, &error)) {
    // Without a timer nothing would bring the quit back, so the flag is cleared for later quits
    // and this one passes.
    deferred_quit_.store(false);
    ORVIX_LOG_WARN(orvix::log::core(),
                   "TARN: {} {:.0f} ms after this run started (hand-over): no SDL timer ({}), let through",
                   description, elapsed_ms, error);
    return true;
  }
  ORVIX_LOG_WARN(orvix::log::core(), "TARN: {} {:.0f} ms after this run started (hand-over): held for {} ms",
                 description, elapsed_ms, delay_ms);
  return false;
}

void EarlyCloseFilter::PushDeferredQuit() {
  // The flag is cleared before the push: the quit meets Filter again, and with the flag still set
  // it would be dropped there as a duplicate.
  if (deferred_quit_.exchange(false)) push_quit_();
}

void GuardEarlyClose() {
  if (restart_wait_pid.load(std::memory_order_relaxed) == 0) return;
  // Armed before the filter is installed, so the first event it sees already meets a deadline.
  ProcessFilter().Arm();
  orvix::ui::sdl::SetEventFilter(FilterEarlyClose, nullptr);
}

bool FilterEarlyClose(void*, const SDL_Event& event) { return ProcessFilter().Filter(event); }

uint32_t PushDeferredQuit(uint32_t, void*) {
  ProcessFilter().PushDeferredQuit();
  // Returning 0 tells SDL not to repeat the timer.
  return 0;
}

namespace {

uint32_t PushQuit(uint32_t, void* reached) {
  static_cast<std::atomic<bool>*>(reached)->store(true);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  return 0;
}

}  // namespace

bool QuitRequestAfter(uint32_t delay_ms, std::atomic<bool>& reached) {
  // The timer keeps only the address of reached, so the caller must keep that object alive until
  // the timer has fired.
  if (SDL_AddTimer(delay_ms, PushQuit, &reached) != 0) return true;
  ORVIX_LOG_ERROR(orvix::log::core(), "TARN: no timer for the quit's bound: {}", SDL_GetError());
  return false;
}

}  // namespace tarn::process
