/*
 * Adapts script calls to the interface operations: the natives reorder, narrow or sign-convert
 * their arguments and pass them on, leaving the checks on ids to the operation called. The two
 * text natives also give the script's string back to the cell pool once the operation has
 * returned. The picture and record natives first read guest tables through LayerRecord and
 * RecordWord, which check the index against the current count and give 0 when it is out of range.
 */
#include "game/natives/interface_forward_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/render/frame_hooks.h"
#include "game/render/frame_step_records.h"
#include "game/render/render_layer_table.h"
#include "game/script/string_cell_pool.h"
#include "game/ui/interface_events.h"
#include "game/ui/natives/interface_item_content.h"
#include "game/ui/natives/interface_item_properties.h"
#include "game/ui/natives/interface_pages.h"

namespace tarn::natives {

using core::GuestRef;

// Natives with an integer after a float take their arguments by position, as the VM places them.

namespace {

// The call consumes the script's string: its cells go back to the pool in every case.
void ReleaseString(uint32_t text) { script::HandleSlotIndex(*script::g_string_cell_pool, text); }

// Word word of the queue's record index (low 16 bits), 0 past the count.
uint32_t RecordWord(uint32_t index, uint32_t word) {
  const core::ShortArray& queue = *render::g_record_list16;
  // The index is cut before the range test, so 0x10002 reads record 2.
  const uint32_t i = index & 0xFFFF;
  // The data address is tested as well as the count, so a list without storage is not read.
  if (i >= queue.count || queue.data == 0u) return 0;
  // Word 3 of record 2 lies 2 * 16 + 4 * 3 = 44 bytes into the data. word is not tested, so
  // callers must keep it within 0 to 3.
  return GuestRef<orvix::be<uint32_t>>(queue.data + i * uint32_t(sizeof(ui::InterfaceEventRecord)) + 4 * word);
}

// The texture record of layer index of the render layer table, 0 past its count.
uint32_t LayerRecord(uint8_t index) {
  const uint32_t table = *render::g_layer_table;
  // No table has been set up, so there is no layer list to look at.
  if (table == 0) return 0;
  const core::ByteArray& layers = GuestRef<render::RenderLayerTable>(table).layers;
  if (index >= layers.count || layers.data == 0u) return 0;
  // Takes the first word of the layer's entry; the element size is the stride between entries.
  return GuestRef<orvix::be<uint32_t>>(layers.data + uint32_t(index) * core::kByteArrayElementSize);
}

}  // namespace

uint32_t NativeContainerCreateNamed(uint32_t number) {
  // A signed -1 from the operation reaches the script as 0xFFFFFFFF, and the same holds for the
  // find natives below.
  return uint32_t(ui::InterfacePageFindOrLoad(int32_t(number), 0));
}
TARN_GUEST_FUNCTION(NativeContainerCreateNamed);

// The script passes code before key, the reverse of the operation and of NativeFindElementByCodeB,
// so the two are swapped here.
uint32_t NativeFindElementByCode(uint32_t code, uint32_t key) { return uint32_t(ui::InterfacePageFindElement(key, code)); }
TARN_GUEST_FUNCTION(NativeFindElementByCode);

uint32_t NativeFindElementByCodeB(uint32_t key, uint32_t code) {
  return uint32_t(ui::InterfacePageFindElementChecked(key, code));
}
TARN_GUEST_FUNCTION(NativeFindElementByCodeB);

uint32_t NativeFindChildByCode(uint32_t element_id, uint32_t code) {
  return uint32_t(ui::InterfaceElementFindItem(element_id, code));
}
TARN_GUEST_FUNCTION(NativeFindChildByCode);

// The result address comes first in the script's call but last in the operation's, here and in
// NativeLinkGetSize.
void NativeLinkGetPosition(uint32_t out, uint32_t item_id) { ui::InterfaceItemGetPosition(item_id, out); }
TARN_GUEST_FUNCTION(NativeLinkGetPosition);

void NativeLinkGetSize(uint32_t out, uint32_t item_id) { ui::InterfaceItemGetSize(item_id, out); }
TARN_GUEST_FUNCTION(NativeLinkGetSize);

void NativeObjectSetColour(uint32_t item_id, float red, float green, float blue, uint32_t child, uint32_t mode) {
  ui::InterfaceItemSetColour(item_id, red, green, blue, int32_t(child), mode);
}
// child and mode come after three floats, so this must stay a positional registration; the plain
// form would not match the places where the VM puts them.
TARN_GUEST_FUNCTION_POSITIONAL(NativeObjectSetColour);

void NativeNodeSetSteps(uint32_t element_id, uint32_t count) {
  ui::InterfaceElementSetScalarSteps(element_id, int32_t(count));
}
TARN_GUEST_FUNCTION(NativeNodeSetSteps);

// This and the four natives after it differ only in the parameter operation they call. child
// follows a float, so they too are registered as positional.
void NativeImageParam1(uint32_t item_id, float value, uint32_t child) {
  ui::InterfaceItemSetParam1(item_id, value, int32_t(child));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeImageParam1);
void NativeImageParam2(uint32_t item_id, float value, uint32_t child) {
  ui::InterfaceItemSetParam2(item_id, value, int32_t(child));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeImageParam2);
void NativeImageParam3(uint32_t item_id, float value, uint32_t child) {
  ui::InterfaceItemSetParam3(item_id, value, int32_t(child));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeImageParam3);
void NativeImageParam4(uint32_t item_id, float value, uint32_t child) {
  ui::InterfaceItemSetParam4(item_id, value, int32_t(child));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeImageParam4);
void NativeImageParam5(uint32_t item_id, float value, uint32_t child) {
  ui::InterfaceItemSetParam5(item_id, value, int32_t(child));
}
TARN_GUEST_FUNCTION_POSITIONAL(NativeImageParam5);

// a and b are signed and go to the item's position operation; NativeImageSetWord passes its two
// values to the size operation in the same way.
void NativeImageSetPair(uint32_t item_id, uint32_t a, uint32_t b, uint32_t child) {
  ui::InterfaceItemSetPosition(item_id, int32_t(a), int32_t(b), int32_t(child));
}
TARN_GUEST_FUNCTION(NativeImageSetPair);

void NativeImageSetWord(uint32_t item_id, uint32_t value, uint32_t b, uint32_t child) {
  ui::InterfaceItemSetSize(item_id, int32_t(value), int32_t(b), int32_t(child));
}
TARN_GUEST_FUNCTION(NativeImageSetWord);

void NativeLabelSetPair(uint32_t item_id, uint32_t a, uint32_t b, uint32_t child) {
  ui::InterfaceItemSetPoint(item_id, int32_t(a), int32_t(b), int32_t(child));
}
TARN_GUEST_FUNCTION(NativeLabelSetPair);

// x and y are passed at full width here; child is handed on as a signed number.
void NativeObjectSetChildValue(uint32_t item_id, uint32_t x, uint32_t y, uint32_t child) {
  ui::InterfaceItemMoveChildren(item_id, int32_t(x), int32_t(y), int32_t(child));
}
TARN_GUEST_FUNCTION(NativeObjectSetChildValue);

void NativeListSetItemText(uint32_t item_id, uint32_t text) {
  ui::InterfaceItemSetBlockText(item_id, text);
  // The release must come after the operation, which still needs the text; once released, the
  // cells may be used for another string. There is no early return before it, so the string cannot
  // leak when the item is not found.
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeListSetItemText);

void NativeLabelSetText(uint32_t item_id, uint32_t text) {
  ui::InterfaceItemSetText(item_id, text);
  ReleaseString(text);
}
TARN_GUEST_FUNCTION(NativeLabelSetText);

void NativeElementOrderText(uint32_t element_id, uint32_t item_id, uint32_t mode) {
  // Only the low byte of mode is passed, so 0x102 acts as 2.
  ui::InterfaceContainerSelect(element_id, item_id, uint8_t(mode));
}
TARN_GUEST_FUNCTION(NativeElementOrderText);

void NativeImageFromLayer(uint32_t item_id, uint32_t layer) {
  // The layer number is cut to a byte before LayerRecord tests it, so 256 selects layer 0 instead
  // of failing.
  ui::InterfaceItemSetTexture(item_id, LayerRecord(uint8_t(layer)));
}
TARN_GUEST_FUNCTION(NativeImageFromLayer);

void NativeNodeSetHandlerC(uint32_t element_id) { ui::InterfaceElementAttachListener(element_id); }
TARN_GUEST_FUNCTION(NativeNodeSetHandlerC);

void NativeRegisterNamedBoth(uint32_t element_id, uint32_t name, uint32_t flag) {
  // Equivalent to calling NativeRegisterNamedA and then NativeRegisterNamedB with the same
  // arguments; the draw layer is added first.
  ui::InterfaceDrawLayerAdd(element_id, name, uint8_t(flag));
  ui::InterfaceInputLayerAdd(element_id, name, uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeRegisterNamedBoth);

void NativeRegisterNamedA(uint32_t element_id, uint32_t name, uint32_t flag) {
  ui::InterfaceDrawLayerAdd(element_id, name, uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeRegisterNamedA);

void NativeRegisterNamedB(uint32_t element_id, uint32_t name, uint32_t flag) {
  ui::InterfaceInputLayerAdd(element_id, name, uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeRegisterNamedB);

// Valid record indices run from 0 to this count less one, and the count is read afresh at each
// call.
uint32_t NativeRecordCount() { return render::g_record_list16->count; }
TARN_GUEST_FUNCTION(NativeRecordCount);
// Each word takes a separate call that looks the record up again, so the four words belong
// together only while the queue does not change between the calls.
uint32_t NativeRecordWord0(uint32_t index) { return RecordWord(index, 0); }
TARN_GUEST_FUNCTION(NativeRecordWord0);
uint32_t NativeRecordWord1(uint32_t index) { return RecordWord(index, 1); }
TARN_GUEST_FUNCTION(NativeRecordWord1);
uint32_t NativeRecordWord2(uint32_t index) { return RecordWord(index, 2); }
TARN_GUEST_FUNCTION(NativeRecordWord2);
uint32_t NativeRecordWord3(uint32_t index) { return RecordWord(index, 3); }
TARN_GUEST_FUNCTION(NativeRecordWord3);

}  // namespace tarn::natives
