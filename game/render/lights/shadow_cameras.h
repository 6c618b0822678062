// The cameras a light's shadow map is rendered from: one camera and projection by the light's
// type, and four orthographic cascades over slices of the viewer's frustum for a light without
// range, recomputed on a staggered schedule and snapped to whole shadow-map texels.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/trig.h"
#include "game/render/lights/loaded_record.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// Game-data constants of the shadow cameras.
inline constexpr float kShadowHalf = 0.5f;
inline constexpr float kSphereShadowFieldOfView = math::kHalfPi;  // one cube face
inline constexpr float kSphereShadowNear = 0.1f;
inline constexpr float kConeShadowScale = 2.0f * math::kPi / 180.0f;  // outer half angle (degrees) to the full angle
inline constexpr float kNoRangeDepthMargin = 0.5f;
inline constexpr float kCascadeSplitFactor = 0.6f;
inline constexpr float kShadowSplitTableScale = 1.0f;  // also the period's base
inline constexpr float kShadowDistanceDepthFactor = 2.0f;
inline constexpr float kCameraFarDepthFactor = 1.0f;
inline constexpr float kCascadeSizeFactorA = 2.0f;
inline constexpr float kCascadeSizeFactorB = 1.5f;
inline constexpr float kCascadeTexelFactor = 1.0f;
// The eye stands a quarter of the depth range before the slice: casters up to that far toward the
// light are drawn, and the slice itself lies within the rest (a whole range put it past the far plane).
inline constexpr float kCascadeDepthMargin = 0.25f;
inline constexpr float kCascadePeriodFactor = 1.0f;
inline constexpr float kCascadeBoxStart = 1.0e30f;
inline constexpr float kNoRangeDepthExtentInitial = 1.5f;

// LoadedRecord::cascade_update bytes: the period in the low seven bits; kCubeCorners fits the
// cascade to the cube around the camera, kSceneBoxCascade to the scene box.
inline constexpr uint8_t kCascadePeriodBits = 0x7F;
inline constexpr uint8_t kCubeCorners = 0x80;
inline constexpr uint8_t kSceneBoxCascade = 0x81;

// The far end of each cascade slice times kShadowSplitTableScale, the squared shadow distance
// (g_shadow_distance_sq, loaded_record.h) and its squared half, for the scene passes' shaders.
extern bridge::PlacedGuestGlobal<orvix::be<float>[kCascadeUpdateCount]> g_shadow_split_table;  // ShadowSplitTable
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_shadow_half_distance_sq;  // ShadowHalfDistanceSq
// The depth extent of a type-3 camera over its scene box's depth; game data, not a constant.
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_no_range_depth_extent;
// Static initialiser of g_no_range_depth_extent.
void ShadowCamerasStaticInit();

// Writes the light's camera (camera to world) and projection (Matrix44s) for box (a SceneBox);
// 1 for a type-3 light, 0 for the others. A type of 0 or above 4, or a light without a matrix,
// writes nothing.
uint32_t LightCameraSetup(uint32_t light, uint32_t camera_out, uint32_t projection_out, uint32_t box, float unused);
// Fills the due ones of the four cascades (CascadeRecord) of a type-3 light for camera (the
// viewer's ViewRenderRecord), box (a SceneBox) and texel_scale (1 / the shadow map's size), and the split table
// and shadow distances. A light without a matrix, or no camera, writes nothing (logged).
void ShadowCascadeSetup(uint32_t light, uint32_t cascades, uint32_t camera, uint32_t box, float texel_scale,
                        float unused);

}  // namespace tarn::render
