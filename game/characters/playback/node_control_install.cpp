#include "game/characters/playback/node_control_install.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

// Least form until the playback manager's controls exist: the call is recorded with the record's
// head (kind, node, position flag, state from the high byte down) and the record's address.
void PlaybackNodeControlInstall(uint32_t playback, uint32_t /*object*/, uint32_t record) {
  const NodeControlRecord& r = core::GuestRef<NodeControlRecord>(record);
  const uint32_t head = uint32_t(r.kind) << 24 | uint32_t(r.node) << 16 | uint32_t(r.position_flag) << 8 | r.state;
  core::LeastFormCallRecord("PlaybackNodeControlInstall", playback, head, record);
}
TARN_GUEST_FUNCTION(PlaybackNodeControlInstall);

}  // namespace tarn::characters
