// The per-frame step of one effect instance and the instances below it that the effect tree job
// runs once the visibility jobs are done.
#pragma once

#include <cstdint>

namespace tarn::render {

// Records its call; the step changes nothing yet.
void EffectNodeUpdate(uint32_t instance);

}  // namespace tarn::render
