// Bringing one component set in line with another.
#pragma once

#include <cstdint>

namespace tarn::script {

// Least form until the sync is built: records its call.
void ComponentSetSync(uint32_t target, uint32_t source);

}  // namespace tarn::script
