#include "game/app/frame_counters.h"

#include "game/app/world_record.h"
#include "game/characters/character_side_record.h"
#include "game/core/guest_ref.h"
#include "game/script/script_runner.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/physics/kit_counters.h"

namespace tarn::app {

uint64_t WorldObjectCount() {
  const uint32_t world = *kCurrentWorld;
  if (world == 0) return 0;
  const WorldListRecord& placed = core::GuestRef<WorldRecord>(world).placed_list;
  const uint32_t count = placed.count, tagged = placed.tagged_count;
  return count >= tagged ? count - tagged : 0;
}

std::vector<FrameCounter> GameFrameCounters() {
  using Kind = FrameCounter::Kind;
  return {
      {"objects in the world", WorldObjectCount, Kind::kLevel},
      {"script ticks", script::ScriptTicksRun, Kind::kTotal},
      {"physics steps", orvix::physics::KitStepsTaken, Kind::kTotal},
      {"characters updated", characters::CharactersUpdated, Kind::kTotal},
      {"draws", orvix::console::GpuDrawsSent, Kind::kTotal},
      {"PM4 packets", orvix::console::GpuPacketsWritten, Kind::kTotal},
  };
}

}  // namespace tarn::app
