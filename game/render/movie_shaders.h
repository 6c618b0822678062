// What the render core needs of the movie drawing before its shaders are built: the shaders made
// on the movie code's device and released.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_movie_device;  // the Direct3D device the movies draw with

// Record their calls.
void MovieShadersCreate(uint32_t device);
void MovieShadersRelease();

}  // namespace tarn::render
