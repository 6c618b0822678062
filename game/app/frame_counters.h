// The game's counts that the campaign program's frame summary shows beside the frame rate, each
// read from the subsystem that keeps it: the objects the current world places and the sounds
// playing; per frame, the script threads that ran a state, the natives they called, the physics
// steps, the characters updated, the draws the graphics library sent (in all, then the scene's,
// the overlay's and the interface's), the world's scenes drawn with the scene passes and their
// draws, the lights gathered for the batches, the shadow casters drawn into the shadow maps, the
// interface screens drawn, the voices the mixer mixed (one a block) and the PM4 packets written;
// and the descriptor sets, pools, samplers and sampled-texture copies the GPU plug-in's device made.
// The counters are the process's, so a render-only run shows the same ones.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_timing.h"

namespace tarn::app {

// The live entries of the current world's object list; 0 without a world.
uint64_t WorldObjectCount();

std::vector<FrameCounter> GameFrameCounters();

}  // namespace tarn::app
