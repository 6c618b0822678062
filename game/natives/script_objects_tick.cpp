#include "game/natives/script_objects_tick.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/app/app_entry.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"

namespace tarn::natives {

using core::GuestRef;
using objects::GameObject;
using objects::ObjectStateBits;

bool ScriptTickEligible(uint32_t world, uint32_t object) {
  const GameObject& o = GuestRef<GameObject>(object);
  const bool ignores_hold = (o.flags11 & objects::ObjectHoldBits::kIgnoresHold) != 0;
  if (!ignores_hold && GuestRef<app::WorldRecord>(world).step_hold == kScriptTickRestrictedMode) return false;
  const uint16_t state = o.state;
  if ((state & ObjectStateBits::kDormant) != 0) return false;
  if ((state & ObjectStateBits::kKeepActive) != 0) return true;
  if ((o.flags11 & objects::ObjectHoldBits::kTicksWhenShown) != 0 && (o.flags8 & objects::ObjectFlagBits::kShown) == 0) {
    return false;
  }
  return (state & ObjectStateBits::kInWorld) == 0;
}

namespace {

// Delivers the objects posted while the object ran, one list at a time: the VM collects into the
// other list meanwhile, so what a delivery posts is delivered in the next round.
void PostListsDrain() {
  for (uint32_t round = 0;; ++round) {
    const uint32_t vm = *script::kGameSingleton;
    if (vm == 0 || app::NativeTableHasPending(vm) == 0) return;
    script::ScriptVm& v = GuestRef<script::ScriptVm>(vm);
    if (round == kPostDrainRounds) {
      ORVIX_LOG_ERROR(script::ScriptLog(),
                      "ScriptObjectsTick: objects are still posted after {} rounds of delivery; {} undelivered "
                      "are dropped",
                      kPostDrainRounds, uint32_t(v.post_counts[0]) + v.post_counts[1]);
      v.post_counts[0] = 0;
      v.post_counts[1] = 0;
      return;
    }
    const uint8_t b = v.post_list & 1;
    v.post_list = uint8_t((b + 1) & 1);
    // The count is read again after every delivery: a delivery may post to this list too.
    for (uint32_t k = 0; k < std::min<uint32_t>(v.post_counts[b], script::kPostListCapacity); ++k) {
      script::ObjectSetFlagAndEmit(vm, v.post_objects[2 * k + b], 1);
    }
    v.post_counts[b] = 0;
  }
}

}  // namespace

void ScriptObjectsTick(uint32_t world) {
  uint32_t vm = *script::kGameSingleton;
  if (world == 0 || vm == 0) return;
  GuestRef<script::ScriptVm>(vm).hook_flags |= script::kHookDeliveryFlag;
  for (uint32_t g = app::kWorldGroupListCount; g-- > 0 && vm != 0;) {
    // The list's storage and count are read once: objects appended meanwhile wait for the next frame.
    app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListGroupFirst + g), [&](uint32_t object) {
      if (vm == 0 || !ScriptTickEligible(world, object)) return;
      const uint32_t set = objects::GameObjectComponentSet(object);
      script::ScriptVm& v = GuestRef<script::ScriptVm>(vm);
      v.self_object = object;
      v.target_object = object;
      v.self_set = set;
      v.target_set = set;
      script::ScriptTick(vm);
      PostListsDrain();
      vm = *script::kGameSingleton;
    });
  }
  if (vm == 0) return;
  GuestRef<script::ScriptVm>(vm).hook_flags &= uint8_t(~script::kHookDeliveryFlag);
}
TARN_GUEST_FUNCTION(ScriptObjectsTick);

namespace {
// The natives sit above the job code: they bind the tick where the script frame job calls it.
[[maybe_unused]] const bool kTickBound = [] {
  app::g_frame_job_hooks.script_objects_tick = ScriptObjectsTick;
  return true;
}();
}  // namespace

}  // namespace tarn::natives
