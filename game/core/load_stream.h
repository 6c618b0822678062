// The load stream: the fields of a resource's block that its loader reads one after another at the
// object directory's load cursor (IdRegistry::block_cursor), little-endian and packed, the cursor
// moving on by each field's width. The stream ends where the block that RegistryBlockFetch took
// last ends (payload start + block remainder); nothing reads past it. A field that does not fit
// reads as 0 and leaves the cursor at the end, logged once per block; so is a count of elements
// that the rest of the block cannot hold, which readers then treat as no elements.
#pragma once

#include <cstdint>

namespace tarn::core {

// Bytes between the cursor and the end of the block; 0 when the cursor lies outside the block.
uint32_t LoadStreamRemaining();

uint8_t LoadStreamU8();
uint16_t LoadStreamU16();
uint32_t LoadStreamU32();
float LoadStreamF32();
void LoadStreamSkip(uint32_t bytes);

// Ends the stream: the cursor moves to the end of the block, logged with what.
void LoadStreamEnd(const char* what);

// Whether count elements of element_size bytes fit in what remains. When they do not, the stream
// is ended (logged with what) and the result is false.
bool LoadStreamHolds(uint64_t count, uint32_t element_size, const char* what);

}  // namespace tarn::core
