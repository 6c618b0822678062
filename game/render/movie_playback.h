// Movie playback on the movie playback thread: the per-pass update of an open movie (frame timing
// against the codec, moving on to the latest due frame, end, loop, volume, background reading, progress), the level
// controls and the run routines of the movie commands that scripts queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/movie_commands.h"
#include "game/core/movie_threads.h"
#include "game/render/movie_list_nodes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Levels are in decibels: at most kMovieLevelMax (full), the start of every movie.
inline constexpr float kMovieLevelMax = 0.0f;
// The progress of a looping movie at its end, and MovieGetInfo's rate and length without a movie.
inline constexpr float kMovieEndProgress = 1.0f;
// Key of the control, level and fade commands that address every listed movie.
inline constexpr uint32_t kMovieKeyAll = 0x80000000;

// The commands' payloads after their MovieCommand.
struct MovieBindCommand {
  core::MovieCommand base;  // argument: the node's key
  orvix::be<uint32_t> scene_object;
  uint8_t material_slot;
  uint8_t scene_level;
  uint8_t padding[2];
};
static_assert(offsetof(MovieBindCommand, material_slot) == 16 && sizeof(MovieBindCommand) == 20);

enum MovieControl : uint32_t { kMovieControlPlay = 0, kMovieControlPlayLooped = 1, kMovieControlPause = 2,
                               kMovieControlResume = 3, kMovieControlStop = 4 };
// Control (LockedListNode: its kind is the operation), level and fade (MovieFloatCommand) and
// seek commands share the float command's form.
struct MovieSeekCommand {
  core::MovieCommand base;
  orvix::be<float> fraction;
};
static_assert(sizeof(MovieSeekCommand) == 16);

extern bridge::PlacedGuestGlobal<core::MovieCommandTable> g_movie_bind_command_table;
extern bridge::PlacedGuestGlobal<core::MovieCommandTable> g_movie_fade_command_table;
extern bridge::PlacedGuestGlobal<core::MovieCommandTable> g_movie_seek_command_table;
// Fills the three tables (destructor, run); the control and level commands run from the core's
// node and float tables.
void MoviePlaybackTablesStaticInit();

// 1 when the movie was stepped; 0 without a codec movie or when it does not play.
uint32_t MovieUpdate(uint32_t movie);
void MoviePlay(uint32_t movie, uint32_t loop);
void MovieSetLevel(uint32_t movie, float level);
void MovieSetFade(uint32_t movie, float fade_level);
// The codec's volume word of a level sum (at most kMovieLevelMax).
uint32_t VolumeFromLevel(float sum);

// The background-reading step of a pass: the read state after it and the control word to send
// (0: none), from the read state and the read buffer's size and use.
struct MovieReadStep {
  uint32_t read_state;
  uint32_t control;
};
MovieReadStep MovieReadStepNext(uint32_t read_state, uint32_t buffer_size, uint32_t buffer_used);

// Run routines, run(command, movie system) on the playback thread.
uint32_t MovieOpenCommandRun(uint32_t command, uint32_t context);
uint32_t MovieBindCommandRun(uint32_t command, uint32_t context);
uint32_t MovieControlCommandRun(uint32_t command, uint32_t context);
uint32_t MovieLevelCommandRun(uint32_t command, uint32_t context);
uint32_t MovieFadeCommandRun(uint32_t command, uint32_t context);
uint32_t MovieSeekCommandRun(uint32_t command, uint32_t context);

}  // namespace tarn::render
