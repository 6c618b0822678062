// The movie natives: requests queued for the movie playback thread, which carries them out in the
// order they were queued (a request for an id without a movie does nothing), and queries that read
// the movie list under the movie list lock. Without the movie system every native does nothing and
// answers what it answers for an id without a movie.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The level a query answers for an id without a movie, and without the movie system.
inline constexpr float kMovieNoLevel = 0.0f;
inline constexpr float kMovieNoSystemLevel = 0.0f;
// The progress a movie has before its first frame: its frame then reads -1.
inline constexpr float kMovieNoProgress = 0.0f;

// Queues the open of the movie file name; option bits 0, 1 and 2 are the open's front-pair,
// preload and keep-sound flags. The new movie's id, -1 without the movie system. A name that is not
// a readable text of at most the movie name's size is taken as none (the open then fails).
uint32_t NativeMovieOpen(uint32_t name, uint32_t ignored, uint32_t parameter, uint32_t options);
// scene_object: the render node to show the movie in, or 0; one outside writable memory queues nothing.
void NativeMovieBind(uint32_t id, uint32_t scene_object, uint32_t slot, uint32_t level);
void NativeMoviePlay(uint32_t id, uint32_t looped);  // low byte
void NativeMoviePause(uint32_t id);
void NativeMovieResume(uint32_t id);
void NativeMovieStop(uint32_t id);  // -1: every movie
void NativeMovieStopOne(uint32_t id);
void NativeMovieSetLevel(uint32_t id, float value);
void NativeMovieSetLevel2(uint32_t id, float value);
void NativeMovieSeek(uint32_t id, float time);

// Fills the 20-byte info record at info when the movie is open; a record that is not writable is
// left alone.
void NativeMovieGetInfo(uint32_t id, uint32_t info);
float NativeMovieGetLevel(uint32_t id);
uint32_t NativeMovieIsActive(uint32_t id);  // listed, and not yet opened or playing or paused
uint32_t NativeMovieIsOpen(uint32_t id);
uint32_t NativeMovieGetFrame(uint32_t id);  // -1 before the first frame or without a movie
// The movie native that does nothing is NativeNoOp (handle_slot_sort_natives.h).

}  // namespace tarn::natives
