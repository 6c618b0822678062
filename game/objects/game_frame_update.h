// The game layer's update of one frame, as much of it as the world needs: the view band scales,
// the two activity floats, both band-set rebuilds, the light attachments of the placed objects,
// the interface documents' publishing (through its frame hook), the world bounds, and the world
// update of the engine through its hook.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

inline constexpr float kBandScaleBase = 1.0f;  // band k's scale: base - k * step
inline constexpr float kBandScaleStep = 0.25f;

// timing is the frame's TimeStampTable (0 for none); mode is not read.
void GameFrameUpdate(uint32_t world, uint32_t timing, uint32_t mode);

}  // namespace tarn::objects

namespace tarn::objects {

// The record of the three lists that TripleListFrameTick steps; a final world destruction resets
// its counters and clears its buffer.
struct TripleListRecord {
  orvix::be<uint16_t> counters[3];
  uint8_t padding6[2];
  orvix::be<uint32_t> buffer;  // 0 for none
  orvix::be<uint32_t> length;  // bytes of the buffer in use
};
static_assert(sizeof(TripleListRecord) == 16);
inline constexpr uint16_t kTripleListNoEntry = 0xFFFF;
extern bridge::PlacedGuestGlobal<TripleListRecord> g_triple_list_record;

}  // namespace tarn::objects
