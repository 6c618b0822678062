// Definition text: lines of name, delimiter and value with comments and nested sections, read one
// character at a time from a DefinitionStream, and the typed readers of one named field.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "game/types/definition_records.h"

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

// A run of field lookups in the current definition that reads each of its lines at most once: a
// lookup takes a field already read, or reads forward from where the last one stopped. Finish
// leaves the stream where the last lookup alone would have left it (after the line found, or at
// the definition start); each lookup's result and the bytes it writes are those of a lookup that
// reads the definition from its start. On the calling guest thread; nothing else may move the
// stream until Finish.
class DefinitionFields {
 public:
  explicit DefinitionFields(uint32_t reader);
  DefinitionFields(const DefinitionFields&) = delete;
  DefinitionFields& operator=(const DefinitionFields&) = delete;

  // The value of the field named by the guest text name into value (a line-sized guest buffer);
  // 0, value untouched, when the definition has no such field.
  uint32_t Find(uint32_t name, uint32_t value);
  uint32_t ReadInt(uint32_t name, uint32_t destination);
  uint32_t ReadIntB(uint32_t name, uint32_t destination);
  uint32_t ReadFloat(uint32_t name, uint32_t destination);
  // Into a 128-byte text field: a longer value is cut at 127 characters.
  uint32_t ReadString(uint32_t name, uint32_t destination);
  void Finish();

 private:
  // Where a stream stands: its position, and whether its last read found nothing.
  struct StreamState {
    uint32_t position = 0;
    bool ended = false;
    bool operator==(const StreamState&) const = default;
  };
  struct Field {
    std::string value;
    StreamState after;  // just past the field's line
  };
  enum class Last { kNone, kFound, kMissing };

  // The value of the field named by the guest text name, null when there is none.
  const std::string* FindValue(uint32_t name);
  // Reads the next line of the definition into the index; false once the definition has ended.
  // The field it added to the index, if any, goes to added (else the index's end).
  using FieldIndex = std::unordered_map<std::string, Field>;
  bool ReadNextLine(FieldIndex::iterator& added);
  template <typename T>
  uint32_t ReadScanned(uint32_t name, uint32_t destination, const char* format);

  uint32_t reader_;
  // The line just read: no guest code sees it, so it is host memory that nothing has to clear
  // (guest threads run on host stacks of megabytes).
  char line_[kDefinitionLineSize];
  char line_value_[kDefinitionLineSize];
  uint32_t stream_ = 0;
  uint32_t start_ = 0;
  bool started_ = false;
  bool complete_ = false;
  uint32_t depth_ = 0;
  StreamState frontier_;
  // The first field of each name outside nested sections.
  FieldIndex fields_;
  Last last_ = Last::kNone;
  StreamState last_found_;
};

// One lookup each: the field's value from a read of the definition from its start.
uint32_t DefinitionFindField(uint32_t reader, uint32_t name, uint32_t value);
uint32_t DefinitionReadInt(uint32_t reader, uint32_t name, uint32_t destination);
uint32_t DefinitionReadIntB(uint32_t reader, uint32_t name, uint32_t destination);
uint32_t DefinitionReadFloat(uint32_t reader, uint32_t name, uint32_t destination);
// Into a 128-byte text field: a longer value is cut at 127 characters.
uint32_t DefinitionReadString(uint32_t reader, uint32_t name, uint32_t destination);

}  // namespace tarn::types
