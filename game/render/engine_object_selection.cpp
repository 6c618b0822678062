/*
 * The setter's body is empty, whatever selection it is given.
 */
#include "game/render/engine_object_selection.h"


namespace tarn::render {

void EngineObjectSetSelection(uint32_t, uint16_t, uint32_t) {}

}  // namespace tarn::render
