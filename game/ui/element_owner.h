// The interface element owner's life as the render core starts and ends it, before the element
// framework builds the owner's class: a cleared owner in the console heap, made once and freed.
#pragma once

#include <cstdint>

namespace tarn::ui {

// Makes the owner (render::g_element_owner) when there is none; none (logged) when the heap has
// no room.
void ElementOwnerCreate();
// Frees the owner when there is one and clears its global.
void ElementOwnerDestroy();

}  // namespace tarn::ui
