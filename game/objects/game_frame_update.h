// The game layer's update of one frame, as much of it as the world needs: the view band scales,
// the two activity floats, both band-set rebuilds, the light attachments of the placed objects,
// the interface documents' publishing (through its frame hook), the world bounds, and the world
// update of the engine through its hook.
#pragma once

#include <cstdint>

namespace tarn::objects {

inline constexpr float kBandScaleBase = 1.0f;  // band k's scale: base - k * step
inline constexpr float kBandScaleStep = 0.25f;

// timing is the frame's TimeStampTable (0 for none); mode is not read.
void GameFrameUpdate(uint32_t world, uint32_t timing, uint32_t mode);

}  // namespace tarn::objects
