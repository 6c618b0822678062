#include "game/sound/sound_engine_api.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/manager/sound_manager_entries.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

void SoundObjectRampAt(uint32_t handle_address, float level, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  const auto* handle = core::GuestRecordOrNull<be<int32_t>>(handle_address);
  if (handle == nullptr) return;
  SoundObjectRamp(*handle, level, seconds, curve);
}
TARN_GUEST_FUNCTION_POSITIONAL(SoundObjectRampAt, 82370B70);

void SoundEngineObjectFree(uint32_t handle) {
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t header = SoundHandleMapHeader();
  const uint32_t node = SoundTreeFindInt(header, int32_t(handle));
  if (node == header) return;
  SoundObjectEntryDestroy(node);
  SoundTreeEraseNode(header, node);
}
TARN_GUEST_FUNCTION(SoundEngineObjectFree);

// The first API group's step has no work of its own here: a caller may rely on it returning at
// once and changing nothing.
void SoundGlobalStateApply(uint32_t state) { SoundMgrFacadeA(state); }
TARN_GUEST_FUNCTION(SoundGlobalStateApply);

}  // namespace tarn::sound
