// The shape-chain natives scripts call on the mark manager: switching its frame pass, and taking
// marks out of the pool by their serial or all at once (through the one node removal, which leaves
// free nodes as they are). Without the manager they do nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The second argument's low byte: 0 stops the manager's frame pass, anything else runs it.
void NativeSetShapePassEnabled(uint32_t ignored, uint32_t enabled);
// Removes every node of the pool whose serial is key, in index order.
void NativeRemoveNodesByKey(uint32_t ignored, uint32_t key);
void NativeRemoveAllNodes();

}  // namespace tarn::natives
