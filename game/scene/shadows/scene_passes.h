// The scene's shadow map passes: the per-frame scheduling of the pass records into the four pass
// slots and the final pass, the shadow map pass of one slot, and the binding of the slots'
// results when the scene is drawn again for each pass.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Read-only constants of the passes.
inline constexpr float kZeroConstant = 0.0f;
inline constexpr float kOneConstant = 1.0f;
inline constexpr float kBiasStateConstant = 1.0f;  // render state 204 while the passes run
inline constexpr float kBoxStartConstant = 1.0e30f;  // the caster box starts inverted by it

// Sort keys of records that do not sort by distance.
inline constexpr uint32_t kFittedPassKey = 0xFFFFFFF0;
inline constexpr uint32_t kIneligiblePassKey = 0xFFFFFFFF;

// The frame's pass inputs, before its scene passes: every light of the frame's light table
// (FrameLightTable: the slot table, or the published one away from the main update) that a pass
// may render (ScenePassEligible, or the final pass's flags) joins the pass list unless it is
// there already; the render objects the views queued this frame become the visible objects and
// the casters of each such light that owns its lists. A frame that queued nothing keeps both.
void ScenePassInputsGather(uint32_t scene);
// 1 when a light of the slot table is a pass record of the frame: ScenePassEligible or the final
// pass's flags.
bool ScenePassLight(uint8_t kind, uint16_t flags);
// Renders the frame's scene passes of scene (a SceneRenderer) with every render state it changes
// restored: up to four pass records into the slots, then the final pass.
void ScenePassDispatch(uint32_t scene);
// Sorts the pass list and renders its first four eligible records into their slots.
void ScenePassPrepare(uint32_t scene);
// The sort key of the pass record that element (a pass list element) points to: the squared
// distance of its node as float bits, nearest first, then fitted records, then ineligible ones.
uint32_t ScenePassSortKey(uint32_t element);
// Appends a copy of the 24 bytes at entry to array; false when it cannot grow.
bool ShortArrayPush24(uint32_t array, uint32_t entry);
// 1 when the prepare step may render the pass record (flags as given).
bool ScenePassEligible(uint8_t kind, uint16_t flags);

// Renders pass (a LoadedRecord) into slot (0 to 3) and leaves the slot's texture matrix in the
// scene. Returns the slot's texture, or its companion texture with depthInColour.
uint32_t ScenePassA(uint32_t scene, uint32_t pass, uint32_t slot);
// The caster box of the last fitted pass, handed to the camera's refit.
uint32_t ScenePassCasterBox();
// The pass's caster scan on its own: the visible casters appended to the scene's draw list (the
// caller empties it), proxies begun for ready groups, the fitted kind's box in ScenePassCasterBox.
void ScenePassCasterScan(uint32_t scene, uint32_t pass);

// Uploads columns 0 and 1 of the scene's auxMatrix as two vertex registers.
void AuxColumnsUpload(uint32_t scene);
// The cascaded final pass: pass's casters into the four quadrants of the scene's shadowTexture,
// cascade i refreshed on the frames its period picks, the scene's visible objects marked with the
// cascades they lie in, and the cascade texture matrices uploaded.
void ScenePassB(uint32_t scene, uint32_t pass);
// The casters the shadow passes have drawn into their maps since the start (a caster once a map or
// cascade it is drawn into): the frame summary's count.
uint64_t ShadowCastersDrawn();
// Read-only constants of the cascaded pass.
inline constexpr float kCascadeSetupParam = 1.0f;
inline constexpr float kZoomFactor = 1.0f;
inline constexpr double kClampHighDouble = 1.0;
inline constexpr float kCandidateThresholdScale = 2.0f;
inline constexpr float kOffsetConstant = 0.0f;
inline constexpr float kDistanceMargin = 0.0f;
inline constexpr float kPeriodOffset = 1.0f;

// Binds one pass result: texture (a TextureRecord or 0) on the shadow sampler, matrix (four
// registers) and the slot pass constant.
void ScenePassBindResult(uint32_t scene, uint32_t texture, uint32_t matrix);
// Draws the scene once more for every pass the prepare step rendered this frame, each with its
// own slot's result.
void ScenePassApply(uint32_t scene);

}  // namespace tarn::scene
