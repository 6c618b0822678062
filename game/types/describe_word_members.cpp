// The describe members over added words (word k at +436 + 4 (k - 1)): constants, the slot input
// with its own component list, lines over input values, and the slot lines over the shared
// passed values.
#include <bit>

#include "bridge/guest_function.h"
#include "game/types/definition_object.h"
#include "game/types/describe_frame.h"
#include "game/types/describe_members.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {
namespace {

using render::EmitDedicatedVarying;
using render::EmitPassedValueA;
using render::EmitPassedValueB;
using render::EmitPassedValueC;

// Added words are counted from 1, so word 1 is at +436 and word 5 at +452. The same storage can be
// read as a double, a float or a signed integer, so each caller has to pick the reader that fits
// what it keeps in that word.
double X(uint32_t o, uint32_t k) { return Float(o, AddedWord(k)); }
float XF(uint32_t o, uint32_t k) { return FloatF(o, AddedWord(k)); }
int32_t I(uint32_t o, uint32_t k) { return Int(o, AddedWord(k)); }
// Word 5 is the common factor for whichever word k is asked for, so a member that uses this helper
// cannot give word 5 another meaning.
double ScaledX(uint32_t o, uint32_t k) { return Product(XF(o, k), XF(o, 5)); }

// The offset in the definition record of the four value floats that the target member writes.
constexpr uint32_t kTargetValuesOffset = 0x24;

// Added to the object's address, this gives the list that lives inside the object itself, whereas
// ListRead finds its lists through the frame's context.
constexpr uint32_t kSlotInputList = offsetof(SlotInputNode, list);

using ComponentFormat = void (*)(uint32_t, uint32_t);
// Indexed by bit number in the component mask: bit 0 picks X and bit 3 picks W. The order of the
// entries must follow the bits.
constexpr ComponentFormat kSlotComponents[4] = {
    &AppendText<kTextSlotComponentX, uint32_t>, &AppendText<kTextSlotComponentY, uint32_t>,
    &AppendText<kTextSlotComponentZ, uint32_t>, &AppendText<kTextSlotComponentW, uint32_t>};

// Indexed by component count minus one, so a count of zero must be turned away before the lookup.
constexpr DescribeText kTypeNames[4] = {kTextTypeName1, kTextTypeName2, kTextTypeName3, kTextTypeName4};

// The pair value of the slot lines.
GuestText PairValue(uint32_t o) { return Value2(o, 0, kPairDefault, kPairDefault); }
GuestText ListRead(const DescribeFrame& frame, uint32_t list) {
  return {render::FormatInterpolatorRead(render::ListAddress(frame.context_address(), list))};
}

}  // namespace

// Uses the same text as DescribeConstantDecl, but passes words 1 to 4 through ScaledX first. As in
// the other members, the result is 1 even when the frame is not ok, so it does not tell whether
// anything was written.
uint32_t DescribeScaledConstantDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextConstantDecl>(f.section(5), Name(o), ScaledX(o, 1), ScaledX(o, 2), ScaledX(o, 3), ScaledX(o, 4));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeScaledConstantDecl);

uint32_t DescribeFieldRecordLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  EmitPassedValueB(o, c);
  AppendText<kTextFieldRecordLine>(f.section(7), Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFieldRecordLine);

// Prints the name and then fills a definition record, and appends no line to a section. The name
// comes first, so it is printed even when no record is obtained.
uint32_t DescribeTargetValues(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  PrintText<kTextTargetName>(Name(o).address, kOutputNameSize);
  // Asks for 16 bytes from 0x24, which covers 0x24 to 0x33. A zero result ends the member before
  // any value is stored, since the address would otherwise be built on zero.
  const uint32_t record = TargetRecord(f, kTargetValuesOffset, 16);
  if (record == 0) return 1;
  auto& values = core::GuestRef<be<float>[4]>(record + kTargetValuesOffset);
  values[0] = float(ScaledX(o, 1));
  values[1] = float(ScaledX(o, 2));
  values[2] = float(ScaledX(o, 3));
  // The fourth value, at 0x30, is copied as a raw word: it is not multiplied by word 5, and its
  // bit pattern stays unchanged because no float conversion takes place.
  core::GuestRef<be<uint32_t>>(record + kTargetValuesOffset + 12) = Word(o, AddedWord(4));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeTargetValues);

uint32_t DescribeConstantDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextConstantDecl>(f.section(5), Name(o), X(o, 1), X(o, 2), X(o, 3), X(o, 4));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeConstantDecl);

// Packs the components named by the slot's mask into the object's list, then unpacks them into
// four positions with zeros in the gaps. For mask 0b1011, n is 3, the type is kTypeNames[2], X, Y
// and W are written, and the unpacking gives letter 0, letter 1, zero, letter 2.
uint32_t DescribeSlotInput(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const uint32_t slot = core::GuestRef<SlotInputNode>(o).coordinate_set;
  // The slot indexes two context arrays below, so it is checked first. Unlike the slot lines
  // further down, which write nothing for a slot out of range, this member still writes a fallback
  // line with the name.
  if (!SlotInRange(o, slot)) {
    AppendText<kTextSlotFallback>(f.section(7), Name(o));
    return 1;
  }
  // Keeping only the low four bits limits n to 4, which keeps n - 1 inside kTypeNames.
  const uint32_t mask = f.context().coordinate_components[slot] & 0xF;
  const uint32_t n = uint32_t(std::popcount(mask));
  // With n unsigned, n - 1 would wrap for an empty mask, so this case must leave before the type
  // is looked up.
  if (n == 0) {
    AppendText<kTextSlotFallback>(f.section(7), Name(o));
    return 1;
  }
  const GuestText type{DescribeTextAddress(kTypeNames[n - 1])};
  const uint32_t list = o + kSlotInputList;
  // A list that already has components is kept, so describing the same object again does not
  // allocate a second set. The n of the first allocation therefore stands.
  if (core::GuestRef<ComponentList>(list).count == 0) {
    render::AllocateInterpolatorComponents(list, render::OccupancyAddress(c), n);
  }
  // Set only after both fallback exits, so a slot that ends in a fallback line is not marked here.
  f.context().coordinate_used[slot] = 1;

  // One scratch buffer serves two texts in turn: the packed expression first, the unpacking line
  // second.
  const uint32_t t = ScratchBufferNext(*g_scratch_text_pool_pointer);
  SetText(t, kTextSlotStart);
  AppendText<kTextSlotOpen>(t, type);
  // Counts the set bits still to come, so that separators fall only between components. Mask
  // 0b1010 gives Y, separator, W, with nothing trailing.
  uint32_t remaining = n;
  for (uint32_t b = 0; b < 4; ++b) {
    if ((mask & (1u << b)) == 0) continue;
    kSlotComponents[b](t, slot);
    if (--remaining != 0) AppendText<kTextSeparator>(t);
  }
  AppendText<kTextSlotClose>(t);
  // The packed text must be handed over before the buffer is restarted below. The write and the
  // read text are built from the same list, so both refer to the same components.
  render::EmitInterpolatorWrites(list, f.section(3), t);
  const GuestText read{render::FormatInterpolatorRead(list)};
  AppendText<kTextSlotBody>(f.section(7), type, Name(o), read);

  SetText(t, kTextSlotStart);
  AppendText<kTextSlotUnpack>(t, Name(o));
  // Here b walks the four original positions while j walks the packed letters, and j moves only on
  // a set bit. Mask 0b1010 gives zero, letter 0, zero, letter 1.
  uint32_t j = 0;
  for (uint32_t b = 0; b < 4; ++b) {
    if ((mask & (1u << b)) != 0) {
      AppendText<kTextSlotRead>(t, Name(o), Letter(j++));
    } else {
      AppendText<kTextSlotZero>(t);
    }
    // All four positions are filled this time, so the separator depends on the position alone and
    // not on how many components the mask has.
    if (b < 3) AppendText<kTextSeparator>(t);
  }
  AppendText<kTextSlotUnpackClose>(t);
  // As a value, not as a format: the text holds the object's name.
  AppendText<kTextPlain>(f.section(7), GuestText{t});
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotInput);

uint32_t DescribeFieldRecordCLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  EmitPassedValueA(o, c);
  AppendText<kTextFieldRecordCLine>(f.section(7), Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFieldRecordCLine);

// Differs from DescribeFieldRecordCLine in its text, which takes the name three times, and in
// raising a state flag.
uint32_t DescribeFieldRecordCFlagLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  EmitPassedValueA(o, c);
  AppendText<kTextFieldRecordCFlagLine>(f.section(7), Name(o), Name(o), Name(o));
  // Or-ed in, so flags set by other members survive.
  f.context().state_flags_b |= render::kStateOption;
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFieldRecordCFlagLine);

uint32_t DescribeNameLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextNameLine>(f.section(7), Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeNameLine);

// Word 4 is only printed as a number here. It indexes nothing, so there is no range check, and the
// slot is not declared.
uint32_t DescribeSlotIndexDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextSlotIndexDecl>(f.section(7), Name(o), I(o, 4));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotIndexDecl);

uint32_t DescribeInput3Line(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value3(o, 0, kConstantA, kConstantA, kConstantA);
  const GuestText n = Name(o);
  AppendText<kTextInput3Line>(f.section(7), n, t0, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput3Line);

// The inputs are fetched from 3 down to 0 into locals and then passed in rising order. Locals fix
// the order of the calls, which C++ leaves open between the arguments of one call. Input 3 has a
// different default from the other three.
uint32_t DescribeFourScalarsLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t3 = Value1(o, 3, kConstantA);
  const GuestText t2 = Value1(o, 2, kConstantB);
  const GuestText t1 = Value1(o, 1, kConstantB);
  const GuestText t0 = Value1(o, 0, kConstantB);
  AppendText<kTextFourScalarsLine>(f.section(7), Name(o), t0, t1, t2, t3);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFourScalarsLine);

uint32_t DescribeInput4Line(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantB);
  const GuestText n = Name(o);
  AppendText<kTextInput4Line>(f.section(7), n, t0, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput4Line);

uint32_t DescribeInput3LineB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value3(o, 0, kConstantB, kConstantB, kConstantB);
  const GuestText n = Name(o);
  AppendText<kTextInput3LineB>(f.section(7), n, n, n, t0);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput3LineB);

// The first three components default to kConstantB and the fourth to kConstantA, so the defaults
// cannot be merged into one.
uint32_t DescribeInput4LineB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantA);
  AppendText<kTextInput4LineB>(f.section(7), Name(o), t0);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput4LineB);

uint32_t DescribeInput4LineC(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value4(o, 0, kConstantA, kConstantA, kConstantA, kConstantA);
  AppendText<kTextInput4LineC>(f.section(7), Name(o), t0);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput4LineC);

uint32_t DescribeTwoScalarsLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t1 = Value1(o, 1, kConstantB);
  const GuestText t0 = Value1(o, 0, kConstantB);
  AppendText<kTextTwoScalarsLine>(f.section(7), Name(o), t0, t1, Name(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeTwoScalarsLine);

// Input 0 is fetched twice, once for each place it takes in the line. The later place, t0b, is
// fetched first.
uint32_t DescribeScalarStepLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0b = Value1(o, 0, kConstantB);
  const GuestText t0a = Value1(o, 0, kConstantB);
  // The arithmetic is done in float and widened only at the end; doing it in double could change
  // the printed digits. The offset is subtracted for word 1 and added for word 2, so two words of
  // 10 give (10 - offset) * scale and (10 + offset) * scale.
  const double u = double((float(I(o, 1)) - kStepOffset) * kStepScale);
  const double v = double((float(I(o, 2)) + kStepOffset) * kStepScale);
  const GuestText n = Name(o);
  AppendText<kTextScalarStepLine>(f.section(7), n, u, t0a, n, v, t0b, n, n, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeScalarStepLine);

// The groups are not in numeric order: words 7 to 9 come first, then 4 to 6, then 10 to 12. Each
// group follows a copy of the name.
uint32_t DescribeThreeVectorsDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText n = Name(o);
  AppendText<kTextThreeVectorsDecl>(f.section(7), n, X(o, 7), X(o, 8), X(o, 9), n, X(o, 4), X(o, 5), X(o, 6), n,
                                    X(o, 10), X(o, 11), X(o, 12));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeThreeVectorsDecl);

namespace {

// The 29 values of the repeated-input lines; the two members differ only by format.
template <DescribeText id>
void RepeatedInput(uint32_t o, uint32_t section) {
  // Input 0 is fetched once for each of its four places, in the order in which the texts appear in
  // the line. Words 2 and 3 each appear twice.
  GuestText t[4];
  for (GuestText& text : t) text = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantB);
  const GuestText n = Name(o);
  AppendText<id>(section, n, X(o, 1), n, n, n, n, n, t[0], X(o, 2), n, t[1], X(o, 3), n, n, n, n, n, n, n, n, n, n, n,
                 n, X(o, 2), n, X(o, 3), t[2], t[3]);
}

}  // namespace

// The frame check belongs here, because RepeatedInput takes a section and does no check of its
// own.
uint32_t DescribeRepeatedInputLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  RepeatedInput<kTextRepeatedInputLine>(o, f.section(7));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeRepeatedInputLine);

uint32_t DescribeInputConstantDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value4(o, 0, kConstantA, kConstantA, kConstantA, kConstantA);
  AppendText<kTextInputConstantDecl>(f.section(7), Name(o), t0, X(o, 1), X(o, 2), X(o, 3), X(o, 4));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInputConstantDecl);

uint32_t DescribeFourGroupsLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  GuestText t0[4];
  GuestText t1[4];
  // Each round fetches input 1 before input 0, so the eight fetches alternate between the two
  // inputs. Splitting this into two loops would change that order.
  for (uint32_t k = 0; k < 4; ++k) {
    t1[k] = Value1(o, 1, kConstantB);
    t0[k] = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantB);
  }
  // Added words count from 1 and the arrays from 0, so the group with t0[0] and t1[0] takes word 1
  // and the last group takes word 4.
  auto scaled = [&](uint32_t k) { return Product(XF(o, k), kGroupScale); };
  AppendText<kTextFourGroupsLine>(f.section(7), Name(o), t0[0], scaled(1), t1[0], t0[1], scaled(2), t1[1], t0[2],
                                  scaled(3), t1[2], t0[3], scaled(4), t1[3]);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeFourGroupsLine);

uint32_t DescribeRepeatedInputDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  RepeatedInput<kTextRepeatedInputDecl>(o, f.section(7));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeRepeatedInputDecl);

uint32_t DescribeTwoInputsDecl(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t1 = Value4(o, 1, kConstantA, kConstantA, kConstantA, kConstantA);
  const GuestText t0 = Value4(o, 0, kConstantA, kConstantA, kConstantA, kConstantA);
  AppendText<kTextTwoInputsDecl>(f.section(7), Name(o), t0, t1);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeTwoInputsDecl);

// Word 1 is the slot. It is checked before the first emit, so a slot out of range leaves no
// partial output behind.
uint32_t DescribeSlotLineA(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok() || !SlotInRange(o, Word(o, AddedWord(1)))) return 1;
  EmitDedicatedVarying(o, c);
  DeclareSlot(f, Word(o, AddedWord(1)));
  EmitPassedValueB(o, c);
  EmitPassedValueC(o, c);
  const GuestText t0 = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantB);
  // Formatted after EmitPassedValueB has run; keep the read of this list behind that call.
  const GuestText p = ListRead(f, render::kListPassedB);
  const GuestText u = PairValue(o);
  const GuestText n = Name(o);
  AppendText<kTextSlotLineA>(f.section(7), n, I(o, 1), u, n, n, p, n, n, n, n, n, n, X(o, 2), n, n, t0);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotLineA);

// Follows DescribeSlotLineA, but scalar input 1, with its own default, stands where that line has
// word 2, and the passed value is read three times instead of once.
uint32_t DescribeSlotLineB(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok() || !SlotInRange(o, Word(o, AddedWord(1)))) return 1;
  EmitDedicatedVarying(o, c);
  DeclareSlot(f, Word(o, AddedWord(1)));
  EmitPassedValueB(o, c);
  EmitPassedValueC(o, c);
  const GuestText t0 = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantB);
  const GuestText t1 = Value1(o, 1, kSecondInputDefault);
  GuestText p[3];
  for (GuestText& text : p) text = ListRead(f, render::kListPassedB);
  const GuestText u = PairValue(o);
  const GuestText n = Name(o);
  AppendText<kTextSlotLineB>(f.section(7), n, I(o, 1), u, n, n, p[0], n, p[1], n, p[2], n, n, n, n, n, n, t1, n, n, t0);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotLineB);

// Needs only the slot declaration; none of the shared passed values are emitted for this line.
uint32_t DescribeSlotLineC(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok() || !SlotInRange(o, Word(o, AddedWord(1)))) return 1;
  DeclareSlot(f, Word(o, AddedWord(1)));
  AppendText<kTextSlotLineC>(f.section(7), Name(o), I(o, 1), PairValue(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotLineC);

// Words 1 and 3 are both slots, and both are checked before anything is emitted, so one bad slot
// also keeps the other from being declared.
uint32_t DescribeTwoSlotLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok() || !SlotInRange(o, Word(o, AddedWord(1))) || !SlotInRange(o, Word(o, AddedWord(3)))) return 1;
  EmitDedicatedVarying(o, c);
  DeclareSlot(f, Word(o, AddedWord(1)));
  DeclareSlot(f, Word(o, AddedWord(3)));
  // C is emitted before B here, the reverse of slot lines A and B.
  EmitPassedValueC(o, c);
  EmitPassedValueB(o, c);
  // Inputs are fetched in the order 3, 1, 0; input 2 is not used by this line.
  const GuestText t3 = Value4(o, 3, kConstantB, kConstantB, kConstantB, kConstantB);
  const GuestText t1 = Value4(o, 1, kConstantB, kConstantB, kConstantB, kConstantB);
  const GuestText t0 = Value4(o, 0, kConstantB, kConstantB, kConstantB, kConstantB);
  GuestText p[3];
  for (GuestText& text : p) text = ListRead(f, render::kListPassedB);
  const GuestText u = PairValue(o);
  const GuestText n = Name(o);
  // The line mixes two names, n and n1, in a long run of similar arguments. A swap between them
  // would still compile, so check each position against the text when editing. The first slot
  // index is passed three times and the second once.
  const GuestText n1 = Name1(o);
  const int32_t i1 = I(o, 1);
  const int32_t i3 = I(o, 3);
  AppendText<kTextTwoSlotLine>(f.section(7), n, i1, u, n, n, p[0], n, p[1], n, p[2], n, n, n, n, n, X(o, 2), n, n, t0, n,
                               t1, n1, t3, n, n, i3, n, n1, i1, n1, n1, n1, i1, n1, n1, n1, n1, n, n1, n, n1, n1);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeTwoSlotLine);

// Same steps as DescribeSlotLineC, but the pair defaults to kConstantB instead of kPairDefault.
uint32_t DescribeSlotLineD(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok() || !SlotInRange(o, Word(o, AddedWord(1)))) return 1;
  DeclareSlot(f, Word(o, AddedWord(1)));
  AppendText<kTextSlotLineD>(f.section(7), Name(o), I(o, 1), Value2(o, 0, kConstantB, kConstantB));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSlotLineD);

}  // namespace tarn::types
