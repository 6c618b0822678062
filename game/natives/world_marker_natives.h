// The natives on the world's marker list, its view table and the current object's two detail
// levels.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

// The value a new marker entry starts with.
inline constexpr float kDefaultMarkerValue = 1.0f;
inline constexpr uint32_t kDetailLevelCount = 16;

// The game's detail thresholds by level, compared with 1 / distance²: the near table, then the far
// table.
struct DetailThresholds {
  orvix::be<float> near_table[kDetailLevelCount];
  orvix::be<float> far_table[kDetailLevelCount];
};
static_assert(sizeof(DetailThresholds) == 128);
extern bridge::PlacedGuestGlobal<DetailThresholds> g_detail_thresholds;

// enable: appends the current object to the world's source table (16 entries) unless it is there
// or the table is full; otherwise removes its entry.
void NativeWorldMarkObject(uint8_t enable);
void NativeWorldSetMarkerValue(float value);
// The index of the view whose camera is the current object, or -1.
int32_t NativeWorldFindRecordIndex();
// The high (near) or low (far) nibble of the detail byte := the first level whose threshold is at
// most 1 / distance², 15 when none is.
void NativeObjectSetNearDetail(float distance);
void NativeObjectSetFarDetail(float distance);

}  // namespace tarn::natives
