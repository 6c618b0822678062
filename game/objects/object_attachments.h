// The refresh of an object's attachments when its node is shown. The object services' attachment
// records are not built yet: a least form that records its call (game/core/least_form_calls.h).
#pragma once

#include <cstdint>

namespace tarn::objects {

void ObjectAttachmentsRefresh(uint32_t object, uint32_t node);

}  // namespace tarn::objects
