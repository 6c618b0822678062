// The ambient record's pixel constants, loaded once per frame by the view pass.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Which pixel registers the record's constants go to is not known: no constant is written, and the
// draws take the record's ambient key bit on their own.
void AmbientConstantsSet(uint32_t ambient, uint32_t flag);

}  // namespace tarn::scene
