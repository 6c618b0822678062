/*
 * Checks a window app context that runs queued functions on its UI thread, along with the SDL
 * helper functions beside it. The fixture's thread acts as the UI thread: functions handed over
 * from it or from a second thread run when it pumps, enters the main loop or executes the pending
 * ones itself. Tests that enter the loop arrange for it to end, through a queued quit or an SDL
 * quit event, since the call blocks until then.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvix/ui/sdl_compat.h"
#include "tests/ui/support/sdl_fixture.h"

namespace orvix::test {
namespace {

using WindowedAppContextTest = SdlTest;

// The deferred function is queued first yet adds its 2 last: order holds just 1 until Pump runs
// the queue.
TEST_F(WindowedAppContextTest, CallInUIThreadRunsAtOnceOnTheUIThreadAndDeferredWaitsForTheLoop) {
  std::vector<int> order;
  context_->CallInUIThreadDeferred([&] { order.push_back(2); });
  context_->CallInUIThread([&] { order.push_back(1); });
  EXPECT_EQ(order, std::vector<int>{1});
  Pump();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(WindowedAppContextTest, FunctionsFromOtherThreadsRunOnTheUIThreadInOrder) {
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> synchronous_returned{false};
  // Both pushes run on the UI thread, so order needs no lock.
  std::thread other([&] {
    EXPECT_FALSE(context_->IsInUIThread());
    context_->CallInUIThread([&] {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread);
      order.push_back(1);
    });
    EXPECT_TRUE(context_->CallInUIThreadSynchronous([&] { order.push_back(2); }));
    synchronous_returned = true;
    // Quitting is queued behind the other work, so the loop ends after both pushes.
    context_->CallInUIThread([&] { context_->QuitFromUIThread(); });
  });
  // The loop must run before the join: the other thread blocks in its synchronous call until this
  // thread serves it, so joining first would deadlock.
  EXPECT_EQ(context_->RunMainMessageLoop(), 0);
  other.join();
  EXPECT_TRUE(synchronous_returned);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(WindowedAppContextTest, AfterTheFinalRunLaterFunctionsAreRefused) {
  int runs = 0;
  context_->CallInUIThreadDeferred([&] {
    ++runs;
    // Queued by a function of the final run: still run.
    context_->CallInUIThreadDeferred([&] { ++runs; });
  });
  context_->ExecutePendingFunctionsFromUIThread(true);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(context_->CallInUIThreadDeferred([&] { ++runs; }));
  // Starts as true so that the false expected below can come only from the refused call.
  bool synchronous = true;
  std::thread other([&] { synchronous = context_->CallInUIThreadSynchronous([&] { ++runs; }); });
  other.join();
  EXPECT_FALSE(synchronous);
  EXPECT_EQ(runs, 2);
}

TEST_F(WindowedAppContextTest, DestroyingTheContextReleasesWaitingSynchronousCallers) {
  std::atomic<bool> queued{false};
  bool result = true;
  // The thread gets a plain pointer because reset() below changes context_ itself.
  auto* context = context_.get();
  std::thread other([&] {
    queued = true;
    result = context->CallInUIThreadSynchronous([] {});
  });
  while (!queued) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  context_.reset();
  other.join();
  EXPECT_FALSE(result);
}

TEST_F(WindowedAppContextTest, QuitBeforeTheLoopEndsItAtOnceAndTheNextLoopRunsAgain) {
  context_->QuitFromUIThread();
  // The early quit is remembered and used up by this loop; the second loop then gets as far as the
  // queued function.
  EXPECT_EQ(context_->RunMainMessageLoop(), 0);
  EXPECT_FALSE(context_->quit_requested_by_system());
  bool ran = false;
  context_->CallInUIThreadDeferred([&] {
    ran = true;
    context_->QuitFromUIThread();
  });
  context_->RunMainMessageLoop();
  EXPECT_TRUE(ran);
}

TEST_F(WindowedAppContextTest, TheSystemsQuitRequestEndsTheLoop) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(context_->RunMainMessageLoop(), 0);
  EXPECT_TRUE(context_->quit_requested_by_system());
}

TEST_F(WindowedAppContextTest, TimedFunctionsRunOnceTheirDelayPassed) {
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  context_->CallInUIThreadAfter(std::chrono::milliseconds(30), [&] {
    waited = std::chrono::steady_clock::now() - start;
    context_->QuitFromUIThread();
  });
  context_->RunMainMessageLoop();
  EXPECT_GE(waited, std::chrono::milliseconds(30));
}

struct FilterProbe {
  int seen = 0;
};
// Returning false drops the event; other types pass uncounted.
bool DropUserEvents(void* user_data, const SDL_Event& event) {
  if (event.type != SDL_USEREVENT) return true;
  ++static_cast<FilterProbe*>(user_data)->seen;
  return false;
}

TEST_F(WindowedAppContextTest, TheEventFilterDropsWhatItRefuses) {
  FilterProbe probe;
  ui::sdl::SetEventFilter(DropUserEvents, &probe);
  SDL_Event user{};
  user.type = SDL_USEREVENT;
  SDL_PushEvent(&user);
  SDL_Event polled;
  bool user_event_arrived = false;
  while (SDL_PollEvent(&polled)) user_event_arrived |= polled.type == SDL_USEREVENT;
  // The filter holds a pointer to the local probe, so it is removed before probe goes out of
  // scope.
  ui::sdl::SetEventFilter(nullptr, nullptr);
  EXPECT_EQ(probe.seen, 1);
  EXPECT_FALSE(user_event_arrived);
}

TEST(SdlCompat, CloseAndQuitRequestsAreRecognised) {
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = 7;
  EXPECT_TRUE(ui::sdl::IsWindowCloseRequest(close));
  EXPECT_EQ(ui::sdl::EventWindowId(close), 7u);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_TRUE(ui::sdl::IsQuitRequest(quit));
  EXPECT_FALSE(ui::sdl::IsWindowCloseRequest(quit));
  EXPECT_EQ(ui::sdl::EventWindowId(quit), 0u);
}

}  // namespace
}  // namespace orvix::test
