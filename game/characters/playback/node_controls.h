// The playback manager's node-control routines that other subsystems name in the controls they
// install (their guest addresses go into NodeControlRecord::callback).
#pragma once

#include <cstdint>

namespace tarn::characters {

// Each takes the control record and the node's work matrix.
void NodeControlOrient(uint32_t record, uint32_t matrix);
void NodeControlPosition(uint32_t record, uint32_t matrix);

}  // namespace tarn::characters
