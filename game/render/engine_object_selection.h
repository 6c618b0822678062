// The selection word of an engine object: which of its attached entries stay.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kSelectionMaskAll = 0xFFFF;

// Least form until the selection word's place in the render object is known: the object is left
// as it is, so a caller may rely on nothing it writes.
void EngineObjectSetSelection(uint32_t object, uint16_t selection, uint32_t mask);

}  // namespace tarn::render
