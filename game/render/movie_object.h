// Movie objects over the video codec: a 76-byte record that opens one movie file into frame
// buffers the game owns, with the frame set of plane textures the codec decodes into; and what the
// movie threads call of the movie code (the open command's run, the node release).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"
#include "orvix/video/video_codec.h"

namespace tarn::render {

// The state word: created and paused movies decode their frame but do not advance.
enum MovieState : uint32_t { kMovieStopped = 0, kMoviePlaying = 1, kMoviePaused = 2 };
// Background reading of a streaming movie; the playback thread moves 1 to 2 when the reader is free.
enum MovieReadState : uint32_t { kMovieReadStopped = 0, kMovieReadWaiting = 1, kMovieReadGranted = 2, kMovieReading = 3 };

struct MovieObject {
  orvix::be<uint32_t> class_table;
  uint8_t opened;  // 1 after a successful open
  uint8_t padding0[3];
  orvix::be<uint32_t> reserved;  // only relocated by the collector
  orvix::be<uint32_t> codec;     // the codec's movie, 0 when not open
  orvix::be<float> level;
  orvix::be<float> fade_level;
  uint8_t frame_ready;  // a frame has been decoded
  uint8_t padding1[3];
  orvix::be<uint32_t> spare;
  orvix::be<float> progress;
  orvix::be<uint32_t> state;       // MovieState
  orvix::be<uint32_t> read_state;  // MovieReadState
  uint8_t loop;
  uint8_t streaming;   // read while it plays, with a capped read buffer
  uint8_t mute;        // set by the playback thread while the system's media player plays
  uint8_t front_pair;  // 0: speaker output 2 only; else outputs 0 and 1
  uint8_t keep_sound;  // the volume is computed when muted too
  uint8_t padding2[3];
  orvix::be<uint32_t> track;
  orvix::be<int32_t> end_frame;
  orvix::be<int32_t> current_frame;
  orvix::be<uint32_t> name;       // heap copy of the file name
  orvix::be<uint32_t> texture;    // TextureRecord the video pass draws into, one reference held
  orvix::be<uint32_t> frame_set;  // MovieFrameSet
};
static_assert(offsetof(MovieObject, opened) == 4 && offsetof(MovieObject, codec) == 12);
static_assert(offsetof(MovieObject, frame_ready) == 24 && offsetof(MovieObject, progress) == 32);
static_assert(offsetof(MovieObject, state) == 36 && offsetof(MovieObject, read_state) == 40);
static_assert(offsetof(MovieObject, loop) == 44 && offsetof(MovieObject, keep_sound) == 48);
static_assert(offsetof(MovieObject, track) == 52 && offsetof(MovieObject, current_frame) == 60);
static_assert(offsetof(MovieObject, name) == 64 && offsetof(MovieObject, frame_set) == 72);
static_assert(sizeof(MovieObject) == 76);

// One frame buffer's plane textures: the headers (0 when absent) and the allocation sizes, in the
// order Y, Cr, Cb, A.
struct MovieFrameTextures {
  orvix::be<uint32_t> headers[orvix::video::kPlaneCount];
  orvix::be<uint32_t> sizes[orvix::video::kPlaneCount];
};
static_assert(sizeof(MovieFrameTextures) == 32);

struct MovieFrameSet {
  MovieFrameTextures textures[orvix::video::kMaxFrameBuffers];
  orvix::video::VideoFrameBuffers description;  // the codec's, completed by the game
};
static_assert(offsetof(MovieFrameSet, description) == 64 && sizeof(MovieFrameSet) == 184);

// The movie class's operations: the collector visit, then the draw the video pass calls.
enum MovieClassSlot : uint32_t { kMovieClassSlotCollectorVisit = 0, kMovieClassSlotDraw = 1, kMovieClassSlotCount = 2 };
struct MovieClassTable {
  orvix::be<uint32_t> slots[kMovieClassSlotCount];
};
extern bridge::PlacedGuestGlobal<MovieClassTable> g_movie_class_table;
extern bridge::PlacedGuestGlobal<MovieClassTable> g_movie_base_class_table;
void MovieObjectTableStaticInit();

// What MovieGetInfo fills for a script native.
struct MovieInfoRecord {
  orvix::be<uint16_t> width;
  orvix::be<uint16_t> height;
  orvix::be<float> frame_rate;
  orvix::be<float> length;
  uint8_t marker[2];  // 255, 255
  orvix::be<uint16_t> word;  // 0xFFFF with an open movie, else 0
  orvix::be<float> length_again;
};
static_assert(offsetof(MovieInfoRecord, marker) == 12 && offsetof(MovieInfoRecord, length_again) == 16);
static_assert(sizeof(MovieInfoRecord) == 20);

// Clears the object; without room for the name copy its name stays 0 (MovieCreate then makes no
// movie).
void MovieObjectInit(uint32_t movie, uint32_t name, uint32_t track, int32_t end_frame, uint32_t front_pair,
                     uint32_t keep_sound);
// Opens the file of name under the movie folder; a name that does not fit the path is refused
// (logged). Leaves opened 1 on success.
void MovieOpen(uint32_t movie, uint32_t name, uint32_t track, uint8_t front_pair, uint8_t preload,
               uint8_t keep_sound);
// The destructor's body; the 76 bytes stay with the caller.
void MovieClose(uint32_t movie);
void MovieCollectorVisit(uint32_t movie);
void MovieBaseCollectorVisit(uint32_t movie);
void MovieGetInfo(uint32_t movie, uint32_t info);


}  // namespace tarn::render
