/*
 * Advances playing movies and runs the commands that act on them. MovieUpdate is one pass over a
 * movie: it sets the volume, decodes the frame that is due, steers background reading and records
 * the progress that the next pass tests for the end. The command functions find their movies
 * through the node list in the thread context and change state, levels or bindings, which later
 * passes pick up. They return 1, except that MovieOpenCommandRun returns 0 once it has handed an
 * open over through the context and its semaphore.
 */
#include "game/render/movie_playback.h"

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "bink_probe.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/movie_commands.h"
#include "game/render/material_set.h"
#include "game/render/movie_object.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/crt_math.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/threads.h"
#include "orvix/video/video_codec.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;
namespace video = orvix::video;

// The slots of these three tables are filled by MoviePlaybackTablesStaticInit, which must run
// before a command of these kinds is dispatched.
bridge::PlacedGuestGlobal<core::MovieCommandTable> g_movie_bind_command_table{"render.movie_bind_command_table"};
bridge::PlacedGuestGlobal<core::MovieCommandTable> g_movie_fade_command_table{"render.movie_fade_command_table"};
bridge::PlacedGuestGlobal<core::MovieCommandTable> g_movie_seek_command_table{"render.movie_seek_command_table"};

namespace {

// The volume of a level sum L (decibels): unit × 10^(L / 20), an amplitude.
constexpr double kVolumeBase = 10.0;
constexpr float kVolumeFactor = 1.0f / 20.0f;
constexpr float kVolumeScale = float(video::kUnitVolume);
// Buffer fills, in percent, of the background-reading states.
constexpr uint32_t kReadLowFill = 25;
constexpr uint32_t kReadHighFill = 96;

MovieObject& Movie(uint32_t movie) { return GuestRef<MovieObject>(movie); }
const video::VideoMovie& Codec(uint32_t codec) { return GuestRef<video::VideoMovie>(codec); }
core::MovieSlot& Node(uint32_t node) { return GuestRef<core::MovieSlot>(node); }

// Gives 0 when no node has the key, for instance after its movie was released.
uint32_t NodeFind(uint32_t context, uint32_t key) {
  return core::ListFindByKey(context + offsetof(core::MovieThreadContext, slots), key);
}

// Runs step on the movie of the key's node, or of every node for kMovieKeyAll, that has one.
template <typename Step>
void ForEachAddressed(uint32_t context, uint32_t key, Step step) {
  // Nodes without a movie reach step too, so each step tests for one itself. The next link is read
  // after step returns, so step must not free or unlink its node.
  for (uint32_t node = GuestRef<core::MovieThreadContext>(context).slots; node != 0; node = Node(node).next) {
    if (key == kMovieKeyAll || Node(node).key == key) step(node);
  }
}

// The two levels are decibels, so adding them multiplies the amplitudes; the cap holds the sum to
// the same maximum as each part.
float LevelSum(const MovieObject& m) { return std::min(float(m.level) + float(m.fade_level), kMovieLevelMax); }

// Needs an open codec, whose track count it reads. Mute and state are not considered here: the
// next MovieUpdate sets the volume of the movie's own track again with both applied.
void VolumeApplyAll(const MovieObject& m) {
  const uint32_t codec = m.codec;
  const uint32_t volume = VolumeFromLevel(LevelSum(m));
  const uint32_t tracks = Codec(codec).sound_track_count;
  for (uint32_t i = 0; i < tracks; ++i) video::BinkSetVolume(codec, i, volume);
}

// The integer toward zero, saturating; NaN gives the minimum.
int64_t SaturatingTrunc(float v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for values the
  // integer cannot hold.
  if (std::isnan(v)) return std::numeric_limits<int64_t>::min();
  if (v >= 9.2233720368547758e18f) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18f) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

// The bound 2147483648 is exact as a float, and the next float below it, 2147483520, still fits,
// so the cast sees only values in range.
int32_t SaturatingTrunc32(float v) {
  if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// The hook gets a register of its own, so whatever it writes there is dropped and the caller's
// value stays as it was.
void ProbeRegister(void (*hook)(orvix::ppc::Register&), uint32_t value) {
  orvix::ppc::Register r{};
  r.u64 = value;
  hook(r);
}

// Decodes the first frame, or moves on to the latest frame that has fallen due since the last
// pass and decodes that one only: frames passed over would never be shown, and decoding each of
// them under the movie list lock held up the other movies, the opens and the shutdown for as long
// as they took. One pass moves on at most one round of the movie (its frame count), so that it
// ends whatever the codec's clock says.
void FramesStep(MovieObject& m, uint32_t codec) {
  // The first frame is already current after the open, so it is decoded without moving on. A movie
  // that has not played yet keeps current_frame at 0 and comes back here on each pass.
  if (m.current_frame == 0) {
    video::BinkDoFrame(codec);
    return;
  }
  const uint32_t limit = Codec(codec).frames;
  uint32_t r = video::BinkWait(codec);
  ProbeRegister(TarnBinkWaitResult, r);
  uint32_t advanced = 0;
  // A wait result of 0 means the current frame is due. With three frames overdue the loop moves on
  // three times, and the single decode below produces the third.
  for (; r == 0 && advanced < limit; ++advanced) {
    video::BinkNextFrame(codec);
    r = video::BinkWait(codec);
    ProbeRegister(TarnBinkWaitResult, r);
  }
  // With nothing due, the frame decoded earlier stays on show.
  if (advanced != 0) video::BinkDoFrame(codec);
}

// First tells the codec to match the state left by the last pass or changed since by the playback
// thread, then measures the buffer and works out the next state. A new movie starts as stopped, so
// its first playing pass suspends background reading.
void ReadingStep(uint32_t movie, MovieObject& m, uint32_t codec) {
  if (m.read_state == kMovieReadStopped) video::BinkControlBackgroundIo(codec, video::kBackgroundIoSuspend);
  if (m.read_state == kMovieReading) video::BinkControlBackgroundIo(codec, video::kBackgroundIoResume);
  bridge::GuestStackFrame frame;
  auto stats = frame.Local<video::VideoRealtime>();
  video::BinkGetRealtime(codec, stats.address(), 0);
  orvix::ppc::Register r1{}, r31{};
  r1.u64 = stats.address();
  r31.u64 = movie;
  TarnBinkRealtime(r1, r31);
  const MovieReadStep next = MovieReadStepNext(m.read_state, stats->read_buffer_size, stats->read_buffer_used);
  m.read_state = next.read_state;
  if (next.control != 0) video::BinkControlBackgroundIo(codec, next.control);
}

void ProgressStep(MovieObject& m, uint32_t codec) {
  const int32_t frames = int32_t(uint32_t(Codec(codec).frames));
  int32_t f = int32_t(uint32_t(Codec(codec).frame_num));
  // Back at the start: a movie that does not loop holds at its end.
  if (f < m.current_frame && m.loop == 0) f = frames;
  m.current_frame = f;
  // Frame 150 of 300 gives 0.5. A looping movie on its last frame reports the end value instead of
  // the quotient.
  m.progress = m.current_frame >= frames && m.loop != 0 ? kMovieEndProgress : float(m.current_frame) / float(frames);
}


}  // namespace

// Reading starts below 25 percent and stops at 96, so it does not switch on and off around one
// fill. With a buffer of 1000 bytes, 240 used turns stopped into waiting, 500 changes nothing, and
// 960 while reading gives stopped with a suspend. A buffer size of 0 is treated as a low fill.
MovieReadStep MovieReadStepNext(uint32_t read_state, uint32_t buffer_size, uint32_t buffer_used) {
  if (buffer_size != 0) {
    // The product is taken in 64 bits because used * 100 passes 32 bits from about 43 million
    // bytes on.
    const uint32_t fill = uint32_t(uint64_t(buffer_used) * 100 / buffer_size);
    if (fill >= kReadLowFill) {
      if (fill >= kReadHighFill && read_state == kMovieReading) return {kMovieReadStopped, video::kBackgroundIoSuspend};
      return {read_state, 0};
    }
  }
  // Stopped only asks for the reader here; the move from waiting to granted is made elsewhere, so
  // a waiting movie stays waiting.
  if (read_state == kMovieReadStopped) return {kMovieReadWaiting, 0};
  if (read_state == kMovieReadGranted) return {kMovieReading, video::kBackgroundIoResume};
  return {read_state, 0};
}

// Computes 10^(sum / 20) as e^(ln 10 × sum / 20): a sum of 0 gives the unit volume, -20 a tenth of
// it and -40 a hundredth.
uint32_t VolumeFromLevel(float sum) {
  static const float ln = float(orvix::console::GuestLog(kVolumeBase));
  float x = ln * sum;
  x = x * kVolumeFactor;
  const float y = float(std::exp(double(x)));
  // Only the low 32 bits are kept, so a NaN, truncated to the 64-bit minimum, ends as volume 0.
  return uint32_t(uint64_t(SaturatingTrunc(y * kVolumeScale)));
}

// Returns 1 when the pass went through the frame step, and 0 for a movie that is stopped, has just
// ended or has no codec.
uint32_t MovieUpdate(uint32_t movie) {
  ProbeRegister(TarnBinkUpdate, movie);
  MovieObject& m = Movie(movie);
  const uint32_t codec = m.codec;
  if (codec == 0) return 0;
  uint32_t volume = 0;
  // A muted movie keeps volume 0 unless keep_sound is exactly 1.
  if (m.mute == 0 || m.keep_sound == 1) volume = VolumeFromLevel(LevelSum(m));
  bool playing = true;
  if (m.state == kMovieStopped) {
    playing = false;
    volume = 0;
  } else if (m.loop == 0 && m.current_frame >= m.end_frame) {
    // current_frame dates from the previous pass, so the end frame has been decoded before the
    // movie stops.
    m.state = kMovieStopped;
    playing = false;
    volume = 0;
  }
  // This comes before the return for stopped movies; after it, a movie that has just ended would
  // keep its last volume.
  video::BinkSetVolume(codec, m.track, volume);
  if (!playing) return 0;
  FramesStep(m, codec);
  ProbeRegister(TarnBinkReady, movie);
  m.frame_ready = 1;
  // A paused movie has its frame ready but leaves reading and progress untouched.
  if (m.state == kMoviePaused) return 1;
  ReadingStep(movie, m, codec);
  ProgressStep(m, codec);
  return 1;
}
TARN_GUEST_FUNCTION(MovieUpdate);

// The sound manager's movie level, when there is a manager, replaces the one the movie had. The
// level is applied before the state changes, so the movie starts at the right volume. The codec
// must be open, since MovieSetLevel reads it.
void MoviePlay(uint32_t movie, uint32_t loop) {
  MovieObject& m = Movie(movie);
  m.loop = uint8_t(loop);
  float level = m.level;
  if (const uint32_t manager = *sound::g_sound_manager; manager != 0) {
    level = GuestRef<sound::SoundManager>(manager).movie_level;
  }
  MovieSetLevel(movie, level);
  m.state = kMoviePlaying;
}

void MovieSetLevel(uint32_t movie, float level) {
  MovieObject& m = Movie(movie);
  m.level = std::min(level, kMovieLevelMax);
  VolumeApplyAll(m);
}

void MovieSetFade(uint32_t movie, float fade_level) {
  MovieObject& m = Movie(movie);
  m.fade_level = std::min(fade_level, kMovieLevelMax);
  VolumeApplyAll(m);
}

// Copies the request into the context, which has room for one, and wakes the thread waiting on the
// semaphore. A missing key, node or name ends the command here with 1 and wakes nobody.
uint32_t MovieOpenCommandRun(uint32_t command, uint32_t context) {
  const core::MovieOpenCommand& c = GuestRef<core::MovieOpenCommand>(command);
  const uint32_t key = c.base.argument;
  if (key == core::kNoMovieKey) return 1;
  core::MovieThreadContext& x = GuestRef<core::MovieThreadContext>(context);
  const uint32_t node = NodeFind(context, key);
  if (node == 0) return 1;  // released before its request ran
  core::MovieSlot& s = Node(node);
  const uint32_t name = c.name;
  if (name == 0) {
    // There is nothing to open, so the node is marked finished instead of being left pending.
    s.done = 1;
    s.pending = 0;
    return 1;
  }
  x.open_front_pair = c.front_pair;
  x.open_keep_sound = c.keep_sound;
  x.open_preload = c.preload;
  x.open_end_frame = uint32_t(int32_t(c.end_frame));
  x.open_key = key;
  x.open_track = c.track;
  // The request holds at most kMovieNameSize - 1 characters and the terminator; the open refuses
  // names longer than its path allows.
  const uint32_t length = orvix::console::GuestStrlen(name);
  // A name of kMovieNameSize characters or more is cut to one less, which leaves the last byte for
  // the terminator written below.
  const uint32_t kept = length < core::kMovieNameSize ? length : core::kMovieNameSize - 1;
  const uint32_t to = context + offsetof(core::MovieThreadContext, name);
  orvix::console::GuestMemcpy(to, name, kept);
  GuestRef<uint8_t>(to + kept) = 0;
  // Everything the woken thread needs must be stored before the semaphore is released, as it may
  // run at once.
  orvix::store_shared_be(x.commands_enabled, uint8_t(0));
  orvix::console::GuestReleaseSemaphore(x.semaphore, 1, 0);
  return 0;
}
TARN_GUEST_FUNCTION(MovieOpenCommandRun);

uint32_t MovieBindCommandRun(uint32_t command, uint32_t context) {
  const MovieBindCommand& c = GuestRef<MovieBindCommand>(command);
  const uint32_t node = NodeFind(context, c.base.argument);
  if (node == 0) return 1;
  core::MovieSlot& s = Node(node);
  const uint32_t object = c.scene_object;
  // The node holds one reference to its material set. Binding the same object again takes no
  // second one, so the single release in MovieNodeRelease stays balanced.
  if (object != s.scene_object) {
    if (const uint32_t old = s.scene_object; old != 0) RefObjectRelease(old);
    s.scene_object = object;
    if (object != 0) GuestRef<MaterialSet>(object).count = uint16_t(GuestRef<MaterialSet>(object).count + 1);
  }
  // Slot and level are recorded even when nothing can be shown yet, and MovieNodeRelease uses them
  // to find the slot to clear.
  s.material_slot = c.material_slot;
  s.scene_level = c.scene_level;
  const uint32_t movie = s.movie;
  if (movie == 0 || object == 0) return 1;
  // The level and the slot are the script's: held to what the object has.
  const MaterialRecord* level = MovieBoundLevel(object, c.scene_level);
  // A level past the end falls back to the set's last record, whereas a slot past the end is
  // refused below.
  if (level == nullptr || !MovieLevelShown(*level)) return 1;
  TextureSlot* slot = MovieBoundSlot(*level, c.material_slot);
  if (slot == nullptr) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "MovieBindCommandRun: slot {} of a level of {} slots", c.material_slot,
                            uint32_t(level->stage_count));
    return 1;
  }
  // The stage shows the movie in place of its own texture until the binding is undone.
  orvix::store_shared_be(slot->fallback, uint32_t(Movie(movie).texture));
  return 1;
}
TARN_GUEST_FUNCTION(MovieBindCommandRun);

uint32_t MovieControlCommandRun(uint32_t command, uint32_t context) {
  const core::LockedListNode& c = GuestRef<core::LockedListNode>(command);
  const uint32_t operation = c.kind;
  ForEachAddressed(context, c.base.argument, [&](uint32_t node) {
    core::MovieSlot& s = Node(node);
    const uint32_t movie = s.movie;
    // Stop is the one operation that also acts on a node without a movie: it marks the node done
    // and no longer pending.
    if (operation == kMovieControlStop) {
      if (movie != 0) Movie(movie).state = kMovieStopped;
      s.done = 1;
      s.pending = 0;
      return;
    }
    if (movie == 0) return;  // the console's debug output would have said so: it prints nothing
    MovieObject& m = Movie(movie);
    switch (operation) {
      case kMovieControlPlay:
      case kMovieControlPlayLooped:
        MoviePlay(movie, operation == kMovieControlPlayLooped ? 1 : 0);
        break;
      case kMovieControlPause:
        // The codec is paused along with the state, because MovieUpdate still runs the frame step
        // for a paused movie.
        video::BinkPause(m.codec, 1);
        m.state = kMoviePaused;
        break;
      case kMovieControlResume:
        video::BinkPause(m.codec, 0);
        m.state = kMoviePlaying;
        break;
      default:
        break;
    }
  });
  return 1;
}
TARN_GUEST_FUNCTION(MovieControlCommandRun);

// The value lasts until the next level command or the next MoviePlay, which takes the sound
// manager's level when there is one.
uint32_t MovieLevelCommandRun(uint32_t command, uint32_t context) {
  const core::MovieFloatCommand& c = GuestRef<core::MovieFloatCommand>(command);
  const float value = c.value;
  ForEachAddressed(context, c.base.argument, [&](uint32_t node) {
    if (const uint32_t movie = Node(node).movie; movie != 0) MovieSetLevel(movie, value);
  });
  return 1;
}
TARN_GUEST_FUNCTION(MovieLevelCommandRun);

// The fade is kept apart from the level, so fading out and back in does not lose the level that
// was set.
uint32_t MovieFadeCommandRun(uint32_t command, uint32_t context) {
  const core::MovieFloatCommand& c = GuestRef<core::MovieFloatCommand>(command);
  const float value = c.value;
  ForEachAddressed(context, c.base.argument, [&](uint32_t node) {
    if (const uint32_t movie = Node(node).movie; movie != 0) MovieSetFade(movie, value);
  });
  return 1;
}
TARN_GUEST_FUNCTION(MovieFadeCommandRun);

uint32_t MovieSeekCommandRun(uint32_t command, uint32_t context) {
  const MovieSeekCommand& c = GuestRef<MovieSeekCommand>(command);
  const uint32_t node = NodeFind(context, c.base.argument);
  if (node == 0) return 1;
  const uint32_t movie = Node(node).movie;
  if (movie == 0) return 1;
  MovieObject& m = Movie(movie);
  const float fraction = c.fraction;
  // Stored at once, so the new position can be read before the next playing pass computes progress
  // from the codec again.
  m.progress = fraction;
  // The fraction is of the whole file, not of end_frame: 0.5 in a 300-frame movie goes to frame
  // 150.
  const int32_t frame = SaturatingTrunc32(float(uint32_t(Codec(m.codec).frames)) * fraction);
  video::BinkGoto(m.codec, uint32_t(frame), 0);
  return 1;
}
TARN_GUEST_FUNCTION(MovieSeekCommandRun);

// The three command kinds differ in their run function and share one delete function.
void MoviePlaybackTablesStaticInit() {
  g_movie_bind_command_table->slots[core::kMovieCommandSlotRun] = TARN_GUEST_ADDRESS(MovieBindCommandRun);
  g_movie_fade_command_table->slots[core::kMovieCommandSlotRun] = TARN_GUEST_ADDRESS(MovieFadeCommandRun);
  g_movie_seek_command_table->slots[core::kMovieCommandSlotRun] = TARN_GUEST_ADDRESS(MovieSeekCommandRun);
  for (auto* table : {&g_movie_bind_command_table, &g_movie_fade_command_table, &g_movie_seek_command_table}) {
    (*table)->slots[core::kMovieCommandSlotDelete] = TARN_GUEST_ADDRESS(MovieCommandDestroy);
  }
}
TARN_GUEST_FUNCTION(MoviePlaybackTablesStaticInit);

}  // namespace tarn::render
