#include "game/render/engine_object_selection.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void EngineObjectSetSelection(uint32_t object, uint16_t selection, uint32_t mask) {
  core::LeastFormCallRecord("EngineObjectSetSelection", object, selection, mask);
}

}  // namespace tarn::render
