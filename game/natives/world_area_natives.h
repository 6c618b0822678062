// The world area natives: the outline vertices of every area near a point as a script array, the
// test whether a point lies in an area of a mask, and the current agent's path steps and area
// switch handed to the area code. Without an agent the agent natives do nothing and answer 0, and
// the mask 0xFFFF stands for 0.
#pragma once

#include <cstdint>

#include "game/app/area_queries.h"
#include "game/areas/area_edge_cursor.h"

namespace tarn::natives {

inline constexpr uint16_t kAreaVertexHitBytes = sizeof(app::AreaVertexRecord);
inline constexpr uint16_t kAreaVertexRecordBytes = areas::kAreaEdgeCursorPublicSize;
static_assert(sizeof(app::AreaVertexRecord) == sizeof(areas::PlacementItem));

// A new script array of size-byte elements, room for at least one, holding the count records at
// data; the failure handle, nothing filled, when the handle table or the heap has no room.
uint32_t ArrayOfRecords(uint16_t size, uint32_t data, uint32_t count);

// A handle of an array of the vertices within radius of *point of the areas of mask (the low 16
// bits), capacity at least 1; the failure handle when no array can be made.
uint32_t NativeListAreaVerticesNear(uint32_t point, float radius, uint32_t mask);
// The same query's vertices as the area code's edge records: each vertex's edge cursor and its
// reversal, those that the collection accepts, 84 bytes each; capacity at least 1.
uint32_t NativeListAreaVertexRecordsNear(uint32_t point, float radius, uint32_t mask);
// 1 when an area of the mask (0xFFFF: the agent's kinds) holds *point.
uint32_t NativeIsPointInMaskedArea(uint32_t point, uint32_t mask);
// Pushes the 52-byte record of the agent's path step index (first byte 0 for no step or no agent)
// and answers 52; 0 when it does not fit on the stack.
uint32_t NativeGetAgentRoutePoint(uint32_t index);
// The agent's area switch (state a, shape b, area kinds c) for the current object; 0 without one.
uint32_t NativeAgentAreaCommand(uint8_t a, uint32_t b, uint32_t c);

}  // namespace tarn::natives
