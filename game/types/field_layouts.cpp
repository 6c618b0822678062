/*
 * Moves the fields of definition objects between guest memory and two outside forms, named text
 * lines and packed 32-bit words, driven by constant tables instead of code per class. An object's
 * class id leads to its binding, the binding to a layout id, and that to the list of fields with
 * their offsets, kinds and names. The text functions walk the fields in layout order. The binary
 * ones may use a separate order, check the whole buffer range before moving a word, and advance a
 * cursor that is itself a word in guest memory.
 */
#include "game/types/field_layouts.h"

#include <bit>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/types/class_bindings.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/definition_text.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {
namespace {

// These helpers use one kind for both reading and writing; a field whose two kinds differ is
// spelled out in its table, with the read kind before the write kind.
constexpr FieldDesc Float(uint16_t offset, FieldName name) { return {offset, FieldKind::kFloat, FieldKind::kFloat, name}; }
constexpr FieldDesc Text(uint16_t offset, FieldName name) { return {offset, FieldKind::kText, FieldKind::kText, name}; }
constexpr FieldDesc Int(uint16_t offset, FieldName name) { return {offset, FieldKind::kInt, FieldKind::kInt, name}; }

// The floats must stay in front of the texts, because the kFiveFloats layout is the first five
// entries of this table. The texts start 128 bytes apart.
constexpr FieldDesc kFiveFloatsFiveTexts[] = {
    Float(436, kFieldValue1), Float(440, kFieldValue2), Float(444, kFieldValue3),
    Float(448, kFieldValue4), Float(452, kFieldValue5), Text(456, kFieldText1),
    Text(584, kFieldText2),   Text(712, kFieldText3),   Text(840, kFieldText4),
    Text(968, kFieldText5),
};
// Listed row by row, as the floats lie in the object; text lines follow this order, while binary
// blocks use the index list below.
constexpr FieldDesc kNineFloats[] = {
    Float(448, kFieldM11), Float(452, kFieldM12), Float(456, kFieldM13),
    Float(460, kFieldM21), Float(464, kFieldM22), Float(468, kFieldM23),
    Float(472, kFieldM31), Float(476, kFieldM32), Float(480, kFieldM33),
};
// The block's words go column by column.
constexpr uint8_t kNineFloatsBinaryOrder[] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
constexpr FieldDesc kFourFloatsFrom440[] = {
    Float(440, kFieldValue1), Float(444, kFieldValue2), Float(448, kFieldValue3), Float(452, kFieldValue4),
};
// Written in the second integer form and read in it too: the first form's scan saturates what
// the second form writes above 2^31.
constexpr FieldDesc kTwoIntegers[] = {
    {436, FieldKind::kIntB, FieldKind::kIntB, kFieldWordA},
    {440, FieldKind::kIntB, FieldKind::kIntB, kFieldWordB},
};
constexpr FieldDesc kFourFloats[] = {
    Float(436, kFieldVector1), Float(440, kFieldVector2), Float(444, kFieldVector3), Float(448, kFieldVector4),
};
constexpr FieldDesc kFourFloatsX[] = {
    Float(436, kFieldColour1), Float(440, kFieldColour2), Float(444, kFieldColour3), Float(448, kFieldColour4),
};
constexpr FieldDesc kThreeFloats[] = {
    Float(436, kFieldDirection1), Float(440, kFieldDirection2), Float(444, kFieldDirection3),
};
// Three layouts share this table as its first one, two or three entries, so a change to an early
// entry reaches all of them.
constexpr FieldDesc kIntegerFloatInteger[] = {Int(436, kFieldIndex), Float(440, kFieldScale), Int(444, kFieldCount)};
// Read in the second form, written in the first: a negative word reads back as its 32 bits.
constexpr FieldDesc kSelectorWord[] = {{448, FieldKind::kIntB, FieldKind::kInt, kFieldSelector}};

// Indexed by FieldLayoutId, so the rows must keep the order of its enumerators; the assertion
// below checks only how many there are, not their order.
constexpr FieldLayout kLayouts[] = {
    {{}, {}},                                                        // kNone
    {std::span(kFiveFloatsFiveTexts).first(5), {}},                  // kFiveFloats
    {kFiveFloatsFiveTexts, {}},                                      // kFiveFloatsFiveTexts
    {kNineFloats, kNineFloatsBinaryOrder},                           // kNineFloats
    {kFourFloatsFrom440, {}},                                        // kFourFloatsFrom440
    {kTwoIntegers, {}},                                              // kTwoIntegers
    {kFourFloats, {}},                                               // kFourFloats
    {kFourFloatsX, {}},                                              // kFourFloatsX
    {kThreeFloats, {}},                                              // kThreeFloats
    {std::span(kIntegerFloatInteger).first(1), {}},                 // kOneInteger
    {std::span(kIntegerFloatInteger).first(2), {}},                 // kIntegerFloat
    {kIntegerFloatInteger, {}},                                      // kIntegerFloatInteger
    {kSelectorWord, {}},                                             // kSelectorWord
};
static_assert(std::size(kLayouts) == size_t(FieldLayoutId::kCount));

const FieldLayout& LayoutOfObject(uint32_t object) { return LayoutOf(BindingOf(ClassIdOf(object)).layout); }

uint32_t Words(const FieldDesc& field) { return field.read_kind == FieldKind::kText ? kTextFieldWords : 1; }

// Blocks older than kTextFieldsVersion carry no texts; the other kinds are present in every
// version.
bool InVersion(const FieldDesc& field, uint32_t version) {
  return field.read_kind != FieldKind::kText || version >= kTextFieldsVersion;
}

// An order list must name each field exactly once: the buffer check counts words from the fields,
// while the visits follow the list. In the nine-float order the second word is index 3, the field
// at offset 460.
template <typename Visit>
void ForEachBinary(const FieldLayout& layout, Visit visit) {
  if (layout.binary_order.empty()) {
    for (const FieldDesc& field : layout.fields) visit(field);
  } else {
    for (uint8_t i : layout.binary_order) visit(layout.fields[i]);
  }
}

// The buffer range of a binary operation: the words must lie in accessible guest memory.
bool CheckBuffer(uint32_t buffer, uint32_t cursor, uint32_t words, uint32_t protect) {
  // Summed in 64 bits so that the end cannot wrap. For a start of 0xFFFFFFF0 and 5 words the end
  // is 0x100000004, above 2^32, and the range is refused; in 32 bits it would look like 4.
  const uint64_t start = uint64_t(buffer) + cursor;
  const uint64_t bytes = uint64_t(words) * 4;
  // A layout without fields succeeds whatever the buffer address is.
  if (bytes == 0) return true;
  if (start + bytes > (uint64_t(1) << 32) ||
      !core::GuestRangeAccessible(uint32_t(start), uint32_t(bytes), protect)) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: field buffer {:#010x}+{} holds no {} words", buffer, cursor, words);
    return false;
  }
  return true;
}

uint32_t NameAddress(const FieldDesc& field) { return TextAddress(Texts().field_name[field.name]); }

}  // namespace

// The id is not range-checked; it must be below kCount.
const FieldLayout& LayoutOf(FieldLayoutId id) { return kLayouts[size_t(id)]; }

// For five floats and five texts this gives 5 before kTextFieldsVersion, and 5 plus five times
// kTextFieldWords from it on.
uint32_t FieldWordCount(FieldLayoutId id, uint32_t version) {
  uint32_t words = 0;
  for (const FieldDesc& field : LayoutOf(id).fields) {
    if (InVersion(field, version)) words += Words(field);
  }
  return words;
}

uint32_t FieldWordCount(FieldLayoutId id) { return FieldWordCount(id, kTextFieldsVersion); }

// The fields in layout order, the definition's lines read once for all of them.
uint32_t ReadFieldsText(uint32_t object, uint32_t reader) {
  DefinitionFields text(reader);
  // Each field overwrites the result, so the caller gets the last field's, or 1 for a layout
  // without fields.
  uint32_t result = 1;
  for (const FieldDesc& field : LayoutOfObject(object).fields) {
    const uint32_t name = NameAddress(field);
    const uint32_t at = object + field.offset;
    switch (field.read_kind) {
      case FieldKind::kFloat:
        result = text.ReadFloat(name, at);
        break;
      case FieldKind::kInt:
        result = text.ReadInt(name, at);
        break;
      case FieldKind::kIntB:
        result = text.ReadIntB(name, at);
        break;
      case FieldKind::kText:
        result = text.ReadString(name, at);
        break;
    }
  }
  text.Finish();
  return result;
}
TARN_GUEST_FUNCTION(ReadFieldsText);

uint32_t WriteFieldsText(uint32_t object, uint32_t writer) {
  const uint32_t stream = core::GuestRef<DefinitionWriter>(writer).stream;
  // Looked up once, since all the lines go to the same stream.
  const uint32_t print = SlotTarget(stream, ClassSlot(kStreamPrint));
  // The prefix is stored inside the writer, so its address is computed, not loaded.
  const uint32_t prefix = writer + offsetof(DefinitionWriter, prefix);
  using bridge::ArgumentForm;
  using bridge::GuestInvoke;
  uint32_t result = 1;
  for (const FieldDesc& field : LayoutOfObject(object).fields) {
    const uint32_t name = NameAddress(field);
    const uint32_t at = object + field.offset;
    switch (field.write_kind) {
      case FieldKind::kFloat:
        // The float is widened to double, the form in which C passes a float to a variadic
        // function such as a printf.
        result = GuestInvoke<uint32_t, ArgumentForm::kPositional>(print, stream, TextAddress(Texts().float_line),
                                                                  prefix, name, double(core::GuestRef<be<float>>(at)));
        break;
      case FieldKind::kInt:
        result = GuestInvoke<uint32_t, ArgumentForm::kPositional>(print, stream, TextAddress(Texts().int_line),
                                                                  prefix, name, uint32_t(core::GuestRef<be<uint32_t>>(at)));
        break;
      case FieldKind::kIntB:
        result = GuestInvoke<uint32_t, ArgumentForm::kPositional>(print, stream, TextAddress(Texts().int_line_b),
                                                                  prefix, name, uint32_t(core::GuestRef<be<uint32_t>>(at)));
        break;
      case FieldKind::kText:
        // A text is passed by its address in the object, where the other kinds pass the loaded
        // value.
        result = GuestInvoke<uint32_t, ArgumentForm::kPositional>(print, stream, TextAddress(Texts().text_line),
                                                                  prefix, name, at);
        break;
    }
  }
  return result;
}
TARN_GUEST_FUNCTION(WriteFieldsText);

uint32_t ReadFieldsBinary(uint32_t object, uint32_t buffer, uint32_t cursor, uint32_t version) {
  const FieldLayout& layout = LayoutOfObject(object);
  be<uint32_t>& at = core::GuestRef<be<uint32_t>>(cursor);
  uint32_t words = 0;
  for (const FieldDesc& field : layout.fields) {
    if (InVersion(field, version)) words += Words(field);
  }
  // The whole block is checked before the first copy, so a refused read leaves both the object and
  // the cursor unchanged.
  if (!CheckBuffer(buffer, at, words, orvix::memory::kProtectRead)) return 0;
  ForEachBinary(layout, [&](const FieldDesc& field) {
    // A text missing from an older block keeps what the object already held and does not move the
    // cursor.
    if (!InVersion(field, version)) return;
    const uint32_t bytes = Words(field) * 4;
    orvix::console::GuestMemcpy(object + field.offset, buffer + at, bytes);  // bytes as loaded
    at = at + bytes;
  });
  return 1;
}
TARN_GUEST_FUNCTION(ReadFieldsBinary);

// Copies the full fixed size of a text field, including whatever follows its terminator, so that
// the fields after it keep their places in the block. The cursor is reread from guest memory for
// each word and must therefore lie outside the block being written.
void WriteWords32(uint32_t buffer, uint32_t cursor, uint32_t text) {
  be<uint32_t>& at = core::GuestRef<be<uint32_t>>(cursor);
  for (uint32_t i = 0; i < kTextFieldWords; ++i) {
    core::GuestRef<be<uint32_t>>(buffer + at) = uint32_t(core::GuestRef<be<uint32_t>>(text + 4 * i));
    at = at + 4;
  }
}

uint32_t WriteFieldsBinary(uint32_t object, uint32_t buffer, uint32_t cursor) {
  const FieldLayout& layout = LayoutOfObject(object);
  be<uint32_t>& at = core::GuestRef<be<uint32_t>>(cursor);
  // No version is taken: the count is the one that includes texts, so the block must be read back
  // with a version of at least kTextFieldsVersion.
  if (!CheckBuffer(buffer, at, FieldWordCount(BindingOf(ClassIdOf(object)).layout), orvix::memory::kProtectWrite)) {
    return 0;
  }
  ForEachBinary(layout, [&](const FieldDesc& field) {
    if (field.read_kind == FieldKind::kText) {
      // WriteWords32 advances the same guest word that at refers to, so the next field continues
      // right behind the text.
      WriteWords32(buffer, cursor, object + field.offset);
    } else {
      // Floats pass through as their raw 32 bits too; nothing is converted, so any bit pattern is
      // kept.
      core::GuestRef<be<uint32_t>>(buffer + at) = uint32_t(core::GuestRef<be<uint32_t>>(object + field.offset));
      at = at + 4;
    }
  });
  return 1;
}
TARN_GUEST_FUNCTION(WriteFieldsBinary);

}  // namespace tarn::types
