// The framework's copy of an entry's label into the object that asked for the entry, in its
// least form: the call is recorded as ("ElementNameCopy", object, text, the text's length).
#pragma once

#include <cstdint>

namespace tarn::ui {

void ElementNameCopy(uint32_t object, uint32_t text);

}  // namespace tarn::ui
