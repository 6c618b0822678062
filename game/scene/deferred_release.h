// The world's deferred-release set, stepped once per HUD walk: what it releases comes with the
// scene passes; until then the step only records its call.
#pragma once

#include <cstdint>

namespace tarn::scene {

void DeferredReleaseListStep(uint32_t set, uint32_t mode);

}  // namespace tarn::scene
