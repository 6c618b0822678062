// The describe members whose lines carry the object's own parameters, fixed declarations or slot
// declarations, and at most one input value.
#include "bridge/guest_function.h"
#include "game/types/definition_object.h"
#include "game/types/describe_frame.h"
#include "game/types/describe_members.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {
namespace {

using render::EmitDedicatedVarying;
using render::EmitPassedValueA;
using render::EmitPassedValueC;

// The scaled vector: p0 to p3 at +0x1B4 and the scale at +0x1C4.
constexpr uint32_t kVectorOffset = 0x1B4;
// The scale follows the four floats directly: 0x1B4 + 4 * 4 = 0x1C4.
constexpr uint32_t kVectorScale = 0x1C4;
// This is the same word as p3 (0x1B4 + 12), named apart because the record members copy it as raw
// bits.
constexpr uint32_t kVectorWord3 = 0x1C0;
// The nine floats from +0x1C0.
constexpr uint32_t kNineFloats = 0x1C0;
// The slot word and the bit set.
constexpr uint32_t kSlotWord = 0x1B4;
// Same offset as kSlotWord: the first added word is a slot number in some classes and a bit set in
// others, so each member must use only the reading that fits its own class.
constexpr uint32_t kBitSet = 0x1B4;
constexpr uint32_t kOptionalValues = 0x1B8;
// Where the two record members write their four words in the definition record.
constexpr uint32_t kRecordWordsA = 0x24;
// Each record member writes 16 bytes, so A fills 0x24 to 0x33 and B starts right behind it; the
// two never overlap.
constexpr uint32_t kRecordWordsB = 0x34;
// Counts the terminator: 13 characters and the zero. The static_assert in DescribeNamedOnceBlock
// ties it to the text.
constexpr uint32_t kNamedOnceNameSize = 14;

// The multiplication is done in single precision and only the result is widened, so the printed
// digits are those of a float product. For i = 2 it multiplies the floats at 0x1BC and 0x1C4.
double ScaledP(uint32_t o, uint32_t i) { return Product(FloatF(o, kVectorOffset + 4 * i), FloatF(o, kVectorScale)); }
double P9(uint32_t o, uint32_t i) { return Float(o, kNineFloats + 4 * i); }

template <DescribeText text>
void NineFloats(uint32_t o, const DescribeFrame& f) {
  // The values are printed unscaled; the last one, P9(o, 8), lies at 0x1C0 + 32 = 0x1E0.
  AppendText<text>(f.section(0), P9(o, 0), P9(o, 1), P9(o, 2), P9(o, 3), P9(o, 4), P9(o, 5), P9(o, 6), P9(o, 7),
                   P9(o, 8));
}

uint32_t SlotOf(uint32_t o) { return Word(o, kSlotWord); }
// Input 0 as a two-component value, with 0.5 for both components as the defaults.
GuestText SlotValue(uint32_t o) { return Value2(o, 0, kConstantC, kConstantC); }

template <DescribeText name_text>
void VectorToRecord(uint32_t o, const DescribeFrame& f, uint32_t offset) {
  // The output name is replaced before the record is looked up, so the object carries the fixed
  // name even when there is no record to write to.
  PrintText<name_text>(Name(o).address, kOutputNameSize);
  const uint32_t record = TargetRecord(f, offset, 16);
  if (record == 0) return;
  auto& words = core::GuestRef<be<float>[3]>(record + offset);
  // ScaledP widened a float product, so narrowing it back to float loses nothing.
  for (uint32_t i = 0; i < 3; ++i) words[i] = float(ScaledP(o, i));
  // The fourth word is copied bit for bit and is not multiplied by the scale, unlike in
  // DescribeScaledVector, which scales all four. For record A the words land at 0x24, 0x28, 0x2C
  // and, for this one, 0x30.
  core::GuestRef<be<uint32_t>>(record + offset + 12) = Word(o, kVectorWord3);
}

}  // namespace

uint32_t DescribeScaledVector(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextScaledVector>(f.section(5), Name(o), ScaledP(o, 0), ScaledP(o, 1), ScaledP(o, 2), ScaledP(o, 3));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeScaledVector);

uint32_t DescribeScaledVectorToRecordA(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  VectorToRecord<kTextRecordNameA>(o, f, kRecordWordsA);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeScaledVectorToRecordA);

uint32_t DescribeScaledVectorToRecordB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  VectorToRecord<kTextRecordNameB>(o, f, kRecordWordsB);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeScaledVectorToRecordB);

uint32_t DescribeNineFloatsA(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  NineFloats<kTextNineFloatsA>(o, f);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNineFloatsA);

uint32_t DescribeNineFloatsB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  NineFloats<kTextNineFloatsB>(o, f);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNineFloatsB);

uint32_t DescribeOptionalDeclarationsValues(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  ShaderGenContext& x = f.context();
  const uint32_t bits = Word(o, kBitSet);
  // The marker lives in the context, so the first object with bit 0x1 decides the printed values;
  // later objects in that context add no second declaration.
  if ((bits & 0x1) != 0 && x.optional_once_1 == 0) {
    x.optional_once_1 = 1;
    auto p = [&](uint32_t i) { return FloatF(o, kOptionalValues + 4 * i); };
    // Adding 0.0f leaves a number's value alone but turns -0.0 into 0.0, so the two printed forms
    // of one parameter can differ in sign.
    auto sum = [&](uint32_t i) { return double(p(i) + kConstantB); };
    AppendText<kTextOptionalValues1>(f.section(5), double(p(0)), sum(0), double(p(1)), sum(1), double(p(2)), sum(2),
                                     double(p(3)), sum(3));
  }
  if (x.optional_once_2 == 0 && (bits & 0x2) != 0) {
    x.optional_once_2 = 1;
    AppendText<kTextOptionalValues2>(f.section(5));
  }
  // Its output is read like any other: it stands for the ambient colour declared above or by
  // the program's own globals.
  AppendText<kTextOptionalValuesOutput>(f.section(7), Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeOptionalDeclarationsValues);

uint32_t DescribeOptionalDeclarations(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  ShaderGenContext& x = f.context();
  const uint32_t bits = Word(o, kBitSet);
  // These are the markers DescribeOptionalDeclarationsValues uses too, so for each bit only the
  // first of the two members to reach it in a context declares anything.
  if ((bits & 0x1) != 0 && x.optional_once_1 == 0) {
    x.optional_once_1 = 1;
    AppendText<kTextOptionalDecl1>(f.section(5));
  }
  if (x.optional_once_2 == 0 && (bits & 0x2) != 0) {
    x.optional_once_2 = 1;
    AppendText<kTextOptionalDecl2>(f.section(5));
  }
  return 1;
}
TARN_GUEST_FUNCTION(DescribeOptionalDeclarations);

// Builds no DescribeFrame of its own, so the header line and context check of the other members
// are not made here.
uint32_t DescribeSharedBlockOnly(uint32_t o, uint32_t c) {
  EmitDedicatedVarying(o, c);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSharedBlockOnly);

uint32_t DescribeNameDeclaration(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextNameDeclaration>(f.section(7), Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNameDeclaration);

uint32_t DescribeFixedLines(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextFixedLine1>(f.section(0));
  AppendText<kTextFixedLine2>(f.section(0));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFixedLines);

uint32_t DescribeNamedOnceBlock(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  ShaderGenContext& x = f.context();
  // A later object in the same context gets only its header line, and its output name stays as it
  // was.
  if ((x.emitter_flags & render::kOnceNamedBlock) != 0) return 1;
  x.emitter_flags |= render::kOnceNamedBlock;
  static_assert(kDescribeTexts[kTextNamedOnceName].text.size() + 1 == kNamedOnceNameSize);
  // The copy must come before the appends below, which print the object's name and so pick up the
  // fixed one. All 14 bytes are copied, terminator included.
  orvix::console::GuestMemcpy(Name(o).address, DescribeTextAddress(kTextNamedOnceName), kNamedOnceNameSize);
  AppendText<kTextNamedBlockOutput>(f.section(1), Name(o));
  AppendText<kTextNamedBlockInput>(f.section(6), Name(o));
  AppendText<kTextNamedBlockBody>(f.section(3), Name(o));
  // The section-2 line has a flag of its own, so it is left out if that bit was already set, even
  // though the block itself is new to the context.
  if ((x.emitter_flags & render::kOnceNamedInputList) == 0) {
    AppendText<kTextNamedBlockInputList>(f.section(2));
    x.emitter_flags |= render::kOnceNamedInputList;
  }
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNamedOnceBlock);

uint32_t DescribeSlot7(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  DeclareSlot(f, 7);
  const GuestText n = Name(o);
  AppendText<kTextSlot7>(f.section(7), n, n, n, n, n, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlot7);

uint32_t DescribeSlot6(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  DeclareSlot(f, 6);
  EmitPassedValueA(o, c);
  const GuestText n = Name(o);
  AppendText<kTextSlot6>(f.section(7), n, n, n, n, n, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlot6);

// Works as DescribeSlot6 does, but adds input 0 as one component, with 0 as its default, at the
// end of the line.
uint32_t DescribeSlot6Scalar(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  DeclareSlot(f, 6);
  EmitPassedValueA(o, c);
  const GuestText t = Value1(o, 0, kConstantB);
  const GuestText n = Name(o);
  AppendText<kTextSlot6Scalar>(f.section(7), n, n, n, n, n, n, n, n, t);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlot6Scalar);

uint32_t DescribeSlotValue2(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  const uint32_t s = SlotOf(o);
  // SlotInRange has to pass before DeclareSlot, which indexes the context's slot table without a
  // check of its own. An object with a larger slot keeps only its header line.
  if (!f.ok() || !SlotInRange(o, s)) return 1;
  DeclareSlot(f, s);
  const GuestText t = SlotValue(o);
  AppendText<kTextSlotValue2>(f.section(7), Name(o), s, t);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotValue2);

uint32_t DescribeSlotValue2Five(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  const uint32_t s = SlotOf(o);
  if (!f.ok() || !SlotInRange(o, s)) return 1;
  DeclareSlot(f, s);
  AppendText<kTextSlotValue2FiveDecl>(f.section(5), GuestText{DescribeTextAddress(kTextSlotValue2FiveTaps)});
  GuestText t[5];
  // The texts are formatted from t[0] up but printed from t[4] down, so the first one formatted
  // ends the list.
  for (GuestText& text : t) text = SlotValue(o);
  AppendText<kTextSlotValue2Five>(f.section(7), s, t[4], s, t[3], s, t[2], s, t[1], s, t[0], Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotValue2Five);

uint32_t DescribeSlotValue2Shared(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  const uint32_t s = SlotOf(o);
  if (!f.ok() || !SlotInRange(o, s)) return 1;
  // The shared varying, the slot declaration and the passed value are all emitted before the
  // section-7 line is appended.
  EmitDedicatedVarying(o, c);
  DeclareSlot(f, s);
  EmitPassedValueC(o, c);
  const GuestText t = SlotValue(o);
  AppendText<kTextSlotValue2Shared>(f.section(7), Name(o), s, t, Name(o), Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotValue2Shared);

uint32_t DescribeSlotValue2Block(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  const uint32_t s = SlotOf(o);
  if (!f.ok() || !SlotInRange(o, s)) return 1;
  ShaderGenContext& x = f.context();
  // The section-3 body carries the name of the object that set the flag first. Later objects in
  // the context skip these four lines and add only their slot declaration, if new, and the line at
  // the end.
  if ((x.emitter_flags & render::kOnceVarying) == 0) {
    x.emitter_flags |= render::kOnceVarying;
    AppendText<kTextVaryingOutput>(f.section(1));
    AppendText<kTextVaryingInput>(f.section(6));
    AppendText<kTextSlotBlockBody>(f.section(3), Name(o));
    AppendText<kTextSlotBlockFixed>(f.section(7));
  }
  DeclareSlot(f, s);
  const GuestText t = SlotValue(o);
  const GuestText n = Name(o);
  AppendText<kTextSlotValue2Block>(f.section(7), n, s, t, n, n, n, n, n, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotValue2Block);

}  // namespace tarn::types
