// Material parameter lists: a heap block of packed shader parameters that the shader binding walks,
// {u16 byte size, u8 element count, u8 0} and then the elements, each a 4-byte ParamElement and
// its payload (FormatSizeLookup): raw vectors, or one to four owned curves. A material holds a
// vertex list and a pixel list; parameters are found by their id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/scene/format_size.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ParamElementList {
  orvix::be<uint16_t> byte_size;  // header included
  uint8_t item_count;
  uint8_t spare;
};
static_assert(sizeof(ParamElementList) == 4);

inline constexpr uint8_t kNoParamRegister = 255;
// List selectors: the vertex list at +20 of a material, the pixel list at +24.
inline constexpr uint8_t kVertexParamList = 1;
inline constexpr uint8_t kPixelParamList = 2;
// A list's byte size is 16 bits and its count 8.
inline constexpr uint32_t kParamListSizeLimit = 0xFFFF;
inline constexpr uint32_t kParamListCountLimit = 0xFF;
// The largest payload an element can have (255 vectors), and the values a conversion keeps.
inline constexpr uint32_t kParamElementPayloadLimit = 255 * scene::kElementVectorSize;
inline constexpr uint32_t kParamElementValueBytes = 16;

inline uint32_t ParamElementPayload(uint32_t element) { return element + uint32_t(sizeof(scene::ParamElement)); }
inline uint32_t ParamElementCurve(uint32_t element, uint32_t i) {
  return ParamElementPayload(element) + i * scene::kElementCurveSize;
}

// Fills the cleared block of byte_size bytes from the load stream: item_count items, as many as
// fit (the rest is refused, logged).
void MaterialBlockRead(uint32_t block, uint8_t item_count, uint16_t byte_size, uint8_t kind);
// Copies source into the cleared destination of the same size, with curves of its own.
void MaterialBlockCopy(uint32_t record, uint32_t destination, uint32_t source);
// Frees the curves of the record's vertex list (kVertexParamList) or its pixel list (any other).
void MaterialBlockFreeCurves(uint32_t record, uint8_t kind);
void GcRelocateMaterialBlock(uint32_t record, uint8_t kind);

uint8_t ParamSlotMap1(uint8_t code);
uint8_t ParamSlotMap2(uint8_t code);

// The element of that id in the record's vertex or pixel list, or 0 (also for an absent list).
uint32_t FindElementAt20(uint32_t record, uint8_t id);
uint32_t FindElementAt24(uint32_t record, uint8_t id);
// Sets the parameter of the template's id in the vertex list (list 1) or the pixel list (any
// other value): appended when missing, converted when its type differs, then given the source's
// values. An append past the list's size or count limit is refused, logged.
void ElementListBuild(uint32_t record, uint32_t list, uint32_t header, uint32_t source);
// Stores the source's floats into the element's constant curves (types 1 to 4 only).
void ElementSetValues(uint32_t record, uint32_t element, uint32_t source);
void ElementRemove(uint32_t record, uint32_t list, uint8_t id);
// Rebuilds the element as one of type, keeping its values (curves evaluated at time).
void ElementChangeType(uint32_t record, uint8_t id, uint32_t type, uint32_t list, float time);
// Set parameter n from its template, with the register of that list's lookup.
void MaterialSetParam20(uint32_t record, uint32_t n, uint32_t source);
void MaterialSetParam24(uint32_t record, uint32_t n, uint32_t source);
// The stage of the texture kind's sampler number, or 0.
uint32_t MaterialFindStage(uint32_t record, uint32_t kind);

}  // namespace tarn::render
