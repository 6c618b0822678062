#include "game/core/movie_threads.h"

#include <chrono>
#include <thread>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/core/static_locks.h"
#include "game/render/device_lock.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "game/render/movie_playback.h"
#include "orvix/console/threads.h"
#include "orvix/console/thread_priority.h"
#include "orvix/console/notifications.h"
#include "orvix/video/video_codec.h"

namespace tarn::core {

using orvix::be;
using orvix::load_shared_be;
using orvix::store_shared_be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_movie_context{"core.movie_context"};
bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_movie_list_lock{"core.movie_list_lock"};
bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_movie_request_lock{"core.movie_request_lock"};

namespace {

constexpr uint32_t kMovieObjectSize = sizeof(render::MovieObject);
// How long MovieThreadsStop waits for the threads to see the quit flag.
constexpr auto kStopWait = std::chrono::seconds(10);
// How long an open waits for the playback thread to see its movie.
constexpr auto kAttachWait = std::chrono::seconds(1);

MovieThreadContext& Context(uint32_t context) { return GuestRef<MovieThreadContext>(context); }
MovieSlot& Slot(uint32_t slot) { return GuestRef<MovieSlot>(slot); }

class LockScope {
 public:
  explicit LockScope(uint32_t section) : section_(section) { orvix::console::RtlEnterCriticalSection(section_); }
  ~LockScope() { orvix::console::RtlLeaveCriticalSection(section_); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  uint32_t section_;
};

uint32_t HeapNewLocked(uint32_t size) {
  HeapLockScope lock;
  return HeapNew(size);
}

void FreeLocked(uint32_t block) {
  HeapLockScope lock;
  HeapFree(block);
}

// Slot release and its free run inside the device lock, with the heap lock inside that.
void ReleaseSlot(uint32_t slot) {
  render::DeviceLockEnter();
  render::MovieNodeRelease(slot);
  FreeLocked(slot);
  render::DeviceLockLeave();
}

void DeleteCommand(uint32_t command) {
  bridge::GuestInvoke<uint32_t>(GuestRef<MovieCommandTable>(GuestRef<MovieCommand>(command).class_table)
                                    .slots[kMovieCommandSlotDelete],
                                command, 1u);
}

// Runs the queued commands from the head while each lets the next one run.
void RunCommands(uint32_t context) {
  MovieThreadContext& c = Context(context);
  uint32_t command = c.commands;
  while (command != 0) {
    const uint32_t run = GuestRef<MovieCommandTable>(GuestRef<MovieCommand>(command).class_table)
                             .slots[kMovieCommandSlotRun];
    const uint32_t go_on = bridge::GuestInvoke<uint32_t>(run, command, context);
    const uint32_t next = GuestRef<MovieCommand>(command).next;
    DeleteCommand(command);
    command = next;
    if (go_on == 0) break;
  }
  c.commands = command;
}

// One walk of the slots: updates the movies, removes the finished slots that no open waits for,
// and returns the summary state; *active tells whether any movie is still under way.
uint32_t UpdateSlots(uint32_t context, bool* active) {
  MovieThreadContext& c = Context(context);
  const uint32_t published = load_shared_be(c.state);
  uint32_t summary = 0;
  *active = false;
  uint32_t predecessor = 0;
  uint32_t slot = c.slots;
  while (slot != 0) {
    MovieSlot& s = Slot(slot);
    const uint32_t next = s.next;
    const uint32_t movie = s.movie;
    const uint32_t result = movie != 0 ? render::MovieUpdate(movie) : 0;
    if (result == 0 || s.done != 0) {
      if (s.pending == 0) {
        if (predecessor == 0) {
          c.slots = next;
        } else {
          Slot(predecessor).next = next;
        }
        ReleaseSlot(slot);
        slot = next;
        continue;
      }
    } else {
      *active = true;
      // Streaming movies take turns at the reader: a waiting one is granted it while an open
      // holds the playback thread (the state word reads 2).
      render::MovieObject& m = GuestRef<render::MovieObject>(movie);
      const uint32_t state = m.state;
      if ((state == render::kMoviePlaying || state == render::kMoviePaused) && m.streaming != 0) {
        const uint32_t read = m.read_state;
        if (read == render::kMovieReadWaiting) {
          if (published == kMovieRequestOpening) {
            m.read_state = render::kMovieReadGranted;
            summary = 2;
          } else {
            summary = 1;
          }
        } else if ((read == render::kMovieReadGranted || read == render::kMovieReading) && summary == 0) {
          summary = 3;
        }
      }
    }
    predecessor = slot;
    slot = next;
  }
  return summary;
}

void PublishMediaStatus(uint32_t context, bool active) {
  // A frame of its own: a local taken from the thread's frame would stay taken for every pass.
  bridge::GuestStackFrame frame;
  auto status = frame.Local<be<uint32_t>>();
  orvix::console::GuestSystemMediaStatus(status.address());
  const uint8_t flag = (active && *status == 1) ? 1 : 0;
  // The walk holds the list lock: the open thread and MovieThreadsClear change the list too.
  LockScope list(g_movie_list_lock.address());
  for (uint32_t slot = Context(context).slots; slot != 0; slot = Slot(slot).next) {
    if (const uint32_t movie = Slot(slot).movie; movie != 0) GuestRef<render::MovieObject>(movie).mute = flag;
  }
}

// Asks the playback thread to hold still and waits for its answer: a pass that began after the
// request publishes 1 (or 2). False when MovieThreadsClear aborts the wait.
bool HoldPlayback(uint32_t context) {
  MovieThreadContext& c = Context(context);
  if (load_shared_be(c.state) == kMovieRequestOpening) return load_shared_be(c.abort) == 0;
  store_shared_be(c.request, uint32_t(kMovieRequestHold));
  {
    // A pass publishes under the list lock; one that ended before this store cannot pass for the
    // answer.
    LockScope list(g_movie_list_lock.address());
    store_shared_be(c.state, uint32_t(0));
  }
  while (load_shared_be(c.state) == 0) {
    if (load_shared_be(c.abort) != 0 || load_shared_be(c.quit) != 0) return false;
    store_shared_be(c.request, uint32_t(kMovieRequestHold));
    orvix::console::GuestSleep(kMoviePassMilliseconds);
  }
  return load_shared_be(c.abort) == 0;
}

// Attaches the opened movie (or the failure) to the slot of the request's key.
void AttachMovie(uint32_t context, uint32_t movie) {
  MovieThreadContext& c = Context(context);
  uint32_t slot = 0;
  {
    LockScope list(g_movie_list_lock.address());
    slot = ListFindByKey(context + offsetof(MovieThreadContext, slots), c.open_key);
    if (slot != 0) {
      MovieSlot& s = Slot(slot);
      if (movie != 0) {
        s.movie = movie;
      } else {
        s.done = 1;
      }
      s.pending = 0;
    }
    // The next pass that publishes shows the playback thread has seen the slot.
    store_shared_be(c.state, uint32_t(0));
  }
  if (slot == 0 && movie != 0) {
    ORVIX_LOG_WARN(CoreLog(), "MovieThreadAux: no slot has key {}; the movie is closed", uint32_t(c.open_key));
    MovieDestroy(movie);
  }
}

// Waits, at most kAttachWait, until a playback pass after the attach has published the open (2):
// the pass after it starts a movie that waits to start. False when it did not come.
bool AwaitAttachSeen(uint32_t context) {
  MovieThreadContext& c = Context(context);
  const auto deadline = std::chrono::steady_clock::now() + kAttachWait;
  while (load_shared_be(c.state) != kMovieRequestOpening) {
    if (load_shared_be(c.abort) != 0 || load_shared_be(c.quit) != 0) return false;
    if (std::chrono::steady_clock::now() > deadline) {
      ORVIX_LOG_WARN(CoreLog(), "MovieThreadAux: the playback thread did not answer the open");
      return false;
    }
    orvix::console::GuestSleep(kMoviePassMilliseconds);
  }
  return true;
}

}  // namespace

void MovieLocksStaticInit() {
  orvix::console::RtlInitializeCriticalSection(g_movie_list_lock.address());
  orvix::console::RtlInitializeCriticalSection(g_movie_request_lock.address());
  RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(MovieLocksStaticInit);

void MovieThreadsStart(uint32_t context) {
  orvix::video::BinkSetMemory(TARN_GUEST_ADDRESS(NewLocked), TARN_GUEST_ADDRESS(HeapFreeLocked));
  MovieThreadContext& c = Context(context);
  c.semaphore = orvix::console::GuestCreateSemaphore(0, 0, 1, 0);
  store_shared_be(c.commands_enabled, uint8_t(1));
  store_shared_be(c.quit, uint8_t(0));
  store_shared_be(c.playback_finished, uint8_t(0));
  store_shared_be(c.open_finished, uint8_t(0));
  c.processor = kMovieThreadProcessor;
  const uint32_t entries[] = {TARN_GUEST_ADDRESS(MovieThreadMain), TARN_GUEST_ADDRESS(MovieThreadAux)};
  uint32_t threads[2] = {};
  for (int i = 0; i < 2; ++i) {
    threads[i] = orvix::console::GuestCreateThread(0, 0, entries[i], context, orvix::console::kCreateSuspended, 0);
    if (threads[i] == 0) {
      ORVIX_LOG_ERROR(CoreLog(), "MovieThreadsStart: movie thread {} did not start", i);
      continue;
    }
    orvix::console::GuestSetThreadPriority(threads[i], kMovieThreadPriority);
    orvix::console::GuestSetThreadProcessor(threads[i], kMovieThreadProcessor);
  }
  for (const uint32_t thread : threads) {
    if (thread != 0) orvix::console::GuestResumeThread(thread);
  }
}

bool MoviePassesHold() {
  const uint32_t context = *g_movie_context;
  // Without started threads no pass runs, and the locks may never have been set up.
  if (context == 0 || Context(context).semaphore == 0) return false;
  orvix::console::RtlEnterCriticalSection(g_movie_list_lock.address());
  return true;
}

void MoviePassesRelease(bool held) {
  if (held) orvix::console::RtlLeaveCriticalSection(g_movie_list_lock.address());
}

uint32_t MovieThreadMain(uint32_t context) {
  MovieThreadContext& c = Context(context);
  while (load_shared_be(c.quit) == 0) {
    bool active = false;
    {
      LockScope list(g_movie_list_lock.address());
      if (load_shared_be(c.commands_enabled) == 1) RunCommands(context);
      const uint32_t summary = UpdateSlots(context, &active);
      const uint32_t request = load_shared_be(c.request);
      store_shared_be(c.state, request == kMovieRequestHold || request == kMovieRequestOpening ? request : summary);
    }
    PublishMediaStatus(context, active);
    orvix::console::GuestSleep(kMoviePassMilliseconds);
  }
  store_shared_be(c.playback_finished, uint8_t(1));
  return 0;
}
TARN_GUEST_FUNCTION(MovieThreadMain);

uint32_t MovieThreadAux(uint32_t context) {
  MovieThreadContext& c = Context(context);
  for (;;) {
    if (orvix::console::GuestWaitForSingleObject(c.semaphore, orvix::console::kInfinite) ==
        orvix::console::kWaitFailed) {
      // Without its semaphore the thread could only spin.
      ORVIX_LOG_ERROR(CoreLog(), "MovieThreadAux: no semaphore {:#010x} to wait on", uint32_t(c.semaphore));
      break;
    }
    if (load_shared_be(c.quit) != 0) break;
    LockScope request(g_movie_request_lock.address());
    if (HoldPlayback(context)) {
      store_shared_be(c.request, uint32_t(kMovieRequestOpening));
      const uint32_t movie = MovieCreate(context + offsetof(MovieThreadContext, name), c.open_track, c.open_end_frame,
                                         c.open_front_pair, c.open_preload, c.open_keep_sound);
      AttachMovie(context, movie);
      if (movie != 0) AwaitAttachSeen(context);
    }
    store_shared_be(c.commands_enabled, uint8_t(1));
    store_shared_be(c.request, uint32_t(kMovieRequestNone));
  }
  store_shared_be(c.open_finished, uint8_t(1));
  return 0;
}
TARN_GUEST_FUNCTION(MovieThreadAux);

void MovieThreadsClear(uint32_t context) {
  MovieThreadContext& c = Context(context);
  store_shared_be(c.abort, uint8_t(1));
  {
    LockScope request(g_movie_request_lock.address());
    LockScope list(g_movie_list_lock.address());
    for (uint32_t slot = c.slots; slot != 0;) {
      const uint32_t next = Slot(slot).next;
      ReleaseSlot(slot);
      slot = next;
    }
    c.slots = 0;
    for (uint32_t command = c.commands; command != 0;) {
      const uint32_t next = GuestRef<MovieCommand>(command).next;
      DeleteCommand(command);
      command = next;
    }
    c.commands = 0;
    store_shared_be(c.abort, uint8_t(0));
  }
}

bool MovieThreadsStop(uint32_t context) {
  MovieThreadContext& c = Context(context);
  store_shared_be(c.quit, uint8_t(1));
  orvix::console::GuestReleaseSemaphore(c.semaphore, 1, 0);
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  while (load_shared_be(c.playback_finished) == 0 || load_shared_be(c.open_finished) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ORVIX_LOG_ERROR(CoreLog(), "MovieThreadsStop: the movie threads did not end");
      return false;
    }
    orvix::console::GuestSleep(1);
  }
  return true;
}

uint32_t MovieCreate(uint32_t name, uint32_t track, uint32_t end_frame, uint8_t front_pair, uint8_t preload,
                     uint8_t keep_sound) {
  const uint32_t movie = HeapNewLocked(kMovieObjectSize);
  if (movie == 0) return 0;
  render::MovieObjectInit(movie, name, track, int32_t(end_frame), front_pair, keep_sound);
  render::MovieObject& m = GuestRef<render::MovieObject>(movie);
  // Without its name copy the movie is not made.
  if (m.name == 0) {
    MovieDestroy(movie);
    return 0;
  }
  m.class_table = render::g_movie_class_table.address();
  m.frame_set = HeapNewLocked(sizeof(render::MovieFrameSet));
  if (m.frame_set != 0) render::MovieOpen(movie, name, track, front_pair, preload, keep_sound);
  if (m.opened == 0) {
    MovieDestroy(movie);
    return 0;
  }
  return movie;
}

void MovieDestroy(uint32_t movie) {
  if (movie == 0) return;
  render::MovieClose(movie);
  FreeLocked(movie);
}

}  // namespace tarn::core
