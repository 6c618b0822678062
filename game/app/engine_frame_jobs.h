// Twenty-nine of the per-frame jobs: thin entry points that check the job system's, the world's
// and their own hold bytes and then call the frame step of another subsystem (through
// frame_job_hooks.h where that is not built yet). Each takes a word it does not use and returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// Values of the game's data: a scaled animation step that is not below the limit is replaced by
// the largest step; a sound data load slower than the threshold (seconds) is worth a debug note.
inline constexpr float kAnimationStepLimit = 0.1f;
inline constexpr float kAnimationMaxStep = 1.0f / 30.0f;

// The two node pools the render-node generation job resets each frame: their limit and the size
// it rebuilds them with.
struct NodePoolSetup {
  uint32_t limit;
  uint32_t rebuild_size;
};
inline constexpr NodePoolSetup kNodePools[2] = {{256, 1024}, {2048, 8192}};
// The video job's walk of the movie list stops here: a list this long has a cycle.
inline constexpr uint32_t kMovieListWalkLimit = 4096;

// One-shot bytes: a job that finds its byte set clears it and skips that frame.
struct FrameJobSkips {
  uint8_t node_generation;  // job 15
  uint8_t character_render;  // job 16
  uint8_t render_resource;   // job 17
  uint8_t list_rebuild;      // job 24
  uint8_t render_present;    // job 25
};
static_assert(sizeof(FrameJobSkips) == 5);

extern bridge::PlacedGuestGlobal<FrameJobSkips> g_frame_job_skips;
// The two frame counters the list rebuild job clears.
struct DisplayFrameCounters {
  orvix::be<uint32_t> counters[2];
};
extern bridge::PlacedGuestGlobal<DisplayFrameCounters> g_display_frame_counters;

// Copies the block's records into the table at their indexes (first on), each link raised by the
// block's first index, and raises the table's count to the end of the block, within the table.
void BlockMerge(uint32_t table, uint32_t block);

uint32_t WorldRoutineJobA(uint32_t);
uint32_t WorldRoutineJobB(uint32_t);
uint32_t WorldRoutineJobC(uint32_t);
uint32_t PhysicsPrepareJob(uint32_t);
uint32_t PhysicsResultsJob(uint32_t);
uint32_t RenderEngineTickJob(uint32_t);
uint32_t NodeGenerationJob(uint32_t);
uint32_t CharacterRenderJob(uint32_t);
uint32_t RenderResourceJob(uint32_t);
uint32_t VideoTextureJob(uint32_t);
uint32_t ShapeVertexJob(uint32_t);
uint32_t EffectsAndViewJob(uint32_t);
uint32_t CharacterStepJob(uint32_t);
uint32_t ListRebuildJob(uint32_t);
uint32_t RenderPresentJob(uint32_t);
uint32_t DeferredTextureJob(uint32_t);
uint32_t TripleListJob(uint32_t);
// ViewBandJob (job 28) is in world_bands.h.
uint32_t AnimationTick(uint32_t);
uint32_t AnimationTickB(uint32_t);
uint32_t BlockMergeJob(uint32_t);
uint32_t AreaObjectsJob(uint32_t);
uint32_t DriverTableJob(uint32_t);
uint32_t AreaListJob(uint32_t);
uint32_t CharacterPassJob(uint32_t);
uint32_t ScriptFrameJob(uint32_t);
uint32_t PhysicsInterfaceJob(uint32_t);
uint32_t StreamingJob(uint32_t);
uint32_t PhysicsDriversJob(uint32_t);

}  // namespace tarn::app
