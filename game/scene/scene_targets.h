// The scene renderer's render-target textures: one large and four small square targets whose
// sizes follow the size levels the game's frame update requests, rebuilt with their texture-space
// matrices and parameters when a level changes.
#pragma once

#include <cstdint>


namespace tarn::scene {

inline constexpr uint32_t kLargeTargetEdge = 2048;  // at level 0
inline constexpr uint32_t kSmallTargetEdge = 512;
inline constexpr uint32_t kLargeTargetMinimum = 64;
inline constexpr uint32_t kSmallTargetMinimum = 32;
inline constexpr uint32_t kTargetKind = 0x9A;
inline constexpr uint32_t kTargetMode = 0x106;
inline constexpr uint32_t kTargetUsage = 0x14;
inline constexpr uint32_t kTargetFormatWithDepth = 5;  // targetMode not 0
inline constexpr uint32_t kTargetFormatPlain = 0x1B;
inline constexpr uint16_t kSmallTargetUntagged = 0xFFFF;

// The game's data the parameters and matrices are made of.
inline constexpr float kTargetM = 0.5f;
inline constexpr float kTargetN = 0.5f;
inline constexpr float kTargetP = 2.0f;
// S1 to S3 take a cascade's clip space into its quarter of the large target: cascade 0 the top
// left, cascade 3 (the second matrix) the bottom right.
inline constexpr float kTargetS1 = 0.25f;
inline constexpr float kTargetS2 = -0.25f;
inline constexpr float kTargetS3 = 0.75f;
inline constexpr float kTargetS4 = -0.5f;
inline constexpr float kLargeTargetTunable = 1.0f;  // a tunable of the game's data

// The edge of a target at a size level: base >> level, a level of 32 or more giving 0, raised to
// minimum.
uint32_t TargetEdge(uint32_t base, uint32_t minimum, uint8_t level);

// Rebuilds the large target when forced or its requested level differs from the built one, and
// the small targets likewise; 1 when anything was rebuilt, 0 (nothing touched) otherwise.
uint32_t SceneTargetTexturesUpdate(uint32_t renderer, uint8_t force);

}  // namespace tarn::scene
