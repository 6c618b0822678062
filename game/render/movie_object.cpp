/*
 * Opens a movie file through the Bink codec into plane textures the game owns, and undoes that
 * again on close. An object goes through MovieObjectInit, then MovieOpen, then MovieClose;
 * MovieObjectInit leaves frame_set at 0, so the caller must store a frame set in the object before
 * MovieOpen, which writes into it. The class table pointer selects the collector visit: the base
 * one relocates the common fields, the full one frame_set as well. Fields at 0 mean "not owned",
 * which lets MovieClose run after an open that failed at any step.
 */
#include "game/render/movie_object.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/movie_threads.h"
#include "game/render/movie_frame.h"
#include "game/render/movie_playback.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_setup.h"
#include "orvix/console/file_info.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;
namespace video = orvix::video;

bridge::PlacedGuestGlobal<MovieClassTable> g_movie_class_table{"render.movie_class_table"};
bridge::PlacedGuestGlobal<MovieClassTable> g_movie_base_class_table{"render.movie_base_class_table"};

namespace {

// Folders and sizes of the movie files.
constexpr char kMovieFolderPrefix[] = "game:\\mv\\";
static_assert(sizeof(kMovieFolderPrefix) == 10, "nine characters and the terminator");
constexpr uint32_t kMoviePathSize = 256;
// Files from this size on stream (unless preloaded) with a read buffer of this size.
constexpr uint32_t kStreamingReadBuffer = 0x700000;
constexpr uint32_t kMovieOpenFlags = video::kOpenReadBufferSize | video::kOpenSoundTrack | video::kOpenCallerFrameBuffers;
static_assert(kMovieOpenFlags == 0x1004400);
constexpr uint32_t kSpeakerOutputs = 6;
constexpr uint32_t kFrontSpeakerOutput = 2;  // the only output when the front pair is not chosen
// The movie's own texture record: what the video pass draws into.
constexpr uint32_t kMovieTextureKind = 164;
constexpr uint32_t kMovieTextureFormat = 4;
constexpr uint16_t kInfoNoWord = 0xFFFF;

MovieObject& Movie(uint32_t movie) { return GuestRef<MovieObject>(movie); }
const video::VideoMovie& Codec(uint32_t codec) { return GuestRef<video::VideoMovie>(codec); }

// The heap lock is held for this one allocation only; a result of 0 has to be handled by the
// caller.
uint32_t HeapNewLocked(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

void FreeLocked(uint32_t block) {
  core::HeapLockScope lock;
  core::HeapFree(block);
}

// The path under the movie folder at path (kMoviePathSize bytes); false (logged) when the name
// does not fit.
bool MoviePathBuild(uint32_t path, uint32_t name) {
  const uint32_t length = orvix::console::GuestStrlen(name);
  const uint32_t prefix = uint32_t(sizeof(kMovieFolderPrefix) - 1);
  // The limit is 256 - 9 - 1 = 246 characters: prefix, name and terminator then fill the 256 bytes
  // exactly.
  if (length > kMoviePathSize - prefix - 1) {
    ORVIX_LOG_WARN(core::CoreLog(), "MovieOpen: a name of {} characters does not fit the movie path", length);
    return false;
  }
  // The prefix goes in without its terminator; the name's copy of length + 1 bytes ends the path.
  std::memcpy(&GuestRef<char>(path), kMovieFolderPrefix, prefix);
  orvix::console::GuestMemcpy(path + prefix, name, length + 1);
  return true;
}

struct ReadChoice {
  uint32_t size;
  uint8_t streaming;
};

// Small files are read whole; large and missing ones stream unless preloaded (a missing one then
// passes the lookup's failure on, and its open fails).
ReadChoice ReadBufferChoose(int32_t found, uint32_t file_size, uint8_t preload) {
  // A found of 0 means the lookup succeeded, and file_size is read only then. A 3 MiB file gives
  // its own size and no streaming; a 10 MiB one gives 0x700000 with streaming, or its full size
  // without streaming when preloaded.
  if (found == 0 && file_size < kStreamingReadBuffer) return {file_size, 0};
  if (preload == 0) return {kStreamingReadBuffer, 1};
  return {found == 0 ? file_size : uint32_t(found), 0};
}

// Builds a volume for each of the six outputs: a nonzero front_pair gives unit, unit, 0, 0, 0, 0,
// and zero gives 0, 0, unit, 0, 0, 0. The arrays live in a guest stack frame because the codec is
// handed guest addresses.
void RouteSound(uint32_t codec, uint32_t track, uint8_t front_pair) {
  bridge::GuestStackFrame frame;
  auto bins = frame.Local<std::array<be<uint32_t>, kSpeakerOutputs>>();
  auto volumes = frame.Local<std::array<be<uint32_t>, kSpeakerOutputs>>();
  for (uint32_t i = 0; i < kSpeakerOutputs; ++i) {
    (*bins)[i] = i;
    const bool routed = front_pair == 0 ? i == kFrontSpeakerOutput : i < 2;
    (*volumes)[i] = routed ? video::kUnitVolume : 0u;
  }
  video::BinkSetMixBins(codec, track, bins.address(), kSpeakerOutputs);
  video::BinkSetMixBinVolumes(codec, track, bins.address(), volumes.address(), kSpeakerOutputs);
}

// Leaves frame_set out on purpose for the base visit: MovieClose has zeroed that field by the time
// it installs the base table.
void RelocateBaseFields(MovieObject& m) {
  core::GcRelocateField(m.reserved);
  core::GcRelocateField(m.codec);
  core::GcRelocateField(m.name);
  core::GcRelocateField(m.texture);
}

}  // namespace

// The base class has no draw, so its slot stays 0. The objects store only the tables' addresses,
// so the slots must be filled before anything calls through them.
void MovieObjectTableStaticInit() {
  g_movie_class_table->slots[kMovieClassSlotCollectorVisit] = TARN_GUEST_ADDRESS(MovieCollectorVisit);
  g_movie_class_table->slots[kMovieClassSlotDraw] = TARN_GUEST_ADDRESS(MovieDraw);
  g_movie_base_class_table->slots[kMovieClassSlotCollectorVisit] = TARN_GUEST_ADDRESS(MovieBaseCollectorVisit);
  g_movie_base_class_table->slots[kMovieClassSlotDraw] = 0u;
}
TARN_GUEST_FUNCTION(MovieObjectTableStaticInit);

void MovieObjectInit(uint32_t movie, uint32_t name, uint32_t track, int32_t end_frame, uint32_t front_pair,
                     uint32_t keep_sound) {
  // Clearing everything leaves codec, texture and frame_set at 0, so MovieClose skips them on an
  // object that was never opened.
  orvix::console::GuestMemset(movie, 0, sizeof(MovieObject));
  MovieObject& m = Movie(movie);
  m.class_table = g_movie_base_class_table.address();
  m.level = kMovieLevelMax;
  m.fade_level = kMovieLevelMax;
  // Paused rather than stopped: MovieUpdate then decodes the first frame without advancing the
  // movie.
  m.state = kMoviePaused;
  m.end_frame = end_frame;
  m.front_pair = uint8_t(front_pair);
  m.keep_sound = uint8_t(keep_sound);
  m.track = track;
  const uint32_t length = orvix::console::GuestStrlen(name);
  // The object owns this copy and MovieClose frees it, so the caller's string need not outlive the
  // call.
  const uint32_t copy = HeapNewLocked(length + 1);
  if (copy == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "MovieObjectInit: no room for a name of {} characters", length);
    return;
  }
  orvix::console::GuestMemcpy(copy, name, length + 1);
  m.name = copy;
}

// Each failure after BinkOpen takes back what was made so far and sets codec to 0, so that neither
// MovieUpdate nor MovieClose touches a closed codec movie. The frame set itself stays with the
// object. The last parameter is ignored; keep_sound comes from MovieObjectInit.
void MovieOpen(uint32_t movie, uint32_t name, uint32_t track, uint8_t front_pair, uint8_t preload, uint8_t) {
  MovieObject& m = Movie(movie);
  m.opened = 0;
  bridge::GuestStackFrame frame;
  const uint32_t path = frame.Allocate(kMoviePathSize);
  if (!MoviePathBuild(path, name)) return;
  auto tracks = frame.Local<be<uint32_t>>();
  *tracks = track;
  // The track choice, like the read buffer size below, is a setting BinkOpen picks up, so both
  // have to come before it.
  video::BinkSetSoundTracks(1, tracks.address());
  auto info = frame.Local<orvix::console::GuestFileInfo>();
  const int32_t found = orvix::console::GuestFindFileInfo(path, info.address());
  const ReadChoice choice = ReadBufferChoose(found, info->size_low, preload);
  m.streaming = choice.streaming;
  video::BinkSetOpenOption(choice.size);
  const uint32_t codec = video::BinkOpen(path, kMovieOpenFlags);
  m.codec = codec;
  if (codec == 0) return;
  RouteSound(codec, track, front_pair);
  const int32_t frames = int32_t(uint32_t(Codec(codec).frames));
  // Zero, negative or too large means the whole movie: with 300 frames, 0 and 450 both become 300,
  // while 120 stays.
  if (m.end_frame <= 0 || m.end_frame > frames) m.end_frame = frames;
  const uint32_t set = m.frame_set;
  // The codec describes the buffers it needs, the texture step completes the description with the
  // planes' memory, and only then is it registered for decoding.
  video::BinkGetFrameBuffersInfo(codec, set + offsetof(MovieFrameSet, description));
  // A failed creation has already released its planes, so only the codec is closed here.
  if (MovieFrameTexturesCreate(set) == 0) {
    video::BinkClose(codec);
    m.codec = 0;
    return;
  }
  video::BinkRegisterFrameBuffers(codec, set + offsetof(MovieFrameSet, description));
  const uint32_t texture = TextureRecordCreate(kMovieTextureKind, 0);
  if (texture == 0) {
    // Without its texture the movie has nothing to show: the open fails.
    ORVIX_LOG_WARN(core::CoreLog(), "MovieOpen: no texture record for the movie");
    MovieFrameTexturesRelease(set);
    video::BinkClose(codec);
    m.codec = 0;
    return;
  }
  TextureRecordSetup(texture, uint32_t(Codec(codec).width) & 0xFFFF, uint32_t(Codec(codec).height) & 0xFFFF,
                     kMovieTextureFormat, 0, 1, 1, 0, 0, 0);
  TextureRecord& t = GuestRef<TextureRecord>(texture);
  // This is the movie's own reference, given back by MovieClose.
  t.ref_count = uint16_t(t.ref_count + 1);
  t.flags = t.flags | TextureFlags::kSubTexture;
  m.texture = texture;
  // Set last, so a 1 stored here means that codec, planes and texture all exist.
  m.opened = 1;
}

// The full class table is in place while frame_set is still held, so a collector visit would
// relocate it; the base table follows once the set is gone. Each field is zeroed after its
// release, so a second call releases nothing twice.
void MovieClose(uint32_t movie) {
  MovieObject& m = Movie(movie);
  m.class_table = g_movie_class_table.address();
  if (const uint32_t codec = m.codec; codec != 0) {
    // The GPU may still be reading a frame buffer, so the wait must come before its textures are
    // released.
    MovieFrameBufferWaitIdle(m.frame_set);
    MovieFrameTexturesRelease(m.frame_set);
    video::BinkSetVolume(codec, 0, 0);
    video::BinkClose(codec);
    m.codec = 0;
  }
  if (const uint32_t texture = m.texture; texture != 0) TextureReleaseOrForward(texture);
  if (const uint32_t set = m.frame_set; set != 0) FreeLocked(set);
  m.frame_set = 0;
  m.class_table = g_movie_base_class_table.address();
  if (const uint32_t name = m.name; name != 0) FreeLocked(name);
  m.name = 0;
  m.texture = 0;
}
TARN_GUEST_FUNCTION(MovieClose);

void MovieBaseCollectorVisit(uint32_t movie) {
  // The visit is true only the first time the object is reached, which keeps its fields from being
  // relocated twice.
  if (core::GcVisitObject(movie)) RelocateBaseFields(Movie(movie));
}
TARN_GUEST_FUNCTION(MovieBaseCollectorVisit);

void MovieCollectorVisit(uint32_t movie) {
  if (!core::GcVisitObject(movie)) return;
  MovieObject& m = Movie(movie);
  RelocateBaseFields(m);
  core::GcRelocateField(m.frame_set);
}
TARN_GUEST_FUNCTION(MovieCollectorVisit);

// Both branches fill the whole 20-byte record, so the caller need not clear it. Width and height
// are cut to 16 bits.
void MovieGetInfo(uint32_t movie, uint32_t info) {
  const MovieObject& m = Movie(movie);
  MovieInfoRecord& r = GuestRef<MovieInfoRecord>(info);
  r.marker[0] = r.marker[1] = 0xFF;
  if (const uint32_t codec = m.codec; codec != 0) {
    const video::VideoMovie& c = Codec(codec);
    r.width = uint16_t(uint32_t(c.width));
    r.height = uint16_t(uint32_t(c.height));
    r.frame_rate = float(uint32_t(c.rate_numerator));
    r.length = float(uint32_t(c.frames)) * float(uint32_t(c.rate_numerator));
    r.word = kInfoNoWord;
  } else {
    r.width = 0;
    r.height = 0;
    r.frame_rate = kMovieEndProgress;
    r.length = kMovieEndProgress;
    r.word = 0;
  }
  r.length_again = r.length;
}

}  // namespace tarn::render
