// How crowded a point of a shape is by faces of its group that face one way: the object-shape
// vertex routines drop a shape node where more than five such faces meet and scale it down where
// fewer do. Works on the shape manager's pools (game/core/shape_manager.h): a link is a ShapeNode,
// its face the first ShapeBlock of its block chain.
#pragma once

#include <cstdint>

namespace tarn::scene {

inline constexpr uint32_t kNearFaceNone = 0;   // no near face: the weight is the unit
inline constexpr uint32_t kNearFaceSome = 1;   // the weight is scaled down per face
inline constexpr uint32_t kNearFaceCrowded = 2;  // more than kNearFaceLimit: the weight is zero
inline constexpr uint32_t kNearFaceLimit = 5;

// Values of the game's read-only data.
inline constexpr float kNearFaceUnit = 1.0f;
inline constexpr float kNearFaceZero = 0.0f;
inline constexpr float kNearFaceFacingThreshold = 0.5f;  // normal · direction must exceed it
inline constexpr float kNearFaceCentreScale = 0.5f;      // H: a face's centre between its two points
inline constexpr float kNearFaceStep = 0.125f;           // K: the weight lost per near face

// Counts the faces of start_link's group on the chain after it whose normal faces along direction
// and whose centre lies strictly within radius of point; the weight goes to weight_out (a float).
// point and direction point to three floats. The walk visits at most as many links as the pool
// holds and ends at an index outside it; a link whose face is outside the face pool is skipped
// (both logged). A start link outside the pool gives kNearFaceNone.
uint32_t NearFaceWeight(uint32_t shape, uint32_t start_link, uint32_t point, uint32_t direction, uint32_t weight_out,
                        float radius);

}  // namespace tarn::scene
