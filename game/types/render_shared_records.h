// What the render core needs of the type registry before its render records are built: the
// release of what the shared resource record holds, which holds nothing yet: the record is left
// as it is and its caller frees it.
#pragma once

#include <cstdint>

namespace tarn::types {

void SharedResourceRecordClear(uint32_t record);

}  // namespace tarn::types
