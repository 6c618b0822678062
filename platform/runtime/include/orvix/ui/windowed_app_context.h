// The UI thread's context: the thread that created it owns the windows and runs the message loop,
// and other threads hand it work through a queue of functions.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

union SDL_Event;

namespace orvix::ui {

class WindowedAppContext {
 public:
  virtual ~WindowedAppContext();
  WindowedAppContext(const WindowedAppContext&) = delete;
  WindowedAppContext& operator=(const WindowedAppContext&) = delete;

  bool IsInUIThread() const { return std::this_thread::get_id() == ui_thread_id_; }

  // Runs f on the UI thread: at once when called there, else from the message loop. False, with f
  // dropped, once the loop has run its last functions.
  bool CallInUIThread(std::function<void()> f);
  // Queues f even on the UI thread, so that it runs from the message loop after the caller returns.
  bool CallInUIThreadDeferred(std::function<void()> f);
  // Runs f on the UI thread and returns once it has run: at once on the UI thread. False, with f
  // not run, when the loop has run its last functions.
  bool CallInUIThreadSynchronous(std::function<void()> f);

  // Runs the functions queued before the call. With is_final it runs until the queue stays empty
  // and then refuses every later function: the loop is over.
  void ExecutePendingFunctionsFromUIThread(bool is_final);

  // Ends the message loop once the function running now returns, which then returns exit_status;
  // called before the loop runs, the loop ends at once.
  void QuitFromUIThread(int exit_status = 0);
  bool HasQuitFromUIThread() const { return has_quit_; }
  // The window system's or the process's request to quit goes to handler, which quits as far as
  // the application allows; without one the loop ends on it. UI thread only.
  void SetQuitRequestHandler(std::function<void()> handler) { quit_request_handler_ = std::move(handler); }

 protected:
  // The status of the last quit; clears it for the next loop.
  int TakeQuit() {
    has_quit_ = false;
    return std::exchange(exit_status_, 0);
  }
  // The calling thread becomes the UI thread.
  WindowedAppContext();
  // Wakes the message loop so that it runs ExecutePendingFunctionsFromUIThread; any thread.
  virtual void NotifyUILoopOfPendingFunctions() = 0;
  virtual void PlatformQuitFromUIThread() = 0;
  // What SetQuitRequestHandler gave; empty when none.
  const std::function<void()>& quit_request_handler() const { return quit_request_handler_; }

 private:
  // A caller of CallInUIThreadSynchronous waits on its call's state.
  struct SynchronousCall {
    bool finished = false;
    bool ran = false;
  };
  struct PendingFunction {
    std::function<void()> f;
    std::shared_ptr<SynchronousCall> call;  // null for the other forms
  };
  bool Enqueue(PendingFunction pending);

  const std::thread::id ui_thread_id_;
  bool has_quit_ = false;  // UI thread only
  std::function<void()> quit_request_handler_;  // UI thread only
  int exit_status_ = 0;    // UI thread only

  std::mutex pending_mutex_;
  std::condition_variable call_finished_;
  std::deque<PendingFunction> pending_;  // guarded by pending_mutex_
  bool closed_ = false;                  // guarded by pending_mutex_: the last functions have run
  // Synchronous callers that have queued their call and not yet left; guarded by pending_mutex_.
  // Destruction waits for them, since they still hold the mutex and condition as they wake.
  uint32_t synchronous_callers_ = 0;
};

// The context over SDL 2. Headless (SDL's dummy video driver) when there is no display or the
// environment variable CI is set.
class SDLWindowedAppContext final : public WindowedAppContext {
 public:
  SDLWindowedAppContext();
  ~SDLWindowedAppContext() override;

  // Starts SDL's video and timer parts; false, logged, when SDL cannot start.
  bool Initialize();
  // Dispatches events and queued functions until QuitFromUIThread or SDL's quit request (the
  // window system's, or SIGINT and SIGTERM) when no quit request handler takes it; returns the
  // exit status QuitFromUIThread gave (0 for SDL's request). A later call runs a loop again.
  int RunMainMessageLoop();
  // True when the loop ended on SDL's quit request rather than QuitFromUIThread.
  bool quit_requested_by_system() const { return quit_requested_by_system_; }

  // The window with this SDL window id receives its events through handler until removed.
  using EventHandler = std::function<void(const SDL_Event&)>;
  void AddWindowEventHandler(uint32_t window_id, EventHandler handler);
  void RemoveWindowEventHandler(uint32_t window_id);
  // Runs f from the message loop once delay has passed. UI thread only.
  void CallInUIThreadAfter(std::chrono::milliseconds delay, std::function<void()> f);

 protected:
  void NotifyUILoopOfPendingFunctions() override;
  void PlatformQuitFromUIThread() override;

 private:
  void Dispatch(const SDL_Event& event);
  void RunDueTimedFunctions();

  bool initialized_ = false;
  // A wake event is in SDL's queue: one is enough for every function queued meanwhile.
  std::atomic<bool> wake_pending_{false};
  bool quit_requested_by_system_ = false;
  uint32_t pending_event_type_ = 0;  // SDL's user event that wakes the loop
  std::map<uint32_t, EventHandler> window_handlers_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timed_functions_;
};

// No display to show windows on: no DISPLAY nor WAYLAND_DISPLAY, or CI set.
bool IsHeadless();

}  // namespace orvix::ui
