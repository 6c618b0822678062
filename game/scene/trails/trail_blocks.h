// The segment rings of a trail: creation, per-frame ageing, the step of one segment, the packed
// colour blend and a new segment's fill.
#pragma once

#include <cstdint>

#include "game/scene/trails/trail_records.h"

namespace tarn::scene {

// A block of count segments rounded up to a power of two (capacity 0 for 0 or more than
// 32768), every slot free; 0 when the heap has no room.
uint32_t TrailBlockCreate(uint32_t count);
// Ages every live segment by age_rate x dt; a block that runs empty is freed and the later
// blocks move forward, so the list stays dense.
void TrailBlocksUpdate(uint32_t emitter, float dt);
void TrailSegmentStep(uint32_t segment);
// Per 8-bit channel c0 + round((c1 - c0) x t), held within 0 to 255.
uint32_t ColourLerp(uint32_t c0, uint32_t c1, float t);
void TrailSegmentSpawn(uint32_t segment, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float lifetime,
                       float tex_coord, uint32_t colour_start, uint32_t colour_end);
// The same from points in host memory.
void TrailSegmentSpawn(TrailSegment& s, const math::Vec3& a, const math::Vec3& b, const math::Vec3& c,
                       const math::Vec3& d, float lifetime, float tex_coord, uint32_t colour_start,
                       uint32_t colour_end);

}  // namespace tarn::scene
