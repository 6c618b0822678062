// The collector's walk of the movie queue's slots.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Marks the queue's first slot and each slot after it once, relocating their links and movies.
void GcMarkMovieQueueHead(uint32_t slot);

}  // namespace tarn::render
