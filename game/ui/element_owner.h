// The interface element owner as the render core makes and frees it, before the element
// framework builds the owner's class: a cleared owner in the console heap, made once and freed.
#pragma once

#include <cstdint>

namespace tarn::ui {

// Constructs an owner in the ElementOwner-sized memory (cleared); the owner.
uint32_t ElementOwnerCreate(uint32_t memory);
// Frees the owner when there is one and clears its global.
void ElementOwnerDestroy();
// The owner becomes the current one (render::g_element_owner).
void ElementOwnerSetCurrent(uint32_t owner);

}  // namespace tarn::ui
