// The per-frame path-request job: runs the frame's queued path requests and occupant refreshes.
#pragma once

#include <cstdint>

namespace tarn::app {

// Takes a word it does not use and returns 0, as every job does.
uint32_t PathRequestJob(uint32_t);

}  // namespace tarn::app
