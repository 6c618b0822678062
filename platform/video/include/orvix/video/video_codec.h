// The video codec's calls (open, wait, decode, advance, copy, close) over the project's movie
// container. A movie is a record in guest memory; its decoded frame lies in a guest buffer of
// width × height RGBA bytes. Both come from the allocator that BinkSetMemory names (guest
// routines called on the calling guest thread), or from the runtime library's heap before one is
// named. Frames fall due at the movie's rate from its first wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::video {

struct VideoMovie {
  be<uint32_t> width;
  be<uint32_t> height;
  be<uint32_t> frames;
  be<uint32_t> frame_num;  // the current frame, 1 to frames
  be<uint32_t> rate_numerator;
  be<uint32_t> rate_denominator;
  be<uint32_t> frame_buffer;  // the decoded current frame, RGBA rows
  be<uint32_t> frame_pitch;
  be<uint32_t> sound_track_count;  // the tracks opened (BinkSetSoundTracks)
  be<uint32_t> paused;             // non-zero while paused: no frame falls due
};
static_assert(offsetof(VideoMovie, frame_buffer) == 24 && offsetof(VideoMovie, sound_track_count) == 32);
static_assert(sizeof(VideoMovie) == 40);

// Caller-owned frame buffers (open flag kOpenCallerFrameBuffers): up to two buffers of four 8-bit
// planes. The codec fills the count, the plane sizes and the allocate flags; the caller fills the
// buffer addresses and row pitches before BinkRegisterFrameBuffers.
enum VideoPlane : uint32_t { kPlaneY = 0, kPlaneCr = 1, kPlaneCb = 2, kPlaneA = 3, kPlaneCount = 4 };
inline constexpr uint32_t kMaxFrameBuffers = 2;

struct VideoPlaneRecord {
  be<uint32_t> allocate;  // non-zero: the codec decodes into this plane
  be<uint32_t> buffer;
  be<uint32_t> pitch;
};
static_assert(sizeof(VideoPlaneRecord) == 12);

struct VideoFrameBuffers {
  be<int32_t> count;
  be<uint32_t> ya_width;
  be<uint32_t> ya_height;
  be<uint32_t> crcb_width;
  be<uint32_t> crcb_height;
  be<uint32_t> current;  // the buffer that holds the current frame
  VideoPlaneRecord planes[kMaxFrameBuffers][kPlaneCount];
};
static_assert(offsetof(VideoFrameBuffers, current) == 20 && offsetof(VideoFrameBuffers, planes) == 24);
static_assert(sizeof(VideoFrameBuffers) == 120);

// BinkGetRealtime's statistics.
struct VideoRealtime {
  be<uint32_t> frame_num;
  be<uint32_t> read_buffer_size;  // bytes
  be<uint32_t> read_buffer_used;  // bytes read ahead and not yet decoded
  be<uint32_t> background_reading;
};
static_assert(sizeof(VideoRealtime) == 16);

// Open flags.
inline constexpr uint32_t kOpenCallerFrameBuffers = 0x00000400;
inline constexpr uint32_t kOpenSoundTrack = 0x00004000;
inline constexpr uint32_t kOpenReadBufferSize = 0x01000000;
// The unit volume of BinkSetMixBinVolumes.
inline constexpr uint32_t kUnitVolume = 0x8000;
// BinkControlBackgroundIo's control words.
enum VideoBackgroundIo : uint32_t { kBackgroundIoSuspend = 1, kBackgroundIoResume = 2 };

// allocate(size) -> address or 0, free(address): guest routines; 0, 0 goes back to the
// runtime library's heap.
void BinkSetMemory(uint32_t allocate, uint32_t free);
// The movie of the title's file at name, or 0 (logged).
uint32_t BinkOpen(uint32_t name, uint32_t flags);
// 1 while the current frame is not yet due, else 0.
uint32_t BinkWait(uint32_t movie);
// Decodes the current frame into the frame buffer; 0 on success.
uint32_t BinkDoFrame(uint32_t movie);
// Moves to the next frame; after the last one, back to the first.
void BinkNextFrame(uint32_t movie);
// Copies the rows of the decoded frame that fit a destination of pitch × height bytes, placed at
// (x, y); 0 on success, 1 when the destination is not guest memory.
uint32_t BinkCopyToBuffer(uint32_t movie, uint32_t destination, uint32_t pitch, uint32_t height, uint32_t x,
                          uint32_t y, uint32_t flags);
void BinkClose(uint32_t movie);

}  // namespace orvix::video
