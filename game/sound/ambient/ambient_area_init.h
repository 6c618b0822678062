// An ambient area's life in the layer: construction, set-up from its creation description, and
// the release of everything it owns.
#pragma once

#include <cstdint>

namespace tarn::sound {

void AmbientAreaCtor(uint32_t area, uint32_t owner);
// 1 on success; 0, with everything it allocated released, on a refused description.
uint32_t AmbientAreaInit(uint32_t area, uint32_t desc, uint32_t listener, uint32_t context);
void AmbientAreaRelease(uint32_t area);

}  // namespace tarn::sound
