// The routines of other subsystems which the per-frame jobs call: one host function pointer each,
// typed as its owner gives it, bound here to the built routine, else empty until its subsystem
// binds it. Every call through a hook is appended to the calling thread's frame order log, bound
// or not, so that a frame's calls can be read back in order. The pointers are written once before
// the first frame.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "game/characters/character_anim_update.h"
#include "game/core/step_order_log.h"
#include "game/app/map_tree.h"
#include "game/characters/character_side_record.h"
#include "game/characters/query_stepping.h"
#include "game/characters/sound_emitters.h"
#include "game/objects/bounds_manager.h"
#include "game/physics/entry_handle_table.h"
#include "game/physics/physics_step.h"
#include "game/physics/pose_pass.h"
#include "game/physics/slot_table.h"
#include "game/physics/step_completion.h"
#include "game/physics/world_physics_pass.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/marks/mark_frame_update.h"
#include "game/render/marks/mark_clip_queue.h"
#include "game/render/render_engine.h"
#include "game/render/video_pass.h"
#include "game/sound/sound_frame_process.h"
#include "game/sound/sound_package_loader.h"
#include "game/ui/natives/interface_controller.h"

namespace tarn::app {

struct FrameJobHooks {
  // Render engine core: the texture residency's frame step and deferred releases.
  void (*render_engine_tick)(uint32_t engine) = render::RenderEngineTick;
  // Render resources: the cell slots' frame step, built.
  void (*render_resource_step)() = render::CellSlotUpdate;
  // Typed loaders and movie objects: the effect pool's simulation at the frame time, built.
  void (*loader_frame_update)(uint32_t effect_system, float frame_time) = render::EffectPoolStep;
  // The movie and interface objects' step is not known: it changes nothing.
  void (*movie_objects_step)() = [] {};
  // Effects.
  void (*effect_spawn_queue_step)(uint32_t effect_system) = render::EffectSpawnQueueFlush;
  // Object shapes: the surface marks' frame update and clip queue.
  void (*shape_vertices_update)(uint32_t shape_manager, float interval) = render::MarkFrameUpdate;
  void (*shape_chains_step)(uint32_t manager) = render::MarkClipQueueRun;
  // Video pass: each node of the movie list, built.
  void (*render_video_to_texture)(uint32_t node) = render::RenderVideoToTexture;
  // Game objects.
  uint32_t (*node_pool_rebuild)(uint32_t arena, uint32_t size) = nullptr;
  // The bounds manager's frame step, built.
  void (*triple_list_frame_tick)() = objects::TripleListFrameTick;
  // What the service's per-frame release frees is not known: it leaves the service as it is.
  void (*game_objects_frame_release)(uint32_t service) = [](uint32_t) {};
  // Physics interface; the two scene calls are the physics frame's flush and poll.
  // All built: the list passes 0 and 1, the controllers' moves, the start of the kit's step, its
  // completion, and the results job's flush and poll.
  void (*physics_world_step)(uint32_t world, uint32_t zero) = physics::WorldPhysicsListPass;
  void (*physics_simulate)(uint32_t state, float step) = physics::ControllerMovePass;
  void (*physics_fetch)(uint32_t state, float step) = physics::PhysicsSimulateStep;
  void (*physics_frame_prepare)(uint32_t world, uint32_t one) = physics::WorldPhysicsListPass;
  void (*physics_frame_step)(uint32_t world, float step) = physics::PhysicsStepComplete;
  void (*physics_scene_flush)(uint32_t scene) = physics::PhysicsSceneFlush;
  uint32_t (*physics_scene_poll)(uint32_t scene, uint32_t one) = physics::PhysicsScenePoll;
  // Character update; the step's update list and its two pass halves are built.
  void (*character_anim_update)(uint32_t world, float step) = characters::CharacterAnimUpdate;
  void (*character_update_pass)(uint32_t half) = characters::CharacterUpdatePass;
  void (*world_character_step)(uint32_t world) = nullptr;
  void (*world_node_pass)(uint32_t world) = nullptr;
  void (*world_render_snapshot)(uint32_t world) = nullptr;
  void (*world_post_present_pass)(uint32_t world) = nullptr;
  void (*effect_tree_update)() = nullptr;
  // The character pass: the budgeted stepping of the area queries of world list 5.
  void (*world_character_pass)(uint32_t world) = [](uint32_t) { characters::BudgetedQueryJob(); };
  void (*sound_object_step)(uint32_t object, float step) = characters::SoundEmitterUpdate;
  // Animation playback: the orientation tick's pass for one character.
  void (*node_orient_pass)(uint32_t set, uint32_t character, uint8_t mode) = nullptr;
  // Physics-driven objects.
  void (*lookup_table_driver_step)(uint32_t table) = physics::EntryTableFrameUpdate;
  void (*tube_table_frame)(float interval) = physics::TubeTableFrame;
  void (*driven_object_step)(uint32_t list, uint32_t entry, float step) = physics::BoneControllerSetUpdateChain;
  // Sound front end.
  // The package loader step; the archive stream's busy byte is its from-thread byte.
  void (*sound_data_load)(uint32_t manager, uint8_t busy) = sound::SoundDataLoad;
  // The front end's per-frame step, built.
  void (*sound_front_end_step)(uint32_t manager, uint32_t one) = sound::SoundFrameProcess;
  // Script natives: the object tick of the script frame (bound by the natives themselves).
  void (*script_objects_tick)(uint32_t world) = nullptr;
  // Interface elements; the documents' publishing of the world activation (bound by the interface).
  // The controllers' buttons and sticks become the interface's keys once its event queue is empty.
  void (*interface_controller_poll)() = ui::InterfaceControllerPoll;
  void (*element_group_step)(uint32_t group, float step) = nullptr;
  void (*owner_publish_documents)(uint32_t owner) = nullptr;
  // The world's quad-tree: its rebuild when asked for and new cells for the objects that lost
  // theirs (the three further words are the caller's fixed arguments).
  void (*quad_tree_update)(uint32_t world, uint32_t a, uint32_t b, uint32_t c) =
      [](uint32_t world, uint32_t, uint32_t, uint32_t) {
        if (world != 0) MapTreeRefresh(world);
      };
};

extern FrameJobHooks g_frame_job_hooks;

// Appends the call to the frame order log under name and calls the hook when one is bound; an
// unbound hook that returns a value answers 0.
template <typename R, typename... P, typename... A>
R CallHook(std::string_view name, R (*hook)(P...), A... args) {
  core::StepOrderLogStep(name, args...);
  if (hook != nullptr) return hook(P(args)...);
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace tarn::app
