// A guest text stream over a guest buffer, as the definition text reader and writer use one:
// slot 4 reads a character, 5 prints formatted text at the end, 7 seeks, 9 tells whether a read
// found nothing (a C stream's end: never before such a read; a seek clears it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvix/memory/byte_order.h"

namespace tarn::test {

struct TextStream {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> buffer;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> length;    // bytes of text in the buffer
  orvix::be<uint32_t> position;  // the next byte read
  uint8_t at_end;
  uint8_t padding[3];
};
static_assert(sizeof(TextStream) == 24);

// Writes the stream class's table; once the placed globals are placed.
void InstallTextStreamClass();
// A stream (two game-heap blocks) holding text, with room for capacity bytes in all; 0 when the
// heap has no room.
uint32_t NewTextStream(std::string_view text, uint32_t capacity);
void DeleteTextStream(uint32_t stream);
std::string TextStreamText(uint32_t stream);

}  // namespace tarn::test
