// The per-frame step of one effect instance and the instances below it that the effect tree job
// runs once the visibility jobs are done.
#pragma once

#include <cstdint>

namespace tarn::render {

// The step itself is not built: the instance and its children are left as they are, and a caller
// may rely on nothing it writes.
void EffectNodeUpdate(uint32_t instance);

}  // namespace tarn::render
