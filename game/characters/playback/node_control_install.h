// Node controls that other subsystems hand to an object's animation playback: a callback of the
// playback manager with its values, run on one skeleton node each tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// 40 bytes, built by the caller (often on its stack) and read by the install.
struct NodeControlRecord {
  uint8_t kind;           // NodeControlKind
  uint8_t node;           // skeleton node index
  uint8_t position_flag;  // 1 for a position control
  uint8_t state;          // kNodeControlStateActive and bits of the playback's own
  orvix::be<uint32_t> callback;  // guest address of the playback manager's control routine
  orvix::be<float> values[6];
  orvix::be<float> weight;  // zero: the control is installed, else an existing one is updated
  orvix::be<uint16_t> tag;
  uint8_t padding38[2];
};
static_assert(offsetof(NodeControlRecord, callback) == 4 && offsetof(NodeControlRecord, values) == 8);
static_assert(offsetof(NodeControlRecord, weight) == 32 && offsetof(NodeControlRecord, tag) == 36);
static_assert(sizeof(NodeControlRecord) == 40);

struct NodeControlKind {
  static constexpr uint8_t kOrient = 1;
  static constexpr uint8_t kPosition = 16;
};
inline constexpr uint8_t kNodeControlStateActive = 0x80;

// Installs or updates the control that record (a NodeControlRecord address) describes on the
// object's animation playback.
void PlaybackNodeControlInstall(uint32_t playback, uint32_t object, uint32_t record);

}  // namespace tarn::characters
