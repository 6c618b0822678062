// The voice layer's node helpers that the output layer uses.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The node's slot 4 decides; an accepted format is copied to the node's +16. 1 or 0.
uint32_t SoundBaseSetFormat(uint32_t node, uint32_t format);

}  // namespace tarn::sound
