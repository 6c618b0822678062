// Definition text: lines of name, delimiter and value with comments and nested sections, read one
// character at a time from a DefinitionStream, and the typed readers of one named field.
#pragma once

#include <cstdint>

namespace tarn::types {

// The slots of a DefinitionStream's class table.
enum StreamSlot : uint32_t {
  kStreamReadChar = 4,  // (stream) -> the character in the low byte
  kStreamPrint = 5,     // (stream, format, arguments...) positional, as variadic calls are
  kStreamSeek = 7,      // (stream, position, origin 0)
  kStreamEnd = 9,       // (stream) -> non-zero once a read found nothing
};

// Lines keep at most this many characters; the rest is dropped.
inline constexpr uint32_t kMaxLineLength = 16383;

uint32_t DefinitionReadLine(uint32_t reader, uint32_t name, uint32_t value);
uint32_t DefinitionFindField(uint32_t reader, uint32_t name, uint32_t value);
uint32_t DefinitionReadInt(uint32_t reader, uint32_t name, uint32_t destination);
uint32_t DefinitionReadIntB(uint32_t reader, uint32_t name, uint32_t destination);
uint32_t DefinitionReadFloat(uint32_t reader, uint32_t name, uint32_t destination);
// Into a 128-byte text field: a longer value is cut at 127 characters.
uint32_t DefinitionReadString(uint32_t reader, uint32_t name, uint32_t destination);

}  // namespace tarn::types
