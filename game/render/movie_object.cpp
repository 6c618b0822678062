#include "game/render/movie_object.h"

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/threads.h"
#include "orvix/video/video_codec.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<MovieObjectTable> g_movie_object_table{"render.movie_object_table"};

namespace {

MovieObject& Movie(uint32_t movie) { return GuestRef<MovieObject>(movie); }

}  // namespace

void MovieObjectTableStaticInit() {
  g_movie_object_table->slots[kMovieObjectSlotUpdate] = TARN_GUEST_ADDRESS(MovieUpdate);
  g_movie_object_table->slots[kMovieObjectSlotClose] = TARN_GUEST_ADDRESS(MovieClose);
}
TARN_GUEST_FUNCTION(MovieObjectTableStaticInit);

void MovieObjectInit(uint32_t movie, uint32_t, uint8_t open_byte, uint32_t word, uint8_t b1, uint8_t b3) {
  orvix::console::GuestMemset(movie, 0, sizeof(MovieObject));
  MovieObject& m = Movie(movie);
  m.class_table = g_movie_object_table.address();
  m.open_byte = open_byte;
  m.word = word;
  m.b1 = b1;
  m.b3 = b3;
}

void MovieOpen(uint32_t movie, uint32_t name, uint32_t, uint8_t, uint8_t, uint8_t) {
  const uint32_t video = orvix::video::BinkOpen(name, 0);
  if (video == 0) return;
  MovieObject& m = Movie(movie);
  m.video = video;
  m.opened = 1;
  m.ready = 1;
  m.mode = kMovieModeOnce;
  m.play_state = kMovieWaiting;
}

uint32_t MovieUpdate(uint32_t movie) {
  MovieObject& m = Movie(movie);
  const uint32_t video = m.video;
  if (m.opened == 0 || video == 0 || m.play_state == kMovieStopped) return 0;
  if (m.play_state == kMovieWaiting) return 1;
  if (orvix::video::BinkWait(video) != 0) return 1;
  if (orvix::video::BinkDoFrame(video) != 0) {
    m.play_state = kMovieStopped;
    return 0;
  }
  m.frames_shown += 1;
  const auto& v = GuestRef<orvix::video::VideoMovie>(video);
  if (v.frame_num >= v.frames) {
    m.play_state = kMovieStopped;
    return 0;
  }
  orvix::video::BinkNextFrame(video);
  return 1;
}
TARN_GUEST_FUNCTION(MovieUpdate);

void MovieClose(uint32_t movie) {
  MovieObject& m = Movie(movie);
  if (const uint32_t video = m.video; video != 0) orvix::video::BinkClose(video);
  m.video = 0;
  m.opened = 0;
  if (const uint32_t extra = m.extra; extra != 0) {
    core::HeapLockScope lock;
    core::HeapFree(extra);
  }
  m.extra = 0;
}
TARN_GUEST_FUNCTION(MovieClose);

void MovieNodeRelease(uint32_t slot) {
  core::MovieSlot& s = GuestRef<core::MovieSlot>(slot);
  core::MovieDestroy(s.movie);
  s.movie = 0;
  s.key = core::kNoMovieKey;
}

uint32_t MovieOpenCommandRun(uint32_t command, uint32_t context) {
  const core::MovieOpenCommand& c = GuestRef<core::MovieOpenCommand>(command);
  const uint32_t key = c.base.argument;
  if (key == core::kNoMovieKey) return 1;
  core::MovieThreadContext& x = GuestRef<core::MovieThreadContext>(context);
  const uint32_t slot = core::ListFindByKey(context + offsetof(core::MovieThreadContext, slots), key);
  if (slot == 0) return 1;  // released before its request ran
  core::MovieSlot& s = GuestRef<core::MovieSlot>(slot);
  const uint32_t name = c.name;
  if (name == 0) {
    s.done = 1;
    s.pending = 0;
    return 1;
  }
  x.open_b1 = c.b1;
  x.open_b3 = c.b3;
  x.open_b2 = c.b2;
  x.open_word = c.word;
  x.open_byte = c.open_byte;
  x.open_key = key;
  // The context holds at most 1023 characters and the terminator.
  const uint32_t length = orvix::console::GuestStrlen(name);
  const uint32_t kept = length < core::kMovieNameSize ? length : core::kMovieNameSize - 1;
  const uint32_t to = context + offsetof(core::MovieThreadContext, name);
  orvix::console::GuestMemcpy(to, name, kept);
  GuestRef<uint8_t>(to + kept) = 0;
  orvix::store_shared_be(x.commands_enabled, uint8_t(0));
  orvix::console::GuestReleaseSemaphore(x.semaphore, 1, 0);
  return 0;
}
TARN_GUEST_FUNCTION(MovieOpenCommandRun);

}  // namespace tarn::render
