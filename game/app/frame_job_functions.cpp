/*
 * Gathers what per-frame jobs need from the guest globals, decides whether the work may run this
 * frame and passes addresses and the time step to the subsystems, by direct call or through
 * g_frame_job_hooks. The globals hold guest addresses, and 0 stands for an object that is not
 * there. The world's step_hold is the state most widely shared: it stops both physics jobs, the
 * driven-object job and the fade pass, while the playback job hands it on as a mode.
 */
#include "game/app/frame_job_functions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/job_queue.h"
#include "game/app/render_node.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_range_lists.h"
#include "game/app/world_record.h"
#include "game/characters/playback/node_orient.h"
#include "game/characters/playback_records.h"
#include "game/core/game_clock.h"
#include "game/characters/world_reset.h"
#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/core/system_notify.h"
#include "game/input/input_manager.h"
#include "game/input/input_records.h"
#include "game/objects/frame_services.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/render/frame_step_records.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/render/texture_slot.h"
#include "game/sound/sound_front_end.h"
#include "frame_timing.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<be<float>> g_animation_step{"app.animation_step"};
bridge::PlacedGuestGlobal<uint8_t> g_overlay_fade_skip{"app.overlay_fade_skip"};

namespace {

// Looks the world up afresh on each call and gives null without one, so callers test the pointer
// before they read a field.
WorldRecord* World() {
  const uint32_t world = *kCurrentWorld;
  return world != 0 ? &GuestRef<WorldRecord>(world) : nullptr;
}

// The world's overlay mode is its step hold: while it is on, the physics jobs do nothing.
bool OverlayModeOn() {
  // Also false when there is no world, so a job that needs a world must test for one itself.
  const WorldRecord* w = World();
  return w != nullptr && w->step_hold != 0;
}

// Calls step for every live entry of the world's per-kind list, in array order.
template <typename Step>
void ForEachLiveEntry(uint32_t world, uint32_t list, Step step) {
  // Without a world there is no list address to work out, so the step is never called.
  if (world != 0) WorldListForEachWord(WorldKindListAddress(world, list), step);
}

}  // namespace

// Ticks the clock first, then takes the clamped step, so the input update gets a step read after
// this frame's tick. The world reset comes last, after input and the system notifications, so a
// request made by either is met in the same frame.
uint32_t FrameStartJob(uint32_t) {
  if (*core::g_game_clock != 0u) {
    core::GameClockTick();
    core::GameClock& clock = GuestRef<core::GameClock>(*core::g_game_clock);
    // A shared word: the render job's shadow pass reads it on another thread.
    orvix::store_shared_be(clock.frame_counter, uint32_t(clock.frame_counter) + 1);
  }
  const float step = float(core::ClampedFrameStep());
  if (const uint32_t manager = *input::g_input_manager; manager != 0) {
    input::InputManager& m = GuestRef<input::InputManager>(manager);
    // The three flag bytes of the frame-step object: the idle byte and the two after it.
    m.idle = 0;
    m.spare[0] = 0;
    m.spare[1] = 0;
    const uint32_t table = m.class_table;
    // The update function is found through the manager's class table, whose entries are 4-byte
    // guest addresses. A missing table or an empty entry gives 0, and the call is left out, but
    // the idle check still runs.
    const uint32_t update = table != 0 ? uint32_t(GuestRef<be<uint32_t>>(table + 4 * input::kManagerSlotUpdate)) : 0;
    if (update != 0) bridge::GuestInvoke(update, manager, step);
    input::InputIdleCheck(manager);
  }
  core::SystemNotifyPump();
  // The request stays set while the reset runs and is cleared after it, so one request gives one
  // reset.
  if (WorldRecord* w = World(); w != nullptr && w->update_request != 0) {
    characters::GameWorldReset(*kCurrentWorld, w->update_argument);
    w->update_request = 0;
  }
  return 0;
}
TARN_GUEST_FUNCTION(FrameStartJob);

// The shape chains are stepped after the world's objects have been updated.
uint32_t WorldObjectsJob(uint32_t) {
  WorldObjectsUpdate();
  CallHook("ShapeChainsStep", g_frame_job_hooks.shape_chains_step, uint32_t(*core::g_shape_manager_instance));
  return 0;
}
TARN_GUEST_FUNCTION(WorldObjectsJob);

uint32_t PhysicsSceneJobA(uint32_t) {
  // Both tests are needed, because OverlayModeOn answers false when there is no world.
  if (World() != nullptr && !OverlayModeOn()) {
    CallHook("PhysicsWorldStep", g_frame_job_hooks.physics_world_step, uint32_t(*kCurrentWorld), 0u);
  }
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsSceneJobA);

// Unlike PhysicsSceneJobA this one also runs without a world. The simulation is started and then
// fetched with the same step, and the command list's recording state is changed only after both.
uint32_t PhysicsStepJob(uint32_t) {
  if (OverlayModeOn()) return 0;
  const uint32_t clock = *core::g_game_clock;
  // Without a clock the scale is 0, so physics is still called, but with a step of 0.
  const float scale = clock != 0 ? float(GuestRef<core::GameClock>(clock).time_scale) : 0.0f;
  // The product is formed in double and rounded to float at the end: a scale of 0.5 on a step of
  // 0.02 s gives 0.01 s.
  const float step = float(double(scale) * core::ClampedFrameStep());
  const uint32_t state = *physics::g_physics_system;
  CallHook("PhysicsSimulate", g_frame_job_hooks.physics_simulate, state, step);
  CallHook("PhysicsFetch", g_frame_job_hooks.physics_fetch, state, step);
  if (const uint32_t list = *physics::g_physics_command_list; list != 0) {
    physics::PhysicsCommandList& l = GuestRef<physics::PhysicsCommandList>(list);
    // The old state must be saved before the next line overwrites it. If recording was 1 and the
    // list is busy, saved_recording becomes 1 and recording 0.
    l.saved_recording = l.recording;
    l.recording = l.busy == 0 ? 1 : 0;
  }
  return 0;
}
TARN_GUEST_FUNCTION(PhysicsStepJob);

// The listener record gates the whole job. Without a world no emitter is stepped, but the front
// end still is, after the emitters.
uint32_t SoundEmitterJob(uint32_t) {
  if (*sound::g_sound_listener_record == 0u) return 0;
  const float step = float(core::ClampedFrameStep());
  ForEachLiveEntry(*kCurrentWorld, kKindListSound, [step](uint32_t object) {
    CallHook("SoundObjectStep", g_frame_job_hooks.sound_object_step, object, step);
  });
  CallHook("SoundFrontEndStep", g_frame_job_hooks.sound_front_end_step, uint32_t(*sound::g_sound_manager), 1u);
  return 0;
}
TARN_GUEST_FUNCTION(SoundEmitterJob);

uint32_t OverlayFadeJob(uint32_t) {
  if (*g_overlay_fade_skip != 0) {
    *g_overlay_fade_skip = 0;
    // This return also skips the release of the game objects, not just the fades.
    return 0;
  }
  // The release comes before the hold tests, so it goes on while the world is paused or held.
  CallHook("GameObjectsFrameRelease", g_frame_job_hooks.game_objects_frame_release,
           uint32_t(*objects::g_game_object_service));
  const WorldRecord* w = World();
  // The fade list's hold is the world's first pause byte.
  if (w == nullptr || w->first_pause != 0 || w->step_hold != 0) return 0;
  const float step = float(core::ClampedFrameStep());
  ForEachLiveEntry(*kCurrentWorld, kKindListRenderNodes, [step](uint32_t object) {
    // An object may have no render node; it is passed over.
    const uint32_t node = GuestRef<objects::GameObject>(object).render;
    if (node != 0) ElementFadeStep(node, step);
  });
  CallHook("QuadTreeUpdate", g_frame_job_hooks.quad_tree_update, uint32_t(*kCurrentWorld), kQuadTreeUpdateArgs[0],
           kQuadTreeUpdateArgs[1], kQuadTreeUpdateArgs[2]);
  return 0;
}
TARN_GUEST_FUNCTION(OverlayFadeJob);

// Refreshes the queued texture slots in queue order, then empties the queue.
uint32_t TextureSlotFlushJob(uint32_t) {
  if (*render::g_texture_slot_table == 0) return 0;
  render::TextureSlotTable& t = render::SlotTable();
  // The count is read again before every step: the loader may queue more entries for this pass,
  // but never past the queue's room.
  for (uint32_t i = 0; i < std::min<uint32_t>(t.request_count, render::kTextureRequestQueueCapacity); ++i) {
    const uint16_t index = t.requests[i];
    // The index comes from guest memory and selects a table entry, so it is checked before an
    // address is made from it.
    if (index >= render::kTextureSlotEntryCount) {
      ORVIX_LOG_REPEATED_ERROR(JobLog(), "TextureSlotFlushJob: entry {} is past the table of {}", index,
                               render::kTextureSlotEntryCount);
      // A bad entry is dropped with the rest when the count is cleared, so it is not tried again
      // next frame.
      continue;
    }
    render::TextureSlotTableRefresh(render::SlotEntryAddress(index), index);
  }
  // Cleared only after the walk, because entries added during a refresh are handled in this same
  // pass.
  t.request_count = 0;
  return 0;
}
TARN_GUEST_FUNCTION(TextureSlotFlushJob);

uint32_t InterfaceStepJob(uint32_t) {
  // The cap keeps a slow frame from moving the interface too far at once: 0.1 s becomes 0.05 s,
  // while 0.02 s stays as it is.
  const float step = std::min(float(core::ClampedFrameStep()), kInterfaceStepCap);
  const WorldRecord* w = World();
  // The world's frozen state is its registration mode; sampled before the movie step.
  const bool frozen = w != nullptr && w->registration_mode != 0;
  render::g_record_list16->count = 0;
  CallHook("InterfaceControllerPoll", g_frame_job_hooks.interface_controller_poll);
  CallHook("MovieObjectsStep", g_frame_job_hooks.movie_objects_step);
  // The owner's two element groups are its base and top draw layers (0 without an owner).
  const uint32_t owner = *render::g_element_owner;
  // Without an owner the result must be 0, since adding the field's offset to 0 would give a small
  // address that looks valid.
  const auto group = [owner](size_t field) { return owner != 0 ? owner + uint32_t(field) : 0u; };
  if (!frozen) {
    CallHook("ElementGroupStep", g_frame_job_hooks.element_group_step,
             group(offsetof(render::ElementOwner, base_draw_layer)), step);
  }
  // The top layer is stepped even when the world is frozen; only the base layer stands still.
  CallHook("ElementGroupStep", g_frame_job_hooks.element_group_step,
           group(offsetof(render::ElementOwner, top_draw_layer)), step);
  return 0;
}
TARN_GUEST_FUNCTION(InterfaceStepJob);

uint32_t WorldCharacterJob(uint32_t) {
  CallHook("EffectTreeUpdate", g_frame_job_hooks.effect_tree_update);
  return 0;
}
TARN_GUEST_FUNCTION(WorldCharacterJob);

uint32_t AnimationTickC(uint32_t) {
  orvix::ppc::Register r3{};
  if (TarnAnimSkip(r3)) return 0;
  CallHook("CharacterUpdatePass", g_frame_job_hooks.character_update_pass, 1u);
  return 0;
}
TARN_GUEST_FUNCTION(AnimationTickC);

// Publishes the step before the pass over the characters and raises the frame number after it.
// That number is one byte, so 255 is followed by 0.
uint32_t AnimationPlaybackJob(uint32_t) {
  *characters::g_playback_step = float(core::ClampedFrameStep());
  const uint32_t set = *characters::g_node_orient_set;
  // A held world does not stop this job; the pass gets the hold byte as its mode, or 0 without a
  // world.
  const uint8_t mode = World() != nullptr ? World()->step_hold : 0;
  ForEachLiveEntry(*kCurrentWorld, kKindListCharacters, [set, mode](uint32_t character) {
    CallHook("NodeOrientPass", g_frame_job_hooks.node_orient_pass, set, character, mode);
  });
  // The set's counts are cleared only after the last character's pass, so what is gathered for one
  // frame does not carry over to the next.
  if (set != 0) {
    characters::NodeOrientSet& s = GuestRef<characters::NodeOrientSet>(set);
    s.character_count = 0;
    s.request_count = 0;
  }
  *characters::g_playback_frame = uint8_t(*characters::g_playback_frame + 1);
  return 0;
}
TARN_GUEST_FUNCTION(AnimationPlaybackJob);

uint32_t DrivenObjectJobB(uint32_t) {
  if (OverlayModeOn()) return 0;
  const uint32_t list = physics::g_object_id_list.address();
  physics::IdList& l = *physics::g_object_id_list;
  // The stamp is raised even when the list is empty, and wraps from 65535 to 0.
  l.frame_stamp = uint16_t(l.frame_stamp + 1);
  const float step = float(core::ClampedFrameStep());
  // The count is guest data: never past the array's capacity.
  const uint32_t count = std::min<uint32_t>(l.count, l.capacity);
  // With a count of 70 and a capacity of 64, 64 entries are walked and the difference is logged.
  if (count < l.count) {
    ORVIX_LOG_REPEATED_ERROR(JobLog(), "DrivenObjectJobB: {} entries held to {}", uint32_t(l.count), count);
  }
  // The data address is tested and read again on each turn, so a list without an array is not
  // walked.
  for (uint32_t i = 0; i < count && l.data != 0; ++i) {
    const uint32_t entry = GuestRef<be<uint32_t>>(l.data + 4 * i);
    // Entries that are not live keep their place in the array and are skipped.
    if (!physics::IdListEntryLive(entry)) continue;
    CallHook("BoneControllerSetUpdateChain", g_frame_job_hooks.driven_object_step, list, entry, step);
  }
  return 0;
}
TARN_GUEST_FUNCTION(DrivenObjectJobB);

}  // namespace tarn::app
