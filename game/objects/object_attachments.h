// The refresh of an object's attachments when its node is shown: it leaves the object and the node
// as they are.
#pragma once

#include <cstdint>

namespace tarn::objects {

void ObjectAttachmentsRefresh(uint32_t object, uint32_t node);

}  // namespace tarn::objects
