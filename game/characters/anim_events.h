// Least form until its own code is built: the call is recorded.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The events of frame A to their handlers, sounds and queues.
void AnimEventsDispatch(uint32_t record);

}  // namespace tarn::characters
