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
};
static_assert(offsetof(VideoMovie, frame_buffer) == 24 && sizeof(VideoMovie) == 32);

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
