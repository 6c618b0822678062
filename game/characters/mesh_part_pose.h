// Least form until its own code is built: the call is recorded.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The render object's mesh-part matrices, part bytes and weight entries from frame A.
void MeshPartsPoseApply(uint32_t record, uint32_t inverse_root);

}  // namespace tarn::characters
