// Process control between the disc's programs: one program starts the next and exits at once; the
// new one waits until the old one is gone before it reads its folders, and for its first 5 seconds
// keeps window-close requests and quit events from ending it (they may still be in flight from the
// old program's window).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;

namespace tarn::process {

// The running executable's path.
std::filesystem::path OwnExecutable();
// This process's arguments, without the program path.
std::vector<std::string> OwnArguments();

// arguments without every setting named in names ("--name value", "--name=value", "--name",
// "--no-name"); a setting takes the next argument as its value only when the registry knows it
// and it is not boolean.
std::vector<std::string> WithoutFlags(const std::vector<std::string>& arguments,
                                      const std::vector<std::string_view>& names);

// Spawns program with arguments plus "--tarn_restart_wait_pid <this process>", in
// working_directory (empty: this process's). The child gets descriptors 0 to 2 and no other.
// False, logged, when it could not be started.
bool StartAfterThis(const std::filesystem::path& program, std::vector<std::string> arguments,
                    const std::filesystem::path& working_directory);

// Waits while the process of `tarn_restart_wait_pid` is alive, at most 30 s.
void WaitForPreviousRun();
// Polls every poll period until pid has ended (or cannot be signalled) or limit has passed; true
// when it ended. A process that has ended but is not reaped yet counts as ended.
bool WaitForProcessExit(pid_t pid, std::chrono::milliseconds limit,
                        std::chrono::milliseconds poll = std::chrono::milliseconds(20));

inline constexpr uint64_t kEarlyCloseWindowNs = 5'000'000'000;

// The early-close filter over a clock and a one-shot timer, so that tests drive it. The
// process-wide one runs on the steady clock and SDL's timers.
class EarlyCloseFilter {
 public:
  using Clock = std::function<uint64_t()>;  // steady time in nanoseconds
  // Starts a one-shot timer that calls PushDeferredQuit after delay_ms; false with SDL's error
  // text in *error when none can be made.
  using StartTimer = std::function<bool(uint32_t delay_ms, std::string* error)>;
  using PushQuit = std::function<void()>;

  EarlyCloseFilter(Clock clock, StartTimer start_timer, PushQuit push_quit);

  void Arm();
  bool armed() const { return deadline_ns_.load(std::memory_order_acquire) != 0; }
  // True lets the event through.
  bool Filter(const SDL_Event& event);
  // The held quit's timer has fired: the quit is pushed again (and meets the filter again).
  void PushDeferredQuit();

 private:
  Clock clock_;
  StartTimer start_timer_;
  PushQuit push_quit_;
  std::atomic<uint64_t> deadline_ns_{0};
  std::atomic<bool> deferred_quit_{false};
};

// Arms the process-wide filter when this run was started by another program of the disc.
void GuardEarlyClose();
// The process-wide filter's SDL callbacks.
bool FilterEarlyClose(void* user_data, const SDL_Event& event);
uint32_t PushDeferredQuit(uint32_t interval, void* user_data);
// Posts a quit request once delay_ms have passed, setting reached first; false (logged) when no
// timer could be had.
bool QuitRequestAfter(uint32_t delay_ms, std::atomic<bool>& reached);

}  // namespace tarn::process
