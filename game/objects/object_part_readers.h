// Readers of game-object parts at the object directory's cursors that object creation calls: the
// mask record, and the least form of the bindings block, which records its call and reads nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

// 20 bytes: bindings at +8 (ids bound with a reference each), a mask word at +16.
struct MaskRecord {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> word4;
  core::ShortArray bindings;
  orvix::be<uint32_t> mask;
};
static_assert(offsetof(MaskRecord, bindings) == 8 && offsetof(MaskRecord, mask) == 16 && sizeof(MaskRecord) == 20);

uint32_t MaskRecordCreate();
// A u8 count and that many ids; the list holds them all before the first is bound.
void MaskRecordRead(uint32_t record);

void ObjectBindingsRead(uint32_t word, uint32_t creation_argument, uint32_t unset, uint32_t kind_data);

}  // namespace tarn::objects
