// What an interface item shows, as scripts change it: a picture's image (assigned, or saved and
// restored), an entry's text, a text item's label, a list's layout, selection and cells. Each acts
// only on an item whose target has its kind; every other id does nothing. A string argument is the
// script's and is released in every case, the wrong kind and unknown ids included.
#pragma once

#include <cstdint>

namespace tarn::natives {

// image: a RefCounted16 record or 0; an address that cannot take a reference changes nothing.
void NativeObjectSetImage(uint32_t item_id, uint32_t image);
// save (low byte) not 0: the picture's image is listed for its target with one more reference;
// 0: the picture takes back the image listed for its target and the entry goes.
void NativeObjectSaveRestoreImage(uint32_t item_id, uint32_t save);
// Entry items (kind 2): the narrow text widened (at most 1,023 characters), or a wide text.
void NativeTextSet(uint32_t item_id, uint32_t text);
void NativeTextSetWide(uint32_t item_id, uint32_t text);
// Text items (kind 8), under the owner's text lock.
void NativeLabelSetWide(uint32_t item_id, uint32_t text);
// List items (kind 10).
void NativeListLayout(uint32_t item_id);
// Selects row index (16 bits); scroll not 0 brings it into view.
void NativeListSelect(uint32_t item_id, uint32_t index, uint32_t scroll);
// The text of cell (row, column): the narrow text widened, or a wide text.
void NativeListSetItem(uint32_t item_id, uint32_t row, uint32_t column, uint32_t text);
// Selects the first row whose text has the name key (CRC-32) of the 16-bit text; releases the
// text's cells in every case.
void NativeListSelectByName(uint32_t item_id, uint32_t text);
void NativeListSetItemWide(uint32_t item_id, uint32_t row, uint32_t column, uint32_t text);

}  // namespace tarn::natives
