// The run of a node's timeline events between two engine times (least form: the events' named
// values come with the keyed objects; the run is recorded and succeeds).
#pragma once

#include <cstdint>

namespace tarn::sound {

// mode is the address of the mode word (1 run to the end, 4 an ordinary step), request the
// address of the request pair. Non-zero on success.
uint32_t SoundTimelineRun(uint32_t manager, uint32_t block, int32_t from, int32_t to, uint32_t mode, uint32_t request);

}  // namespace tarn::sound
