// The script memory natives: reads and writes of the script globals block by byte offset, in every
// width scripts use, strings copied in and out, and the reference marks beside it.
//
// Values are big-endian at any byte offset. An access that does not lie wholly inside the
// 16,384 data bytes (offset and width compared without wrap-around) reads 0 and writes nothing,
// and so does every native while there is no block.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeMemReadByte(int32_t offset);
uint32_t NativeMemRead16(int32_t offset);
uint32_t NativeMemReadWord(int32_t offset);
float NativeMemReadFloat(int32_t offset);
// Result kind 7: the 12 bytes at offset into the VM's result buffer (zeros when outside).
void NativeMemReadVec3(uint32_t result, int32_t offset);
// Marks offset as holding a reference, then reads the word there.
uint32_t NativeMemReadWordMarked(int32_t offset);
// The guest address of the byte at offset, 0 for an offset outside the data.
uint32_t NativeMemAddress(int32_t offset);

void NativeMemWriteByte(int32_t offset, uint32_t value);
void NativeMemWrite16(int32_t offset, uint32_t value);
void NativeMemWriteWord(int32_t offset, uint32_t value);
void NativeMemWriteWordMarked(int32_t offset, uint32_t value);
void NativeMemWriteFloat(int32_t offset, float value);
void NativeMemWriteVec3(int32_t offset, uint32_t vec3);

// The string at offset, cut to limit - 1 characters (a limit of 0 cuts nothing), in new cells; the
// empty string when the cells are full.
uint32_t NativeMemReadString(int32_t offset, uint32_t limit);
// Stores the string at source, cut the same way and terminated, at offset; a string that would
// not fit is not stored. The source's cells are released in either case.
void NativeMemWriteString(int32_t offset, uint32_t source, uint32_t limit);

}  // namespace tarn::natives
