// The held-pose blend: after the layers are blended into frame A, the pose held from the previous
// update is blended over it with the hold descriptor's weights. A hold stored while the character
// was animated is restored into frame B and blended as it stands; otherwise frame A's own copy is
// blended with the descriptor's weights turned into w / (1 - w), a whole weight giving nothing.
#pragma once

#include <cstdint>

namespace tarn::characters {

// record: CharacterEvalRecord; hold: the AnimPoseSnapshot, its first byte the previous update's
// animated bit; descriptor: a PoseBlendWeights-shaped weight mask. Writes frames A and B only.
void PoseSnapshotBlend(uint32_t record, uint32_t hold, uint32_t descriptor);

}  // namespace tarn::characters
