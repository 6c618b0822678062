// Body layouts: four fixed slots of script-built part descriptions (up to 16 parts each, a
// position, a second vector, four floats and three bytes per part) from which body sets are
// built. One table for the game, made at engine start-up; it holds no pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

using orvix::be;

inline constexpr uint32_t kBodyLayoutCount = 4;
inline constexpr uint32_t kBodyLayoutEntryCount = 16;
inline constexpr uint8_t kNoBodyLayout = 255;

struct BodyLayoutEntry {
  uint8_t values[3];
  uint8_t padding3;
  math::Vec3 position;
  be<float> params[4];
  math::Vec3 vector;
};
static_assert(offsetof(BodyLayoutEntry, position) == 4 && offsetof(BodyLayoutEntry, params) == 16);
static_assert(offsetof(BodyLayoutEntry, vector) == 32 && sizeof(BodyLayoutEntry) == 44);

struct BodyLayout {
  uint8_t count;  // the value given when it was claimed
  uint8_t padding1;
  be<uint16_t> entry_mask;  // bit i: entry i has been set
  BodyLayoutEntry entries[kBodyLayoutEntryCount];
};
static_assert(offsetof(BodyLayout, entry_mask) == 2 && offsetof(BodyLayout, entries) == 4);
static_assert(sizeof(BodyLayout) == 708);

struct BodyLayoutTable {
  BodyLayout layouts[kBodyLayoutCount];
  be<uint16_t> used_mask;  // bit i: layout i is claimed
  uint8_t overflow_value;  // the claim value of a claim that found every layout in use
  uint8_t padding2835;
};
static_assert(offsetof(BodyLayoutTable, used_mask) == 2832 && offsetof(BodyLayoutTable, overflow_value) == 2834);
static_assert(sizeof(BodyLayoutTable) == 2836);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_body_layout_table;  // BodyLayoutTable, 0 for none
// The layout the scripts' entry natives write to; kNoBodyLayout for none.
extern bridge::PlacedGuestGlobal<uint8_t> g_current_body_layout;

// Engine start-up: a cleared table, no layout selected. Nothing when the heap has no room.
void BodyLayoutTableCreate();
// The collector's root walk: the table's block kept and its global relocated.
void BodyLayoutTableGcMark();

}  // namespace tarn::physics
