#include "game/scene/ambient_constants.h"

#include "game/core/least_form_calls.h"

namespace tarn::scene {

void AmbientConstantsSet(uint32_t ambient, uint32_t flag) { core::LeastFormCallRecord("AmbientConstantsSet", ambient, flag); }

}  // namespace tarn::scene
