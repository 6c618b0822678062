// Material parameter blocks: a heap block of packed shader parameters that the batch code walks,
// {u16 byte size, u8 item count, u8 0} and then the items, each a 4-byte ElementHeader and its
// value area (FormatSizeLookup): constants, or one to four owned curves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct MaterialParamBlock {
  orvix::be<uint16_t> byte_size;  // header included
  uint8_t item_count;
  uint8_t spare;
};
static_assert(sizeof(MaterialParamBlock) == 4);

inline constexpr uint8_t kNoParamSlot = 255;
inline constexpr uint8_t kParamBlockFirst = 1;
inline constexpr uint8_t kParamBlockSecond = 2;

// Fills the cleared block of byte_size bytes from the load stream: item_count items, as many as
// fit (the rest is refused, logged).
void MaterialBlockRead(uint32_t block, uint8_t item_count, uint16_t byte_size, uint8_t kind);
// Copies source into the cleared destination of the same size, with curves of its own.
void MaterialBlockCopy(uint32_t record, uint32_t destination, uint32_t source);
// Frees the curves of the record's first block (kind 1) or its second (any other kind).
void MaterialBlockFreeCurves(uint32_t record, uint8_t kind);
void GcRelocateMaterialBlock(uint32_t record, uint8_t kind);

uint8_t ParamSlotMap1(uint8_t code);
uint8_t ParamSlotMap2(uint8_t code);

}  // namespace tarn::render
