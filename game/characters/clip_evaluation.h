// One playing clip evaluated at its state's time into a layer frame: the root matrices reset, each
// track handed in clip order to the worker of its kind, part-weight multiplier tracks applied here,
// and the frame's summary flags kept. Only root tracks run for a character that is not animated.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The target id of a part-weight multiplier channel that changes no weight.
inline constexpr uint8_t kPartWeightNoTarget = 255;

// record: the CharacterEvalRecord; frame: the PoseFrame to fill, already reset (flags are only set,
// part weights only multiplied); state: the clip's AnimLeafPlayback, cursor i serving track i;
// clip: its AnimSegment. A track or channel aimed past its entry array is refused (logged).
void AnimEvalClip(uint32_t record, uint32_t frame, uint32_t state, uint32_t clip);

}  // namespace tarn::characters
