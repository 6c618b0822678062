// Making an instance's playback record follow its source's.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Least form until the record copy is built: records its call.
void ManagerF4RecordCreate(uint32_t target, uint32_t source);

}  // namespace tarn::characters
