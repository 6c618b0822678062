// What the parameter system needs of the definition elements and their items: the sizes of an
// element's state, its release and collector mark. Until the element kinds are part of the program
// an element's state is its type's state followed by its ports' binding states. An item's action
// is its binding's window event (objects::BindingWindowEvaluate).
#pragma once

#include <cstdint>

namespace tarn::characters {

// The bytes of an element's data block, and of its area in an entry's block.
uint32_t ParamElementSize(uint32_t element);
uint32_t ParamElementBlockSize(uint32_t element);
// Releases what the element holds (its ports and their array) before it is freed.
void ParamElementRelease(uint32_t element);
// The collector's mark of an element: its block, its port array and port pointers.
void GcMarkParamElement(uint32_t element);

}  // namespace tarn::characters
