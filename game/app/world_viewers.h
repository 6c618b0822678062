// The world's viewer records (one per view slot) and activity-source records (one per source
// entry), refreshed each frame, and the proximity tests that read the viewer records.
#pragma once

#include <cstdint>

namespace tarn::app {

// Smoothing of movement and turn: a rise shows at once, a fall decays by kViewerOldWeight.
inline constexpr float kViewerNewWeight = 0.1f;
inline constexpr float kViewerOldWeight = 0.9f;
inline constexpr float kViewerMovementMin = 1e-6f;
inline constexpr float kViewerMovementMax = 1e4f;
inline constexpr float kViewerMovementCap = 1e4f;
inline constexpr float kViewerTurnMax = 2.0f;
inline constexpr float kViewerTurnCap = 2.0f;
inline constexpr float kViewerFieldScale = 1.0f;
inline constexpr float kViewerZoomFloor = 1.0f;
inline constexpr float kViewerRangeInactive = 0.0f;
inline constexpr float kViewerInverseRangeInactive = 0.0f;

// The proximity tests' thresholds.
inline constexpr float kViewerProximityDistanceSq = 2500.0f;
inline constexpr float kViewerNearDistanceSq = 100.0f;
inline constexpr float kViewerSizeScale = 0.01f;
inline constexpr float kViewerBlendLimit = 1.0f;
inline constexpr float kViewerConeAngle = 0.5f;
inline constexpr float kViewerFieldAngleScale = 0.5f;

// For each view slot, below the viewer records' number: an empty slot or one outside the active
// view mask gets range 0 and the inactive inverse range; an active view its position, axis,
// smoothed movement and turn, field value and range from its render record.
void ViewerRecordsUpdate(uint32_t world);
// For each source entry while the index is below the source count (read again after each entry)
// and the source table's 16: the source object's position, its radius and 1 / radius².
void ActivitySourceRecordsUpdate(uint32_t world);

// Whether the object is within the proximity distance of an active viewer of the current world
// (world is not read): 0 for hidden or unplaced objects, 1 for an always-near render node.
uint32_t WorldObjectNearViewer(uint32_t world, uint32_t object);
// Whether the object, of the size given, is near, or large enough on screen and, unless blend
// reaches the blend limit, inside the view cone of an active viewer of the current world.
uint32_t WorldObjectInViewerCone(uint32_t world, uint32_t object, float size, float blend);

}  // namespace tarn::app
