// What the render core needs of the movie drawing before its shaders are built: the shaders made
// on the movie code's device and released, and the collector's walk of the movie queue's slots.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_movie_device;  // the Direct3D device the movies draw with

// Record their calls.
void MovieShadersCreate(uint32_t device);
void MovieShadersRelease();
// Marks the queue's first slot and each slot after it once, relocating their links and movies.
void GcMarkMovieQueueHead(uint32_t slot);

}  // namespace tarn::render
