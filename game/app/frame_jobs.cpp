#include "game/app/frame_jobs.h"

#include <array>

#include "bridge/guest_function.h"
#include "game/app/job_queue.h"
#include "game/core/guest_ref.h"

namespace tarn::app {

uint32_t SyncJob(uint32_t) { return 0; }
TARN_GUEST_FUNCTION(SyncJob);

const std::array<FrameJobEntry, kFrameJobCount>& FrameJobTable() {
  // name (the profile's text), routine, thread, flags, dependencies, colour, profiled
  static const std::array<FrameJobEntry, kFrameJobCount> table = {{
      {"FrameStartJob", TARN_GUEST_ADDRESS(FrameStartJob), 0, 1, 0, {}, 0xFF808000, 0},  // 0
      {"WorldObjectsJob", TARN_GUEST_ADDRESS(WorldObjectsJob), 0, 0, 0, {}, 0xFF800000, 0},  // 1
      {"SyncJobA", TARN_GUEST_ADDRESS(SyncJob), 0, 0, 0, {}, 0xFFC06000, 0},  // 2
      {"WorldPassJobA", TARN_GUEST_ADDRESS(WorldRoutineJobA), 0, 0, 0, {}, 0xFFC06000, 0},  // 3
      {"WorldPassJobB", TARN_GUEST_ADDRESS(WorldRoutineJobB), 1, 0, 1, {2}, 0xFFC06000, 0},  // 4
      {"SyncJobB", TARN_GUEST_ADDRESS(SyncJob), 0, 0, 1, {4}, 0xFFC06000, 0},  // 5
      {"PhysicsSceneJobA", TARN_GUEST_ADDRESS(PhysicsSceneJobA), 4, 0, 1, {5}, 0xFF008000, 0},  // 6
      {"PhysicsSceneJobB", TARN_GUEST_ADDRESS(PhysicsPrepareJob), 4, 0, 0, {}, 0xFF008000, 0},  // 7
      {"PhysicsStepJob", TARN_GUEST_ADDRESS(PhysicsStepJob), 4, 0, 0, {}, 0xFF0000FF, 0},  // 8
      {"PhysicsSimulateJob", TARN_GUEST_ADDRESS(PhysicsResultsJob), 4, 0, 0, {}, 0xFF000080, 1},  // 9
      {"SoundEmitterJob", TARN_GUEST_ADDRESS(SoundEmitterJob), 5, 0, 1, {8}, 0xFF804000, 0},  // 10
      {"WorldPassJobC", TARN_GUEST_ADDRESS(WorldRoutineJobC), 2, 0, 1, {1}, 0xFF800000, 0},  // 11
      {"OverlayFadeJob", TARN_GUEST_ADDRESS(OverlayFadeJob), 0, 1, 1, {11}, 0xFF808080, 0},  // 12
      {"RenderCoreJob", TARN_GUEST_ADDRESS(RenderEngineTickJob), 0, 1, 0, {}, 0xFF804000, 0},  // 13
      {"TextureSlotFlushJob", TARN_GUEST_ADDRESS(TextureSlotFlushJob), 1, 1, 1, {13}, 0xFF804000, 0},  // 14
      {"CharacterPrepJob", TARN_GUEST_ADDRESS(NodeGenerationJob), 2, 1, 1, {5}, 0xFF008000, 0},  // 15
      {"CharacterWorldJob", TARN_GUEST_ADDRESS(CharacterRenderJob), 0, 1, 1, {15}, 0xFF008000, 0},  // 16
      {"ResourceStepJob", TARN_GUEST_ADDRESS(RenderResourceJob), 0, 1, 0, {}, 0xFF800000, 0},  // 17
      {"VideoTextureJob", TARN_GUEST_ADDRESS(VideoTextureJob), 2, 1, 0, {}, 0xFF000080, 0},  // 18
      {"InterfaceStepJob", TARN_GUEST_ADDRESS(InterfaceStepJob), 2, 0, 0, {}, 0xFFFFFF00, 0},  // 19
      {"ShapeVertexJob", TARN_GUEST_ADDRESS(ShapeVertexJob), 2, 0, 1, {16}, 0xFF800000, 0},  // 20
      // These two walk the world's view slots (the cameras' projections, the effect visibility pass),
      // which the script job's view natives add and remove: they wait for the scripts.
      {"EffectSpawnJob", TARN_GUEST_ADDRESS(EffectsAndViewJob), 2, 0, 1, {38}, 0xFF808080, 0},  // 21
      {"CharacterStepJobA", TARN_GUEST_ADDRESS(CharacterStepJob), 3, 0, 2, {20, 38}, 0xFF808080, 0},  // 22
      {"WorldCharacterJob", TARN_GUEST_ADDRESS(WorldCharacterJob), 2, 0, 1, {22}, 0xFF808080, 0},  // 23
      {"EffectListJob", TARN_GUEST_ADDRESS(ListRebuildJob), 2, 0, 0, {}, 0xFF808080, 0},  // 24
      // The present draws the interface that the script job's natives change (pages loaded, texts
      // set, layers pushed): it waits for the scripts, so a draw never meets an element half changed.
      {"RenderPresentJob", TARN_GUEST_ADDRESS(RenderPresentJob), 2, 1, 2, {17, 38}, 0xFFC0C0C0, 0},  // 25
      {"TextureAcquireJob", TARN_GUEST_ADDRESS(DeferredTextureJob), 2, 1, 0, {}, 0xFF804000, 0},  // 26
      {"ObjectTickJob", TARN_GUEST_ADDRESS(TripleListJob), 0, 0, 0, {}, 0xFF800080, 0},  // 27
      {"ViewsUpdateJob", TARN_GUEST_ADDRESS(ViewBandJob), 0, 0, 0, {}, 0xFFC0C0C0, 0},  // 28
      {"AnimationTickJob", TARN_GUEST_ADDRESS(AnimationTick), 0, 0, 1, {7}, 0xFFC06000, 0},  // 29
      {"CharacterPassJobA", TARN_GUEST_ADDRESS(AnimationTickB), 0, 0, 0, {}, 0xFFC06000, 0},  // 30
      {"CharacterPassJobB", TARN_GUEST_ADDRESS(AnimationTickC), 1, 0, 1, {29}, 0xFFC06000, 0},  // 31
      {"WorkItemJob", TARN_GUEST_ADDRESS(BlockMergeJob), 0, 0, 1, {31}, 0xFFC06000, 0},  // 32
      {"AreaStepJobA", TARN_GUEST_ADDRESS(AreaObjectsJob), 0, 0, 0, {}, 0xFF800080, 0},  // 33
      {"AnimationPlaybackJob", TARN_GUEST_ADDRESS(AnimationPlaybackJob), 0, 0, 1, {31}, 0xFFC06000, 0},  // 34
      {"DrivenObjectJobA", TARN_GUEST_ADDRESS(DriverTableJob), 0, 0, 0, {}, 0xFF000080, 0},  // 35
      {"AreaStepJobB", TARN_GUEST_ADDRESS(AreaListJob), 0, 0, 0, {}, 0xFF00FF00, 0},  // 36
      // The area queries it steps share their agents' words with the detour points the script job's
      // natives write: it waits for the scripts, as the present does.
      {"CharacterStepJobB", TARN_GUEST_ADDRESS(CharacterPassJob), 4, 0, 2, {36, 38}, 0xFF00FF00, 0},  // 37
      // The sound emitter job walks the world's sound list, which a script's alternate object set
      // resets and refills: the scripts wait for it (it waits for the physics step, as they did).
      {"ScriptJob", TARN_GUEST_ADDRESS(ScriptFrameJob), 0, 0, 3, {19, 36, 10}, 0xFF800000, 0},  // 38
      {"PhysicsInterfaceJob", TARN_GUEST_ADDRESS(PhysicsInterfaceJob), 0, 0, 2, {9, 10}, 0xFF000080, 0},  // 39
      {"DrivenObjectJobB", TARN_GUEST_ADDRESS(DrivenObjectJobB), 0, 0, 0, {}, 0xFF808000, 0},  // 40
      {"StreamingJob", TARN_GUEST_ADDRESS(StreamingJob), 4, 1, 1, {40}, 0xFFFF8000, 0},  // 41
      {"DrivenObjectJobC", TARN_GUEST_ADDRESS(PhysicsDriversJob), 0, 0, 0, {}, 0xFFFFFF00, 0},  // 42
      {"SyncJobC", TARN_GUEST_ADDRESS(SyncJob), 0, 3, 0, {}, 0xFF808000, 0},  // 43
      {"SyncJobD", TARN_GUEST_ADDRESS(SyncJob), 0, 1, 0, {}, 0xFF808000, 0},  // 44
  }};
  return table;
}

void FrameJobsRegister() {
  const uint32_t queue = orvix::load_shared_be(*g_job_system);
  if (queue == 0) {
    ORVIX_LOG_ERROR(JobLog(), "FrameJobsRegister: no job system is published");
    return;
  }
  const JobQueue& q = core::GuestRef<JobQueue>(queue);
  if (q.job_count != 0u) {
    ORVIX_LOG_ERROR(JobLog(), "FrameJobsRegister: the table holds {} jobs already", uint32_t(q.job_count));
    return;
  }
  const auto& table = FrameJobTable();
  for (uint32_t i = 0; i < kFrameJobCount; ++i) {
    const FrameJobEntry& job = table[i];
    if (JobCreate(queue, 0, job.colour, job.profiled, job.address, 0, i, job.thread, job.flags) != int32_t(i)) {
      ORVIX_LOG_ERROR(JobLog(), "FrameJobsRegister: job {} ({}) was not registered", i, job.name);
      return;
    }
  }
  // Once every job is there: a job may wait for one later in the table.
  for (uint32_t i = 0; i < kFrameJobCount; ++i) {
    const FrameJobEntry& job = table[i];
    for (uint32_t d = 0; d < job.dependency_count; ++d) {
      if (JobAddDependency(queue, i, job.dependencies[d]) < 0) return;
    }
  }
}

}  // namespace tarn::app
