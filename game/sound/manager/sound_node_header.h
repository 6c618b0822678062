// The words every sound node begins with, whatever its type. The manager's node, the containers'
// nodes and the output layer's and the voices' views of a node all start with this one record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct SoundNodeHeader {
  orvix::be<uint32_t> id;      // printed in reports and reported by the voices
  orvix::be<uint32_t> type;    // 1..9, 0 once released
  orvix::be<int32_t> level;    // 16.16, added to the play parameters when the node starts
  orvix::be<uint32_t> payload; // the type's payload; type 1: 1 once its data is present, else 0
};
static_assert(offsetof(SoundNodeHeader, level) == 8 && offsetof(SoundNodeHeader, payload) == 12);
static_assert(sizeof(SoundNodeHeader) == 16);

}  // namespace tarn::sound
