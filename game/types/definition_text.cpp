#include "game/types/definition_text.h"

#include <cstring>

#include "bridge/guest_stack_frame.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {
namespace {

struct LineBuffer {
  char text[kDefinitionLineSize];
};

using bridge::GuestInvoke;

uint32_t StreamCall(uint32_t stream, StreamSlot slot) {
  return GuestInvoke<uint32_t>(SlotTarget(stream, ClassSlot(slot)), stream);
}

void SeekToDefinitionStart(uint32_t reader) {
  const DefinitionReader& r = core::GuestRef<DefinitionReader>(reader);
  const uint32_t stream = r.stream;
  GuestInvoke(SlotTarget(stream, ClassSlot(kStreamSeek)), stream, uint32_t(r.definition_start), 0u);
}

// Reads the field's value into a value buffer of the caller's frame and scans it.
template <typename T>
uint32_t ReadScanned(uint32_t reader, uint32_t name, uint32_t destination, const char* format) {
  bridge::GuestStackFrame frame;
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  if (!DefinitionFindField(reader, name, value)) return 0;
  const uint32_t temporary = frame.Allocate(sizeof(T));
  if (orvix::console::GuestSscanf(value, TextAddress(format), temporary) != 1) return 0;
  core::GuestRef<T>(destination) = core::GuestRef<T>(temporary);
  return 1;
}

}  // namespace

uint32_t DefinitionReadLine(uint32_t reader, uint32_t name, uint32_t value) {
  const uint32_t stream = core::GuestRef<DefinitionReader>(reader).stream;
  char* line = core::GuestRef<LineBuffer>(name).text;
  const char delimiter = Texts().delimiter[0];
  for (;;) {
    if (StreamCall(stream, kStreamEnd) != 0) return 0;
    uint32_t length = 0;
    uint32_t dropped = 0;
    bool ended = false;
    for (;;) {
      const uint8_t c = uint8_t(StreamCall(stream, kStreamReadChar));
      if (StreamCall(stream, kStreamEnd) != 0) {
        ended = true;  // the read found nothing
        break;
      }
      if (c == 10 || c == 13) break;
      if (c == 32 || c == 9) continue;
      if (length < kMaxLineLength) {
        line[length++] = char(c);
      } else {
        ++dropped;
      }
    }
    line[length] = 0;
    if (dropped != 0) {
      ORVIX_LOG_WARN(TypesLog(), "Types: a definition line longer than {} characters lost its last {}",
                     kMaxLineLength, dropped);
    }
    if (length != 0) {
      const uint32_t comment = orvix::console::GuestStrstr(name, TextAddress(Texts().comment_marker));
      if (comment != 0) {
        length = comment - name;
        line[length] = 0;
      }
    }
    if (length == 0) {
      if (ended) return 0;
      continue;
    }
    char* out = core::GuestRef<LineBuffer>(value).text;
    const char* split = static_cast<const char*>(std::memchr(line, delimiter, length));
    if (split == nullptr) {
      out[0] = 0;
    } else {
      const size_t at = size_t(split - line);
      std::memcpy(out, split + 1, length - at);  // the terminator included
      line[at] = 0;
    }
    return 1;
  }
}

uint32_t DefinitionFindField(uint32_t reader, uint32_t name, uint32_t value) {
  const std::optional<std::string> wanted = orvix::console::ReadGuestText(name, kDefinitionLineSize);
  if (!wanted) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: field name {:#010x} is not readable", name);
    return 0;
  }
  bridge::GuestStackFrame frame;
  const uint32_t line = frame.Allocate(kDefinitionLineSize);
  const uint32_t line_value = frame.Allocate(kDefinitionLineSize);
  SeekToDefinitionStart(reader);
  const char* end_marker = Texts().end_marker;
  uint32_t depth = 0;
  while (DefinitionReadLine(reader, line, line_value)) {
    const char* text = core::GuestRef<LineBuffer>(line).text;
    if (std::strcmp(text, end_marker) == 0) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (text[0] == '[') {
      ++depth;
      continue;
    }
    if (depth != 0 || *wanted != text) continue;
    const char* found = core::GuestRef<LineBuffer>(line_value).text;
    orvix::console::GuestMemcpy(value, line_value, uint32_t(std::strlen(found)) + 1);
    return 1;
  }
  SeekToDefinitionStart(reader);
  return 0;
}

uint32_t DefinitionReadInt(uint32_t reader, uint32_t name, uint32_t destination) {
  return ReadScanned<be<uint32_t>>(reader, name, destination, Texts().int_scan);
}

uint32_t DefinitionReadIntB(uint32_t reader, uint32_t name, uint32_t destination) {
  return ReadScanned<be<uint32_t>>(reader, name, destination, Texts().int_scan_b);
}

uint32_t DefinitionReadFloat(uint32_t reader, uint32_t name, uint32_t destination) {
  return ReadScanned<be<float>>(reader, name, destination, Texts().float_scan);
}

uint32_t DefinitionReadString(uint32_t reader, uint32_t name, uint32_t destination) {
  bridge::GuestStackFrame frame;
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  if (!DefinitionFindField(reader, name, value)) return 0;
  uint32_t length = uint32_t(std::strlen(core::GuestRef<LineBuffer>(value).text));
  constexpr uint32_t kTextFieldLength = 127;
  if (length > kTextFieldLength) {
    ORVIX_LOG_WARN(TypesLog(), "Types: a text value of {} characters was cut to {}", length, kTextFieldLength);
    length = kTextFieldLength;
  }
  orvix::console::GuestMemcpy(destination, value, length);
  core::GuestRef<uint8_t>(destination + length) = 0;
  return 1;
}

}  // namespace tarn::types
