// Body layouts: the four element kind records (driven_body_joints.h) that scripts build, one per
// kind index, followed by the mask of claimed layouts and the claim value that found none free.
// g_element_kind_table points at the table: its layouts are the kind table's records. One table
// for the game, made at engine start-up; it holds no pointers.
//
// Other names: a layout is an ElementKindRecord (its count the joint count, its entry mask the
// enable mask), a layout entry a JointEntry (its three values the first and second element ids and
// the joint kind, its position the axis, its params values 1 to 4, its vector the second axis).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/physics/driven_body_joints.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

inline constexpr uint32_t kBodyLayoutCount = 4;
inline constexpr uint8_t kNoBodyLayout = 255;

struct BodyLayoutTable {
  ElementKindRecord layouts[kBodyLayoutCount];
  be<uint16_t> used_mask;  // bit i: layout i is claimed
  uint8_t overflow_value;  // the claim value of a claim that found every layout in use
  uint8_t padding2835;
};
static_assert(offsetof(BodyLayoutTable, used_mask) == 2832 && offsetof(BodyLayoutTable, overflow_value) == 2834);
static_assert(sizeof(BodyLayoutTable) == 2836);

// The layout the scripts' entry natives write to; kNoBodyLayout for none.
extern bridge::PlacedGuestGlobal<uint8_t> g_current_body_layout;

// Engine start-up: a cleared table as the kind table, no layout selected. No table when the heap
// has no room.
void BodyLayoutTableCreate();
// The collector's root walk: the table's block kept and the kind table's global relocated.
void BodyLayoutTableGcMark();
// At exit: the table freed, the kind table's global cleared.
void BodyLayoutTableRelease();

}  // namespace tarn::physics
