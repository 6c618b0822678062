// Routines of the binding types that start-up puts into the binding-type and group-type tables:
// the entry-handle slot of a binding's state, the reference-and-word payload of the parameter
// curves (a counted parameter definition and a flag word), the byte payload, the mask-bit apply,
// the generic payload routines that take their size from the tables, and the parameter curves
// that drive an entry of the entry handle table from a holder's step.
//
// Event routines (window events) receive (binding, the holder's word +48, holder); the holder is
// the parameter slot (ParamSlot) of the running sweep, its word +48 the binding's state word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/creation/binding_groups.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

// The reference-and-word payload; a parameter curve reads its window as the curve's range
// [window_start, window_end] and its word as CurveFlags.
struct RefWordBinding {
  BindingHeader header;
  be<uint32_t> def;   // counted ParamDef (kind 19633), handed to the curve's entries
  be<uint32_t> word;  // CurveFlags of a curve
};
static_assert(offsetof(RefWordBinding, def) == 16 && offsetof(RefWordBinding, word) == 20);
static_assert(sizeof(RefWordBinding) == 24);

struct CurveFlags {
  static constexpr uint32_t kScaleOnSwitch = 0x1;  // a switch curve sets the entry's scale too
  static constexpr uint32_t kSwitchDown = 0x4;     // a switch ramps down (ParamEntrySetA direction 1)
};

// The one-byte payload of the byte and mask-bit types (bindings and groups alike).
struct ByteBinding {
  BindingHeader header;
  uint8_t value;
};
static_assert(offsetof(ByteBinding, value) == 16 && sizeof(ByteBinding) == 17);

inline constexpr uint8_t kNoByteValue = 0xFF;
inline constexpr uint32_t kMaskBitCount = 32;  // bit numbers at or past this change nothing

// A curve whose range U - L equals this is a switch: it ramps its entry instead of sending values.
inline constexpr float kCurveSwitchSpan = 0.0f;
// The value sent when U equals L but U - L is not the switch span (both bounds infinite).
inline constexpr float kCurveFlatValue = 1.0f;
// A curve entered backwards (the holder's threshold above its value) is first reset to the high
// value; a one-shot sends the high value, or from there falls to the low one.
inline constexpr float kCurveHighValue = 1.0f;
inline constexpr float kCurveLowValue = 0.0f;

// State word of a binding: an entry handle, kNoEntryHandle when none.
void HandleSlotClear(uint32_t binding, uint32_t slot);
// Removes the slot's entry from the entry handle table and empties the slot.
void HandleSlotRelease(uint32_t binding, uint32_t slot);

void RefWordBindingInit(uint32_t binding);
// Drops the definition's reference; the field keeps its value (the binding is freed next).
void RefWordBindingRelease(uint32_t binding);
void RefWordBindingMark(uint32_t binding);
// The definition by the next id (counted), then the word.
void RefWordBindingLoad(uint32_t binding);

void ByteBindingInit(uint32_t binding);

// Sets bit b (the byte payload of the holder's group, holder +36) in the mask word of the holder's
// target (holder +52), creating and attaching the target's mask record when it has none.
void MaskBitBindingApply(uint32_t ignored, uint32_t holder);
void MaskBitBindingApplyAlt(uint32_t ignored, uint32_t ignored2, uint32_t holder);

// The payload routines of types without special treatment; the size is the binding type's
// payload size (52-byte table) or, for ReadB, the group type's (32-byte table).
void BindingPayloadClear(uint32_t binding);
void BindingPayloadRead(uint32_t binding);
void BindingPayloadReadB(uint32_t binding);
// Activates the payload's definition (BindingPayloadResolve on binding + 16).
void BindingPayloadForward(uint32_t binding);

// Parameter curves over entries of the entry handle table: record is a RefWordBinding, slot the
// address of its state word, holder the running ParamSlot (entry +0 gives the scale source,
// old_value the threshold, new_value the value X, mode the setter choice, user the target).
// Start makes an entry for the target and the curve's definition and keeps its handle in the slot
// (kNoEntryHandle when none could be made).
void ParamCurveStart(uint32_t record, uint32_t slot, uint32_t holder);
void ParamCurveUpdate(uint32_t record, uint32_t slot, uint32_t holder);
// A last update, then the entry is removed and the slot emptied.
void ParamCurveStop(uint32_t record, uint32_t slot, uint32_t holder);
// An entry used once: removed at once, or, for a switch curve, left ramping and marked to be
// dropped by the table's frame pass once the ramp is done.
void ParamCurveOneShot(uint32_t record, uint32_t ignored, uint32_t holder);

}  // namespace tarn::objects
