/*
 * Maintains a material record's two parameter lists, one for vertex and one for pixel parameters.
 * A list is one heap block: a header with byte size and item count, then elements of varying size
 * packed end to end, so that finding one means walking from the start. A set request fills the
 * shared template and goes through ElementListBuild, which appends the element, converts it to
 * another type or overwrites its values. Adding and removing can move the block, so element
 * addresses must be looked up again afterwards. Loading, copying, freeing and relocating walk the
 * same layout.
 */
#include "game/render/material_param_block.h"

#include <algorithm>
#include <array>
#include <bit>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/heap.h"
#include "game/math/curves/curve.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve_storage.h"
#include "game/render/device_shader_tables.h"
#include "game/render/device_values.h"
#include "game/render/material_pass_data.h"
#include "game/render/material_record.h"
#include "game/scene/format_size.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;
using scene::ParamElement;

namespace {

inline constexpr uint32_t kItemHeaderSize = sizeof(ParamElement);
inline constexpr uint8_t kSlotCode8 = 18;
// The register slot table's words of the first block's codes 0 to 5.
inline constexpr std::array<uint32_t, 6> kParamSlotIndicesA = {30, 29, 28, 27, 10, 9};
// For a type-0 item of this subtype the stream holds no value words, though its value area still
// counts towards the offsets.
inline constexpr uint32_t kConstantSubTypeNoValues = 3;

uint32_t Block(uint32_t record, uint8_t kind) {
  return GuestRef<orvix::be<uint32_t>>(MaterialParamListField(record, kind));
}

// The value-area size of the item at offset, or false when the item does not fit in size bytes.
bool ItemFits(uint32_t block, uint32_t offset, uint32_t size, uint32_t* value_size) {
  // Testing offset > size first keeps the unsigned subtraction from wrapping. The header must be
  // known to fit before the size lookup reads it.
  if (offset > size || size - offset < kItemHeaderSize) return false;
  *value_size = scene::FormatSizeLookup(block + offset);
  // Subtracting on the right, where the result cannot go below zero, avoids a sum that a large
  // value size could overflow.
  return *value_size <= size - offset - kItemHeaderSize;
}

uint32_t CurveAt(uint32_t item, uint32_t i) { return item + kItemHeaderSize + i * scene::kElementCurveSize; }

// Calls f(curve) on every curve of the block's curve items, within its byte size and item count.
template <typename F>
void ForEachBlockCurve(uint32_t block, F f) {
  if (block == 0) return;
  const ParamElementList& b = GuestRef<ParamElementList>(block);
  const uint32_t size = b.byte_size, items = b.item_count;
  uint32_t offset = sizeof(ParamElementList), value_size = 0;
  for (uint32_t i = 0; i < items && ItemFits(block, offset, size, &value_size); ++i) {
    const ParamElement& h = GuestRef<ParamElement>(block + offset);
    if (scene::ElementHasCurves(h)) {
      // The type number doubles as the curve count: an element of type 3 holds three curves.
      for (uint32_t c = 0; c < scene::ElementType(h); ++c) f(CurveAt(block + offset, c));
    }
    // Items without curves are still stepped over by their full size, or the next header would be
    // read from the middle of a payload.
    offset += kItemHeaderSize + value_size;
  }
}

using Word = orvix::be<uint32_t>;

// The values of an element being converted: at most its first 16 bytes or four curve values,
// the rest zero, as large as any payload the new element may read.
struct ElementValueBuffer {
  uint8_t bytes[kParamElementPayloadLimit];
};
// The header template of a parameter being set.
bridge::PlacedGuestGlobal<scene::ParamElement> g_param_template{"render.param_template"};
// Placed in guest memory because ElementListBuild takes its source as a guest address.
bridge::PlacedGuestGlobal<ElementValueBuffer> g_element_values{"render.element_values"};

// ElementChangeType's time for the curves of an element converted on the way: their start.
inline constexpr float kConversionTime = 0.0f;

Word& ListField(uint32_t record, uint32_t list) { return GuestRef<Word>(MaterialParamListField(record, list)); }

// The element of id in the list (0 for none), among the elements that lie within its byte size.
uint32_t FindInList(uint32_t block, uint8_t id) {
  if (block == 0) return 0;
  const ParamElementList& b = GuestRef<ParamElementList>(block);
  const uint32_t size = b.byte_size;
  uint32_t offset = sizeof(ParamElementList), payload = 0;
  for (uint32_t i = 0; i < b.item_count && ItemFits(block, offset, size, &payload); ++i) {
    // With duplicate ids the first element wins.
    if (GuestRef<ParamElement>(block + offset).id == id) return block + offset;
    offset += kItemHeaderSize + payload;
  }
  return 0;
}

void CurvesMakeZero(uint32_t element, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // The data word of a constant curve holds the bits of its float value.
    GuestRef<math::CurveRecord>(CurveAt(element, i)) = {uint8_t(math::CurveKind::kConstant), 1, 0, 0,
                                                         std::bit_cast<uint32_t>(kMaterialValueZero)};
  }
}

// Appends the template's element to the list; its address, or 0 (logged) when the list cannot
// take it.
uint32_t ElementAppend(uint32_t record, uint32_t list, const ParamElement& h, uint32_t header, uint32_t source) {
  Word& field = ListField(record, list);
  const uint32_t payload = scene::FormatSizeLookup(header);
  // A block whose byte size is 0 counts as empty whatever its item count says, and the list is
  // started anew behind its header.
  const bool fresh = field == 0u || GuestRef<ParamElementList>(field).byte_size == 0u;
  const uint32_t old_size = fresh ? uint32_t(sizeof(ParamElementList)) : uint32_t(GuestRef<ParamElementList>(field).byte_size);
  const uint32_t count = fresh ? 0u : uint32_t(GuestRef<ParamElementList>(field).item_count);
  const uint32_t new_size = old_size + kItemHeaderSize + payload;
  // The limits are checked before anything is changed, so a refused parameter leaves the list as
  // it was.
  if (new_size > kParamListSizeLimit || count >= kParamListCountLimit) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ElementListBuild: parameter {} does not fit a list of {} bytes and {} elements",
                    h.id, old_size, count);
    return 0;
  }
  const uint32_t block = core::HeapReallocLocked(field, new_size);
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "ElementListBuild: no room for a list of {} bytes", new_size);
    return 0;
  }
  // The block may have moved, so the field is updated at once. When the reallocation fails, the
  // return above leaves the field on the old block.
  field = block;
  const uint32_t element = block + old_size;
  GuestRef<ParamElement>(element) = h;
  const uint32_t type = scene::ElementType(h);
  if (type == 0) {
    // A type-0 payload is raw values, so the source must supply the full payload size of the
    // template's format.
    orvix::console::GuestMemcpy(ParamElementPayload(element), source, payload);
  } else {
    orvix::console::GuestMemset(ParamElementPayload(element), 0, payload);
    if (scene::ElementHasCurves(h)) {
      // The curves must be made constant first, since ElementSetValues writes to constant curves
      // only.
      CurvesMakeZero(element, type);
      ElementSetValues(record, element, source);
    }
  }
  ParamElementList& b = GuestRef<ParamElementList>(block);
  // Size and count are raised only after the element is filled in; until then a walk of the list
  // does not reach it.
  b.byte_size = uint16_t(new_size);
  b.item_count = uint8_t(count + 1);
  if (fresh) b.spare = 0;
  return element;
}

uint8_t ListRegister(uint32_t list, uint8_t id) { return list == kVertexParamList ? ParamSlotMap1(id) : ParamSlotMap2(id); }

void SetParam(uint32_t record, uint32_t n, uint32_t source, uint32_t list, const char* who) {
  // The check guards the template index and also the narrowing of n to 8 bits below.
  if (n >= kParamTemplateCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "{}: parameter {} is past the {} templates", who, n, kParamTemplateCount);
    return;
  }
  ParamElement h = kParamTemplates[n];
  // The register depends on the list as well as on the parameter, so it is worked out here and
  // replaces the template's own.
  h.reg = ListRegister(list, uint8_t(n));
  *g_param_template = h;
  ElementListBuild(record, list, g_param_template.address(), source);
}

}  // namespace

uint32_t FindElementAt20(uint32_t record, uint8_t id) { return FindInList(Block(record, kVertexParamList), id); }

uint32_t FindElementAt24(uint32_t record, uint8_t id) { return FindInList(Block(record, kPixelParamList), id); }

void ElementListBuild(uint32_t record, uint32_t list, uint32_t header, uint32_t source) {
  // Any value other than kVertexParamList selects the pixel list.
  const uint32_t which = list == kVertexParamList ? kVertexParamList : kPixelParamList;
  const ParamElement h = GuestRef<ParamElement>(header);
  uint32_t element = FindInList(ListField(record, which), h.id);
  if (element == 0) {
    ElementAppend(record, which, h, header, source);
    return;
  }
  if (scene::ElementType(GuestRef<ParamElement>(element)) != scene::ElementType(h)) {
    // The conversion removes the element and calls back into this function, which then finds no
    // such id and appends. The recursion therefore ends after one level.
    ElementChangeType(record, h.id, scene::ElementType(h), which, kConversionTime);
    // The converted element sits at the end of a block that may have moved, so the earlier address
    // is stale.
    element = FindInList(ListField(record, which), h.id);
    if (element == 0) return;  // the list could not take the converted element, logged
  }
  if (scene::ElementType(GuestRef<ParamElement>(element)) == 0) {
    // A stored element of another count takes no more than the template's values.
    const uint32_t payload = std::min(scene::FormatSizeLookup(element), scene::FormatSizeLookup(header));
    orvix::console::GuestMemcpy(ParamElementPayload(element), source, payload);
    return;
  }
  ElementSetValues(record, element, source);
}

void ElementSetValues(uint32_t, uint32_t element, uint32_t source) {
  const ParamElement& h = GuestRef<ParamElement>(element);
  if (!scene::ElementHasCurves(h)) return;
  for (uint32_t i = 0; i < scene::ElementType(h); ++i) {
    math::CurveRecord& c = GuestRef<math::CurveRecord>(CurveAt(element, i));
    // The source holds one 32-bit word per curve, taken over as bits without conversion. A curve
    // of any other kind keeps its data, so setting a plain value does not overwrite an animated
    // parameter.
    if (c.kind == uint8_t(math::CurveKind::kConstant)) c.data = uint32_t(GuestRef<Word>(source + 4 * i));
  }
}

void ElementRemove(uint32_t record, uint32_t list, uint8_t id) {
  Word& field = ListField(record, list == kVertexParamList ? kVertexParamList : kPixelParamList);
  const uint32_t element = FindInList(field, id);
  if (element == 0) return;
  const ParamElement& h = GuestRef<ParamElement>(element);
  if (scene::ElementHasCurves(h)) {
    // The curve data has to be released while the curve records are still there; the move below
    // overwrites them.
    for (uint32_t i = 0; i < scene::ElementType(h); ++i) math::CurveFreeData(CurveAt(element, i));
  }
  const uint32_t block = field;
  ParamElementList& b = GuestRef<ParamElementList>(block);
  const uint32_t size = b.byte_size;
  // The length is read from the element's own header, so it must be taken before the move replaces
  // that header.
  const uint32_t length = kItemHeaderSize + scene::FormatSizeLookup(element);
  const uint32_t end = element - block + length;  // within size: the find checked it
  // For a 40-byte list with an 8-byte element at offset 12, end is 20: the last 20 bytes move down
  // by 8 and the size becomes 32. Source and destination can overlap, hence a memmove.
  orvix::console::GuestMemmove(element, element + length, size - end);
  b.byte_size = uint16_t(size - length);
  b.item_count = uint8_t(b.item_count - 1);
  // If the shrink fails, the record keeps the old block, whose header already states the smaller
  // size.
  if (const uint32_t shrunk = core::HeapReallocLocked(block, size - length); shrunk != 0) field = shrunk;
}

void ElementChangeType(uint32_t record, uint8_t id, uint32_t type, uint32_t list, float time) {
  const uint32_t which = list == kVertexParamList ? kVertexParamList : kPixelParamList;
  const uint32_t element = FindInList(ListField(record, which), id);
  if (element == 0) return;
  // A copy, because ElementRemove below overwrites the stored header while the new one is still
  // built from it.
  const ParamElement old = GuestRef<ParamElement>(element);
  if (scene::ElementType(old) == type) return;
  ElementValueBuffer& values = *g_element_values;
  // Clearing drops the values of an earlier conversion and supplies zeros for missing components:
  // a single curve worth 2 leaves the words 2, 0, 0, 0.
  std::fill(std::begin(values.bytes), std::end(values.bytes), uint8_t(0));
  const uint32_t buffer = g_element_values.address();
  if (scene::ElementType(old) == 0) {
    orvix::console::GuestMemcpy(buffer, ParamElementPayload(element),
                                std::min(scene::FormatSizeLookup(element), kParamElementValueBytes));
  } else if (scene::ElementHasCurves(old)) {
    for (uint32_t i = 0; i < scene::ElementType(old); ++i) {
      // A curve is reduced to its value at the given time, so the rest of its course is lost in
      // the conversion.
      GuestRef<orvix::be<float>>(buffer + 4 * i) = math::CurveEvaluate(CurveAt(element, i), time);
    }
  }
  ParamElement h = old;
  h.reg = ListRegister(which, id);
  h.format = scene::ElementFormatWithType(old.format, type);
  // A vector element holds at least the one vector the values fill.
  if (!scene::ElementHasCurves(h) && h.count == 0) h.count = 1;
  // The old element must go before the build: otherwise the build would find it with the old type
  // and call this function again without end. Its values are already in the buffer, as the removal
  // frees its curves. If the append then fails, the parameter is gone from the list.
  ElementRemove(record, which, id);
  *g_param_template = h;
  ElementListBuild(record, which, g_param_template.address(), buffer);
}

void MaterialSetParam20(uint32_t record, uint32_t n, uint32_t source) {
  SetParam(record, n, source, kVertexParamList, "MaterialSetParam20");
}

void MaterialSetParam24(uint32_t record, uint32_t n, uint32_t source) {
  SetParam(record, n, source, kPixelParamList, "MaterialSetParam24");
  // This one parameter also raises an option bit on the record; ElementRemove does not touch that
  // bit.
  if (n == kPixelParamWithOption) {
    MaterialRecord& r = GuestRef<MaterialRecord>(record);
    r.options = r.options | kPixelParamOptionBit;
  }
}

uint32_t MaterialFindStage(uint32_t record, uint32_t kind) {
  // The kind indexes the sampler table, so it is bounded first.
  if (kind >= kMaterialTextureKindCount) return 0;
  const MaterialRecord& r = GuestRef<MaterialRecord>(record);
  for (uint32_t i = 0; r.stages != 0u && i < r.stage_count; ++i) {
    const uint32_t stage = MaterialStageAddress(r.stages, i);
    // Stages are matched by sampler number, not by position, and the first match is returned.
    if (GuestRef<MaterialStage>(stage).sampler == kMaterialTextureKindSamplers[kind]) return stage;
  }
  return 0;
}

uint8_t ParamSlotMap1(uint8_t code) {
  // Codes 0 to 5 take two steps: code 4 picks index 10, and word 10 of the device's slot table is
  // the register, cut to 8 bits.
  if (code < kParamSlotIndicesA.size()) return uint8_t(g_device_register_slots->slots[kParamSlotIndicesA[code]]);
  if (code == 8) return kSlotCode8;
  return kNoParamRegister;
}

uint8_t ParamSlotMap2(uint8_t code) {
  switch (code) {
    case 0: return uint8_t(g_device_shader_tables->param_slots_b[0]);
    case 1: return uint8_t(g_device_shader_tables->param_slots_b[1]);
    case 3: return uint8_t(g_device_shader_tables->param_slots_b[2]);
    case 6: return uint8_t(g_device_shader_tables->param_slots_b[3]);
    case 10: return uint8_t(g_device_shader_tables->param_slots_b[4]);
    // These two codes answer register 0, which is distinct from having no register.
    case 7:
    case 9: return 0;
    default: return kNoParamRegister;
  }
}

void MaterialBlockRead(uint32_t block, uint8_t item_count, uint16_t byte_size, uint8_t kind) {
  ParamElementList& b = GuestRef<ParamElementList>(block);
  // The block must already have room for byte_size bytes; nothing is allocated here.
  b.byte_size = byte_size;
  uint32_t offset = sizeof(ParamElementList);
  uint8_t read = 0;
  for (; read < item_count; ++read) {
    // Every item opens its own stream and commits it, so that the curve reader can take over in
    // between.
    core::LoadStream s = core::LoadStream::Open();
    if (offset > byte_size || byte_size - offset < kItemHeaderSize) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MaterialBlockRead: item {} of {} starts past the block's {} bytes", read,
                      item_count, byte_size);
      s.End("a parameter block's items");
      s.Commit();
      break;
    }
    ParamElement& h = GuestRef<ParamElement>(block + offset);
    h.id = s.U8();
    h.format = s.U8();
    h.count = s.U8();
    // The register is not part of the stream; it is derived from the id, and a kind that is
    // neither list gets none.
    h.reg = kind == kVertexParamList ? ParamSlotMap1(h.id) : kind == kPixelParamList ? ParamSlotMap2(h.id) : kNoParamRegister;
    const uint32_t value_size = scene::FormatSizeLookup(block + offset);
    // The size comes from loaded header bytes, so it is checked against the rest of the block
    // before any value is written.
    if (value_size > byte_size - offset - kItemHeaderSize) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MaterialBlockRead: item {} needs {} bytes past offset {} of a {}-byte block",
                      read, kItemHeaderSize + value_size, offset, byte_size);
      // The rejected header is cleared, and the count stored at the end leaves this item out.
      h = {};
      s.End("a parameter block's items");
      s.Commit();
      break;
    }
    const uint32_t layout = scene::ElementType(h);
    if (layout == 0 && scene::ElementSubType(h) != kConstantSubTypeNoValues) {
      for (uint32_t w = 0; w < value_size / 4; ++w) {
        GuestRef<orvix::be<uint32_t>>(block + offset + kItemHeaderSize + 4 * w) = s.U32();
      }
    }
    // CurveReadFromStream is handed no stream object, so the position must be committed before the
    // curves that follow the header are read.
    s.Commit();
    if (scene::ElementHasCurves(h)) {
      for (uint32_t c = 0; c < layout; ++c) math::CurveReadFromStream(CurveAt(block + offset, c), 0);
    }
    offset += kItemHeaderSize + value_size;
  }
  // The walks of the copy, the free and the collector trust the count: it says what was read.
  b.item_count = read;
}

void MaterialBlockCopy(uint32_t, uint32_t destination, uint32_t source) {
  // The destination must have room for the source's byte size. Curves it held before are not freed
  // here.
  GuestRef<ParamElementList>(destination) = GuestRef<ParamElementList>(source);
  const ParamElementList& s = GuestRef<ParamElementList>(source);
  const uint32_t size = s.byte_size, items = s.item_count;
  uint32_t offset = sizeof(ParamElementList), value_size = 0;
  for (uint32_t i = 0; i < items && ItemFits(source, offset, size, &value_size); ++i) {
    const ParamElement& h = GuestRef<ParamElement>(source + offset);
    GuestRef<ParamElement>(destination + offset) = h;
    const uint32_t layout = scene::ElementType(h);
    if (layout == 0) {
      orvix::console::GuestMemcpy(destination + offset + kItemHeaderSize, source + offset + kItemHeaderSize, value_size);
    } else if (scene::ElementHasCurves(h)) {
      // A byte copy of the records could leave both blocks naming the same curve data, which
      // freeing each block's curves would then release twice.
      for (uint32_t c = 0; c < layout; ++c) math::CurveCopy(CurveAt(destination + offset, c), CurveAt(source + offset, c));
    } else {
      // A type that is neither plain values nor curves has no copy rule: its header is already
      // copied, its payload is not.
      orvix::console::GuestDebugBreak();
    }
    offset += kItemHeaderSize + value_size;
  }
}

void MaterialBlockFreeCurves(uint32_t record, uint8_t kind) {
  // Only the data behind the curves is freed; the block and the record's field stay as they are.
  ForEachBlockCurve(Block(record, kind), [](uint32_t curve) { math::CurveFreeData(curve); });
}

void GcRelocateMaterialBlock(uint32_t record, uint8_t kind) {
  // The walk reads the block through the record's field, so that field must already hold a usable
  // address when this is called.
  ForEachBlockCurve(Block(record, kind), [](uint32_t curve) { math::CurveRelocate(curve); });
}

}  // namespace tarn::render
