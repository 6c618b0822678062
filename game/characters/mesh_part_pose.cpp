#include "game/characters/mesh_part_pose.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void MeshPartsPoseApply(uint32_t record, uint32_t inverse_root) { core::LeastFormCallRecord("MeshPartsPoseApply", record, inverse_root); }
TARN_GUEST_FUNCTION(MeshPartsPoseApply);

}  // namespace tarn::characters
