/*
 * Accepts an object and a text, leaving both untouched.
 */
#include "game/ui/element_names.h"

namespace tarn::ui {

void ElementNameCopy(uint32_t, uint32_t) {}

}  // namespace tarn::ui
