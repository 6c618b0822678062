/*
 * Hands functions from other threads to the UI thread and runs the SDL event loop there. Callers
 * append to one queue under pending_mutex_, then a user event wakes the loop, which runs the queue
 * with the mutex released around each function. A synchronous caller sleeps on call_finished_
 * until its function has run or the context is destroyed. Initialize has to succeed before
 * RunMainMessageLoop, which otherwise returns 1.
 */
#include "orvix/ui/windowed_app_context.h"

#include <algorithm>
#include <cstdlib>

#include "orvix/log.h"
#include "orvix/ui/sdl_compat.h"

namespace orvix::ui {

// Any non-empty value counts as set, so CI=false also means headless, while an empty DISPLAY
// counts as no display.
bool IsHeadless() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return set("CI") || (!set("DISPLAY") && !set("WAYLAND_DISPLAY"));
}

WindowedAppContext::WindowedAppContext() : ui_thread_id_(std::this_thread::get_id()) {}

WindowedAppContext::~WindowedAppContext() {
  // Functions that never ran are dropped; their synchronous callers learn it.
  std::unique_lock lock(pending_mutex_);
  // Set under the mutex that Enqueue checks it with, so nothing can be queued after the sweep
  // below; ran stays false for the calls finished here.
  closed_ = true;
  for (PendingFunction& pending : pending_) {
    if (pending.call) pending.call->finished = true;
  }
  pending_.clear();
  call_finished_.notify_all();
  // Released callers only retake the mutex to leave, so this wait ends without a deadline.
  call_finished_.wait(lock, [&] { return synchronous_callers_ == 0; });
}

bool WindowedAppContext::Enqueue(PendingFunction pending) {
  {
    std::lock_guard lock(pending_mutex_);
    if (closed_) return false;
    // Counted under the mutex, so the destructor, which waits for 0, cannot miss a caller that is
    // about to wait.
    if (pending.call) ++synchronous_callers_;
    pending_.push_back(std::move(pending));
  }
  NotifyUILoopOfPendingFunctions();
  return true;
}

bool WindowedAppContext::CallInUIThread(std::function<void()> f) {
  if (IsInUIThread()) {
    f();
    return true;
  }
  return Enqueue({std::move(f), nullptr});
}

bool WindowedAppContext::CallInUIThreadDeferred(std::function<void()> f) { return Enqueue({std::move(f), nullptr}); }

bool WindowedAppContext::CallInUIThreadSynchronous(std::function<void()> f) {
  // Waiting here would deadlock, since the UI thread is the one that empties the queue.
  if (IsInUIThread()) {
    f();
    return true;
  }
  auto call = std::make_shared<SynchronousCall>();
  if (!Enqueue({std::move(f), call})) return false;
  std::unique_lock lock(pending_mutex_);
  call_finished_.wait(lock, [&] { return call->finished; });
  if (--synchronous_callers_ == 0) call_finished_.notify_all();
  return call->ran;
}

void WindowedAppContext::ExecutePendingFunctionsFromUIThread(bool is_final) {
  std::unique_lock lock(pending_mutex_);
  // Without is_final only what was queued at the start runs: with 3 waiting and the first queuing
  // a fourth, the fourth stays for the next wake-up, so functions that requeue themselves cannot
  // starve the loop.
  size_t to_run = pending_.size();
  while (is_final ? !pending_.empty() : to_run-- > 0) {
    PendingFunction pending = std::move(pending_.front());
    pending_.pop_front();
    // The function may itself queue others, which would block on a mutex still held here.
    lock.unlock();
    pending.f();
    lock.lock();
    if (pending.call) {
      pending.call->ran = true;
      pending.call->finished = true;
      call_finished_.notify_all();
    }
  }
  if (is_final) closed_ = true;
}

void WindowedAppContext::QuitFromUIThread(int exit_status) {
  // The first quit keeps its status: 1 followed by 0 leaves 1.
  if (!has_quit_) exit_status_ = exit_status;
  has_quit_ = true;
  PlatformQuitFromUIThread();
}

SDLWindowedAppContext::SDLWindowedAppContext() = default;

SDLWindowedAppContext::~SDLWindowedAppContext() {
  if (initialized_) SDL_Quit();
}

bool SDLWindowedAppContext::Initialize() {
  if (initialized_) return true;
  if (IsHeadless()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
    ORVIX_LOG_ERROR(log::core(), "SDL initialisation failed: {}", SDL_GetError());
    return false;
  }
  pending_event_type_ = SDL_RegisterEvents(1);
  if (pending_event_type_ == static_cast<uint32_t>(-1)) {
    ORVIX_LOG_ERROR(log::core(), "SDL has no user event left for the UI thread's queue");
    SDL_Quit();
    return false;
  }
  initialized_ = true;
  ORVIX_LOG_DEBUG(log::core(), "SDL video driver: {}", SDL_GetCurrentVideoDriver());
  return true;
}

void SDLWindowedAppContext::NotifyUILoopOfPendingFunctions() {
  // One event stands for the whole queue: ten functions queued before the next dispatch push a
  // single event.
  if (!initialized_ || wake_pending_.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event event{};
  event.type = pending_event_type_;
  if (SDL_PushEvent(&event) <= 0) {
    wake_pending_.store(false, std::memory_order_release);
    ORVIX_LOG_ERROR(log::core(), "The UI thread could not be woken: {}", SDL_GetError());
  }
}

void SDLWindowedAppContext::PlatformQuitFromUIThread() {
  // Quitting happens on the UI thread, inside the loop's dispatch, which reads HasQuitFromUIThread
  // right after: nothing to wake.
}

void SDLWindowedAppContext::AddWindowEventHandler(uint32_t window_id, EventHandler handler) {
  window_handlers_[window_id] = std::move(handler);
}

void SDLWindowedAppContext::RemoveWindowEventHandler(uint32_t window_id) { window_handlers_.erase(window_id); }

void SDLWindowedAppContext::Dispatch(const SDL_Event& event) {
  if (event.type == pending_event_type_) {
    // Cleared before the queue runs, so a function queued during the pass pushes an event of its
    // own. Cleared afterwards, it could leave that function waiting with no event to wake the
    // loop.
    wake_pending_.store(false, std::memory_order_release);
    ExecutePendingFunctionsFromUIThread(false);
    return;
  }
  if (sdl::IsQuitRequest(event)) {
    ORVIX_LOG_INFO(log::core(), "Quit requested by the system");
    if (quit_request_handler()) {
      const std::function<void()> handler = quit_request_handler();  // it may replace itself
      handler();
      return;
    }
    quit_requested_by_system_ = true;
    QuitFromUIThread();
    return;
  }
  const uint32_t window_id = sdl::EventWindowId(event);
  if (auto it = window_handlers_.find(window_id); window_id != 0 && it != window_handlers_.end()) {
    EventHandler handler = it->second;  // the handler may remove itself
    handler(event);
  }
  // A dropped file's or text's name is the receiver's to free; every window is done with it here.
  if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

void SDLWindowedAppContext::CallInUIThreadAfter(std::chrono::milliseconds delay, std::function<void()> f) {
  // No lock guards timed_functions_ and the loop is not woken, so this belongs on the UI thread.
  timed_functions_.emplace(std::chrono::steady_clock::now() + delay, std::move(f));
}

void SDLWindowedAppContext::RunDueTimedFunctions() {
  // Read once for the whole pass: a function that schedules itself again with a positive delay
  // falls due after now and cannot keep the pass going.
  const auto now = std::chrono::steady_clock::now();
  while (!timed_functions_.empty() && timed_functions_.begin()->first <= now && !HasQuitFromUIThread()) {
    std::function<void()> f = std::move(timed_functions_.begin()->second);
    timed_functions_.erase(timed_functions_.begin());
    f();
  }
}

int SDLWindowedAppContext::RunMainMessageLoop() {
  if (!initialized_) return 1;
  quit_requested_by_system_ = false;
  // Functions queued before the loop started wait for no event.
  ExecutePendingFunctionsFromUIThread(false);
  while (!HasQuitFromUIThread()) {
    SDL_Event event;
    bool got_event;
    if (timed_functions_.empty()) {
      got_event = SDL_WaitEvent(&event) != 0;
      if (!got_event) {
        ORVIX_LOG_ERROR(log::core(), "SDL_WaitEvent failed: {}", SDL_GetError());
        QuitFromUIThread(1);
        break;
      }
    } else {
      // Rounded up, since 0.4 ms cut to 0 would spin until the function is due. An overdue
      // function gives a negative wait, raised to 0 because SDL takes -1 as no time limit.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timed_functions_.begin()->first -
                                                                     std::chrono::steady_clock::now());
      got_event = SDL_WaitEventTimeout(&event, static_cast<int>(std::max<int64_t>(0, wait.count()))) != 0;
    }
    if (got_event) Dispatch(event);
    RunDueTimedFunctions();
  }
  return TakeQuit();
}

}  // namespace orvix::ui
