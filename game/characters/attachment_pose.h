// Least form until its own code is built: the call is recorded.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The game object's attachment elements from frame A.
void AttachmentsPoseApply(uint32_t record, uint32_t inverse_root, uint32_t mode);

}  // namespace tarn::characters
