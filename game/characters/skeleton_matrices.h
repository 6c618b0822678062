// The skin palette of a posed character: each bone's model-space matrix composed down the bone
// hierarchy from the inverse root-motion matrix, with per-bone overrides from the target matrices
// that the character record's node links hold; then each entry scaled, multiplied by the bone's
// inverse bind matrix and transposed, the form the render side reads.
#pragma once

#include <cstdint>

namespace tarn::characters {

// Override flags of a bone (one byte each, kOverrideNone for all when the record has none).
struct BoneOverride {
  static constexpr uint8_t kFrameTranslation = 0x01;  // clear: from the slot's target
  static constexpr uint8_t kFrameRotation = 0x02;     // clear: from the slot's target
  static constexpr uint8_t kFrameScale = 0x04;        // the frame's scale applies in the skin pass
  static constexpr uint8_t kFrameChannels = 0x07;
  static constexpr uint8_t kSlotShift = 3;
  static constexpr uint8_t kSlotMask = 0x03;
};
inline constexpr uint8_t kOverrideNone = BoneOverride::kFrameChannels;
inline constexpr uint32_t kOverrideSlotCount = 4;
// A slot mode below this gives its target in model space; from it on, relative to the parent.
inline constexpr uint8_t kOverrideParentRelative = 2;

// Writes the palette of the record's binding from frame A, composed on inverse_root (a Matrix44).
// Bones are taken in index order up to the skeleton's bone count, held to the frame's bones and the
// palette's matrices; a bone whose parent is not an earlier bone composes on inverse_root. A bone
// whose flags ask for a target that its slot does not have takes that channel from the frame or
// the rest pose.
void SkeletonMatricesBuild(uint32_t record, uint32_t inverse_root);

}  // namespace tarn::characters
