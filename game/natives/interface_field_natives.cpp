/*
 * Finds one interface record per call and reads or writes a single property in it. The owner comes
 * from InterfaceOwner, a child link from InterfaceItem, and a behaviour of a required kind from
 * InterfaceTargetOfKind; a result of 0 from these ends the call before any access. Properties that
 * share a byte or word with others are changed by clearing their bits and merging the new ones, so
 * the neighbours survive.
 */
#include "game/natives/interface_field_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/interface_natives_common.h"
#include "game/ui/element_input_behavior.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_text.h"
#include "game/ui/natives/interface_item_properties.h"
#include "game/ui/element_records.h"

namespace tarn::natives {

using core::GuestRef;
using ui::ElementChildLink;

namespace {

constexpr uint8_t kLinkFlag7 = 0x80;
constexpr uint32_t kDrawModeShift = 17;
// Three bits from bit 17 up: 0x000E0000.
constexpr uint32_t kDrawModeMask = 7u << kDrawModeShift;
// Wider than any 16-bit row, so a stored row of 0xFFFF, which reads as 65535, stays distinct from
// having no list box.
constexpr uint32_t kNoRow = 0xFFFFFFFF;
constexpr uint32_t kNoItem = 0xFFFFFFFF;
constexpr uint32_t kElementKindValue = 1;

}  // namespace

void NativeOwnerSetParams(uint32_t a, uint32_t b) {
  if (const uint32_t owner = InterfaceOwner(); owner != 0) {
    ui::ElementOwner& o = GuestRef<ui::ElementOwner>(owner);
    // Stored as signed numbers, so a script's 0xFFFFFFFF is an offset of -1.
    o.script_offset[0] = int32_t(a);
    o.script_offset[1] = int32_t(b);
  }
}
TARN_GUEST_FUNCTION(NativeOwnerSetParams);

void NativeShakeEnable(uint32_t flag) {
  // The low byte is stored as it is, not reduced to 0 or 1: 2 stores 2, and 0x100 stores 0.
  if (const uint32_t owner = InterfaceOwner(); owner != 0) GuestRef<ui::ElementOwner>(owner).shake_enabled = uint8_t(flag);
}
TARN_GUEST_FUNCTION(NativeShakeEnable);

void NativeOwnerSetFlag2(uint32_t flag) {
  if (const uint32_t owner = InterfaceOwner(); owner != 0) GuestRef<ui::ElementOwner>(owner).second_flag = uint8_t(flag);
}
TARN_GUEST_FUNCTION(NativeOwnerSetFlag2);

void NativeShakeSetAmplitude(uint32_t amplitude) {
  if (const uint32_t owner = InterfaceOwner(); owner != 0) {
    GuestRef<ui::ElementOwner>(owner).shake_amplitude = uint16_t(amplitude);
  }
}
TARN_GUEST_FUNCTION(NativeShakeSetAmplitude);

void NativeLinkSetFlag7(uint32_t item_id, uint32_t value) {
  if (const uint32_t link = InterfaceItem(item_id); link != 0) {
    ElementChildLink& l = GuestRef<ElementChildLink>(link);
    // A state of 0x05 with a value of 3 becomes 0x85, since only bit 0 of the value is moved up.
    l.state = uint8_t((l.state & ~kLinkFlag7) | ((value & 1) << 7));
  }
}
TARN_GUEST_FUNCTION(NativeLinkSetFlag7);

uint32_t NativeLinkGetFlag7(uint32_t item_id) {
  const uint32_t link = InterfaceItem(item_id);
  // No mask is needed, because shifting the state byte right by 7 leaves just the top bit.
  return link != 0 ? uint32_t(GuestRef<ElementChildLink>(link).state >> 7) : 0;
}
TARN_GUEST_FUNCTION(NativeLinkGetFlag7);

void NativeLinkSetField3(uint32_t item_id, uint32_t value) {
  if (const uint32_t link = InterfaceItem(item_id); link != 0) {
    ElementChildLink& l = GuestRef<ElementChildLink>(link);
    // The value is masked before the shift so that it cannot spill into bit 20 and above: 5 stores
    // 0x000A0000, and 9 stores the same as 1.
    l.step_word = (uint32_t(l.step_word) & ~kDrawModeMask) | ((value & 7) << kDrawModeShift);
  }
}
TARN_GUEST_FUNCTION(NativeLinkSetField3);

uint32_t NativeLinkGetField3(uint32_t item_id) {
  const uint32_t link = InterfaceItem(item_id);
  return link != 0 ? (uint32_t(GuestRef<ElementChildLink>(link).step_word) & kDrawModeMask) >> kDrawModeShift : 0;
}
TARN_GUEST_FUNCTION(NativeLinkGetField3);

void NativeObjectSetScaledValue(uint32_t item_id, uint32_t count) {
  // Refuses the id -1 before any lookup is made with it.
  if (item_id == kNoItem) return;
  const uint32_t target = InterfaceTargetOfKind(item_id, kElementKindValue);
  if (target == 0) return;
  ui::ElementValueBehavior& v = GuestRef<ui::ElementValueBehavior>(target);
  const uint32_t node = v.base.named.target;
  // The step length is read from the node below, so a behaviour without one must stop here.
  if (node == 0) return;
  // The product wraps to 32 bits and is read unsigned, so a negative count gives a large value.
  const uint32_t product = count * uint32_t(GuestRef<ui::ElementNode>(node).step_length.get());
  // A count of 3 with a step length of 10 stores 30 times the scale; a count of -1 multiplies out
  // to 4294967286 first.
  v.node_scalar = float(product) * ui::kInterfaceStepScale;
}
TARN_GUEST_FUNCTION(NativeObjectSetScaledValue);

namespace {

// The shared body of the three option natives. bit must be below 8, as the result is cut back to a
// byte. With bit 6, flags of 0x21 and a value of 1 give 0x61.
void TextOptionSet(uint32_t item_id, uint32_t bit, uint32_t value) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindText); target != 0) {
    uint8_t& flags = GuestRef<ui::ElementText>(target).flags;
    flags = uint8_t((flags & ~(1u << bit)) | ((value & 1) << bit));
  }
}

}  // namespace

void NativeObjectSetOption5(uint32_t item_id, uint32_t value) { TextOptionSet(item_id, 5, value); }
TARN_GUEST_FUNCTION(NativeObjectSetOption5);
void NativeObjectSetOption6(uint32_t item_id, uint32_t value) { TextOptionSet(item_id, 6, value); }
TARN_GUEST_FUNCTION(NativeObjectSetOption6);
void NativeObjectSetOption7(uint32_t item_id, uint32_t value) { TextOptionSet(item_id, 7, value); }
TARN_GUEST_FUNCTION(NativeObjectSetOption7);

uint32_t NativeObjectGetField16(uint32_t item_id) {
  const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindTextBlock);
  // The cast to 16 unsigned bits stops a negative row from being sign-extended into the value that
  // means no list box.
  return target != 0 ? uint32_t(uint16_t(GuestRef<ui::ElementListBox>(target).selected)) : kNoRow;
}
TARN_GUEST_FUNCTION(NativeObjectGetField16);

}  // namespace tarn::natives
