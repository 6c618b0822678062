// API group B's node equality for the path layer: the same position, and the same owner word or
// either owner word 0.
#pragma once

#include <cstdint>

namespace tarn::sound {

uint32_t PathNodeEquals(uint32_t a, uint32_t b);

}  // namespace tarn::sound
