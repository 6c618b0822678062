// A rectangle placed in whole pixels of a reference resolution, read and written as fractions of
// that size: the base the game's drawing classes derive from for their screen positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct ElementPlacement {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> word;  // cleared, not read here
  ElementRect16 rect;
  orvix::be<uint16_t> reference_width;
  orvix::be<uint16_t> reference_height;
};
static_assert(offsetof(ElementPlacement, rect) == 8 && offsetof(ElementPlacement, reference_width) == 16);
static_assert(sizeof(ElementPlacement) == 20);

// The class of ElementPlacement (the list box's placement member has g_element_placement_table).
extern bridge::PlacedGuestGlobal<ElementClassTable> g_placement_rect_table;
void ElementPlacementTablesStaticInit();

// The word, the rectangle and the reference size cleared.
uint32_t ElementPlacementCtor(uint32_t placement);
uint32_t ElementPlacementDeletingDtor(uint32_t placement, uint32_t flags);

// Fractions of the reference size, single precision: a reference size of 0 gives infinities or
// NaN, as the division does.
float ElementPlacementWidth(uint32_t placement);
float ElementPlacementHeight(uint32_t placement);
float ElementPlacementX(uint32_t placement);
float ElementPlacementY(uint32_t placement);
// Each takes the reference size times f, truncated toward zero and saturated to 32 bits (NaN gives
// the most negative value), and stores its low 16 bits: the width and height may turn negative.
void ElementPlacementSetWidth(uint32_t placement, float f);
void ElementPlacementSetHeight(uint32_t placement, float f);
// The rectangle moves whole, its width and height kept.
void ElementPlacementSetX(uint32_t placement, float f);
void ElementPlacementSetY(uint32_t placement, float f);

}  // namespace tarn::ui
