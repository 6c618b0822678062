#include "game/characters/playback/node_controls.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

// Least forms until the playback manager runs controls: each call is recorded.
void NodeControlOrient(uint32_t record, uint32_t matrix) {
  core::LeastFormCallRecord("NodeControlOrient", record, matrix);
}
TARN_GUEST_FUNCTION(NodeControlOrient);

void NodeControlPosition(uint32_t record, uint32_t matrix) {
  core::LeastFormCallRecord("NodeControlPosition", record, matrix);
}
TARN_GUEST_FUNCTION(NodeControlPosition);

}  // namespace tarn::characters
