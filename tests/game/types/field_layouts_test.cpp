/*
 * Checks that the serialised fields of definition objects survive a trip through text and through
 * big-endian word buffers. The round trips create an object by class id, fill it from its class's
 * field layout, write it through a virtual slot, read the result into a second object and compare
 * the two field by field. Binary calls share a cursor word in guest memory that they advance, so a
 * test must set it back before reading what it has just written. The remaining tests pin down
 * details with fixed values: element order, format versions, unterminated texts, partial
 * definitions, line formats and refused addresses.
 */
#include "game/types/field_layouts.h"

#include <cmath>
#include <cstring>
#include <random>

#include "game/types/class_bindings.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "tests/support/definition_fixture.h"

namespace tarn::test {
namespace {

using namespace types;

class FieldLayoutsTest : public DefinitionTest {
 protected:
  // Fills every serialised field of the object with values that a text line carries: finite
  // floats of every kind, any 32-bit integer, texts without blanks or comment markers.
  void Randomise(uint32_t object, std::mt19937& random) {
    // Bit patterns that uniform random words hardly ever hit: negative zero, denormals, the
    // largest finite float and both infinities. About one float field in four takes one of them.
    static const uint32_t kSpecial[] = {0x80000000, 0x00000001, 0x807FFFFF, 0x7F7FFFFF, 0x7F800000, 0xFF800000};
    const FieldLayout& layout = LayoutOf(BindingOf(ClassIdOf(object)).layout);
    for (const FieldDesc& field : layout.fields) {
      const uint32_t at = object + field.offset;
      if (field.read_kind == types::FieldKind::kText) {
        char* text = reinterpret_cast<char*>(memory().TranslateVirtual(at));
        // Lengths run from 0 to 127, so the NUL lands at index 127 at the latest and stays inside
        // the 128-byte field.
        const uint32_t length = random() % 128;
        // The modulus equals the number of characters in the alphabet (26 + 6 + 10 + 4); a larger
        // one could pick the terminating NUL and cut the text short.
        for (uint32_t i = 0; i < length; ++i) text[i] = "abcdefghijklmnopqrstuvwxyzABCDEF0123456789_.[]"[random() % 46];
        text[length] = 0;
      } else if (field.read_kind == types::FieldKind::kFloat) {
        uint32_t bits = random() % 4 == 0 ? kSpecial[random() % 6] : uint32_t(random());
        // Clearing the lowest exponent bit turns a NaN into a finite float, since the exponent is
        // then no longer all ones. Infinities are not NaN and pass unchanged.
        if (std::isnan(std::bit_cast<float>(bits))) bits &= 0xFF7FFFFF;
        At<be<uint32_t>>(at) = bits;
      } else {
        At<be<uint32_t>>(at) = uint32_t(random());
      }
    }
  }
  // The serialised bytes of the object, texts up to their NUL.
  std::vector<std::string> Fields(uint32_t object) {
    std::vector<std::string> out;
    for (const FieldDesc& field : LayoutOf(BindingOf(ClassIdOf(object)).layout).fields) {
      const char* at = reinterpret_cast<const char*>(memory().TranslateVirtual(object + field.offset));
      // Numbers are compared as their four raw bytes, so negative zero differs from zero. Texts
      // stop at the NUL, so leftover bytes behind it cannot cause a mismatch.
      out.push_back(field.read_kind == types::FieldKind::kText ? std::string(at, strnlen(at, 128)) : std::string(at, 4));
    }
    return out;
  }
  std::vector<uint32_t> ClassesWithFields() {
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < kClassCount; ++id) {
      if (BindingOf(id).layout != FieldLayoutId::kNone) ids.push_back(id);
    }
    return ids;
  }
  // Allocates the guest word that holds the byte offset into a word buffer; the binary slots start
  // there and leave it behind the last word they handled.
  uint32_t Cursor(uint32_t value = 0) {
    const uint32_t cursor = core::NewLocked(4);
    At<be<uint32_t>>(cursor) = value;
    return cursor;
  }
};

TEST_F(FieldLayoutsTest, EveryLayoutRoundTripsThroughText) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(46);
  for (uint32_t id : ClassesWithFields()) {
    SCOPED_TRACE(id);
    for (int round = 0; round < 20; ++round) {
      const uint32_t object = CreateObjectByType(0, id);
      Randomise(object, random);
      const uint32_t stream = NewTextStream("", 0x8000);
      // The tab prefix also makes the reader cope with indented lines.
      ASSERT_GT(CallSlot<int32_t>(object, kSlotWriteFieldsText, NewWriter(stream, "\t")), 0);
      const uint32_t copy = CreateObjectByType(0, id);
      EXPECT_EQ(CallSlot<uint32_t>(copy, kSlotReadFieldsText, NewReader(stream)), 1u) << StreamText(stream);
      EXPECT_EQ(Fields(copy), Fields(object)) << StreamText(stream);
      VirtualDelete(object);
      VirtualDelete(copy);
    }
  }
  // A field offset beyond its object would have overwritten neighbouring heap data, which this
  // check can notice after all the writes.
  EXPECT_TRUE(CheckHeapInvariants()) << "every field lies inside its object";
}

TEST_F(FieldLayoutsTest, EveryLayoutRoundTripsThroughWords) {
  std::mt19937 random(7);
  // Room for the longest layout plus the 8 bytes that the cursor skips.
  const uint32_t buffer = core::NewLocked(4 * kMaxFieldWords + 8);
  for (uint32_t id : ClassesWithFields()) {
    SCOPED_TRACE(id);
    const uint32_t object = CreateObjectByType(0, id);
    Randomise(object, random);
    const uint32_t words = FieldWordCount(BindingOf(id).layout);
    ASSERT_LE(words, kMaxFieldWords);
    // Starting at 8 instead of 0 shows that the slots work from the cursor and add to it. A layout
    // of 165 words must end at 8 + 660 = 668.
    const uint32_t cursor = Cursor(8);
    EXPECT_EQ(CallSlot<uint32_t>(object, kSlotWriteFieldsBinary, buffer, cursor), 1u);
    EXPECT_EQ(At<be<uint32_t>>(cursor), 8 + 4 * words);
    const uint32_t copy = CreateObjectByType(0, id);
    // The write left the cursor at the end, so the read needs it set back.
    At<be<uint32_t>>(cursor) = 8;
    EXPECT_EQ(CallSlot<uint32_t>(copy, kSlotReadFieldsBinary, buffer, cursor, kTextFieldsVersion), 1u);
    EXPECT_EQ(At<be<uint32_t>>(cursor), 8 + 4 * words);
    EXPECT_EQ(Fields(copy), Fields(object));
  }
  EXPECT_TRUE(CheckHeapInvariants()) << "every field lies inside its object";
}

TEST_F(FieldLayoutsTest, TheNineFloatBlockGoesColumnByColumn) {
  const uint32_t object = CreateObjectByType(0, 89);
  // The block starts at +448, with row r and column c (from 1) at 448 + 4 * (3 * (r - 1) + c - 1).
  for (uint32_t i = 0; i < 9; ++i) At<be<float>>(object + 448 + 4 * i) = float(i + 1);  // row order 1..9
  const uint32_t buffer = core::NewLocked(36);
  const uint32_t cursor = Cursor();
  CallSlot<uint32_t>(object, kSlotWriteFieldsBinary, buffer, cursor);
  const float columns[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(float(At<be<float>>(buffer + 4 * k)), columns[k]) << k;
  // A buffer in row order loads transposed.
  for (uint32_t k = 0; k < 9; ++k) At<be<float>>(buffer + 4 * k) = float(k + 1);
  At<be<uint32_t>>(cursor) = 0;
  const uint32_t copy = CreateObjectByType(0, 89);
  CallSlot<uint32_t>(copy, kSlotReadFieldsBinary, buffer, cursor, 0u);
  EXPECT_EQ(At<be<uint32_t>>(cursor), 36u);
  // Loading goes column by column as well: +452 is the fourth element in that order and takes
  // buffer word 3, the value 4, while +460 is the second and takes word 1, the value 2.
  EXPECT_EQ(float(At<be<float>>(copy + 452)), 4.0f);  // row 1, column 2
  EXPECT_EQ(float(At<be<float>>(copy + 460)), 2.0f);  // row 2, column 1
  EXPECT_EQ(At<be<uint32_t>>(copy + 436), At<be<uint32_t>>(object + 436)) << "+436 to +444 are not serialised";
}

TEST_F(FieldLayoutsTest, OlderWordBuffersCarryNoTexts) {
  const uint32_t source = CreateObjectByType(0, 70);
  for (uint32_t i = 0; i < 5; ++i) At<be<float>>(source + 436 + 4 * i) = 10.0f + float(i);
  const uint32_t buffer = core::NewLocked(4 * kMaxFieldWords);
  const uint32_t cursor = Cursor();
  CallSlot<uint32_t>(source, kSlotWriteFieldsBinary, buffer, cursor);
  // Five floats plus five texts of 128 bytes, 32 words each, make 5 + 160 = 165 words.
  EXPECT_EQ(At<be<uint32_t>>(cursor), 4 * 165u) << "the writer always writes the texts";
  EXPECT_EQ(FieldWordCount(FieldLayoutId::kFiveFloatsFiveTexts, 2), 5u);
  // Class 71 has the same layout but different default texts, so the text found afterwards tells
  // whether the load replaced it.
  const uint32_t old = CreateObjectByType(0, 71);
  At<be<uint32_t>>(cursor) = 0;
  CallSlot<uint32_t>(old, kSlotReadFieldsBinary, buffer, cursor, 2u);
  // Version 2 covers just the five floats, hence 20 bytes, although the buffer holds the texts
  // too.
  EXPECT_EQ(At<be<uint32_t>>(cursor), 20u);
  EXPECT_EQ(float(At<be<float>>(old + 452)), 14.0f);
  auto text = [&](uint32_t at) { return std::string(reinterpret_cast<const char*>(memory().TranslateVirtual(at))); };
  EXPECT_EQ(text(old + 456), "ShaderTextFirstB") << "the texts keep what they held";
  EXPECT_EQ(text(old + 584), "rgb");
  At<be<uint32_t>>(cursor) = 0;
  CallSlot<uint32_t>(old, kSlotReadFieldsBinary, buffer, cursor, 3u);
  EXPECT_EQ(At<be<uint32_t>>(cursor), 4 * 165u);
  EXPECT_EQ(text(old + 456), "ShaderTextFirstA");
}

TEST_F(FieldLayoutsTest, TextFieldsLoadedWithoutANulWriteAtMostTheirField) {
  const uint32_t object = CreateObjectByType(0, 70);
  const uint32_t buffer = core::NewLocked(4 * kMaxFieldWords);
  // Filling the whole buffer leaves no NUL in any text field.
  std::memset(memory().TranslateVirtual(buffer), 'z', 4 * kMaxFieldWords);
  const uint32_t cursor = Cursor();
  CallSlot<uint32_t>(object, kSlotReadFieldsBinary, buffer, cursor, 3u);
  EXPECT_EQ(At<uint8_t>(object + 456 + 127), 'z') << "the bytes stay as loaded";
  const uint32_t stream = NewTextStream("", 0x4000);
  CallSlot<int32_t>(object, kSlotWriteFieldsText, NewWriter(stream));
  const std::string text = StreamText(stream);
  // The newline straight after 127 characters proves that the text writer stops one short of the
  // 128-byte field and does not run on into the next one.
  EXPECT_NE(text.find("Text1=" + std::string(127, 'z') + "\n"), std::string::npos) << text;
  // And the words come back unchanged.
  const uint32_t again = core::NewLocked(4 * kMaxFieldWords);
  At<be<uint32_t>>(cursor) = 0;
  CallSlot<uint32_t>(object, kSlotWriteFieldsBinary, again, cursor);
  // The comparison starts behind the five floats and covers the 160 words of text, including each
  // field's last byte.
  EXPECT_EQ(std::memcmp(memory().TranslateVirtual(again + 20), memory().TranslateVirtual(buffer + 20), 4 * 160), 0);
}

TEST_F(FieldLayoutsTest, PartialDefinitionsKeepTheDefaults) {
  const uint32_t object = CreateObjectByType(0, 89);  // nine floats
  const uint32_t reader = NewReader(NewTextStream("M12 = 5\nM33 = -2\n"));
  // M33 is the last field of the layout and is present, so the result is 1 although seven others
  // are missing. Below, M11 alone is loaded and still gives 0.
  EXPECT_EQ(CallSlot<uint32_t>(object, kSlotReadFieldsText, reader), 1u);
  EXPECT_EQ(float(At<be<float>>(object + 452)), 5.0f);
  EXPECT_EQ(float(At<be<float>>(object + 480)), -2.0f);
  EXPECT_EQ(float(At<be<float>>(object + 468)), kHighConst) << "default kept";
  EXPECT_EQ(float(At<be<float>>(object + 456)), kSharedFloatGInitial) << "default kept";
  // The result tells only of the last field.
  const uint32_t other = CreateObjectByType(0, 89);
  EXPECT_EQ(CallSlot<uint32_t>(other, kSlotReadFieldsText, NewReader(NewTextStream("M11 = 1\n"))), 0u);
  EXPECT_EQ(float(At<be<float>>(other + 448)), 1.0f);
}

TEST_F(FieldLayoutsTest, WriterLinesCarryThePrefixAndTheLineFormats) {
  const uint32_t object = CreateObjectByType(0, 48);  // integer, float, integer
  At<be<uint32_t>>(object + 436) = uint32_t(-5);
  At<be<float>>(object + 440) = 0.1f;
  At<be<uint32_t>>(object + 444) = 12;
  const uint32_t stream = NewTextStream("", 0x1000);
  CallSlot<int32_t>(object, kSlotWriteFieldsText, NewWriter(stream, "  "));
  // Nine significant digits are enough to restore any 32-bit float exactly, so 0.1f appears as
  // 0.100000001.
  EXPECT_EQ(StreamText(stream), "  Index=-5\n  Scale=0.100000001\n  Count=12\n");
  const uint32_t pair = CreateObjectByType(0, 30);  // two integers, second form
  const uint32_t second = NewTextStream("", 0x1000);
  At<be<uint32_t>>(pair + 436) = uint32_t(-1);
  CallSlot<int32_t>(pair, kSlotWriteFieldsText, NewWriter(second));
  // This integer form prints unsigned, so -1 becomes 4294967295, where the Index field above kept
  // its sign. WordB was not set by the test and shows the value it was created with.
  EXPECT_EQ(StreamText(second), "WordA=4294967295\nWordB=220\n");
}

TEST_F(FieldLayoutsTest, WordBuffersOutsideGuestMemoryAreRefused) {
  const uint32_t object = CreateObjectByType(0, 2);
  const uint32_t cursor = Cursor();
  EXPECT_EQ(CallSlot<uint32_t>(object, kSlotReadFieldsBinary, 0x50000000u, cursor, 3u), 0u);
  // Added to the buffer address in 32 bits this offset wraps round to 0x3FFFFFF0, below the
  // buffer's start, and the write has to be refused.
  At<be<uint32_t>>(cursor) = 0xFFFFFFF0;
  EXPECT_EQ(CallSlot<uint32_t>(object, kSlotWriteFieldsBinary, 0x40000000u, cursor), 0u);
  // The refused read must have left the object's field alone.
  EXPECT_EQ(float(At<be<float>>(object + 436)), kHighConst);
}

}  // namespace
}  // namespace tarn::test
