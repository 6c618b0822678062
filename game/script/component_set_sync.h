// Bringing one component set in line with another.
#pragma once

#include <cstdint>

namespace tarn::script {

// Not built yet: a caller may rely on both sets being left as they are.
void ComponentSetSync(uint32_t target, uint32_t source);

}  // namespace tarn::script
