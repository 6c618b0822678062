/*
 * Turns movie calls from scripts into requests for the playback thread, and answers queries
 * straight from the movie list. A control call allocates a request, fills it and appends it to the
 * manager's list, so it returns before the movie has changed. A query instead holds the list lock
 * from the lookup of the id to the last read of the movie object. Both kinds start by testing the
 * manager, which is 0 when there is no movie system.
 */
#include "game/natives/movie_natives.h"

#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/natives/guest_range.h"
#include "game/render/material_set.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "game/render/movie_playback.h"
#include "orvix/console/critical_section.h"

namespace tarn::natives {

using core::GuestRef;
using core::MovieCommand;
using core::MovieSlot;
using core::MovieThreadContext;
using render::MovieObject;

namespace {

constexpr uint32_t kEveryMovie = 0xFFFFFFFF;
constexpr uint32_t kNoFrame = 0xFFFFFFFF;
constexpr uint32_t kNoMovieId = 0xFFFFFFFF;
constexpr uint32_t kOptionFrontPair = 1;
constexpr uint32_t kOptionPreload = 2;
constexpr uint32_t kOptionKeepSound = 4;

uint32_t Manager() { return *core::g_movie_context; }

// The movie list lock, held for the scope: the playback thread runs requests and relinks the list
// under it.
class MovieListLock {
 public:
  MovieListLock() { orvix::console::RtlEnterCriticalSection(core::g_movie_list_lock.address()); }
  ~MovieListLock() { orvix::console::RtlLeaveCriticalSection(core::g_movie_list_lock.address()); }
  // A copy would leave the critical section a second time on destruction, so the lock cannot be
  // copied.
  MovieListLock(const MovieListLock&) = delete;
  MovieListLock& operator=(const MovieListLock&) = delete;
};

// A new request of size bytes with its class, id and an empty next word; 0 when the heap has no
// room. Allocated under the heap lock only: the movie list lock is taken by the append alone.
uint32_t NewRequest(uint32_t size, uint32_t table, uint32_t id) {
  const uint32_t request = core::NewLockedZeroed(size);
  if (request != 0) {
    MovieCommand& c = GuestRef<MovieCommand>(request);
    // The class table tells requests of one layout apart: level, fade and seek all use
    // MovieFloatCommand and differ only in this word.
    c.class_table = table;
    c.argument = id;
    c.next = 0;
  }
  return request;
}

// Takes the 0 of a failed allocation and drops it, so callers need no exit of their own. The
// request's fields must be complete before this call, because the playback thread can pick it up
// as soon as it is listed.
void Queue(uint32_t manager, uint32_t request) {
  if (request != 0) core::LockedListAppend(manager, request);
}

void QueueControl(uint32_t id, render::MovieControl operation) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  const uint32_t r = NewRequest(sizeof(core::LockedListNode), core::g_locked_list_node_table.address(), id);
  // The shared list node has no class of its own for each operation; kind says which one is meant,
  // and argument holds the movie id.
  if (r != 0) GuestRef<core::LockedListNode>(r).kind = uint32_t(operation);
  Queue(manager, r);
}

// The caller's table decides what the value means, a level or a time for instance; the value
// itself is passed on without a range check.
void QueueFloat(uint32_t table, uint32_t id, float value) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  const uint32_t r = NewRequest(sizeof(core::MovieFloatCommand), table, id);
  if (r != 0) GuestRef<core::MovieFloatCommand>(r).value = value;
  Queue(manager, r);
}

// What the movie stop of one id queues.
void MovieStopAsync(uint32_t id) { QueueControl(id, render::kMovieControlStop); }

// A readable zero-terminated text of at most the movie name's size.
bool MovieNameReadable(uint32_t name) {
  for (uint32_t n = 0; n < core::kMovieNameSize; ++n) {
    // Readability is tested at the first byte and again at each 4 KB boundary, not for every byte.
    // A name at 0x1FFE is tested at 0x1FFE and 0x2000, and one that ends before 0x2000 never needs
    // the next page.
    if ((n == 0 || ((name + n) & 0xFFF) == 0) && !GuestReadable(name + n, 1)) return false;
    if (GuestRef<uint8_t>(name + n) == 0) return true;
  }
  // No zero byte was met within kMovieNameSize bytes, so the terminator has to fit inside that
  // size too.
  return false;
}

// The movie object of id's entry, read under the held list lock; found false when no entry.
struct EntryMovie {
  // Kept apart from movie because an entry can be listed while its movie is still 0;
  // NativeMovieIsActive answers differently for the two cases.
  bool found = false;
  uint32_t movie = 0;
};
// The caller must hold MovieListLock, and keep holding it while it uses the returned address,
// since the playback thread relinks the list under that lock.
EntryMovie FindEntry(uint32_t manager, uint32_t id) {
  const uint32_t entry = core::ListFindByKey(manager + uint32_t(offsetof(MovieThreadContext, slots)), id);
  if (entry == 0) return {};
  return {true, GuestRef<MovieSlot>(entry).movie};
}

}  // namespace

uint32_t NativeMovieOpen(uint32_t name, uint32_t ignored, uint32_t parameter, uint32_t options) {
  if (Manager() == 0) return kNoMovieId;
  bridge::GuestStackFrame frame;
  // The name record is placed in a guest stack frame because the open request takes it by guest
  // address.
  auto record = frame.Local<core::MovieNameRecord>();
  record->name = MovieNameReadable(name) ? name : 0;
  record->byte = 0;
  // Each option bit becomes a separate flag of 0 or 1: options of 5 passes front pair 1, preload 0
  // and keep sound 1.
  return core::MovieOpenRequest(ignored, record.address(), parameter, uint8_t((options & kOptionFrontPair) != 0),
                                uint8_t((options & kOptionPreload) != 0), uint8_t((options & kOptionKeepSound) != 0));
}
TARN_GUEST_FUNCTION(NativeMovieOpen);

void NativeMovieBind(uint32_t id, uint32_t scene_object, uint32_t slot, uint32_t level) {
  const uint32_t manager = Manager();
  if (manager == 0) return;
  // The movie thread takes a reference on the node: one it cannot reach is refused here.
  if (scene_object != 0 && !GuestWritable(scene_object, render::kMaterialSetHeaderSize)) {
    ORVIX_LOG_WARN(core::CoreLog(), "NativeMovieBind: material set {:#010x} of movie {} is no writable memory",
                   scene_object, id);
    return;
  }
  const uint32_t r = NewRequest(sizeof(render::MovieBindCommand), render::g_movie_bind_command_table.address(), id);
  if (r != 0) {
    render::MovieBindCommand& b = GuestRef<render::MovieBindCommand>(r);
    b.scene_object = scene_object;
    // Slot and level keep only their low bytes, so a slot of 0x102 is stored as 2.
    b.material_slot = uint8_t(slot);
    b.scene_level = uint8_t(level);
  }
  Queue(manager, r);
}
TARN_GUEST_FUNCTION(NativeMovieBind);

void NativeMoviePlay(uint32_t id, uint32_t looped) {
  // Only the low byte of looped counts: 0x100 plays without looping, 0x101 loops.
  QueueControl(id, uint8_t(looped) != 0 ? render::kMovieControlPlayLooped : render::kMovieControlPlay);
}
TARN_GUEST_FUNCTION(NativeMoviePlay);

void NativeMoviePause(uint32_t id) { QueueControl(id, render::kMovieControlPause); }
TARN_GUEST_FUNCTION(NativeMoviePause);

void NativeMovieResume(uint32_t id) { QueueControl(id, render::kMovieControlResume); }
TARN_GUEST_FUNCTION(NativeMovieResume);

void NativeMovieStop(uint32_t id) { MovieStopAsync(id == kEveryMovie ? render::kMovieKeyAll : id); }
TARN_GUEST_FUNCTION(NativeMovieStop);

// Sends the id on unchanged, without the translation of -1 that NativeMovieStop makes.
void NativeMovieStopOne(uint32_t id) { MovieStopAsync(id); }
TARN_GUEST_FUNCTION(NativeMovieStopOne);

void NativeMovieSetLevel(uint32_t id, float value) { QueueFloat(core::g_movie_float_command_table.address(), id, value); }
TARN_GUEST_FUNCTION(NativeMovieSetLevel);

void NativeMovieSetLevel2(uint32_t id, float value) { QueueFloat(render::g_movie_fade_command_table.address(), id, value); }
TARN_GUEST_FUNCTION(NativeMovieSetLevel2);

void NativeMovieSeek(uint32_t id, float time) { QueueFloat(render::g_movie_seek_command_table.address(), id, time); }
TARN_GUEST_FUNCTION(NativeMovieSeek);

void NativeMovieGetInfo(uint32_t id, uint32_t info) {
  const uint32_t manager = Manager();
  // The record is checked before the lock is taken, so a refused call never holds up the playback
  // thread.
  if (manager == 0 || !GuestWritable(info, sizeof(render::MovieInfoRecord))) return;
  MovieListLock lock;
  if (const EntryMovie e = FindEntry(manager, id); e.movie != 0) render::MovieGetInfo(e.movie, info);
}
TARN_GUEST_FUNCTION(NativeMovieGetInfo);

float NativeMovieGetLevel(uint32_t id) {
  const uint32_t manager = Manager();
  if (manager == 0) return kMovieNoSystemLevel;
  MovieListLock lock;
  const EntryMovie e = FindEntry(manager, id);
  return e.movie != 0 ? float(GuestRef<MovieObject>(e.movie).level) : kMovieNoLevel;
}
TARN_GUEST_FUNCTION(NativeMovieGetLevel);

uint32_t NativeMovieIsActive(uint32_t id) {
  const uint32_t manager = Manager();
  if (manager == 0) return 0;
  MovieListLock lock;
  const EntryMovie e = FindEntry(manager, id);
  if (!e.found) return 0;
  // A listed entry that has no movie object yet counts as active, so a script that polls right
  // after the open does not take the movie for finished.
  if (e.movie == 0) return 1;
  const uint32_t state = GuestRef<MovieObject>(e.movie).state;
  // The comparison binds tighter than the conditional, so the 1 covers both states and any other
  // state answers 0.
  return state == render::kMoviePlaying || state == render::kMoviePaused ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeMovieIsActive);

uint32_t NativeMovieIsOpen(uint32_t id) {
  const uint32_t manager = Manager();
  if (manager == 0) return 0;
  MovieListLock lock;
  const EntryMovie e = FindEntry(manager, id);
  return e.movie != 0 && GuestRef<MovieObject>(e.movie).opened != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeMovieIsOpen);

uint32_t NativeMovieGetFrame(uint32_t id) {
  const uint32_t manager = Manager();
  if (manager == 0) return kNoFrame;
  MovieListLock lock;
  const EntryMovie e = FindEntry(manager, id);
  if (e.movie == 0) return kNoFrame;
  const MovieObject& m = GuestRef<MovieObject>(e.movie);
  // Progress decides whether the frame number counts: with progress 0.0 a current_frame of 12
  // still answers kNoFrame, and with progress 0.5 it answers 12.
  return float(m.progress) == kMovieNoProgress ? kNoFrame : uint32_t(int32_t(m.current_frame));
}
TARN_GUEST_FUNCTION(NativeMovieGetFrame);

}  // namespace tarn::natives
