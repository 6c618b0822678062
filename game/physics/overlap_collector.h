// The overlap collector (g_sphere_report): the report object that overlap queries hand the kit. It
// turns the shapes the kit reports into OverlapItems, one per game object or, with its duplicate
// switch set, one per shape. The query empties it and sets the switch before asking the scene.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

struct OverlapItem {
  be<uint32_t> object;
  uint8_t tag;          // the shape's tag, or its key when the tag is unset
  uint8_t shape_entry;  // the shape's entry index
  uint8_t is_tag;       // 1: tag holds the tag, 0: the key
  uint8_t unwritten7;
};
static_assert(offsetof(OverlapItem, tag) == 4 && offsetof(OverlapItem, shape_entry) == 5);
static_assert(offsetof(OverlapItem, is_tag) == 6 && sizeof(OverlapItem) == 8);

// The kit's batch: the count kit shapes of the array at shapes, each added in order. Returns 1 (the
// kit goes on reporting). An array that does not lie in guest memory adds nothing.
uint32_t OverlapCollectorReport(uint32_t collector, uint32_t count, uint32_t shapes);
// One reported shape. Shapes without a record or game object, and objects marked dying, are not
// collected; with the switch 0, neither is an object already found by this query.
void OverlapCollectorAdd(uint32_t collector, uint32_t shape);

// Points the overlap collector's class table at its batch routine.
void OverlapCollectorInstall();

}  // namespace tarn::physics
