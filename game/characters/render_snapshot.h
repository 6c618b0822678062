// The render side's copy of the world for the frame: the render-side jobs (their thread's arena
// slot set) find the world through CurrentWorld, which resolves the copy reference stored here.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Copies the world record into the frame arena's page and stores the copy's tagged reference in
// render::g_world_copy_reference. Until the character side's render snapshot is part of the program
// it copies the world record only: no render records, no copied lists. A world of 0, no arena, or
// a page without room for the copy leaves the reference as it was (logged).
void RenderSnapshotBuild(uint32_t world);

}  // namespace tarn::characters
