// The interface natives that hand the script's arguments on to the interface item operations
// (game/ui/natives/), releasing a string argument's cells afterwards, and the natives that read the
// interface event queue's 16-byte records.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The key of the page of that number, loaded now when no page has it (the floats that follow are
// not read); -1 when no page results.
uint32_t NativeContainerCreateNamed(uint32_t number);
// The element id of the first element of page key whose code is code, or -1.
uint32_t NativeFindElementByCode(uint32_t code, uint32_t key);
uint32_t NativeFindElementByCodeB(uint32_t key, uint32_t code);  // -1 at once for key -1
// The item id of the element's first item whose code is code, or -1.
uint32_t NativeFindChildByCode(uint32_t element_id, uint32_t code);
// out: the caller's three floats (the hidden result).
void NativeLinkGetPosition(uint32_t out, uint32_t item_id);
void NativeLinkGetSize(uint32_t out, uint32_t item_id);

void NativeObjectSetColour(uint32_t item_id, float red, float green, float blue, uint32_t child, uint32_t mode);
void NativeNodeSetSteps(uint32_t element_id, uint32_t count);
void NativeImageParam1(uint32_t item_id, float value, uint32_t child);
void NativeImageParam2(uint32_t item_id, float value, uint32_t child);
void NativeImageParam3(uint32_t item_id, float value, uint32_t child);
void NativeImageParam4(uint32_t item_id, float value, uint32_t child);
void NativeImageParam5(uint32_t item_id, float value, uint32_t child);
void NativeImageSetPair(uint32_t item_id, uint32_t a, uint32_t b, uint32_t child);
void NativeImageSetWord(uint32_t item_id, uint32_t value, uint32_t b, uint32_t child);
void NativeLabelSetPair(uint32_t item_id, uint32_t a, uint32_t b, uint32_t child);
// The addressed child entries' drawables move to (x, y), each a 16-bit value (their sixth
// operation).
void NativeObjectSetChildValue(uint32_t item_id, uint32_t x, uint32_t y, uint32_t child);
// text: a script string, released whether or not the item took it.
void NativeListSetItemText(uint32_t item_id, uint32_t text);
void NativeLabelSetText(uint32_t item_id, uint32_t text);
// For an item showing an entry: mode (low byte) 0 disables, 1 enables, 2 makes current the
// element's items that show the same entry, walked from the last.
void NativeElementOrderText(uint32_t element_id, uint32_t item_id, uint32_t mode);
// A picture item shows layer (low byte) of the render layer table; a layer at or past the table's
// count, or no table, detaches its texture.
void NativeImageFromLayer(uint32_t item_id, uint32_t layer);
// The element's children share the owner's listener, made on first use.
void NativeNodeSetHandlerC(uint32_t element_id);
void NativeRegisterNamedBoth(uint32_t element_id, uint32_t name, uint32_t flag);
void NativeRegisterNamedA(uint32_t element_id, uint32_t name, uint32_t flag);
void NativeRegisterNamedB(uint32_t element_id, uint32_t name, uint32_t flag);

// The event queue: its count, and word 0 to 3 of the record at the low 16 bits of index; an index
// at or past the count reads 0.
uint32_t NativeRecordCount();
uint32_t NativeRecordWord0(uint32_t index);
uint32_t NativeRecordWord1(uint32_t index);
uint32_t NativeRecordWord2(uint32_t index);
uint32_t NativeRecordWord3(uint32_t index);

}  // namespace tarn::natives
