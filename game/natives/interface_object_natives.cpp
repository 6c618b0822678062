/*
 * Script calls that change what an interface item shows. Except for saving an image, which hands
 * the item id on as it is, they turn the id into a target through InterfaceTargetOfKind and edit
 * only when that is not 0. Calls that take a string give it back to the string cell pool as their
 * last step, once nothing reads it any more. Narrow texts are first widened into a buffer on the
 * guest stack. A label change and a list layout run under the owner's text lock.
 */
#include "game/natives/interface_object_natives.h"

#include <cstddef>
#include <optional>
#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/natives/interface_natives_common.h"
#include "game/script/string_cell_pool.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_name_key.h"
#include "game/ui/element_owner.h"
#include "game/ui/interface_image.h"
#include "game/ui/natives/interface_item_content.h"

namespace tarn::natives {

using core::GuestRef;

namespace {

// Two bytes a character, with one more character for the terminator: a limit of 1,023 gives 1,024
// * 2 = 2,048 bytes.
constexpr uint32_t kWideBufferBytes = (ui::kWideTextLimit + 1) * 2;

// The text must not be read after this, so callers release it only when the interface call that
// uses it has returned.
void ReleaseString(uint32_t text) { script::HandleSlotIndex(*script::g_string_cell_pool, text); }

// The image holder of a picture target: the engine object word of the image it shows, or 0.
uint32_t ImageHolder(uint32_t target) {
  const uint32_t image = GuestRef<ui::ImageElement>(target).holder.target;
  // The answer is the address of the field, not its content, because the callers hand on the place
  // where the reference is held.
  return image != 0 ? image + uint32_t(offsetof(ui::InterfaceImage, object)) : 0;
}

// The name key of a 16-bit text: the CRC-32 of its characters' bytes as they lie in guest memory,
// up to the widened-text limit; none for a text that cannot be read to its end.
std::optional<uint32_t> WideNameKey(uint32_t text) {
  std::string bytes;
  for (uint32_t k = 0; k <= ui::kWideTextLimit; ++k) {
    const uint32_t at = text + 2 * k;
    // A sum below text has wrapped past the top of the 32-bit address space. Checking each
    // character before its read means a text without a terminator gives none once it leaves
    // readable memory.
    if (at < text || !GuestReadable(at, 2)) return std::nullopt;
    const uint16_t c = GuestRef<orvix::be<uint16_t>>(at);
    if (c == 0) return ui::ElementNameKey(bytes);
    // The load has turned the character into host order, so it is split high byte first again to
    // match guest memory: 0x0041 adds 0x00, then 0x41.
    bytes.push_back(char(c >> 8));
    bytes.push_back(char(c & 0xFF));
  }
  return ui::ElementNameKey(bytes);  // cut at the limit, as a widened text is
}

}  // namespace

void NativeObjectSetImage(uint32_t item_id, uint32_t image) {
  // The image takes a reference in its first 16 bits: an address that cannot is no image.
  if (image != 0 && !GuestWritable(image, sizeof(uint16_t))) return;
  const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindPictureShape);
  // A picture that shows no image has no holder, so nothing is assigned to it. An image of 0 does
  // reach the assignment.
  if (const uint32_t holder = target != 0 ? ImageHolder(target) : 0; holder != 0) ui::ImageRefAssign(holder, image);
}
TARN_GUEST_FUNCTION(NativeObjectSetImage);

void NativeObjectSaveRestoreImage(uint32_t item_id, uint32_t save) {
  // Only the low byte decides: 0x100 restores, 0x101 saves.
  if (uint8_t(save) != 0) {
    ui::InterfaceItemAddImageSource(item_id);
    return;
  }
  const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindPictureShape);
  if (const uint32_t holder = target != 0 ? ImageHolder(target) : 0; holder != 0) ui::ImageRefRestore(holder, target);
}
TARN_GUEST_FUNCTION(NativeObjectSaveRestoreImage);

void NativeTextSet(uint32_t item_id, uint32_t text) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindButton); target != 0) {
    // The buffer belongs to this frame, so the label must be set before the block ends.
    bridge::GuestStackFrame frame;
    const uint32_t wide = frame.Allocate(kWideBufferBytes);
    ui::InterfaceWidenText(text, wide);
    ui::InterfaceEntrySetLabel(target, wide);
  }
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeTextSet);

// The label call gets the script's own text without a widened copy, so the release has to come
// after it.
void NativeTextSetWide(uint32_t item_id, uint32_t text) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindButton); target != 0) {
    ui::InterfaceEntrySetLabel(target, text);
  }
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeTextSetWide);

void NativeLabelSetWide(uint32_t item_id, uint32_t text) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindText); target != 0) {
    // The lock lasts to the end of the block and is dropped before the string is released.
    ui::OwnerTextLock lock(InterfaceOwner());
    ui::InterfaceTextSetWide(target, text);
  }
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeLabelSetWide);

void NativeListLayout(uint32_t item_id) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindTextBlock); target != 0) {
    ui::OwnerTextLock lock(InterfaceOwner());
    ui::ElementElementLayout(target);
  }
}
TARN_GUEST_FUNCTION(NativeListLayout);

void NativeListSelect(uint32_t item_id, uint32_t index, uint32_t scroll) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindTextBlock); target != 0) {
    // The index is cut to a signed 16-bit row, so 0xFFFF arrives as -1. scroll is compared with 0
    // before it is narrowed; a plain cast would turn 0x100 into 0.
    ui::ElementListBoxSetSelection(target, int16_t(index), 1, uint8_t(scroll != 0 ? 1 : 0));
  }
}
TARN_GUEST_FUNCTION(NativeListSelect);

void NativeListSelectByName(uint32_t item_id, uint32_t text) {
  const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindTextBlock);
  // Without a target the text is not read at all; it is still released below.
  const std::optional<uint32_t> key = target != 0 ? WideNameKey(text) : std::nullopt;
  if (key) {
    const uint32_t rows = ui::ElementListRowCount(target);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t row = ui::ElementListRowAt(target, r);
      // key holds a value here, so a row whose text cannot be read gives none and never matches.
      // Only the CRC-32 values are compared, not the characters.
      if (WideNameKey(ui::ElementStdWideStringText(row)) != key) continue;
      ui::ElementListBoxSetSelection(target, int16_t(r), 1, 0);
      break;
    }
  }
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeListSelectByName);

void NativeListSetItem(uint32_t item_id, uint32_t row, uint32_t column, uint32_t text) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindTextBlock); target != 0) {
    bridge::GuestStackFrame frame;
    const uint32_t wide = frame.Allocate(kWideBufferBytes);
    ui::InterfaceWidenText(text, wide);
    // The casts wrap: row 0xFFFF becomes -1 and column 300 becomes 300 - 256 = 44.
    ui::ElementListBoxSetCellTextW(target, int16_t(row), int8_t(column), wide);
  }
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeListSetItem);

void NativeListSetItemWide(uint32_t item_id, uint32_t row, uint32_t column, uint32_t text) {
  if (const uint32_t target = InterfaceTargetOfKind(item_id, ui::kElementKindTextBlock); target != 0) {
    ui::ElementListBoxSetCellTextW(target, int16_t(row), int8_t(column), text);
  }
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeListSetItemWide);

}  // namespace tarn::natives
