#include "game/natives/script_objects_tick.h"

#include "bridge/guest_function.h"
#include "game/app/frame_job_hooks.h"

namespace tarn::natives {

void ScriptObjectsTick(uint32_t) {}
TARN_GUEST_FUNCTION(ScriptObjectsTick);

namespace {
// The natives sit above the job code: they bind the tick where the script frame job calls it.
[[maybe_unused]] const bool kTickBound = [] {
  app::g_frame_job_hooks.script_objects_tick = ScriptObjectsTick;
  return true;
}();
}  // namespace

}  // namespace tarn::natives
