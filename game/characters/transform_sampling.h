// Transform tracks of a clip sampled into the layer frame: the root (kind 1, which also rebuilds the
// evaluation record's root and inverse root matrices), a bone (kind 2), an attachment (kind 7) and
// a mesh part (kind 8). Attachments and parts end in the root's space, through the inverse root
// matrix. All take the CharacterEvalRecord, the entry to fill, the track's AnimTrackCursor, the
// AnimTrack and the time in frames.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The channel ids of a transform track; any other id is skipped.
enum class TransformChannelId : uint32_t {
  kWeightReduction = 0x00000010,
  kTranslation = 0x00000011,
  kAngles = 0x00000012,
  kScale = 0x00000013,
  kRotation = 0x00000016,
  kTranslationX = 0x36C4C167,
  kTranslationY = 0x41C3F1F1,
  kTranslationZ = 0xD8CAA04B,
  kAngleX = 0x718ECAAE,
  kAngleY = 0x0689FA38,
  kAngleZ = 0x9F80AB82,
  kScaleX = 0x5A273261,
  kScaleY = 0x2D2002F7,
  kScaleZ = 0xB429534D,
  kSwitch = 0x1ED340D0,
};

// The record's root and inverse root matrices := identity, as a clip without a root track leaves
// them.
void RootMatricesReset(uint32_t record);
void AnimEvalRootTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time);
// The bone is the cursor's target; missing translation components default to its rest translation.
void AnimEvalBoneTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time);
void AnimEvalAttachmentTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time);
void AnimEvalPartTrack(uint32_t record, uint32_t entry, uint32_t cursor, uint32_t track, float time);

}  // namespace tarn::characters
