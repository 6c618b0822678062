// The ambient record's pixel constants, loaded once per frame by the view pass.
#pragma once

#include <cstdint>

namespace tarn::scene {

// A least form: the call is recorded.
void AmbientConstantsSet(uint32_t ambient, uint32_t flag);

}  // namespace tarn::scene
