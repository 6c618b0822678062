// The refresh of an object's attachments when its node is shown. Nothing here keeps attachment
// records, so the object and node are left as they are; the call is recorded because the
// activation tests read the step's order from it.
#pragma once

#include <cstdint>

namespace tarn::objects {

void ObjectAttachmentsRefresh(uint32_t object, uint32_t node);

}  // namespace tarn::objects
