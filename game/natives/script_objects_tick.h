// The per-frame object tick of the script runtime, which the script frame job runs between the
// message delivery and the event expiry; it binds itself to the job's hook.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Least form until the object walk lands: nothing beyond the hook's record of the call.
void ScriptObjectsTick(uint32_t world);

}  // namespace tarn::natives
