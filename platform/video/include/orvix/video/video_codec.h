// The video codec's calls over the project's movie container. A movie is a record in guest memory
// from the allocator that BinkSetMemory names (guest routines called on the calling guest thread),
// or from the runtime library's heap before one is named. A movie opened without
// kOpenCallerFrameBuffers decodes into a guest buffer of width × height RGBA bytes of the same
// allocator; with it, into the caller's 8-bit Y, Cr, Cb and A planes (BinkRegisterFrameBuffers).
// Frames fall due at the movie's rate from its first wait; a paused movie has none due.
//
// Reading: a movie whose read buffer (BinkSetOpenOption with kOpenReadBufferSize) is smaller than
// its file streams: the buffer holds what was read ahead of the decoder, topped up while
// background reading runs (BinkControlBackgroundIo); a frame not yet read is read when it is
// decoded. Any other movie is read whole at the open and its buffer stays full.
//
// Sound: the stand-in plays none, but keeps what a mixer would need of each opened track (its
// volume, its mix bins and their volumes), for BinkSoundTrackState.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "orvix/memory/byte_order.h"
#include "orvix/ppc/context.h"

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
  // The codec finds its own state of a movie by these, wherever the record has been moved to
  // (the game's collector moves heap blocks).
  be<uint32_t> magic;
  be<uint32_t> serial;
};
static_assert(offsetof(VideoMovie, frame_buffer) == 24 && offsetof(VideoMovie, sound_track_count) == 32);
static_assert(offsetof(VideoMovie, serial) == 44 && sizeof(VideoMovie) == 48);
inline constexpr uint32_t kVideoMovieMagic = 0x564D4F56;  // "VMOV"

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
// The unit volume of BinkSetMixBinVolumes and BinkSetVolume.
inline constexpr uint32_t kUnitVolume = 0x8000;
inline constexpr uint32_t kMaxMixBins = 8;
// BinkControlBackgroundIo's control words.
enum VideoBackgroundIo : uint32_t { kBackgroundIoSuspend = 1, kBackgroundIoResume = 2 };

// allocate(size) -> address or 0, free(address): guest routines; 0, 0 goes back to the
// runtime library's heap.
void BinkSetMemory(uint32_t allocate, uint32_t free);
// The track ids (count of them at tracks) the next open plays when its flags hold
// kOpenSoundTrack; ids the movie lacks are left out. At most kMaxSoundTracks are taken.
void BinkSetSoundTracks(uint32_t count, uint32_t tracks);
// The read-buffer size of the next open whose flags hold kOpenReadBufferSize.
void BinkSetOpenOption(uint32_t read_buffer_size);
// The movie of the title's file at name, or 0 (logged).
uint32_t BinkOpen(uint32_t name, uint32_t flags);
// Routes the track to the count speaker outputs (mix bins 0 to 7) at bins; 0 when done.
uint32_t BinkSetMixBins(uint32_t movie, uint32_t track, uint32_t bins, uint32_t count);
// The volumes (kUnitVolume is unity) of count of the track's mix bins; 0 when done.
uint32_t BinkSetMixBinVolumes(uint32_t movie, uint32_t track, uint32_t bins, uint32_t volumes, uint32_t count);
// The track's volume (a signed word; kUnitVolume is unity, 0 silence).
void BinkSetVolume(uint32_t movie, uint32_t track, uint32_t volume);
// Fills the description at info: two buffers, the plane sizes and which planes the movie needs.
void BinkGetFrameBuffersInfo(uint32_t movie, uint32_t info);
// Takes the planes of the description at info, whose buffers and pitches the caller filled, and
// keeps the description's address: each decode writes the index of the buffer it filled there,
// while the description still holds the planes registered (once moved, it is not written; logged).
// Refused (logged, nothing decoded into planes) when a requested plane is not writable guest
// memory of pitch × rows bytes with a pitch of at least its width.
void BinkRegisterFrameBuffers(uint32_t movie, uint32_t info);
// Pauses (non-zero) or resumes the movie; returns the pause state.
uint32_t BinkPause(uint32_t movie, uint32_t pause);
// Makes frame (1 to the frame count; outside, the nearest) the current one, decoded, due now.
void BinkGoto(uint32_t movie, uint32_t frame, uint32_t flags);
// Writes the statistics at stats.
void BinkGetRealtime(uint32_t movie, uint32_t stats, uint32_t frames);
// kBackgroundIoSuspend or kBackgroundIoResume; returns 1 when reading was suspended before.
uint32_t BinkControlBackgroundIo(uint32_t movie, uint32_t control);
// 1 while the current frame is not yet due, else 0.
uint32_t BinkWait(uint32_t movie);
// Decodes the current frame into the frame buffer; 0 on success.
uint32_t BinkDoFrame(uint32_t movie);
// The port's diagnostic probe at BinkDoFrame's entry, given (r3 the movie, r12 0: the call is direct,
// not a guest branch); installed once at start-up, before any guest thread runs. Null: none.
using DoFrameProbe = void (*)(ppc::Register& r3, ppc::Register& r12);
void SetDoFrameProbe(DoFrameProbe probe);
// Moves to the next frame; after the last one, back to the first.
void BinkNextFrame(uint32_t movie);
// Copies the rows of the decoded frame that fit a destination of pitch × height bytes, placed at
// (x, y); 0 on success, 1 when the destination is not guest memory.
uint32_t BinkCopyToBuffer(uint32_t movie, uint32_t destination, uint32_t pitch, uint32_t height, uint32_t x,
                          uint32_t y, uint32_t flags);
void BinkClose(uint32_t movie);

// What the stand-in keeps of an opened sound track; nothing for an unknown movie or track.
struct SoundTrackState {
  int32_t volume = 0;
  uint32_t bin_count = 0;
  std::array<uint32_t, kMaxMixBins> bins{};  // the speaker outputs routed, bin_count of them
  std::array<uint32_t, kMaxMixBins> output_volumes{};  // by speaker output
};
std::optional<SoundTrackState> BinkSoundTrackState(uint32_t movie, uint32_t track);

}  // namespace orvix::video
