// Small routines of the render core that other code calls: the clip-to-pixel and scale matrices,
// the projective point transform, the set-up of arrays of 32-bit elements, and the collector steps
// over render objects, reference records and the render core's global roots.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"

namespace tarn::render {

// Maps clip space (x, y in -1 to 1, y up) onto the pixel rectangle at (x, y): the halves of the
// size are integer halves.
void ViewportMatrixBuild(math::Matrix44* out, uint32_t x, uint32_t y, uint16_t width, uint16_t height);
// Clears the rotation block around the diagonal (sx, sy, sz) and sets m[3][3] to the unit; the
// translation row is cleared only with reset_translation.
void ScaleMatrixBuild(math::Matrix44* m, float sx, float sy, float sz, uint8_t reset_translation);
// (p, 1) × m divided by its w; a w of 0 gives infinities or NaNs.
math::Vec3f TransformPointProjective(const math::Mat4f& m, const math::Vec3f& p);

// Starts array as a new array of 32-bit elements with room for capacity (none for 0): data,
// capacity and count set, the count 0. Any block it held is not freed; without heap room the
// array stays empty with capacity 0.
void ShortArrayReserve32(uint32_t array, uint16_t capacity);

// Collector steps.
// Relocates the array's data pointer, then each RenderObject it holds, marking each.
void GcMarkRenderObjectArray(uint32_t array);
void GcRelocateMarkRenderObjectField(uint32_t field);
// Relocates the field, then visits its record once and relocates the record's second word, which
// may point into a block.
void GcRelocateMarkRefC(uint32_t field);
// Relocates and marks the render core's global roots.
void GcRelocateRenderGlobals();

// The render core's root besides those of their own areas: a list of pairs of heap words (two
// pointers per element).
extern bridge::PlacedGuestGlobal<core::ShortArray> g_render_word_pairs;

}  // namespace tarn::render
