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

bridge::PlacedGuestGlobal<MovieClassTable> g_movie_class_table{"render.movie_class_table"};
bridge::PlacedGuestGlobal<MovieClassTable> g_movie_base_class_table{"render.movie_base_class_table"};

namespace {

MovieObject& Movie(uint32_t movie) { return GuestRef<MovieObject>(movie); }

}  // namespace

void MovieObjectTableStaticInit() {}
TARN_GUEST_FUNCTION(MovieObjectTableStaticInit);

void MovieObjectInit(uint32_t movie, uint32_t, uint32_t track, int32_t end_frame, uint32_t front_pair,
                     uint32_t keep_sound) {
  orvix::console::GuestMemset(movie, 0, sizeof(MovieObject));
  MovieObject& m = Movie(movie);
  m.class_table = g_movie_base_class_table.address();
  m.track = track;
  m.end_frame = end_frame;
  m.front_pair = uint8_t(front_pair);
  m.keep_sound = uint8_t(keep_sound);
}

void MovieOpen(uint32_t movie, uint32_t name, uint32_t, uint8_t, uint8_t, uint8_t) {
  const uint32_t video = orvix::video::BinkOpen(name, 0);
  if (video == 0) return;
  MovieObject& m = Movie(movie);
  m.codec = video;
  m.opened = 1;
}

uint32_t MovieUpdate(uint32_t movie) {
  MovieObject& m = Movie(movie);
  return m.codec != 0 && m.state != kMovieStopped;
}
TARN_GUEST_FUNCTION(MovieUpdate);

void MovieClose(uint32_t movie) {
  MovieObject& m = Movie(movie);
  if (const uint32_t video = m.codec; video != 0) orvix::video::BinkClose(video);
  m.codec = 0;
  if (const uint32_t set = m.frame_set; set != 0) {
    core::HeapLockScope lock;
    core::HeapFree(set);
  }
  m.frame_set = 0;
}
TARN_GUEST_FUNCTION(MovieClose);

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
  x.open_front_pair = c.front_pair;
  x.open_keep_sound = c.keep_sound;
  x.open_preload = c.preload;
  x.open_end_frame = uint32_t(int32_t(c.end_frame));
  x.open_track = c.track;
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
