// The general-purpose readers of the data cursor: most significant byte first, unlike the
// little-endian fields that the creation routines read in line. Each reads at the object
// directory's cursors through a load stream, so none reads past the block: a value that is not
// there reads as 0 and moves the cursor to the block's end. The stream argument is the slot of a
// reader interface and is not used.
#pragma once

#include <cstdint>

namespace tarn::objects {

uint32_t DataCursorReadU8(uint32_t stream);
uint32_t DataCursorReadU16(uint32_t stream);
uint32_t DataCursorReadU32(uint32_t stream);
float DataCursorReadF32(uint32_t stream);
double DataCursorReadF64(uint32_t stream);
// Copies count bytes at the cursor to destination; nothing, the cursor at the block's end, when
// they are not all there.
void DataCursorReadBytes(uint32_t stream, uint32_t destination, uint32_t count);

}  // namespace tarn::objects
