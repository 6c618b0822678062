// The one way to a physics body's actor, shape and joint records of its current variant. Each
// accessor checks the body's definition, the array it reads and the current variant, bounds the
// index by the variant's count and otherwise answers a neutral value (0, 255 or the identity).
// Indices, tags and keys are bytes. Pure reads: no lock, nothing changed.
#pragma once

#include <cstdint>

namespace tarn::physics {

// The current variant record of a body, 0 when it has no definition or its index is past the
// definition's variants.
uint32_t BodyCurrentVariant(uint32_t body);

// The actor count of the current variant, 0 without an actor array.
uint8_t GetVariantSlotA0(uint32_t body);
// Actor record i of the current variant, 0 when i is not below the count.
uint32_t GetVariantSlotA(uint32_t body, uint8_t index);
// The shape count of the current variant, 0 without a shape array.
uint8_t GetVariantSlotCountB(uint32_t body);
// Shape record i of the current variant, 0 when i is not below the count.
uint32_t GetVariantSlotB(uint32_t body, uint8_t index);
// Joint record i of the current variant, 0 when i is not below the count.
uint32_t GetVariantSlotC(uint32_t body, uint8_t index);

// The first non-null shape record, in slot order, whose tag (FindVariantSlotBByTag) or mesh part
// (FindVariantSlotBByKey) is the argument; 0 when none.
uint32_t FindVariantSlotBByTag(uint32_t body, uint8_t tag);
uint32_t FindVariantSlotBByKey(uint32_t body, uint8_t key);

// The actor index of the shape entry that the shape record stands for; 0xFF for a null record, a
// body without a current variant or an entry past the variant's shapes.
uint8_t ShapeSlotActorIndex(uint32_t body, uint32_t shape_record);
inline constexpr uint8_t kNoActorIndex = 0xFF;

// The world matrix (a Matrix44 at out) of actor record i; the identity, with no kit query, when
// the body has no such record.
void PhysicsBodyActorMatrix(uint32_t body, uint8_t index, uint32_t out);

}  // namespace tarn::physics
