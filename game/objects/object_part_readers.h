// The object's bindings block, read at the object directory's cursors by object creation. Least
// form: records its call and reads nothing.
#pragma once

#include <cstdint>

namespace tarn::objects {

// The bindings block's layout is not known: nothing is read and the cursors stay where they are,
// so a caller may count on no binding being made and no cursor moving.
void ObjectBindingsRead(uint32_t word, uint32_t creation_argument, uint32_t unset, uint32_t kind_data);

}  // namespace tarn::objects
