// The game's counts that the campaign program's frame summary shows beside the frame rate, each
// read from the subsystem that keeps it: the objects the current world places, the script ticks,
// the physics steps, the characters updated, and the draws and PM4 packets the graphics library
// sent.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_timing.h"

namespace tarn::app {

// The live entries of the current world's object list; 0 without a world.
uint64_t WorldObjectCount();

std::vector<FrameCounter> GameFrameCounters();

}  // namespace tarn::app
