// Movie objects over the video codec: a 76-byte record that opens a movie, plays it frame by
// frame on the movie playback thread and releases it; and what the movie threads call of the
// interface layer's movie requests (the open request's run, the slot release).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The play state: 1 waits for the playback thread to start it, 2 and 3 play.
enum MoviePlayState : uint32_t { kMovieStopped = 0, kMovieWaiting = 1, kMoviePlaying = 2, kMoviePlayingLooped = 3 };
// Modes 1 and 2 count as active.
enum MovieMode : uint32_t { kMovieModeNone = 0, kMovieModeOnce = 1 };

struct MovieObject {
  orvix::be<uint32_t> class_table;
  uint8_t opened;        // non-zero after a successful open
  uint8_t ready;         // a frame may be shown
  uint8_t media_status;  // 1 while the system's media player plays over an active movie
  uint8_t open_byte;
  orvix::be<uint32_t> mode;        // MovieMode
  orvix::be<uint32_t> play_state;  // MoviePlayState
  orvix::be<uint32_t> video;       // the codec's movie, 0 when none
  orvix::be<uint32_t> word;
  uint8_t b1;
  uint8_t b3;
  uint8_t padding[2];
  orvix::be<uint32_t> frames_shown;
  uint8_t reserved[40];
  orvix::be<uint32_t> extra;  // the 184-byte block of MovieCreate
};
static_assert(offsetof(MovieObject, opened) == 4 && offsetof(MovieObject, mode) == 8);
static_assert(offsetof(MovieObject, play_state) == 12 && offsetof(MovieObject, video) == 16);
static_assert(offsetof(MovieObject, b1) == 24 && offsetof(MovieObject, frames_shown) == 28);
static_assert(offsetof(MovieObject, extra) == 72 && sizeof(MovieObject) == 76);

inline constexpr uint32_t kMovieExtraSize = 184;

enum MovieObjectSlot : uint32_t { kMovieObjectSlotUpdate = 0, kMovieObjectSlotClose = 1, kMovieObjectSlotCount = 2 };
struct MovieObjectTable {
  orvix::be<uint32_t> slots[kMovieObjectSlotCount];
};
extern bridge::PlacedGuestGlobal<MovieObjectTable> g_movie_object_table;
void MovieObjectTableStaticInit();

void MovieObjectInit(uint32_t movie, uint32_t name, uint8_t open_byte, uint32_t word, uint8_t b1, uint8_t b3);
void MovieOpen(uint32_t movie, uint32_t name, uint32_t open_byte, uint8_t b1, uint8_t b2, uint8_t b3);
// One playback step; 0 once the movie has ended (or never opened).
uint32_t MovieUpdate(uint32_t movie);
// Closes the video and frees the extra block; the 76 bytes stay with the caller.
void MovieClose(uint32_t movie);

// Releases the slot's movie and sets its key to -1; the slot's memory stays with the caller.
void MovieNodeRelease(uint32_t slot);
// The run operation of the open command: hands the request to the open thread (0) or settles the
// slot at once (1).
uint32_t MovieOpenCommandRun(uint32_t command, uint32_t context);

}  // namespace tarn::render
