/*
 * Carries out the steps of a game frame as separate guest functions, which ignore their argument
 * and return 0. The tests SimulationOff, StepHold, PhysicsCommandsBusy and Threaded decide whether
 * a job does its work, and a one-time skip byte can leave some jobs out for a frame. The work
 * itself is done by engine calls or reached through CallHook. Jobs hand results on through shared
 * guest records: NodeGenerationJob sets up the arena's object list that RenderPresentJob goes
 * through, and ScriptFrameJob leaves path requests to the queue that AreaListJob runs.
 */
#include "game/app/engine_frame_jobs.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/app/frame_job_functions.h"
#include "game/app/frame_job_hooks.h"
#include "game/core/step_order_log.h"
#include "game/app/hud_passes.h"
#include "game/app/job_queue.h"
#include "game/app/static_globals.h"
#include "game/app/view_cameras.h"
#include "game/app/world_kind_lists.h"
#include "game/app/world_light_pass.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lookups.h"
#include "game/app/world_record.h"
#include "game/areas/area_membership.h"
#include "game/areas/area_reach.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_search_run.h"
#include "game/characters/engine_setup.h"
#include "game/render/render_frame_arena.h"
#include "game/core/data_archive_reader.h"
#include "game/core/game_clock.h"
#include "game/core/movie_threads.h"
#include "game/core/guest_ref.h"
#include "game/core/resource_registry.h"
#include "game/core/shape_manager.h"
#include "game/core/short_array.h"
#include "game/core/system_notify.h"
#include "game/objects/frame_services.h"
#include "game/objects/game_frame_update.h"
#include "game/objects/game_object.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/device_lock.h"
#include "game/render/frame_hooks.h"
#include "game/render/frame_step_records.h"
#include "game/render/resources/texture.h"
#include "game/script/channel_table.h"
#include "game/script/event_queue.h"
#include "game/script/message_board.h"
#include "game/script/script_runner.h"
#include "game/sound/sound_front_end.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/performance_counter.h"
#include "frame_timing.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;

// One byte per job that can be skipped; TakeSkip clears the byte as it reads it, so a request
// holds for one run.
bridge::PlacedGuestGlobal<FrameJobSkips> g_frame_job_skips{"app.frame_job_skips"};
bridge::PlacedGuestGlobal<DisplayFrameCounters> g_display_frame_counters{"app.display_frame_counters"};

namespace {

// Reads the pointer anew at each call and may give 0; a job that needs a world has to test for it.
uint32_t World() { return *kCurrentWorld; }

const JobQueue* Jobs() {
  // The queue address is shared between threads, hence the shared load. Until there is a queue,
  // SimulationOff and Threaded both answer false.
  const uint32_t queue = orvix::load_shared_be(*g_job_system);
  return queue != 0 ? &GuestRef<JobQueue>(queue) : nullptr;
}

bool SimulationOff() {
  const JobQueue* q = Jobs();
  return q != nullptr && q->simulation_off != 0;
}

// The render-side jobs do their threaded work only with the workers (or the override) on.
bool Threaded() {
  const JobQueue* q = Jobs();
  return q != nullptr && (q->threaded_jobs_override != 0 || q->workers_enabled != 0);
}

// False without a world, so passing this test does not show that a world exists.
bool StepHold() { return World() != 0 && GuestRef<WorldRecord>(World()).step_hold != 0; }

bool PhysicsCommandsBusy() {
  const uint32_t list = *physics::g_physics_command_list;
  return list != 0 && GuestRef<physics::PhysicsCommandList>(list).busy != 0;
}

// True once: the job skips this frame and its byte is cleared.
bool TakeSkip(uint8_t FrameJobSkips::*byte) {
  // The byte is picked by member pointer, which lets one function serve all the skip bytes.
  uint8_t& b = (*g_frame_job_skips).*byte;
  if (b == 0) return false;
  b = 0;
  return true;
}

float ClampedInterval() { return float(core::ClampedFrameStep()); }

float ScaledStep() {
  const uint32_t clock = *core::g_game_clock;
  // Without a clock the scale is 0, so time stands still for whoever uses the scaled step. An
  // interval of 0.02 at a scale of 0.5 gives 0.01.
  const float scale = clock != 0 ? float(GuestRef<core::GameClock>(clock).time_scale) : 0.0f;
  return ClampedInterval() * scale;
}

// An archive stream slot in the middle of a read.
bool ArchiveStreamBusy() {
  const uint32_t reader = *core::g_archive_reader;
  if (reader == 0) return false;
  for (const core::ArchiveSlot& slot : GuestRef<core::ArchiveReader>(reader).slots) {
    if (slot.state == core::kArchiveSlotReading) return true;
  }
  return false;
}

uint64_t PerformanceCount() {
  bridge::GuestStackFrame frame;
  // The counter is written through a guest address in big-endian order, so it needs a local in
  // guest memory, not a host variable.
  auto count = frame.Local<be<uint64_t>>();
  orvix::console::GuestQueryPerformanceCounter(count.address());
  return *count;
}

}  // namespace

// Copies a block's records into the table from index first on and turns their links from block
// positions into table positions. With first = 10 and 3 records, they land at 10 to 12, and a link
// of 2 becomes 12.
void BlockMerge(uint32_t table, uint32_t block) {
  characters::MergeBlock& t = GuestRef<characters::MergeBlock>(table);
  const characters::MergeBlock& b = GuestRef<characters::MergeBlock>(block);
  const uint16_t first = b.first;
  // Held to the block's capacity, so an overlarge count does not read past its records.
  const uint16_t count = std::min<uint16_t>(b.count, b.capacity);
  for (uint16_t k = 0; k < count; ++k) {
    const uint16_t i = uint16_t(first + k);
    // Records that fall past the table are dropped one by one while the rest of the block is still
    // merged.
    if (i >= t.capacity) continue;
    t.records[i] = b.records[k];
    // Applied to the table's copy; the block keeps its own links, so merging it a second time
    // gives the same result.
    t.records[i].link = uint16_t(t.records[i].link + first);
  }
  // The count never claims records past the table.
  const uint32_t end = std::min<uint32_t>(uint32_t(first) + count, t.capacity);
  // The count only rises, so the order of the blocks does not matter to it: after one that ends at
  // 40, a block that ends at 25 leaves it at 40.
  if (t.count < end) t.count = uint16_t(end);
}

uint32_t WorldRoutineJobA(uint32_t) {
  WorldKindListsRebuildA(World());
  // The lights list is fresh: the frame's lights are brought up to date from it on the thread that
  // updates the world, before the render-side jobs read them; the renderer clock moves on after.
  WorldLightPass(World());
  // Takes the scaled step, so the renderer clock moves on by 0 while the time scale is 0 or there
  // is no clock.
  RendererClockAdvance(ScaledStep());
  return 0;
}
TARN_GUEST_FUNCTION(WorldRoutineJobA);

uint32_t WorldRoutineJobB(uint32_t) {
  WorldKindListsRebuildB(World());
  return 0;
}
TARN_GUEST_FUNCTION(WorldRoutineJobB);

uint32_t WorldRoutineJobC(uint32_t) {
  WorldKindListsRebuildC(World());
  return 0;
}
TARN_GUEST_FUNCTION(WorldRoutineJobC);

uint32_t PhysicsPrepareJob(uint32_t) {
  // Without a world PhysicsSceneJobA opened no pass (it takes the locks): there is none to close.
  if (World() == 0 || StepHold() || SimulationOff()) return 0;
  CallHook("PhysicsFramePrepare", g_frame_job_hooks.physics_frame_prepare, World(), 1u);
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsPrepareJob);

uint32_t PhysicsResultsJob(uint32_t) {
  if (StepHold() || SimulationOff()) return 0;
  const uint32_t state = *physics::g_physics_system;
  const uint32_t scene = state != 0 ? uint32_t(GuestRef<physics::PhysicsSystem>(state).scene) : 0;
  // The scene is 0 as well when the physics system itself is missing, so this one test covers both
  // cases.
  if (scene == 0) return 0;
  CallHook("PhysicsSceneFlush", g_frame_job_hooks.physics_scene_flush, scene);
  CallHook("PhysicsScenePoll", g_frame_job_hooks.physics_scene_poll, scene, 1u);
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsResultsJob);

uint32_t RenderEngineTickJob(uint32_t) {
  CallHook("RenderEngineTick", g_frame_job_hooks.render_engine_tick, uint32_t(*render::g_render_engine));
  return 0;
}
TARN_GUEST_FUNCTION(RenderEngineTickJob);

uint32_t NodeGenerationJob(uint32_t) {
  // TakeSkip stands first so that the byte is used up even in a frame where the threaded work is
  // off anyway.
  if (TakeSkip(&FrameJobSkips::node_generation) || !Threaded()) return 0;
  // Stays at 1 for the arena work and the node pass. It has to be put back to 0 at the end, so an
  // early return must not be added in between.
  render::RenderFrameArenaSetThreadValue(1);
  if (const uint32_t arena = *render::g_render_frame_arena; arena != 0) {
    render::RenderFrameArena& a = GuestRef<render::RenderFrameArena>(arena);
    // Drops the offset bits, adds one generation step and cuts off what carries past the
    // generation mask. If the offset were the low 8 bits and the step 0x100, a cursor of 0x0342
    // would become 0x0400: the next generation at offset 0.
    const uint32_t tag =
        ((a.cursor & ~render::kArenaOffsetMask) + render::kArenaGenerationStep) & render::kArenaGenerationMask;
    a.cursor = tag;
    a.generation = tag;
    // The order must match kNodePools, since p picks both the list and its pool's limit and size.
    render::FrameArenaList* lists[2] = {&a.light_index, &a.object_list};
    for (uint32_t p = 0; p < 2; ++p) {
      lists[p]->count = 0;
      lists[p]->capacity = kNodePools[p].limit;
      lists[p]->data =
          CallHook("NodePoolRebuild", g_frame_job_hooks.node_pool_rebuild, arena, kNodePools[p].rebuild_size);
    }
  }
  // Runs without an arena too; the rebuild above is the part that depends on it.
  CallHook("WorldNodePass", g_frame_job_hooks.world_node_pass, World());
  render::RenderFrameArenaSetThreadValue(0);
  return 0;
}
TARN_GUEST_FUNCTION(NodeGenerationJob);

uint32_t CharacterRenderJob(uint32_t) {
  if (TakeSkip(&FrameJobSkips::character_render) || !Threaded()) return 0;
  // Covers the snapshot pass and is put back to 0 after it, as in NodeGenerationJob.
  render::RenderFrameArenaSetThreadValue(1);
  CallHook("WorldRenderSnapshot", g_frame_job_hooks.world_render_snapshot, World());
  render::RenderFrameArenaSetThreadValue(0);
  return 0;
}
TARN_GUEST_FUNCTION(CharacterRenderJob);

uint32_t RenderResourceJob(uint32_t) {
  if (TakeSkip(&FrameJobSkips::render_resource) || !Threaded()) return 0;
  if (*render::g_cell_draw_manager != 0) CallHook("RenderResourceStep", g_frame_job_hooks.render_resource_step);
  return 0;
}
TARN_GUEST_FUNCTION(RenderResourceJob);

uint32_t VideoTextureJob(uint32_t) {
  const uint32_t context = *core::g_movie_context;
  if (context == 0) return 0;
  const uint32_t lock = core::g_movie_list_lock.address();
  // The playback thread changing the movie list keeps this frame's movie textures as they are.
  if (orvix::console::RtlTryEnterCriticalSection(lock) == 0) return 0;
  // Taken inside the movie list lock and released before it; code that needs both should keep this
  // order, or two threads could each wait for the other.
  render::DeviceLockEnter();
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<core::MovieThreadContext>(context).slots; node != 0;) {
    // Bounds the walk, so a list that loops back on itself cannot hang the frame. The break still
    // leads to both unlocks.
    if (++walked > kMovieListWalkLimit) {
      ORVIX_LOG_ERROR(JobLog(), "VideoTextureJob: the movie list runs past {} nodes; the rest wait", kMovieListWalkLimit);
      break;
    }
    // Read before the hook runs, so the walk does not depend on what the hook does to this node.
    const uint32_t next = GuestRef<core::MovieSlot>(node).next;
    CallHook("RenderVideoToTexture", g_frame_job_hooks.render_video_to_texture, node);
    node = next;
  }
  render::DeviceLockLeave();
  orvix::console::RtlLeaveCriticalSection(lock);
  return 0;
}
TARN_GUEST_FUNCTION(VideoTextureJob);

uint32_t ShapeVertexJob(uint32_t) {
  if (StepHold()) return 0;
  // Passes the clamped interval without the time scale, so shapes go on moving while the game's
  // time is slowed; the step hold is what stops them.
  CallHook("ShapeVerticesUpdate", g_frame_job_hooks.shape_vertices_update, uint32_t(*core::g_shape_manager_instance),
           ClampedInterval());
  return 0;
}
TARN_GUEST_FUNCTION(ShapeVertexJob);

uint32_t EffectsAndViewJob(uint32_t) {
  const uint32_t effects = *render::g_effect_system;
  CallHook("EffectSpawnQueueStep", g_frame_job_hooks.effect_spawn_queue_step, effects);
  if (World() != 0) ViewCamerasUpdateProjection(World());
  const uint32_t clock = *core::g_game_clock;
  // This is the clock's running total of seconds, not the length of this frame; it is 0 without a
  // clock.
  const float frame_time = clock != 0 ? float(GuestRef<core::GameClock>(clock).accumulated_seconds) : 0.0f;
  CallHook("LoaderFrameUpdate", g_frame_job_hooks.loader_frame_update, effects, frame_time);
  CallHook("WorldCharacterStep", g_frame_job_hooks.world_character_step, World());
  return 0;
}
TARN_GUEST_FUNCTION(EffectsAndViewJob);

uint32_t CharacterStepJob(uint32_t) {
  // The same hook also ends EffectsAndViewJob, so a frame that runs both jobs steps the characters
  // twice.
  CallHook("WorldCharacterStep", g_frame_job_hooks.world_character_step, World());
  return 0;
}
TARN_GUEST_FUNCTION(CharacterStepJob);

uint32_t ListRebuildJob(uint32_t) {
  // A skipped run leaves the counters and both lists alone, so the pending entries wait for the
  // next run.
  if (TakeSkip(&FrameJobSkips::list_rebuild)) return 0;
  *g_display_frame_counters = DisplayFrameCounters{};
  const uint32_t display = *render::g_display_object;
  if (display == 0) return 0;
  render::DisplayObject& d = GuestRef<render::DisplayObject>(display);
  // Moves the pending entries over to the current list: current is emptied first, so entries of
  // the last frame do not stay, and pending is emptied after the copy, ready to collect again.
  d.current.count = 0;
  const uint32_t current = display + uint32_t(offsetof(render::DisplayObject, current));
  // The smaller of count and capacity, so the copy stays within the pending storage.
  const uint32_t count = std::min<uint32_t>(d.pending.count, d.pending.capacity);
  for (uint32_t i = 0; i < count; ++i) core::ShortArrayPush(current, GuestRef<be<uint32_t>>(d.pending.data + 4 * i));
  d.pending.count = 0;
  return 0;
}
TARN_GUEST_FUNCTION(ListRebuildJob);

uint32_t RenderPresentJob(uint32_t) {
  if (TakeSkip(&FrameJobSkips::render_present)) return 0;
  // Read once and kept, so that the thread value set below is also put back if the workers are
  // switched on or off in the meantime.
  const bool threaded = Threaded();
  // Held over the HUD passes or the present, the pass after it and the clearing of the handles;
  // the job's single exit below releases it.
  render::DeviceLockEnter();
  if (threaded) render::RenderFrameArenaSetThreadValue(1);
  if (const uint32_t world = CurrentWorld(); world != 0) {
    WorldRecord& w = GuestRef<WorldRecord>(world);
    orvix::store_shared_be(w.active_view_mask, 0u);
    HudPassListBuild(world);
    // The entry under key 0 chooses between drawing the HUD passes and a bare present. Without the
    // entry present_only keeps its last value.
    if (const uint32_t entry = core::KeyTableFind(0); entry != 0) {
      w.present_only = GuestRef<core::SystemEvent>(entry).value.word != 0u ? 1 : 0;
    }
    if (w.present_only == 0) {
      HudPassListExecute(world, world + uint32_t(offsetof(WorldRecord, hud_passes)));
    } else {
      const uint32_t display = *render::g_display_object;
      const float parameter = display != 0 ? float(GuestRef<render::DisplayObject>(display).present_parameter) : 0.0f;
      render::FrameEndPresent(*render::g_presentation_target, w.present_only, 1, parameter);
    }
  }
  if (threaded) {
    render::RenderFrameArenaSetThreadValue(0);
    render::RenderFrameArenaSetThreadValue(1);
    CallHook("WorldPostPresentPass", g_frame_job_hooks.world_post_present_pass, CurrentWorld());
    if (const uint32_t arena = *render::g_render_frame_arena; arena != 0) {
      // The drawn objects' snapshots are gone with the frame.
      const render::FrameArenaList& drawn = GuestRef<render::RenderFrameArena>(arena).object_list;
      // A list without storage counts as empty, whatever its count says.
      const uint32_t count = drawn.data != 0 ? std::min<uint32_t>(drawn.count, drawn.capacity) : 0;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t object = GuestRef<be<uint32_t>>(drawn.data + 4 * i);
        if (object != 0) GuestRef<objects::GameObject>(object).arena_handle = render::kNoArenaHandle;
      }
    }
    render::RenderFrameArenaSetThreadValue(0);
  }
  render::DeviceLockLeave();
  return 0;
}
TARN_GUEST_FUNCTION(RenderPresentJob);

uint32_t DeferredTextureJob(uint32_t) {
  const uint32_t engine = *render::g_render_engine;
  if (engine == 0) return 0;
  render::RenderEngine& e = GuestRef<render::RenderEngine>(engine);
  uint32_t count = std::min<uint32_t>(e.deferred_count, e.deferred_capacity);
  const uint32_t frame = e.frame_number;
  // Runs from the back because a dropped entry is replaced by the last one, which has then been
  // judged already. With A, B, C where A and C are due: C goes first, B stays, then A goes and B
  // moves into its place, leaving a count of 1.
  for (uint32_t i = count; i-- > 0;) {
    render::DeferredTexture& pair = GuestRef<render::DeferredTexture>(e.deferred + 8 * i);
    // Waits until more than kDeferredTextureFrames frames have passed: with a delay of 2, a
    // texture put off in frame 10 is kept in frame 12 and dropped in frame 13.
    if (!(pair.frame + render::kDeferredTextureFrames < frame)) continue;
    core::StepOrderLogStep("TextureDropRef", uint32_t(pair.texture));
    render::TextureDropRef(pair.texture);
    // When the dropped entry is itself the last one, this copies it onto itself, and lowering the
    // count removes it.
    pair = GuestRef<render::DeferredTexture>(e.deferred + 8 * (count - 1));
    --count;
  }
  e.deferred_count = count;
  return 0;
}
TARN_GUEST_FUNCTION(DeferredTextureJob);

uint32_t TripleListJob(uint32_t) {
  if (SimulationOff()) return 0;
  CallHook("TripleListFrameTick", g_frame_job_hooks.triple_list_frame_tick);
  return 0;
}
TARN_GUEST_FUNCTION(TripleListJob);

uint32_t AnimationTick(uint32_t) {
  const float interval = ClampedInterval();
  float step = ScaledStep();
  // The negated comparison catches NaN along with steps at or over the limit.
  if (!(step < kAnimationStepLimit)) step = kAnimationMaxStep;
  // The two registers carry the plain interval and the scaled step into TarnAnimStep, which may
  // change them by reference. The step is read back from f1 afterwards, so both the stored global
  // and the hook get the changed value.
  orvix::ppc::FPRegister f0{}, f1{};
  f0.f64 = interval;
  f1.f64 = step;
  TarnAnimStep(f0, f1);
  step = float(f1.f64);
  *g_animation_step = step;
  orvix::ppc::Register r3{};
  // Tested after the step is stored, so g_animation_step is up to date even in frames where the
  // characters are not animated.
  if (TarnAnimSkip(r3) || SimulationOff()) return 0;
  CallHook("CharacterAnimUpdate", g_frame_job_hooks.character_anim_update, World(), step);
  return 0;
}
TARN_GUEST_FUNCTION(AnimationTick);

uint32_t AnimationTickB(uint32_t) {
  orvix::ppc::Register r3{};
  // Asks the same two questions as AnimationTick, each time anew, so the two passes can differ if
  // an answer changes between them.
  if (TarnAnimSkip(r3) || SimulationOff()) return 0;
  CallHook("CharacterUpdatePass", g_frame_job_hooks.character_update_pass, 0u);
  return 0;
}
TARN_GUEST_FUNCTION(AnimationTickB);

uint32_t BlockMergeJob(uint32_t) {
  if (SimulationOff()) return 0;
  const uint32_t manager = *characters::g_character_manager;
  const uint32_t table = *characters::g_merge_table;
  if (manager == 0 || table == 0) return 0;
  characters::CharacterManager& m = GuestRef<characters::CharacterManager>(manager);
  for (const be<uint32_t>& block : m.output_blocks) {
    // Unused slots hold 0 and are passed over. Where two blocks cover the same table index, the
    // later slot's record stays.
    if (block != 0u) BlockMerge(table, block);
  }
  // Reset after the merge and not before it; a run that returns early leaves it as it was.
  m.word0 = 0;
  return 0;
}
TARN_GUEST_FUNCTION(BlockMergeJob);

uint32_t AreaObjectsJob(uint32_t) {
  if (StepHold() || SimulationOff() || World() == 0) return 0;
  // Read once so that all the objects of the walk are updated with the same interval.
  const float interval = ClampedInterval();
  WorldListForEachPair(World() + uint32_t(offsetof(WorldRecord, placed_list)), [interval](uint32_t object, uint32_t) {
    // An object without an agent has no area to update.
    if (const uint32_t agent = areas::ObjectAreaAgent(object); agent != 0) {
      areas::AreaAgentUpdateArea(agent, object, interval);
      // A route search runs its bounded steps each frame until it finds the route or fails.
      areas::RouteSearchRun(agent);
    }
  });
  return 0;
}
TARN_GUEST_FUNCTION(AreaObjectsJob);

uint32_t DriverTableJob(uint32_t) {
  if (SimulationOff()) return 0;
  CallHook("LookupTableDriverStep", g_frame_job_hooks.lookup_table_driver_step, uint32_t(*physics::g_entry_handle_table));
  return 0;
}
TARN_GUEST_FUNCTION(DriverTableJob);

uint32_t AreaListJob(uint32_t) {
  // Has no hold or simulation test, so requests left over by ScriptFrameJob are taken up even in a
  // held frame.
  areas::PathRequestQueueRun();
  return 0;
}
TARN_GUEST_FUNCTION(AreaListJob);

uint32_t CharacterPassJob(uint32_t) {
  if (StepHold() || SimulationOff()) return 0;
  CallHook("WorldCharacterPass", g_frame_job_hooks.world_character_pass, World());
  return 0;
}
TARN_GUEST_FUNCTION(CharacterPassJob);

uint32_t ScriptFrameJob(uint32_t) {
  if (SimulationOff()) return 0;
  // Opens a timing window on each lock record before the scripts run. Until the closing loop,
  // window_start holds the counter's value at the start.
  for (PhysicsLockRecord& r : g_physics_lock_table->records) {
    r.held_time = 0;
    r.timing = 1;
    r.window_start = PerformanceCount();
  }
  // Delivered before the scripts tick, so they meet this frame's messages in the same frame.
  script::MessagesDeliver();
  if (const uint32_t channels = *script::g_channel_table; channels != 0) {
    script::ChannelTable& c = GuestRef<script::ChannelTable>(channels);
    // Both depths go back to -1 before the tick, so a depth left over from an earlier frame does
    // not carry into this one.
    c.dispatch_depth = -1;
    c.broadcast_depth = -1;
  }
  CallHook("ScriptObjectsTick", g_frame_job_hooks.script_objects_tick, World());
  be<uint32_t>& tick = *script::g_script_tick_counter;
  // Expires against the counter before it is raised, and by its low 16 bits alone: a tick of
  // 0x10005 is passed as 5. Event times are therefore to be compared as 16-bit values that wrap.
  script::EventsExpire(uint16_t(tick));
  tick = tick + 1;
  // Read once, so all windows that are still open close at the same moment.
  const uint64_t now = PerformanceCount();
  for (PhysicsLockRecord& r : g_physics_lock_table->records) {
    // A record whose timing was cleared during the tick keeps the value it has; the loop must not
    // subtract from it again.
    if (r.timing == 0) continue;
    r.timing = 0;
    // Changes the field's meaning from start to elapsed: a start of 1000 and a now of 1600 leave
    // 600 counts.
    r.window_start = now - r.window_start;
  }
  // The frame's path work after the script stops early: what the scripts queued waits for the
  // next run of the queue, which clears the byte.
  if (areas::PathRequestQueue* q = core::GuestRecordOrNull<areas::PathRequestQueue>(*areas::g_path_request_queue)) {
    q->stop = 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(ScriptFrameJob);

uint32_t PhysicsInterfaceJob(uint32_t) {
  // Skipped while the command list is busy, so the step does not run alongside it; otherwise the
  // scaled step slows physics with the game's time.
  if (PhysicsCommandsBusy() || StepHold() || SimulationOff()) return 0;
  CallHook("PhysicsFrameStep", g_frame_job_hooks.physics_frame_step, World(), ScaledStep());
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsInterfaceJob);

namespace {

// The archive registry's step as the video manager allows it, then the sound data loader's.
void StreamingJobBody() {
  const uint32_t video = *render::g_video_manager;
  // Without a video manager the archive streams as when it is idle.
  const auto state = [video] { return video != 0 ? uint32_t(GuestRef<render::VideoManager>(video).state) : 0u; };
  const uint32_t registry = *core::g_resource_registry;
  // The state is asked for again at each test through the lambda, because the streaming branch
  // below may change it.
  if (state() == render::kVideoIdle) {
    if (registry != 0) core::RegistryStep(registry, 1);
  } else if (state() == render::kVideoStreaming) {
    if (registry != 0) core::RegistryStep(registry, 0);
    // Tested after the registry's step, so a read started by that step keeps the state at
    // streaming. Once no slot is reading, the manager is told that the streams are done.
    if (!ArchiveStreamBusy()) GuestRef<render::VideoManager>(video).state = render::kVideoStreamsDone;
  }
  const uint32_t sound = *sound::g_sound_manager;
  if (sound != 0 && state() == render::kVideoIdle) {
    // The last argument tells the loader whether an archive read is still under way after the
    // registry's step.
    CallHook("SoundDataLoad", g_frame_job_hooks.sound_data_load, sound, uint8_t(ArchiveStreamBusy() ? 1 : 0));
  }
}

}  // namespace

uint32_t StreamingJob(uint32_t) {
  // While physics commands are busy, the whole step is put off to a later run, the video state
  // change included.
  if (!PhysicsCommandsBusy()) StreamingJobBody();
  return 0;
}
TARN_GUEST_FUNCTION(StreamingJob);

uint32_t PhysicsDriversJob(uint32_t) {
  if (SimulationOff()) return 0;
  // Uses the interval without the time scale, unlike PhysicsInterfaceJob.
  CallHook("TubeTableFrame", g_frame_job_hooks.tube_table_frame, ClampedInterval());
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsDriversJob);

}  // namespace tarn::app
