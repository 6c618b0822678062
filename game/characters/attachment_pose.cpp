#include "game/characters/attachment_pose.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void AttachmentsPoseApply(uint32_t record, uint32_t inverse_root, uint32_t mode) { core::LeastFormCallRecord("AttachmentsPoseApply", record, inverse_root, mode); }
TARN_GUEST_FUNCTION(AttachmentsPoseApply);

}  // namespace tarn::characters
