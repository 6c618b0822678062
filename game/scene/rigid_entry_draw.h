// The scene draw of a rigid scene entry (its mesh set has no bone table): the entry's draw key and
// lights, then per node its opacity; opaque nodes are drawn at once, the elements of translucent
// ones are drawn now when special or queued into the draw lists.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Game data of the translucent path: the blend factor (RenderObject::weight) times the scale
// reaching the threshold draws a special element at once.
inline constexpr float kBlendFactorScale = 1.0f / 255.0f;
inline constexpr float kSpecialElementThreshold = 0.5f;
// WorldColourRecord::fade bit that, with SceneEntryFlags::kAmbientKey, sets kAmbientKeyBit.
inline constexpr uint8_t kAmbientKeyFlag = 0x8;
inline constexpr uint32_t kAmbientKeyBit = 0x08000000;  // key word A

// Draws or queues the entry; mode is not read. The entry's key words A and B are its light_bits
// and pose_bits, its fade level draw_word_a, its blend factor weight.
void SceneEntryDrawRigid(uint32_t renderer, uint32_t entry, uint32_t mode);

}  // namespace tarn::scene
