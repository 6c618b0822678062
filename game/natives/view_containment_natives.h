// Whether a target object stands inside a subject object's sensing volume: its view volume (the
// oriented record of its bounds, moved by its position when the volume moves with it) or, without
// one, its world box with inclusive faces. With a second object argument that is not 0 the subject
// is object argument 0 and the target object argument 1; otherwise the subject is the thread's
// owner and the target object argument 0. A subject without a sensing volume, or a subject or
// target that is no readable object, gives 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeObjectInView();
uint32_t NativeObjectNotInView();

}  // namespace tarn::natives
