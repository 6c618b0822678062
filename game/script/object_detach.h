// What an object that leaves the script layer gives up: its queued events and channel links; then
// the states posted to its entries run.
#pragma once

#include <cstdint>

namespace tarn::script {

// The hook flag that ObjectScriptDetach emits with: not the object tick's.
inline constexpr uint8_t kDetachEmitFlag = 0;

// An object without a set has nothing to give up.
void ObjectScriptDetach(uint32_t object);

}  // namespace tarn::script
