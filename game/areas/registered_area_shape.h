// The registered area shape: an object of the object registry that the level data carries, an
// area outline with its height range and two lists of small records of u16 values that are kept
// as read. Serialized (little-endian, unaligned): u16 flags, the outline (with its per-vertex data
// when flags has kShapeHasVertexRays), u16 R, R x 9 u16, u16 S, S x 5 u16, f32 lowest height,
// f32 highest height.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/areas/table_record.h"
#include "game/core/load_stream.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::areas {

inline constexpr uint16_t kShapeHasVertexRays = 0x0004;

struct ShapeRecord9 {
  orvix::be<uint16_t> values[9];
};
static_assert(sizeof(ShapeRecord9) == 18);

struct ShapeRecord5 {
  orvix::be<uint16_t> values[5];
};
static_assert(sizeof(ShapeRecord5) == 10);

struct RegisteredAreaShape {
  orvix::be<uint16_t> word0;
  orvix::be<uint16_t> flags;
  AreaOutline outline;
  core::ShortArray records9;  // ShapeRecord9
  core::ShortArray records5;  // ShapeRecord5
};
static_assert(offsetof(RegisteredAreaShape, outline) == 4 && offsetof(RegisteredAreaShape, records9) == 92 &&
              offsetof(RegisteredAreaShape, records5) == 100);
static_assert(sizeof(RegisteredAreaShape) == 108);

// The creation routine of the registry's area shapes: reads one shape from the element's block.
// 0 when the element has no block, the heap has no room or the block is refused (nothing is kept).
uint32_t RegisteredAreaShapeCreate(uint32_t element, uint32_t request_word);
// Reads the serialized shape into an object whose fields are empty. False when the block is
// refused (truncated or inconsistent): the object's arrays are then released again.
bool RegisteredAreaShapeRead(core::LoadStream& stream, uint32_t object);
// Reads nine u16 values into destination.
void StreamReadNineU16(core::LoadStream& stream, uint32_t destination);
// Releases the object's arrays and the object.
void RegisteredAreaShapeDestroy(uint32_t object);

}  // namespace tarn::areas
