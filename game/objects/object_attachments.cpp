#include "game/objects/object_attachments.h"

#include "game/core/least_form_calls.h"

namespace tarn::objects {

void ObjectAttachmentsRefresh(uint32_t object, uint32_t node) {
  core::LeastFormCallRecord("ObjectAttachmentsRefresh", object, node);
}

}  // namespace tarn::objects
