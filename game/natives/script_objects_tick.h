// The per-frame object tick of the script runtime, which the script frame job runs between the
// message delivery and the event expiry.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Least form until the object walk lands: records the call with the world.
void ScriptObjectsTick(uint32_t world);

}  // namespace tarn::natives
