#include "game/natives/script_objects_tick.h"

#include "game/core/least_form_calls.h"

namespace tarn::natives {

void ScriptObjectsTick(uint32_t world) { core::LeastFormCallRecord("ScriptObjectsTick", world); }

}  // namespace tarn::natives
