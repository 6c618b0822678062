// The natives that translate between a game object and its entry in the object registry.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The registry id of the current object, -1 when it is not registered or there is none.
int32_t NativeObjectGetRegistryId();
// The object registered under id, 0 when none is (id -1 is never looked up).
uint32_t NativeObjectFromRegistryId(int32_t id);

}  // namespace tarn::natives
