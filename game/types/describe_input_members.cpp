// The describe members whose main line combines the value texts of their inputs, some with the
// object's own floats (p0 to p3 at +0x1B4).
#include "bridge/guest_function.h"
#include "game/types/describe_frame.h"
#include "game/types/describe_members.h"

namespace tarn::types {
namespace {

// Input texts come from the Value helpers and the numbers from here, so each member mixes both in
// one formatted line.
constexpr uint32_t kFloats = 0x1B4;

// The index steps four bytes a float, so P(o, 3) reads +0x1C0.
double P(uint32_t o, uint32_t i) { return Float(o, kFloats + 4 * i); }
// Reads through FloatF and leaves the multiplication to Product, so a scaled number follows those
// helpers' arithmetic and not a plain P(o, i) * kConstantD.
double ScaledP(uint32_t o, uint32_t i) { return Product(FloatF(o, kFloats + 4 * i), kConstantD); }

// The (object, index) shape is the one TwoInputs takes for its value parameter, so this and
// Value4B can be passed to it by name.
GuestText Value4A(uint32_t o, uint32_t k) { return Value4(o, k, kConstantA, kConstantA, kConstantA, kConstantA); }
GuestText Value4B(uint32_t o, uint32_t k) { return Value4(o, k, kConstantB, kConstantB, kConstantB, kConstantB); }
// Bound to input 0. The third component takes kConstantB where the first two take kConstantA.
GuestText Value3AAB(uint32_t o) { return Value3(o, 0, kConstantA, kConstantA, kConstantB); }

// The members over two inputs: t(1) first, then t(0).
template <DescribeText id>
uint32_t TwoInputs(uint32_t o, uint32_t c, uint32_t section, GuestText (*value)(uint32_t, uint32_t)) {
  // The frame comes first: when it is not ok the member returns before any input is valued, and
  // the 1 it returns is the same as after an append.
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // Valued in statements of their own because C++ does not fix the order in which call arguments
  // are evaluated. Input 1 goes first although its text is printed last.
  const GuestText t1 = value(o, 1);
  const GuestText t0 = value(o, 0);
  // The text order is the reverse of the evaluation order: with kTextTwoInputsC the line reads
  // name = t0 * t1.
  AppendText<id>(f.section(section), Name(o), t0, t1);
  return 1;
}

template <DescribeText id>
uint32_t ScaledRows(uint32_t o, uint32_t c, uint32_t section) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  GuestText t[4];
  // Input 0 is valued four separate times, one text for each place in the line, and all four are
  // ready before the line is appended.
  for (GuestText& text : t) text = Value4A(o, 0);
  // Text i is paired with float i, so the format's (%s * %.9g) groups receive t[0] with p0 up to
  // t[3] with p3.
  AppendText<id>(f.section(section), Name(o), t[0], ScaledP(o, 0), t[1], ScaledP(o, 1), t[2], ScaledP(o, 2), t[3],
                 ScaledP(o, 3));
  return 1;
}

}  // namespace

uint32_t DescribeInput4(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextInput4>(f.section(7), Name(o), Value4A(o, 0));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput4);

uint32_t DescribeInput3(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextInput3>(f.section(7), Name(o), Value3AAB(o));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput3);

uint32_t DescribeInput3Named(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t0 = Value3AAB(o);
  const GuestText n = Name(o);
  // Seven strings: the name, the value, then the name five more times for the statements that
  // rework it in place.
  AppendText<kTextInput3Named>(f.section(7), n, t0, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput3Named);

uint32_t DescribeInput4And3(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // Valued before the three-component text but printed after it, since the format opens with the
  // three-component operand.
  const GuestText t4 = Value4(o, 0, kConstantA, kConstantA, kConstantB, kConstantA);
  const GuestText t3 = Value3AAB(o);
  AppendText<kTextInput4And3>(f.section(7), Name(o), t3, t4);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInput4And3);

uint32_t DescribeInputAndVector(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  AppendText<kTextInputAndVector>(f.section(7), Name(o), Value4B(o, 0), P(o, 0), P(o, 1), P(o, 2), P(o, 3));
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInputAndVector);

uint32_t DescribeTwoInputsA(uint32_t o, uint32_t c) { return TwoInputs<kTextTwoInputsA>(o, c, 7, Value4B); }
TARN_GUEST_FUNCTION(DescribeTwoInputsA);

uint32_t DescribeTwoInputsB(uint32_t o, uint32_t c) { return TwoInputs<kTextTwoInputsB>(o, c, 7, Value4B); }
TARN_GUEST_FUNCTION(DescribeTwoInputsB);

uint32_t DescribeTwoInputsC(uint32_t o, uint32_t c) { return TwoInputs<kTextTwoInputsC>(o, c, 7, Value4A); }
TARN_GUEST_FUNCTION(DescribeTwoInputsC);

uint32_t DescribeTwoInputsD(uint32_t o, uint32_t c) { return TwoInputs<kTextTwoInputsD>(o, c, 7, Value4A); }
TARN_GUEST_FUNCTION(DescribeTwoInputsD);

uint32_t DescribeTwoInputsNamed(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  const GuestText t1 = Value4A(o, 1);
  const GuestText t0 = Value4A(o, 0);
  const GuestText n = Name(o);
  // Only the second and fourth strings are inputs; the nine names after them serve the statements
  // that rework the result.
  AppendText<kTextTwoInputsNamed>(f.section(7), n, t0, n, t1, n, n, n, n, n, n, n, n, n);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeTwoInputsNamed);

uint32_t DescribeTwoInputsFirstA(uint32_t o, uint32_t c) { return TwoInputs<kTextTwoInputsA>(o, c, 7, Value4A); }
TARN_GUEST_FUNCTION(DescribeTwoInputsFirstA);

uint32_t DescribeTwoInputsFirstC(uint32_t o, uint32_t c) { return TwoInputs<kTextTwoInputsC>(o, c, 7, Value4A); }
TARN_GUEST_FUNCTION(DescribeTwoInputsFirstC);

uint32_t DescribeThreeInputs(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // The inputs are valued from 2 down to 0 and printed from 0 up to 2.
  const GuestText t2 = Value1(o, 2, kConstantA);
  const GuestText t1 = Value4A(o, 1);
  const GuestText t0 = Value4A(o, 0);
  AppendText<kTextThreeInputs>(f.section(7), Name(o), t0, t1, t2);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeThreeInputs);

uint32_t DescribeScaledInputRows(uint32_t o, uint32_t c) { return ScaledRows<kTextScaledInputRows>(o, c, 7); }
TARN_GUEST_FUNCTION(DescribeScaledInputRows);

uint32_t DescribeScaledInputRowsFirst(uint32_t o, uint32_t c) { return ScaledRows<kTextScaledInputRowsFirst>(o, c, 7); }
TARN_GUEST_FUNCTION(DescribeScaledInputRowsFirst);

uint32_t DescribeInputLongLine(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  GuestText t0[4];
  for (GuestText& text : t0) text = Value4A(o, 0);
  const GuestText t1 = Value1(o, 1, kConstantA);
  const GuestText n = Name(o);
  // The compile-time check compares kinds, not meanings: the names and the input texts are all
  // strings here, so two swapped ones would still compile. Match each against its %s by hand.
  AppendText<kTextInputLongLine>(f.section(7), n, t1, P(o, 0), n, n, n, n, n, t0[0], P(o, 1), n, t0[1], P(o, 2), n, n, n,
                                 n, n, n, n, n, n, n, n, n, P(o, 1), n, P(o, 2), t0[2], t0[3]);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeInputLongLine);

uint32_t DescribeSharedListInput(uint32_t o, uint32_t c) {
  const DescribeFrame f(o, c);
  if (!f.ok()) return 1;
  // The line below reads passed_c, and HLSL needs a name declared before its use, so the shared
  // emits stay ahead of the append.
  render::EmitDedicatedVarying(o, c);
  render::EmitPassedValueC(o, c);
  const GuestText t0 = Value4(o, 0, kConstantA, kConstantA, kConstantB, kConstantA);
  AppendText<kTextSharedListInput>(f.section(7), Name(o), t0);
  return 1;
}
TARN_GUEST_FUNCTION(DescribeSharedListInput);

}  // namespace tarn::types
