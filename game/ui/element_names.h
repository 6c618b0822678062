// The framework's copy of an entry's label into the object that asked for the entry. The object's
// label is not part of the program yet: a caller may rely on neither the object nor the text
// being read or changed.
#pragma once

#include <cstdint>

namespace tarn::ui {

void ElementNameCopy(uint32_t object, uint32_t text);

}  // namespace tarn::ui
