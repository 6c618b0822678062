// Histories of a part's positions and the trail emitter's lifecycle.
#pragma once

#include <cstdint>

#include "game/scene/trails/trail_records.h"

namespace tarn::scene {

// One uninitialised history, or 0 when the heap has no room.
uint32_t MotionHistoryAlloc();
// Shifts point in as the newest position and derives the three directions.
void MotionHistoryPush(uint32_t history, uint32_t point);
void TrailEmitterHistoryPush(uint32_t emitter, uint32_t point);
// The same from a point in host memory.
void MotionHistoryPush(uint32_t history, const math::Vec3& point);
void TrailEmitterHistoryPush(uint32_t emitter, const math::Vec3& point);
void TrailEmitterHistoryClear(uint32_t emitter);

// A stopped emitter with the defaults and no blocks or links, or 0 when the heap has no room.
// The two colours are the callers' and are not read: the defaults are the same values.
uint32_t TrailEmitterCreate(uint32_t colour_start = kTrailColourStartDefault,
                            uint32_t colour_end = kTrailColourEndDefault);
// Reads the emitter from the object directory's load stream; links name parts of parts_object.
void TrailEmitterLoad(uint32_t emitter, uint32_t parts_object);
void TrailEmitterReset(uint32_t emitter);
void TrailEmitterStop(uint32_t emitter);
void TrailEmitterDelete(uint32_t emitter);

}  // namespace tarn::scene
