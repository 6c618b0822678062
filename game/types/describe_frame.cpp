/*
 * Supplies the checks and shared steps around a describe member's own lines. The frame writes the
 * header only for a usable context, and the helpers then resolve inputs, slots and the target
 * record, logging and returning 0 or false where a lookup is refused.
 */
#include "game/types/describe_frame.h"

#include "game/core/guest_ref.h"
#include "game/types/definition_object.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {

DescribeFrame::DescribeFrame(uint32_t object, uint32_t context)
    : context_(render::CheckedContext(context)), address_(context) {
  if (ok()) render::EmitNodeHeader(object, context);
}

uint32_t InputRecord(uint32_t object, uint32_t k) {
  const TypeDescriptor& d = Descriptor(object);
  if (d.inputs == 0 || k >= d.input_count) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: object {:#010x} has no input {} to describe; its defaults are used", object, k);
    return 0;
  }
  return d.inputs + k * uint32_t(sizeof(DefinitionInput));
}

bool SlotInRange(uint32_t object, uint32_t slot) {
  if (slot < render::kSlotCount) return true;
  ORVIX_LOG_ERROR(TypesLog(), "Types: object {:#010x} names slot {}; slots are 0 to {}, so it is not described", object,
                  slot, render::kSlotCount - 1);
  return false;
}

// Indexes the table unchecked, so slot must have passed SlotInRange or be a constant below 16.
void DeclareSlot(const DescribeFrame& frame, uint32_t slot) {
  uint8_t& declared = frame.context().slot_declared[slot];
  if (declared != 0) return;
  declared = 1;
  AppendText<kTextSlotDeclaration>(frame.section(5), slot, slot);
}

void SetText(uint32_t text, DescribeText id) {
  // The added 1 copies the terminator.
  orvix::console::GuestMemcpy(text, DescribeTextAddress(id), uint32_t(DescribeTextOf(id).size() + 1));
}

uint32_t TargetRecord(const DescribeFrame& frame, uint32_t offset, uint32_t size) {
  const uint32_t record = frame.context().material_graph;
  if (record == 0) return 0;
  // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFF0 + 0x24 + 16 is 0x100000024 and
  // is refused, where 32 bits would give 0x24.
  if (uint64_t(record) + offset + size > (uint64_t(1) << 32) ||
      !core::GuestWritable(record + offset, size)) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: definition record {:#010x} cannot take {} bytes at +{:#x}", record, size, offset);
    return 0;
  }
  return record;
}

}  // namespace tarn::types
