// The natives on the shape records of the current body's current variant, picked by slot, tag or
// part byte (the low byte of the argument; the lowest slot wins): their count, material, surface
// values, the four filter words and descriptor bytes, and their shape-pool index. Filter and
// material changes are posted (the filter words are also stored in the record at once); reads look
// at the records. Without a body or a shape the setters do nothing and the reads give their
// failure values.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeBodyShapeCount();
// Command 6 {shape record, material index (its low byte)}.
void NativeBodyShapeSetMaterial(uint32_t slot, uint32_t material);
// The u16 value of the shape's piece or owner element, column clamped to 7; -1 when missing.
int32_t NativeBodyShapeSurfaceValue(uint32_t slot, uint32_t column, uint32_t feature);
// Filter A: word +20 from set_a and clear_a, word +16 from set_b and clear_b; filter B the same on
// words +28 and +24. Then command 12 with the four words.
void NativeBodyShapeByTagSetFilterA(uint32_t tag, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b);
void NativeBodyShapeByPartSetFilterA(uint32_t part, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b);
void NativeBodyShapeSetFilterA(uint32_t slot, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b);
void NativeBodyShapeByTagSetFilterB(uint32_t tag, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b);
void NativeBodyShapeByPartSetFilterB(uint32_t part, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b);
void NativeBodyShapeSetFilterB(uint32_t slot, uint32_t set_a, uint32_t set_b, uint32_t clear_a, uint32_t clear_b);
// Filter words +16, +20, +24, +28 of the shape by slot; 0 when missing.
uint32_t NativeBodyShapeFilterWord0(uint32_t slot);
uint32_t NativeBodyShapeFilterWord1(uint32_t slot);
uint32_t NativeBodyShapeFilterWord2(uint32_t slot);
uint32_t NativeBodyShapeFilterWord3(uint32_t slot);
// The shape by part (mode not 0) or by tag: byte 0 of its shape descriptor, or its descriptor
// index (+32); 255 when missing.
uint32_t NativeBodyShapeDescKind(uint32_t key, uint32_t mode);
uint32_t NativeBodyShapeDescIndex(uint32_t key, uint32_t mode);
// The shape pool index of the shape by slot, -1 when missing.
int32_t NativeShapePoolIndexOfBodyShape(uint32_t slot);

}  // namespace tarn::natives
