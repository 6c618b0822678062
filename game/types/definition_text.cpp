#include "game/types/definition_text.h"

#include <cstring>
#include <string_view>

#include "bridge/guest_stack_frame.h"
#include "bridge/guest_thread.h"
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

// The two methods a line is read with, found in the stream's class table once per line with what
// the indirect-call path runs for each and the thread's context they are called on: a character
// costs the two calls and no look-up.
class LineStream {
 public:
  explicit LineStream(uint32_t stream)
      : stream_(stream),
        thread_(bridge::CurrentGuestThread()),
        read_char_(Find(SlotTarget(stream, ClassSlot(kStreamReadChar)))),
        end_(Find(SlotTarget(stream, ClassSlot(kStreamEnd)))) {}

  uint8_t ReadChar() const { return uint8_t(Call(read_char_)); }
  bool End() const { return Call(end_) != 0; }

 private:
  bridge::ResolvedTarget Find(uint32_t target) const {
    if (thread_.ctx == nullptr) return {target};
    return bridge::ResolveTarget(thread_.base, target);
  }

  // A thread without a context is reported as any guest call from it is, and reads 0.
  uint32_t Call(const bridge::ResolvedTarget& method) const {
    if (thread_.ctx == nullptr) [[unlikely]] return GuestInvoke<uint32_t>(method.target, stream_);
    return GuestInvoke<uint32_t>(*thread_.ctx, thread_.base, method, stream_);
  }

  uint32_t stream_;
  bridge::GuestThread thread_;
  bridge::ResolvedTarget read_char_;
  bridge::ResolvedTarget end_;
};

void StreamSeek(uint32_t stream, uint32_t position) {
  GuestInvoke(SlotTarget(stream, ClassSlot(kStreamSeek)), stream, position, 0u);
}

// The reader's comment marker: its read-only text, never longer than its field.
std::string_view CommentMarker() {
  const char* marker = Texts().comment_marker;
  return {marker, strnlen(marker, sizeof(Texts().comment_marker))};
}

// Of one line read: the characters it took from the stream, and whether its last read found
// nothing.
struct LineRead {
  uint32_t consumed = 0;
  bool ended = false;
};

// Into line (the name part) and out (the value), each kDefinitionLineSize bytes.
uint32_t ReadLine(uint32_t stream, char* line, char* out, LineRead& read) {
  const char delimiter = Texts().delimiter[0];
  for (;;) {
    const LineStream methods(stream);
    if (methods.End()) {
      read.ended = true;
      return 0;
    }
    uint32_t length = 0;
    uint32_t dropped = 0;
    bool ended = false;
    for (;;) {
      const uint8_t c = methods.ReadChar();
      if (methods.End()) {
        ended = true;  // the read found nothing
        break;
      }
      ++read.consumed;
      if (c == 10 || c == 13) break;
      if (c == 32 || c == 9) continue;
      if (length < kMaxLineLength) {
        line[length++] = char(c);
      } else {
        ++dropped;
      }
    }
    read.ended = ended;
    line[length] = 0;
    if (dropped != 0) {
      ORVIX_LOG_WARN(TypesLog(), "Types: a definition line longer than {} characters lost its last {}",
                     kMaxLineLength, dropped);
    }
    if (length != 0) {
      // The line as a C string ends at its first NUL; the marker is searched within that.
      const std::string_view text(line, strnlen(line, length));
      const size_t comment = text.find(CommentMarker());
      if (comment != std::string_view::npos) {
        length = uint32_t(comment);
        line[length] = 0;
      }
    }
    if (length == 0) {
      if (ended) return 0;
      continue;
    }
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

}  // namespace

uint32_t DefinitionReadLine(uint32_t reader, uint32_t name, uint32_t value) {
  LineRead read;
  return ReadLine(core::GuestRef<DefinitionReader>(reader).stream, core::GuestRef<LineBuffer>(name).text,
                  core::GuestRef<LineBuffer>(value).text, read);
}

namespace {
// Room for the fields of a usual definition before the index grows.
constexpr size_t kIndexedFieldsAtOnce = 32;
}  // namespace

DefinitionFields::DefinitionFields(uint32_t reader) : reader_(reader) {}

bool DefinitionFields::ReadNextLine(FieldIndex::iterator& added) {
  added = fields_.end();
  LineRead read;
  const uint32_t result = ReadLine(stream_, line_, line_value_, read);
  frontier_ = {frontier_.position + read.consumed, read.ended};
  if (result == 0) return false;
  const char* text = line_;
  if (std::strcmp(text, Texts().end_marker) == 0) {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }
  if (text[0] == '[') {
    ++depth_;
    return true;
  }
  if (depth_ == 0) {
    const auto [field, inserted] = fields_.try_emplace(text, Field{line_value_, frontier_});
    if (inserted) added = field;
  }
  return true;
}

const std::string* DefinitionFields::FindValue(uint32_t name) {
  const std::optional<std::string> wanted = orvix::console::ReadGuestText(name, kDefinitionLineSize);
  if (!wanted) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: field name {:#010x} is not readable", name);
    return nullptr;
  }
  if (!started_) {
    const DefinitionReader& r = core::GuestRef<DefinitionReader>(reader_);
    stream_ = r.stream;
    start_ = r.definition_start;
    StreamSeek(stream_, start_);
    frontier_ = {start_, false};
    started_ = true;
    fields_.reserve(kIndexedFieldsAtOnce);
  }
  // A name already in the index is found at once; otherwise only a line read from here on can
  // add it.
  auto field = fields_.find(*wanted);
  while (field == fields_.end() && !complete_) {
    FieldIndex::iterator added;
    complete_ = !ReadNextLine(added);
    if (added != fields_.end() && added->first == *wanted) field = added;
  }
  if (field == fields_.end()) {
    last_ = Last::kMissing;
    return nullptr;
  }
  last_ = Last::kFound;
  last_found_ = field->second.after;
  return &field->second.value;
}

// The value goes to the caller's buffer through the checked guest copy, from a copy in this frame.
uint32_t DefinitionFields::Find(uint32_t name, uint32_t value) {
  const std::string* found = FindValue(name);
  if (found == nullptr) return 0;
  const uint32_t size = uint32_t(found->size()) + 1;
  bridge::GuestStackFrame frame;
  const uint32_t copy = frame.Allocate(size);
  std::memcpy(&core::GuestRef<char>(copy), found->c_str(), size);
  orvix::console::GuestMemcpy(value, copy, size);
  return 1;
}

void DefinitionFields::Finish() {
  if (last_ == Last::kMissing) {
    StreamSeek(stream_, start_);
    frontier_ = {start_, false};
  } else if (last_ == Last::kFound && frontier_ != last_found_) {
    // Lines were read past the one found, so it did not end the text: a seek restores all.
    StreamSeek(stream_, last_found_.position);
    frontier_ = last_found_;
  }
  last_ = Last::kNone;
}

// Scans the field's value as the guest scan of a copy of it would, into a temporary in the
// caller's frame.
template <typename T>
uint32_t DefinitionFields::ReadScanned(uint32_t name, uint32_t destination, const char* format) {
  const std::string* found = FindValue(name);
  if (found == nullptr) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t temporary = frame.Allocate(sizeof(T));
  const uint32_t outs[] = {temporary};
  if (orvix::console::ScanText(*found, format, outs) != 1) return 0;
  core::GuestRef<T>(destination) = core::GuestRef<T>(temporary);
  return 1;
}

uint32_t DefinitionFields::ReadInt(uint32_t name, uint32_t destination) {
  return ReadScanned<be<uint32_t>>(name, destination, Texts().int_scan);
}

uint32_t DefinitionFields::ReadIntB(uint32_t name, uint32_t destination) {
  return ReadScanned<be<uint32_t>>(name, destination, Texts().int_scan_b);
}

uint32_t DefinitionFields::ReadFloat(uint32_t name, uint32_t destination) {
  return ReadScanned<be<float>>(name, destination, Texts().float_scan);
}

uint32_t DefinitionFields::ReadString(uint32_t name, uint32_t destination) {
  const std::string* found = FindValue(name);
  if (found == nullptr) return 0;
  uint32_t length = uint32_t(found->size());
  constexpr uint32_t kTextFieldLength = 127;
  if (length > kTextFieldLength) {
    ORVIX_LOG_WARN(TypesLog(), "Types: a text value of {} characters was cut to {}", length, kTextFieldLength);
    length = kTextFieldLength;
  }
  bridge::GuestStackFrame frame;
  const uint32_t value = frame.Allocate(length + 1);
  std::memcpy(&core::GuestRef<char>(value), found->c_str(), length);
  orvix::console::GuestMemcpy(destination, value, length);
  core::GuestRef<uint8_t>(destination + length) = 0;
  return 1;
}

namespace {

// One lookup through a run of its own.
template <typename Read>
uint32_t LookUpOnce(uint32_t reader, Read read) {
  DefinitionFields fields(reader);
  const uint32_t result = read(fields);
  fields.Finish();
  return result;
}

}  // namespace

uint32_t DefinitionFindField(uint32_t reader, uint32_t name, uint32_t value) {
  return LookUpOnce(reader, [&](DefinitionFields& f) { return f.Find(name, value); });
}

uint32_t DefinitionReadInt(uint32_t reader, uint32_t name, uint32_t destination) {
  return LookUpOnce(reader, [&](DefinitionFields& f) { return f.ReadInt(name, destination); });
}

uint32_t DefinitionReadIntB(uint32_t reader, uint32_t name, uint32_t destination) {
  return LookUpOnce(reader, [&](DefinitionFields& f) { return f.ReadIntB(name, destination); });
}

uint32_t DefinitionReadFloat(uint32_t reader, uint32_t name, uint32_t destination) {
  return LookUpOnce(reader, [&](DefinitionFields& f) { return f.ReadFloat(name, destination); });
}

uint32_t DefinitionReadString(uint32_t reader, uint32_t name, uint32_t destination) {
  return LookUpOnce(reader, [&](DefinitionFields& f) { return f.ReadString(name, destination); });
}

}  // namespace tarn::types
