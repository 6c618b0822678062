// The definition text reader that reads each line once, against the reader that reads the
// definition from its start for every field (kept here as the reference): the same results, the
// same bytes in the objects, the destinations, the reader and the stream record.
#include <cstring>
#include <string>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/types/class_bindings.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/types/definition_text.h"
#include "game/types/field_layouts.h"
#include "game/types/image_data.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;
using FieldKind = types::FieldKind;

// The lookup that reads from the definition start each time.
namespace reference {

void SeekToDefinitionStart(uint32_t reader) {
  const DefinitionReader& r = core::GuestRef<DefinitionReader>(reader);
  const uint32_t stream = r.stream;
  bridge::GuestInvoke(SlotTarget(stream, ClassSlot(kStreamSeek)), stream, uint32_t(r.definition_start), 0u);
}

uint32_t FindField(uint32_t reader, uint32_t name, uint32_t value) {
  const std::optional<std::string> wanted = orvix::console::ReadGuestText(name, kDefinitionLineSize);
  if (!wanted) return 0;
  bridge::GuestStackFrame frame;
  const uint32_t line = frame.Allocate(kDefinitionLineSize);
  const uint32_t line_value = frame.Allocate(kDefinitionLineSize);
  SeekToDefinitionStart(reader);
  uint32_t depth = 0;
  while (DefinitionReadLine(reader, line, line_value)) {
    const char* text = &core::GuestRef<char>(line);
    if (std::strcmp(text, Texts().end_marker) == 0) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (text[0] == '[') {
      ++depth;
      continue;
    }
    if (depth != 0 || *wanted != text) continue;
    orvix::console::GuestMemcpy(value, line_value, uint32_t(std::strlen(&core::GuestRef<char>(line_value))) + 1);
    return 1;
  }
  SeekToDefinitionStart(reader);
  return 0;
}

template <typename T>
uint32_t ReadScanned(uint32_t reader, uint32_t name, uint32_t destination, const char* format) {
  bridge::GuestStackFrame frame;
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  if (!FindField(reader, name, value)) return 0;
  const uint32_t temporary = frame.Allocate(sizeof(T));
  if (orvix::console::GuestSscanf(value, TextAddress(format), temporary) != 1) return 0;
  core::GuestRef<T>(destination) = core::GuestRef<T>(temporary);
  return 1;
}

uint32_t ReadString(uint32_t reader, uint32_t name, uint32_t destination) {
  bridge::GuestStackFrame frame;
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  if (!FindField(reader, name, value)) return 0;
  const uint32_t length = std::min<uint32_t>(uint32_t(std::strlen(&core::GuestRef<char>(value))), 127);
  orvix::console::GuestMemcpy(destination, value, length);
  core::GuestRef<uint8_t>(destination + length) = 0;
  return 1;
}

uint32_t Read(FieldKind kind, uint32_t reader, uint32_t name, uint32_t at) {
  switch (kind) {
    case FieldKind::kFloat:
      return ReadScanned<be<float>>(reader, name, at, Texts().float_scan);
    case FieldKind::kInt:
      return ReadScanned<be<uint32_t>>(reader, name, at, Texts().int_scan);
    case FieldKind::kIntB:
      return ReadScanned<be<uint32_t>>(reader, name, at, Texts().int_scan_b);
    case FieldKind::kText:
      return ReadString(reader, name, at);
  }
  return 0;
}

uint32_t ReadFieldsText(uint32_t object, uint32_t reader) {
  uint32_t result = 1;
  for (const FieldDesc& field : LayoutOf(BindingOf(ClassIdOf(object)).layout).fields) {
    result = Read(field.read_kind, reader, TextAddress(Texts().field_name[field.name]), object + field.offset);
  }
  return result;
}

}  // namespace reference

uint32_t ReadOne(FieldKind kind, uint32_t reader, uint32_t name, uint32_t at) {
  switch (kind) {
    case FieldKind::kFloat:
      return DefinitionReadFloat(reader, name, at);
    case FieldKind::kInt:
      return DefinitionReadInt(reader, name, at);
    case FieldKind::kIntB:
      return DefinitionReadIntB(reader, name, at);
    case FieldKind::kText:
      return DefinitionReadString(reader, name, at);
  }
  return 0;
}

constexpr const char* kFirstDefinition = "Index = 1\nText1 = first\n[end]\n";

struct Definition {
  std::string label;
  std::string text;
  uint32_t start = 0;
};

class DefinitionFieldsTest : public DefinitionTest {
 protected:
  std::string Bytes(uint32_t address, uint32_t size) {
    return std::string(reinterpret_cast<const char*>(memory().TranslateVirtual(address)), size);
  }
  void Put(uint32_t address, const std::string& bytes) {
    std::memcpy(memory().TranslateVirtual(address), bytes.data(), bytes.size());
  }
  std::vector<uint32_t> ClassesWithFields() {
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < kClassCount; ++id) {
      if (BindingOf(id).layout != FieldLayoutId::kNone) ids.push_back(id);
    }
    return ids;
  }
  static std::vector<const char*> Names(uint32_t id) {
    std::vector<const char*> names;
    for (const FieldDesc& field : LayoutOf(BindingOf(id).layout).fields) names.push_back(Texts().field_name[field.name]);
    return names;
  }
  // Texts made of a class's own field names: in order, reversed, repeated with other values,
  // every other one left out, values that do not convert, the last line without a line break,
  // repeated in reverse (the first of two is read after the second).
  static std::vector<Definition> DefinitionsOf(uint32_t id) {
    const std::vector<const char*> names = Names(id);
    std::vector<Definition> out(7);
    out[0].label = "in order";
    out[1].label = "reversed";
    out[2].label = "repeated";
    out[3].label = "every other one";
    out[4].label = "malformed";
    out[5].label = "no final line break";
    out[6].label = "repeated in reverse";
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string name = names[i];
      const std::string reversed = names[names.size() - 1 - i];
      out[0].text += "\t" + name + " = " + std::to_string(i + 1) + ".5\n";
      out[1].text += reversed + "=" + std::to_string(i) + "\r\n";
      out[2].text += name + " = " + std::to_string(i) + "\n" + name + " = 9" + std::to_string(i) + "\n";
      if (i % 2 == 0) out[3].text += name + " = -" + std::to_string(i) + " // minus\n";
      out[4].text += i % 3 == 0 ? name + "\n" : i % 3 == 1 ? name + " = word\n" : name + " = 1.2.3 junk\n";
      out[5].text += (i == 0 ? "" : "\n") + name + " = " + std::to_string(i * 7);
      out[6].text += reversed + " = " + std::to_string(i) + "\n" + reversed + " = 1" + std::to_string(i) + "\n";
    }
    return out;
  }
  static std::vector<Definition> FixedDefinitions() {
    return {
        {"empty", ""},
        {"comments and blanks only", "// nothing\n\n  \t\n// more\n"},
        {"the end marker first", "[end]\nIndex = 1\nValue1 = 2\n"},
        {"sections",
         "[A]\nValue1 = 9\nIndex = 9\n[end]\nValue1 = 1\n[B]\n[C]\nIndex = 5\n[end]\nText1 = inner\n[end]\n"
         "Index = 6\n[end]\nValue2 = 7\nText1 = after\n"},
        {"an unclosed section", "Value1 = 1\n[Open]\nIndex = 3\nText1 = t\n"},
        {"repeats across a section", "Index = 1\n[S]\nIndex = 2\n[end]\nIndex = 3\nValue1=4\nValue1=5"},
        {"a later definition", std::string(kFirstDefinition) + "Index = 2\nText1 = second\nValue3 = 0.5",
         uint32_t(std::strlen(kFirstDefinition))},
        {"a long text value", "Text1 = " + std::string(500, 't') + "\nText2 = " + std::string(20000, 'u') + "\nIndex=2\n"},
        {"an overlong name", std::string(20000, 'n') + " = 1\nValue1 = 3\n"},
        {"comments inside values", "Value1 = 2 // two\nText1 = x//y\nIndex = // none\nText2=a=b\n=5\n"},
        {"a name alone at the end", "Value1 = 1\nText1"},
    };
  }
};

TEST_F(DefinitionFieldsTest, EveryClassReadsItsFieldsAsTheReferenceDoes) {
  const std::vector<Definition> fixed = FixedDefinitions();
  for (uint32_t id : ClassesWithFields()) {
    std::vector<Definition> definitions = DefinitionsOf(id);
    definitions.insert(definitions.end(), fixed.begin(), fixed.end());
    const uint32_t object = CreateObjectByType(0, id);
    const uint32_t size = BindingOf(id).size;
    const std::string initial = Bytes(object, size);
    for (const Definition& d : definitions) {
      SCOPED_TRACE(std::to_string(id) + ", " + d.label);
      const uint32_t stream = NewTextStream(d.text);
      const uint32_t reader = NewReader(stream, d.start);
      const std::string stream_record = Bytes(stream, sizeof(TextStream));
      const std::string reader_record = Bytes(reader, sizeof(DefinitionReader));

      Put(object, initial);
      const uint32_t expected = reference::ReadFieldsText(object, reader);
      const std::string expected_object = Bytes(object, size);
      const std::string expected_stream = Bytes(stream, sizeof(TextStream));

      Put(object, initial);
      Put(stream, stream_record);
      EXPECT_EQ(CallSlot<uint32_t>(object, kSlotReadFieldsText, reader), expected);
      EXPECT_EQ(Bytes(object, size), expected_object);
      EXPECT_EQ(Bytes(stream, sizeof(TextStream)), expected_stream) << "the stream left where the reference left it";
      EXPECT_EQ(Bytes(reader, sizeof(DefinitionReader)), reader_record);
      DeleteTextStream(stream);
      Free(reader);
    }
    VirtualDelete(object);
  }
}

TEST_F(DefinitionFieldsTest, SingleLookupsMatchTheReference) {
  std::vector<Definition> definitions = FixedDefinitions();
  for (const Definition& d : DefinitionsOf(73)) definitions.push_back(d);
  const char* names[] = {"Value1", "Value2", "Value3", "Text1", "Text2", "Index", "", "Missing", "value1", "[end]"};
  const FieldKind kinds[] = {FieldKind::kFloat, FieldKind::kInt, FieldKind::kIntB, FieldKind::kText};
  constexpr uint32_t kDestination = 256;
  const uint32_t value = core::NewLocked(kDefinitionLineSize);
  const uint32_t destination = core::NewLocked(kDestination);
  const std::string untouched_value(kDefinitionLineSize, 'x');
  const std::string untouched(kDestination, 'x');
  for (const Definition& d : definitions) {
    SCOPED_TRACE(d.label);
    // Both sides run the same sequence of lookups, each from where the last one left the stream.
    const uint32_t stream = NewTextStream(d.text);
    const uint32_t reader = NewReader(stream, d.start);
    const std::string stream_record = Bytes(stream, sizeof(TextStream));
    std::vector<std::string> expected;
    for (int side = 0; side < 2; ++side) {
      Put(stream, stream_record);
      std::vector<std::string> seen;
      for (const char* name : names) {
        const uint32_t guest_name = GuestText(name);
        Put(value, untouched_value);
        const uint32_t found =
            side == 0 ? reference::FindField(reader, guest_name, value) : DefinitionFindField(reader, guest_name, value);
        seen.push_back(std::to_string(found) + Bytes(value, kDefinitionLineSize) + Bytes(stream, sizeof(TextStream)));
        for (FieldKind kind : kinds) {
          Put(destination, untouched);
          const uint32_t read = side == 0 ? reference::Read(kind, reader, guest_name, destination)
                                          : ReadOne(kind, reader, guest_name, destination);
          seen.push_back(std::to_string(read) + Bytes(destination, kDestination) + Bytes(stream, sizeof(TextStream)));
        }
        Free(guest_name);
      }
      if (side == 0) {
        expected = seen;
      } else {
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i] == expected[i]) << "lookup " << i;
      }
    }
    DeleteTextStream(stream);
    Free(reader);
  }
}

}  // namespace
}  // namespace tarn::test
