#include "game/types/definition_text.h"

#include <cstring>
#include <optional>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/types/image_data.h"
#include "orvix/console/formatted_text.h"
#include "orvix/memory/memory.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;

// A stream's reading method that gives its characters in upper case.
uint32_t ShoutingReadChar(uint32_t stream) {
  const uint32_t c = bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(TextStreamReadChar), stream);
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
TARN_GUEST_FUNCTION(ShoutingReadChar);

class DefinitionTextTest : public DefinitionTest {
 protected:
  struct Line {
    std::string name;
    std::string value;
    bool operator==(const Line&) const = default;
  };
  // Every line DefinitionReadLine gives for the text.
  std::vector<Line> Lines(std::string_view text) {
    const uint32_t reader = NewReader(NewTextStream(text));
    bridge::GuestStackFrame frame;
    const uint32_t name = frame.Allocate(kDefinitionLineSize);
    const uint32_t value = frame.Allocate(kDefinitionLineSize);
    std::vector<Line> lines;
    while (DefinitionReadLine(reader, name, value) && lines.size() < 100) {
      lines.push_back({Host(name), Host(value)});
    }
    return lines;
  }
  std::string Host(uint32_t address) { return reinterpret_cast<const char*>(memory().TranslateVirtual(address)); }
  uint32_t Position(uint32_t reader) { return At<TextStream>(At<DefinitionReader>(reader).stream).position; }
};

// The methods are looked up in the class table the stream has when a line starts: a stream given
// another class between two lines reads the second through that class, and two streams of two
// classes read alternately each keep their own.
TEST_F(DefinitionTextTest, EachLineIsReadThroughTheClassTheStreamHasThen) {
  struct StreamClass {
    be<uint32_t> slots[kStreamEnd + 1];
  };
  const uint32_t shouting_class = core::NewLocked(sizeof(StreamClass));
  ASSERT_NE(shouting_class, 0u);
  const uint32_t plain = NewTextStream("a = b\nc = d\n");
  const uint32_t quiet = NewTextStream("e = f\ng = h\n");
  At<StreamClass>(shouting_class) = At<StreamClass>(At<TextStream>(plain).class_table);
  At<StreamClass>(shouting_class).slots[kStreamReadChar] = TARN_GUEST_ADDRESS(ShoutingReadChar);
  const uint32_t loud = NewReader(plain);
  const uint32_t soft = NewReader(quiet);
  bridge::GuestStackFrame frame;
  const uint32_t name = frame.Allocate(kDefinitionLineSize);
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  auto line = [&](uint32_t reader) {
    EXPECT_EQ(DefinitionReadLine(reader, name, value), 1u);
    return Host(name) + "=" + Host(value);
  };
  const uint32_t plain_class = At<TextStream>(plain).class_table;
  EXPECT_EQ(line(loud), "a=b");
  At<TextStream>(plain).class_table = shouting_class;
  EXPECT_EQ(line(soft), "e=f");
  EXPECT_EQ(line(loud), "C=D");
  EXPECT_EQ(line(soft), "g=h");
  At<TextStream>(plain).class_table = plain_class;
}

// A method whose address has no function goes the resolver's way, as any guest call to it would:
// the call is logged with its address and skipped, so the end method answers with the stream
// address it was given, and the line reads as the end of the text.
TEST_F(DefinitionTextTest, AMethodWithoutAFunctionIsCalledThroughTheResolver) {
  struct StreamClass {
    be<uint32_t> slots[kStreamEnd + 1];
  };
  constexpr uint32_t kNoFunction = 0x00013570;
  const uint32_t broken_class = core::NewLocked(sizeof(StreamClass));
  ASSERT_NE(broken_class, 0u);
  const uint32_t stream = NewTextStream("a = b\n");
  At<StreamClass>(broken_class) = At<StreamClass>(At<TextStream>(stream).class_table);
  At<StreamClass>(broken_class).slots[kStreamEnd] = kNoFunction;
  At<TextStream>(stream).class_table = broken_class;
  bridge::GuestStackFrame frame;
  const uint32_t name = frame.Allocate(kDefinitionLineSize);
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  orvix::test::LogCapture log;
  EXPECT_EQ(DefinitionReadLine(NewReader(stream), name, value), 0u);
  EXPECT_EQ(bridge::CurrentGuestThread().ctx->pending_target, kNoFunction);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("0x00013570"), std::string::npos) << log.lines()[0];
  EXPECT_EQ(At<TextStream>(stream).position, 0u);
}

TEST_F(DefinitionTextTest, LinesLoseTheirBlanksAndComments) {
  using L = std::vector<Line>;
  EXPECT_EQ(Lines("  key  =  some value  \n"), (L{{"key", "somevalue"}}));
  EXPECT_EQ(Lines("a b\tc\n"), (L{{"abc", ""}}));
  EXPECT_EQ(Lines("x=1 // the rest\n// only a comment\n\n   \t\ny=2\n"), (L{{"x", "1"}, {"y", "2"}}));
  EXPECT_EQ(Lines("first=1\r\nsecond=2\r\n"), (L{{"first", "1"}, {"second", "2"}}));
  EXPECT_EQ(Lines("a=b=c\n"), (L{{"a", "b=c"}}));
  EXPECT_EQ(Lines("=value\n"), (L{{"", "value"}}));
  EXPECT_EQ(Lines(""), L{});
  EXPECT_EQ(Lines("\n\n// x\n"), L{});
}

TEST_F(DefinitionTextTest, TheLastCharacterOfATextWithoutALineBreakCounts) {
  using L = std::vector<Line>;
  EXPECT_EQ(Lines("x=12"), (L{{"x", "12"}}));
  EXPECT_EQ(Lines("a=1\nb"), (L{{"a", "1"}, {"b", ""}}));
}

TEST_F(DefinitionTextTest, AnOverlongLineIsCutAndTheCommentSearchSeesOnlyThisLine) {
  // A long first line leaves its characters in the buffer; the short second line must not find
  // a comment marker among them.
  std::string text = "k=" + std::string(20000, 'v') + "\nshort=1\n";
  text.replace(10000, 2, "//");
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "k");
  EXPECT_EQ(lines[0].value.size(), 10000u - 2u);
  EXPECT_EQ(lines[1], (Line{"short", "1"}));
  const auto cut = Lines(std::string(20000, 'n') + "=x\nnext=2\n");
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].name.size(), kMaxLineLength) << "stored up to the bound, the rest dropped";
  EXPECT_EQ(cut[1], (Line{"next", "2"}));
}

// One line as the reader stored it before, into a name buffer of its own: blanks dropped, cut at
// the marker that the console's strstr finds in the buffer, split at the delimiter. The bytes it
// wrote to the name buffer; the value; nullopt for a line left empty.
struct ReferenceLine {
  uint32_t written = 0;
  std::string value;
};
std::optional<ReferenceLine> ReadReferenceLine(std::string_view raw, uint32_t buffer) {
  char* line = reinterpret_cast<char*>(orvix::memory::Memory::active()->TranslateVirtual(buffer));
  uint32_t length = 0;
  for (char c : raw) {
    if (c != ' ' && c != '\t') line[length++] = c;
  }
  line[length] = 0;
  ReferenceLine read{length + 1, ""};
  const uint32_t comment = length ? orvix::console::GuestStrstr(buffer, TextAddress(Texts().comment_marker)) : 0;
  if (comment != 0) length = comment - buffer, line[length] = 0;
  if (length == 0) return std::nullopt;
  const char* split = static_cast<const char*>(std::memchr(line, Texts().delimiter[0], length));
  if (split != nullptr) {
    read.value = split + 1;  // as a C string
    line[split - line] = 0;
  }
  return read;
}

TEST_F(DefinitionTextTest, CommentsAreCutWhereTheConsolesStrstrCutThem) {
  const std::string markers[] = {"//", "#", "", "abc", "=/"};
  const std::string lines[] = {"a=1//x", "//x=1", "a=1/", "a=/1", "a=1/ /x", "a=1///", "a=1#2//3", "ab=c",
                               std::string("a=1\0//x", 8), std::string("a\0=1//", 7), std::string("x=ab\0c", 7),
                               std::string("\0//", 3), "a=bc=d//", "a = b # c", "=/x", "a=1abc", "abcd=1"};
  const std::string saved = Texts().comment_marker;
  bridge::GuestStackFrame frame;
  const uint32_t name = frame.Allocate(kDefinitionLineSize);
  const uint32_t value = frame.Allocate(kDefinitionLineSize);
  const uint32_t reference = frame.Allocate(kDefinitionLineSize);
  for (const std::string& marker : markers) {
    std::snprintf(Texts().comment_marker, sizeof(Texts().comment_marker), "%s", marker.c_str());
    for (const std::string& line : lines) {
      SCOPED_TRACE("marker '" + marker + "', line of " + std::to_string(line.size()) + " '" + line.c_str() + "'");
      const std::optional<ReferenceLine> want = ReadReferenceLine(line, reference);
      const uint32_t result = DefinitionReadLine(NewReader(NewTextStream(line + "\n")), name, value);
      ASSERT_EQ(result, want ? 1u : 0u);
      if (!want) continue;
      EXPECT_EQ(std::memcmp(memory().TranslateVirtual(name), memory().TranslateVirtual(reference), want->written), 0)
          << "the name buffer's bytes";
      EXPECT_EQ(Host(value), want->value);
    }
  }
  std::snprintf(Texts().comment_marker, sizeof(Texts().comment_marker), "%s", saved.c_str());
}

TEST_F(DefinitionTextTest, FieldsAreFoundOnlyInTheCurrentDefinition) {
  const std::string text =
      "Value1 = 1.5\n"
      "[Nested]\n"
      "  Value2 = 7\n"
      "  [Deeper]\n"
      "    Value3 = 8\n"
      "  [end]\n"
      "  Value3 = 9\n"
      "[end]\n"
      "Value2 = 2.5\n"
      "Value1 = 99\n"
      "[end]\n"
      "Value4 = 4\n";
  const uint32_t reader = NewReader(NewTextStream(text));
  const uint32_t out = core::NewLocked(4);
  struct Case {
    const char* name;
    uint32_t found;
    float value;
  };
  const Case cases[] = {
      {"Value1", 1, 1.5f},   // the first of two
      {"Value2", 1, 2.5f},   // after the nested section
      {"Value3", 0, -1.0f},  // only inside sections
      {"Value4", 0, -1.0f},  // after the definition's end
      {"value1", 0, -1.0f},  // names compare exactly
  };
  for (const Case& c : cases) {
    At<be<float>>(out) = -1.0f;
    EXPECT_EQ(DefinitionReadFloat(reader, GuestText(c.name), out), c.found) << c.name;
    EXPECT_EQ(float(At<be<float>>(out)), c.value) << c.name;
    if (!c.found) {
      EXPECT_EQ(Position(reader), 0u) << "back at the definition start";
    }
  }
}

TEST_F(DefinitionTextTest, LookupsStartAtTheDefinitionStart) {
  const std::string first = "Index = 1\n[end]\n";
  const std::string text = first + "Index = 2\nCount = -3\n";
  const uint32_t reader = NewReader(NewTextStream(text), uint32_t(first.size()));
  const uint32_t out = core::NewLocked(4);
  EXPECT_EQ(DefinitionReadInt(reader, GuestText("Index"), out), 1u);
  EXPECT_EQ(At<be<uint32_t>>(out), 2u);
  EXPECT_EQ(DefinitionReadIntB(reader, GuestText("Count"), out), 1u);
  EXPECT_EQ(At<be<uint32_t>>(out), uint32_t(-3));
  EXPECT_EQ(DefinitionReadInt(reader, GuestText("Missing"), out), 0u);
  EXPECT_EQ(Position(reader), first.size());
}

TEST_F(DefinitionTextTest, ValuesThatDoNotConvertLeaveTheFieldAlone) {
  const uint32_t reader = NewReader(NewTextStream("Empty\nWord = abc\nBig = 99999999999\n"));
  const uint32_t out = core::NewLocked(128);
  At<be<uint32_t>>(out) = 77;
  EXPECT_EQ(DefinitionReadInt(reader, GuestText("Empty"), out), 0u);
  EXPECT_EQ(DefinitionReadFloat(reader, GuestText("Word"), out), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out), 77u);
  EXPECT_EQ(DefinitionReadInt(reader, GuestText("Big"), out), 1u);
  EXPECT_EQ(At<be<uint32_t>>(out), 0x7FFFFFFFu) << "saturates";
  // A name alone reads as an empty text.
  std::memset(memory().TranslateVirtual(out), 'x', 128);
  EXPECT_EQ(DefinitionReadString(reader, GuestText("Empty"), out), 1u);
  EXPECT_EQ(Host(out), "");
  EXPECT_EQ(At<uint8_t>(out + 1), 'x');
}

TEST_F(DefinitionTextTest, AStringValueIsBoundToItsTextField) {
  const uint32_t reader = NewReader(NewTextStream("Text1 = " + std::string(500, 't') + "\nText2=short\n"));
  const uint32_t field = core::NewLocked(256);
  std::memset(memory().TranslateVirtual(field), 'x', 256);
  EXPECT_EQ(DefinitionReadString(reader, GuestText("Text1"), field), 1u);
  EXPECT_EQ(Host(field), std::string(127, 't'));
  EXPECT_EQ(At<uint8_t>(field + 128), 'x');
  EXPECT_EQ(DefinitionReadString(reader, GuestText("Text2"), field), 1u);
  EXPECT_EQ(Host(field), "short");
}

}  // namespace
}  // namespace tarn::test
