#include "game/render/material_param_block.h"

#include <array>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/load_stream.h"
#include "game/math/curves/curve_storage.h"
#include "game/render/device_shader_tables.h"
#include "game/render/device_values.h"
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
inline constexpr uint32_t kConstantSubTypeNoValues = 3;

uint32_t Block(uint32_t record, uint8_t kind) {
  return GuestRef<orvix::be<uint32_t>>(MaterialParamListField(record, kind));
}

// The value-area size of the item at offset, or false when the item does not fit in size bytes.
bool ItemFits(uint32_t block, uint32_t offset, uint32_t size, uint32_t* value_size) {
  if (offset > size || size - offset < kItemHeaderSize) return false;
  *value_size = scene::FormatSizeLookup(block + offset);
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
      for (uint32_t c = 0; c < scene::ElementType(h); ++c) f(CurveAt(block + offset, c));
    }
    offset += kItemHeaderSize + value_size;
  }
}

}  // namespace

uint8_t ParamSlotMap1(uint8_t code) {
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
    case 7:
    case 9: return 0;
    default: return kNoParamRegister;
  }
}

void MaterialBlockRead(uint32_t block, uint8_t item_count, uint16_t byte_size, uint8_t kind) {
  ParamElementList& b = GuestRef<ParamElementList>(block);
  b.byte_size = byte_size;
  uint32_t offset = sizeof(ParamElementList);
  uint8_t read = 0;
  for (; read < item_count; ++read) {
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
    h.reg = kind == kVertexParamList ? ParamSlotMap1(h.id) : kind == kPixelParamList ? ParamSlotMap2(h.id) : kNoParamRegister;
    const uint32_t value_size = scene::FormatSizeLookup(block + offset);
    if (value_size > byte_size - offset - kItemHeaderSize) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MaterialBlockRead: item {} needs {} bytes past offset {} of a {}-byte block",
                      read, kItemHeaderSize + value_size, offset, byte_size);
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
      for (uint32_t c = 0; c < layout; ++c) math::CurveCopy(CurveAt(destination + offset, c), CurveAt(source + offset, c));
    } else {
      orvix::console::GuestDebugBreak();
    }
    offset += kItemHeaderSize + value_size;
  }
}

void MaterialBlockFreeCurves(uint32_t record, uint8_t kind) {
  ForEachBlockCurve(Block(record, kind), [](uint32_t curve) { math::CurveFreeData(curve); });
}

void GcRelocateMaterialBlock(uint32_t record, uint8_t kind) {
  ForEachBlockCurve(Block(record, kind), [](uint32_t curve) { math::CurveRelocate(curve); });
}

}  // namespace tarn::render
