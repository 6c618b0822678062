// A light's per-frame state: its falloff coefficients, slot and current colour; the box it can
// reach; and, per view, its view-space rows in the record matrix table with its range factors and
// range bits.
#pragma once

#include <cstdint>

#include "game/math/trig.h"
#include "game/render/lights/arena_table.h"

namespace tarn::render {

// Game-data constants of the light routines.
inline constexpr float kLightAngleScale = math::kPi / 180.0f;  // stored angles are degrees
inline constexpr float kLightRangeTolerance = 1.0e-3f;
inline constexpr double kLightRangeFallback = 0.0;  // no falloff: a span that small lights nothing
inline constexpr float kLightConeTolerance = 1.0e-4f;
inline constexpr double kLightConeFallback = 1.0e4;  // a hard cone edge
inline constexpr float kLightLowerBoxValue = -1.0f;
inline constexpr double kLightLowerClamp = 0.0;
inline constexpr double kLightUpperClamp = 1.0;

// LoadedRecord::flags bits that the view transform reads and writes.
struct LightViewFlags {
  static constexpr uint16_t kFirstPairBelowUnit = 0x0002;
  static constexpr uint16_t kEvaluateFirstPair = 0x0020;
  static constexpr uint16_t kWholeMatrix = 0x0800;  // the light's whole matrix goes into view space
  static constexpr uint16_t kBeyondThirdPair = 0x1000;
  static constexpr uint16_t kBeyondFirstPair = 0x2000;
  static constexpr uint16_t kRangeBits = kFirstPairBelowUnit | kBeyondThirdPair | kBeyondFirstPair;
};

// The renderer clock (the renderer object's batch draw parameter) at which the lights' intensity
// curves are evaluated; 0 while no renderer exists.
float RendererClock();

// Falloff coefficients by type, a slot when the light has none, the intensity factor from the
// curve (when it has one) at the renderer clock, and the current colour.
void LoadedRecordFrameUpdate(uint32_t record);

// Writes to box (an Aabb) the box the light reaches from position (a Vec3) along direction (a unit
// Vec3, read for cone lights only).
void LoadedFloatEval(uint32_t record, uint32_t box, uint32_t position, uint32_t direction);

// The frame's lights for the calling thread: the record slot table, or on a thread whose arena slot
// value is set (away from the main update) the published table (PublishedLightTable).
PublishedTable FrameLightTable();
// Brings every light of the record slot table into view space by view (a Matrix44): the rows of
// each light's record matrix table entry that its type uses, or its whole matrix (kWholeMatrix),
// then its range factors. On a thread whose arena slot value is set the lights are those of the
// published table (PublishedLightTable), none when it is of another page tag. Stops at the smaller
// of the table's and the matrix table's counts; a free slot and a light without a matrix are
// skipped.
void LightsToViewSpace(uint32_t view);
// The third and, for kEvaluateFirstPair, the first pair factor of the light from its view-space
// distance, and its range bits.
void LoadedRecordRangeFactors(uint32_t record);

}  // namespace tarn::render
