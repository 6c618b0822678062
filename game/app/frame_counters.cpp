/*
 * Builds a list of named readings for the frame summary, each a label, a function that fetches the
 * number and a kind that tells how to treat it. The list holds functions, not values, so building
 * it reads no counter, and a number is fetched when its function is called. Just the world's
 * object count is worked out here; the other readings come from the subsystems that keep them.
 */
#include "game/app/frame_counters.h"

#include "game/app/world_record.h"
#include "game/characters/character_side_record.h"
#include "game/core/guest_ref.h"
#include "game/natives/native_tour_results.h"
#include "game/render/object_lights.h"
#include "game/scene/scene_frame.h"
#include "game/scene/shadows/scene_passes.h"
#include "game/script/native_call.h"
#include "game/script/script_runner.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/ui/element_framework.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/physics/kit_counters.h"

namespace tarn::app {

// The list's count includes its tagged entries, so these are taken off: 120 entries with 20 tagged
// give 100.
uint64_t WorldObjectCount() {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return 0;
  const WorldListRecord& placed = core::GuestRef<WorldRecord>(world).placed_list;
  // Each field is copied once, so the comparison and the subtraction below work on the same two
  // numbers even if the list changes meanwhile.
  const uint32_t count = placed.count, tagged = placed.tagged_count;
  // The difference is unsigned: without the test, 3 entries with 5 tagged would give 4294967294
  // instead of 0.
  return count >= tagged ? count - tagged : 0;
}

// A level is shown as it stands and a total is a running count from which a rate per frame can be
// taken, so the kind of a new entry must match how its source counts. Readings that need an
// argument, a cast or one field of a result are wrapped in lambdas without captures.
std::vector<FrameCounter> GameFrameCounters() {
  using Kind = FrameCounter::Kind;
  using orvix::console::GpuDeviceWork;
  using orvix::console::GpuDrawSource;
  using orvix::console::GpuDrawsSentBy;
  // The four device entries each call GpuDeviceWork for themselves, so their numbers need not come
  // from the same moment.
  return {
      {"objects in the world", WorldObjectCount, Kind::kLevel},
      {"sounds playing", [] { return uint64_t(orvix::audio::SharedVoiceOutput().VoicesMixing()); }, Kind::kLevel},
      // A few a minute: as a count so far, not a rate a frame.
      {"keys to controls so far", ui::InterfaceKeysToControls, Kind::kLevel},
      {"script threads run", script::ScriptThreadsRun, Kind::kTotal},
      {"natives called", script::NativeCallsMade, Kind::kTotal},
      {"native ids called", script::NativeIdsCalled, Kind::kLevel},
      {"tour checks passed", natives::NativeTourChecksPassed, Kind::kTotal},
      {"tour checks failed", natives::NativeTourChecksFailed, Kind::kTotal},
      {"physics steps", orvix::physics::KitStepsTaken, Kind::kTotal},
      {"characters updated", characters::CharactersUpdated, Kind::kTotal},
      {"draws", orvix::console::GpuDrawsSent, Kind::kTotal},
      {"scene draws", [] { return GpuDrawsSentBy(GpuDrawSource::kScene); }, Kind::kTotal},
      {"overlay draws", [] { return GpuDrawsSentBy(GpuDrawSource::kOverlay); }, Kind::kTotal},
      {"interface draws", [] { return GpuDrawsSentBy(GpuDrawSource::kInterface); }, Kind::kTotal},
      {"world scenes", scene::WorldScenesDrawn, Kind::kTotal},
      {"world scene draws", scene::WorldSceneDraws, Kind::kTotal},
      {"lights gathered", render::LightsGathered, Kind::kTotal},
      {"shadow casters drawn", scene::ShadowCastersDrawn, Kind::kTotal},
      {"pages shown", ui::InterfaceScreensDrawn, Kind::kTotal},
      {"pages with a current control", ui::InterfaceScreensWithCurrentDrawn, Kind::kTotal},
      {"voices mixed", [] { return orvix::audio::SharedVoiceOutput().VoicesMixed(); }, Kind::kTotal},
      {"PM4 packets", orvix::console::GpuPacketsWritten, Kind::kTotal},
      {"GPU calls without the lock", orvix::console::GpuCallsWithoutLock, Kind::kTotal},
      {"device descriptor sets", [] { return GpuDeviceWork().descriptor_sets; }, Kind::kTotal},
      {"device descriptor pools", [] { return GpuDeviceWork().descriptor_pools; }, Kind::kTotal},
      {"device samplers made", [] { return GpuDeviceWork().samplers; }, Kind::kTotal},
      {"device textures uploaded", [] { return GpuDeviceWork().textures_uploaded; }, Kind::kTotal},
  };
}

}  // namespace tarn::app
