// Kinds 1 to 9: every field each kind writes, bit for bit, against the kinds' formulas written as
// text and evaluated with the console's rounding; the bytes a kind does not write keep their values;
// the cursor's advance per kind; kind 1's column and four arms on both sides of every boundary.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/core/core_math.h"
#include "game/math/vec3.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_random.h"
#include "game/render/effects/effect_spawn.h"
#include "tests/support/effect_formula.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// target: "+XX" a float field at offset 0xXX (later steps read it as F_XX; writing +08 defines INV),
// "frame.d" the spawn frame's kind-3 distance, "unit" normalises U0X.. (text "U0") into UX..,
// anything else a local name. Texts "word N" and "bytes A B C" are literal stores.
struct Step {
  // Steps run from top to bottom, so a target must be set before a later text names it; INV, for
  // one, exists only after the +08 step has run.
  std::string target;
  // F_XX reads the last value a step stored at that offset, or the record's prepared contents if
  // no step has stored there yet. The grouping and operand order of a formula decide where it
  // rounds, so an algebraically equal rewrite can change the expected bits.
  std::string text;
};
struct KindTable {
  uint32_t kind;
  uint32_t kind1_count;  // n of kind 1
  // Expected advance of the cursor, one more than the highest R digit in the steps: kind 2 uses R0
  // to R6 and has 7. One draw may feed several fields.
  uint32_t draws;
  bool stores_cursor;
  // ORed into the flags the record already holds, so the test compares against the earlier flag
  // and this word together.
  uint32_t flag_word;
  std::vector<Step> steps;
};

using Steps = std::vector<Step>;
// The left operand is taken by value, so the named tables that get joined, such as kTurnByM, stay
// as they are.
Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The velocity turned by the basis whose rows are named b[r][c].
Steps TurnVelocity(const std::string (&b)[3][3]) {
  // Each component is the velocity as a row vector times one column of b. The results go to VELX,
  // VELY and VELZ first, because a direct store to +70 would change the F_70 that the other two
  // formulas still read. X starts its innermost sum with another product than Y and Z do, and that
  // grouping is part of the expected rounding.
  return {{"VELX", "F_70*" + b[0][0] + " + (F_78*" + b[2][0] + " + (F_74*" + b[1][0] + "))"},
          {"VELY", "F_74*" + b[1][1] + " + (F_78*" + b[2][1] + " + (F_70*" + b[0][1] + "))"},
          {"VELZ", "F_74*" + b[1][2] + " + (F_78*" + b[2][2] + " + (F_70*" + b[0][2] + "))"},
          {"+70", "VELX"}, {"+74", "VELY"}, {"+78", "VELZ"}};
}
const std::string kM[3][3] = {{"M00", "M01", "M02"}, {"M10", "M11", "M12"}, {"M20", "M21", "M22"}};
// These namespace constants are built at startup in the order they stand here, so this one must
// stay after kM and before the kind tables that append it.
const Steps kTurnByM = TurnVelocity(kM);

// clang-format off
Steps KindOne(uint32_t n) {
  // A rate is INV times the end value minus the start value. A value that does not change keeps
  // its difference, as in S - S, instead of a plain zero: with an infinite INV the product is NaN,
  // not 0.
  Steps s = {
      {"+08", "R0*K_8209A474 + K_8209A484"},
      {"S", "SX*(K_820427A4 - R1*K_8209A470)"},
      {"+D0", "S"}, {"+D4", "S"}, {"+20", "INV*(S - S)"}, {"+24", "(S - S)*INV"},
      {"A", "R2*K_8209A474 + K_8209A484"},
      {"+28", "INV*(K_8209A484 - A)"}, {"+CC", "A"},
      {"G", "R3*K_8209A474 + K_8209A484"},
      {"+C0", "A*G"}, {"+C4", "G*A"}, {"+C8", "G*A"},
  };
  // Sets a local named SY, which hides the frame's SY in the lookup, so the +74 formula below
  // picks up SZ from n = 30 on.
  if (n >= 30) s = s + Steps{{"SY", "SZ"}};
  // Terms with K_8209A474 must not be dropped or merged: SetUp gives that address a nonzero value
  // like the other constants, so each of them shows in the result.
  s = s + Steps{{"+70", "K_8209A474"}, {"+74", "SY*(R1*K_8209AE9C)"}, {"+78", "K_8209A474"}};
  if (n < 30) {
    s = s + Steps{{"+50", "F_50 + M10*K_8209A474"}, {"+54", "F_54 + M11*K_8209A474"},
                  {"+58", "F_58 + M12*K_8209A474"}} + kTurnByM;
  } else {
    // h combines matrix rows 0 and 2 by arm: row 0 + row 2 for n = 30 to 44, row 0 - row 2 for 45
    // to 59, then the negatives of those two in the same order. So n = 59 takes the difference and
    // n = 60 the negated sum.
    const char* h[3];
    if (n < 45) h[0] = "M00 + M20", h[1] = "M01 + M21", h[2] = "M02 + M22";
    else if (n < 60) h[0] = "M00 - M20", h[1] = "M01 - M21", h[2] = "M02 - M22";
    else if (n < 75) h[0] = "(M00 + M20)*MINUS_ONE", h[1] = "(M01 + M21)*MINUS_ONE", h[2] = "(M02 + M22)*MINUS_ONE";
    else h[0] = "(M00 - M20)*MINUS_ONE", h[1] = "(M01 - M21)*MINUS_ONE", h[2] = "(M02 - M22)*MINUS_ONE";
    // Row 0 is W, row 1 is U and row 2 is V. TurnVelocity only copies these names into formulas;
    // the unit steps below give them values before the velocity steps run.
    const std::string basis[3][3] = {{"WX", "WY", "WZ"}, {"UX", "UY", "UZ"}, {"VX", "VY", "VZ"}};
    // U is h plus row 1 times K_82043FAC, normalised. V is then U cross row 1 and W is V cross U,
    // each normalised before the next one uses it. The +74 scaling comes first because the turn at
    // the end reads F_74.
    s = s + Steps{
        {"+74", "K_82043FAC*F_74"},
        {"+50", "F_50 - M10*K_82043CD4"}, {"+54", "F_54 - M11*K_82043CD4"}, {"+58", "F_58 - M12*K_82043CD4"},
        {"HX", h[0]}, {"HY", h[1]}, {"HZ", h[2]},
        {"U0X", "(M10*K_82043FAC) + HX"}, {"U0Y", "(M11*K_82043FAC) + HY"}, {"U0Z", "(M12*K_82043FAC) + HZ"},
        {"unit", "U0"},
        {"V0X", "UY*M12 - (M11*UZ)"}, {"V0Y", "UZ*M10 - (M12*UX)"}, {"V0Z", "M11*UX - (M10*UY)"},
        {"unit", "V0"},
        {"W0X", "VY*UZ - (UY*VZ)"}, {"W0Y", "VZ*UX - (UZ*VX)"}, {"W0Z", "UY*VX - (UX*VY)"},
        {"unit", "W0"},
    } + TurnVelocity(basis);
  }
  // The velocity is scaled, added to the position and only then overwritten, so the position steps
  // must stay between the two groups of stores. Only the last value stored at +70, +74 and +78 is
  // compared with the record, while the earlier ones show through the position.
  return s + Steps{
      {"+70", "F_70*K_8209B4F0"}, {"+74", "F_74*K_8209B4F0"}, {"+78", "F_78*K_8209B4F0"},
      {"+50", "F_50 + F_70"}, {"+54", "F_54 + F_74"}, {"+58", "F_58 + F_78"},
      {"+70", "K_8209A474"}, {"+74", "K_8209A474"}, {"+78", "K_8209A474"},
      {"+D8", "K_8209B134*R4"}, {"+1C", "K_8209A474"}, {"+18", "word 1"},
  };
}

// R1 feeds both sizes and the end value EX, so they vary together. The velocity is one speed V
// along the frame's direction, with the factors in the order NX*V, V*NY, V*NZ.
const Steps kKind2 = {
    {"+08", "SZ*(R0*K_8209A474 + K_8209A484)"},
    {"+D0", "((K_8209AE44 + (K_8209A474*R1))*TZ)*SX"},
    {"EX", "((G_825F9AF0 + (K_8209A474*R1))*TZ)*SX"}, {"+20", "INV*(EX - F_D0)"},
    {"+D4", "SX*((K_8204402C + (K_8209A474*R1))*TY)"}, {"+24", "(F_D4 - F_D4)*INV"},
    {"+CC", "K_82043FAC"}, {"+28", "INV*K_8209A474"},
    {"BRIGHT", "R3*K_8209A474 + G_825F9AF0"},
    {"+C0", "(K_8209A484 - R2*K_8209B4E0)*BRIGHT"},
    {"+C4", "BRIGHT*(K_8209B4D8 - K_8209B4DC*R2)"},
    {"+C8", "BRIGHT*(K_8209B4D4 - K_8209B4D4*R2)"},
    {"V", "SY*(R4*K_8209A474 + K_8209B4D0)"}, {"+70", "NX*V"}, {"+74", "V*NY"}, {"+78", "V*NZ"},
    {"+1C", "K_8209A474"},
    {"+2C", "K_8209A474*R5"}, {"+38", "INV*(F_2C - F_2C)"},
    {"+D8", "K_8209A474*R6"},
};

// The position moves along the direction by E, the new size at +D0 plus the frame's distance D.
// The last step gives the frame its next distance; since that goes to frame.d and not to D, E is
// built from the distance as it was before this record.
const Steps kKind3 = {
    {"+08", "SZ*(R0*K_8209A474 + K_8209ADD0)"},
    {"+D0", "SX*((K_8209AE08 - R1)*TY)"},
    {"EX", "((K_8209AF80 - R1)*TY)*SX"}, {"+20", "INV*(EX - F_D0)"},
    {"+D4", "SX*((K_8209B04C - R1*K_8204402C)*TZ)"},
    {"EY", "((K_8209B168 - R1*K_8209B4EC)*TZ)*SX"}, {"+24", "(EY - F_D4)*INV"},
    {"+CC", "K_8209A484"}, {"+28", "INV*(R2*K_8209A474 - K_8209A484)"},
    {"T", "K_8209A484 - R2*K_8209B4E8"}, {"BRIGHT", "R3*K_8209A474 + K_8209A484"},
    {"+C0", "T*BRIGHT"}, {"+C4", "BRIGHT*T"}, {"+C8", "BRIGHT*T"},
    {"V", "SY*(K_8209ADB0 - R4*K_82043FAC)"}, {"+70", "NX*V"}, {"+74", "NY*V"}, {"+78", "NZ*V"},
    {"+1C", "K_8209A474"},
    {"+2C", "K_8209A474*R5"}, {"+38", "INV*(F_2C - F_2C)"},
    {"+D8", "K_8209A474"},
    {"E", "F_D0 + D"},
    {"+50", "F_50 + E*NX"}, {"+54", "F_54 + E*NY"}, {"+58", "F_58 + E*NZ"},
    {"frame.d", "D + K_8209B4E4"},
};

// R4 to R6 are used twice, for the velocity and for +A0 to +A8. Of the three rates at +B0 to +B8
// only the last has a real difference. The byte store at +40 covers three bytes, so +43 must keep
// its old value, and R9 at +44 is the tenth draw.
const Steps kKind4 = Steps{
    {"+08", "SZ*(R0*K_8209A474 + K_8209B180)"},
    {"+D0", "SX*(R1*K_8209B53C + K_820446DC)"}, {"+20", "INV*(F_D0 - F_D0)"},
    {"+D4", "SX*(R1*K_8204402C + G_8264B4D4)"}, {"+24", "(F_D4 - F_D4)*INV"},
    {"+CC", "R2*K_8209A474 + K_8209A484"}, {"+28", "INV*(F_CC - F_CC)"},
    {"BRIGHT", "R3*K_8209A474 + K_82043FAC"},
    {"+C0", "(R2*K_8209B4CC + K_8209B4C8)*BRIGHT"},
    {"+C4", "BRIGHT*(R2*K_8209B4C4 + K_8209B4C0)"},
    {"+C8", "BRIGHT*(R2*K_8209B4BC + K_8209B4B8)"},
    {"+70", "SY*(K_8209A484 - R4*K_8209ADB0)"},
    {"+74", "(K_8204EFD4 - R5*K_8209B4B4)*SY"},
    {"+78", "(K_8209A484 - R6*K_8209ADB0)*SY"},
} + kTurnByM + Steps{
    {"+1C", "K_8209B4B0"},
    {"+A0", "(R4*K_8209A474)"}, {"+A4", "(R5*K_8209A474)"}, {"+A8", "(R6*K_8209A474)"},
    {"+B0", "INV*(F_A0 - F_A0)"}, {"+B4", "(F_A4 - F_A4)*INV"},
    {"EZ", "K_8209B4AC - R6*K_8209AE2C"}, {"+B8", "(EZ - F_A8)*INV"},
    {"+2C", "K_8209A470 - R7*K_820427A4"}, {"+38", "INV*(R7*K_8209A474 - F_2C)"},
    {"+D8", "K_8209B134*R8"},
    {"+3C", "K_8209A474"}, {"+40", "bytes 4 2 2"}, {"+44", "F_3C*R9"},
};

// One size S is stored at both +D0 and +D4, but each has its own end value. The +B8 text is the
// end value minus the start value at +A8 with the start's sign already multiplied in, (end) +
// (R6*K - K), and it rounds differently from (end) - F_A8.
const Steps kKind5 = Steps{
    {"+08", "SZ*(R0*K_8209B4E4 + K_8209B180)"},
    {"S", "SX*(R1*K_8209AD80 + K_8209B4A8)"}, {"+D0", "S"}, {"+D4", "S"},
    {"EX", "SX*(R1*K_8209B100 + K_8209B4A4)"}, {"+20", "INV*(EX - S)"},
    {"EY", "SX*(R1 + K_8209B4B4)"}, {"+24", "(EY - S)*INV"},
    {"+CC", "R2*K_8209B488 + K_8209A470"}, {"+28", "INV*(R2*K_8209A474 - F_CC)"},
    {"BRIGHT", "R3*K_8209A474 + K_82043FAC"},
    {"+C0", "(R2*K_8209B4A0 + K_8209B49C)*BRIGHT"},
    {"+C4", "BRIGHT*(R2*K_8209B498 + K_8209B494)"},
    {"+C8", "BRIGHT*(R2*K_8209B490 + K_8209B48C)"},
    {"+70", "SY*(K_8209B180 - R4*K_8204EFD4)"},
    {"+74", "(K_8209A468 - R5*K_8209A468)*SY"},
    {"+78", "(K_8209B180 - R6*K_8204EFD4)*SY"},
} + kTurnByM + Steps{
    {"+1C", "K_820427A4"},
    {"+A0", "K_8209B4A8 - R4*K_82043CC8"}, {"+A4", "(R5*K_8209A474)"}, {"+A8", "K_8209B4A8 - R6*K_8209B4A8"},
    {"+B0", "INV*((R4*K_8209A474) - F_A0)"}, {"+B4", "(F_A4 - F_A4)*INV"},
    {"+B8", "((R6*K_8209A474) + (R6*K_8209B4A8 - K_8209B4A8))*INV"},
    {"+2C", "K_8209A470 - R7*K_820427A4"}, {"+38", "INV*(R7*K_8209A474 - F_2C)"},
    {"+D8", "K_8209B134*R8"},
};

// There are no steps for +A0 to +B8 here, so the test requires those bytes to come through
// unchanged. Both sizes change over the life, while +2C keeps its value and its rate is a zero
// difference.
const Steps kKind6 = Steps{
    {"+08", "K_8209B484*(SZ*(K_8209A484 + R0))"},
    {"+D0", "SX*(K_8209AE90 + (K_8209A474*R1))"}, {"EX", "SX*(K_8209B180 + R1)"}, {"+20", "INV*(EX - F_D0)"},
    {"+D4", "SX*(K_82043FAC + (K_8209A474*R1))"}, {"EY", "SX*(K_8209B548*(K_8209A484 + R1))"},
    {"+24", "(EY - F_D4)*INV"},
    {"+CC", "K_820427A4*(K_8209A484 + R2)"}, {"+28", "INV*(R2*K_8209A474 - F_CC)"},
    {"BRIGHT", "R3*K_8209A474 + K_82043FAC"},
    {"+C0", "(R2*K_8209B480 + K_8209B47C)*BRIGHT"},
    {"+C4", "BRIGHT*(R2*K_8209B478 + K_8209B474)"},
    {"+C8", "BRIGHT*(R2*K_8209B470 + K_8209B46C)"},
    {"+70", "SY*(K_82043FAC - R4)"},
    {"+74", "(K_8209B464 - R5*K_8209B468)*SY"},
    {"+78", "(K_82043FAC - R6)*SY"},
} + kTurnByM + Steps{
    {"+1C", "K_8209AE90"},
    {"+2C", "K_8209A474*R7"}, {"+38", "INV*(F_2C - F_2C)"},
    {"+D8", "K_8209A474*R8"},
};

// EX and BRIGHT take the two globals from the frame. The size at +D4 is kept while the one at +D0
// changes, and of +A0 to +A8 only the third has a changing value.
const Steps kKind7 = Steps{
    {"+08", "K_8209B484*(SZ*(K_8209A484 + R0))"},
    {"+D0", "SX*(R1*K_8209B488 + K_8209A470)"}, {"EX", "SX*(R1*K_8209B4FC + G_8264B4D4)"},
    {"+20", "INV*(EX - F_D0)"},
    {"+D4", "SX*(R1*K_8209B4F4 + K_8209B4F8)"}, {"+24", "(F_D4 - F_D4)*INV"},
    {"+CC", "K_82043FAC + (K_8209A474*R2)"}, {"+28", "INV*((K_8209A474*R2) - F_CC)"},
    {"BRIGHT", "R3*K_8209A474 + G_825F9AF0"},
    {"+C0", "(K_8209A484 - R2*K_8209B500)*BRIGHT"},
    {"+C4", "BRIGHT*((K_8209A474*R2) + K_8209B504)"},
    {"+C8", "BRIGHT*(R2*K_8209B508 + K_8209B50C)"},
    {"+70", "SY*(K_8209ADB0 - R4*K_8209AE08)"},
    {"+74", "(K_8209A468 - R5*K_8209A468)*SY"},
    {"+78", "(K_8209ADB0 - R6*K_8209AE08)*SY"},
} + kTurnByM + Steps{
    {"+1C", "K_82043D2C"},
    {"+A0", "(R4*K_8209A474)"}, {"+A4", "(R5*K_8209A474)"}, {"+A8", "(K_8209A474*R6)"},
    {"+B0", "INV*(F_A0 - F_A0)"}, {"+B4", "(F_A4 - F_A4)*INV"},
    {"EZ", "K_8209ACF4 - R6*K_8209B180"}, {"+B8", "(EZ - F_A8)*INV"},
    {"+2C", "K_8209A474*R7"}, {"+38", "INV*(F_2C - F_2C)"},
    {"+D8", "K_8209A474*R8"},
};

// Sizes fall as R1 grows, for start and end values alike, since R1 is subtracted in each of the
// four. As with kind 6, +A0 to +B8 are not written.
const Steps kKind8 = Steps{
    {"+08", "K_8209AE90*(SZ*(K_8209A484 + R0))"},
    {"+D0", "(K_82043FAC - K_8209B4E8*R1)*SX"}, {"EX", "(K_8209ADB0 - R1)*SX"}, {"+20", "INV*(EX - F_D0)"},
    {"+D4", "(K_8209AE90 - K_8209B510*R1)*SX"}, {"EY", "(K_8209B548 - R1*K_8209AE90)*SX"},
    {"+24", "(EY - F_D4)*INV"},
    {"+CC", "R2*K_8209B510 + K_82043D2C"}, {"+28", "INV*(R2*K_8209A474 - F_CC)"},
    {"BRIGHT", "R3*K_8209A474 + K_82043FAC"},
    {"+C0", "(R2*K_8209B514 + K_8209B518)*BRIGHT"},
    {"+C4", "BRIGHT*(R2*K_8209B51C + K_8209B520)"},
    {"+C8", "BRIGHT*(R2*K_8209B524 + K_8209B528)"},
    {"+70", "SY*(K_82043FAC - R4)"},
    {"+74", "(K_8209B530 - R5*K_8209B52C)*SY"},
    {"+78", "(K_82043FAC - R6)*SY"},
} + kTurnByM + Steps{
    {"+1C", "K_820427A4"},
    {"+2C", "K_8209A474*R7"}, {"+38", "INV*(F_2C - F_2C)"},
    {"+D8", "K_8209A474*R8"},
};

// Like kind 5, a single S fills both sizes and two end values give separate rates. Here only the
// first of the rates at +B0 to +B8 has a real difference; in kind 5 the first and the third do.
const Steps kKind9 = Steps{
    {"+08", "SZ*(R0*K_8209B4E4 + K_8209B180)"},
    {"S", "SX*(K_82043FAC - R1*K_8209AD80)"}, {"+D0", "S"}, {"+D4", "S"},
    {"EX", "SX*(K_8209ADB0 + R1)"}, {"+20", "INV*(EX - S)"},
    {"EY", "SX*(R1 + K_8209B4B4)"}, {"+24", "(EY - S)*INV"},
    {"+CC", "K_8209A470 - R2*K_82043CD4"}, {"+28", "INV*(R2*K_8209A474 - F_CC)"},
    {"BRIGHT", "R3*K_8209A474 + K_82043FAC"},
    {"+C0", "(R2*K_8209B534 + K_8209B538)*BRIGHT"},
    {"+C4", "BRIGHT*(R2*K_82043CD0 + K_82043CC0)"},
    {"+C8", "BRIGHT*(R2*K_8209B540 + K_8209B544)"},
    {"+70", "SY*(K_8209ADB0 - R4*K_8209AE08)"},
    {"+74", "(K_8209A468 - R5*K_8209A468)*SY"},
    {"+78", "(K_8209ADB0 - R6*K_8209AE08)*SY"},
} + kTurnByM + Steps{
    {"+1C", "K_820427A4"},
    {"+A0", "K_8209AE90 - R4*K_8209B49C"}, {"+A4", "(R5*K_8209A474)"}, {"+A8", "(R6*K_8209A474)"},
    {"+B0", "INV*((R4*K_8209A474) - F_A0)"}, {"+B4", "(F_A4 - F_A4)*INV"}, {"+B8", "(F_A8 - F_A8)*INV"},
    {"+2C", "K_8209A470 - R7*K_820427A4"}, {"+38", "INV*(R7*K_8209A474 - F_2C)"},
    {"+D8", "K_8209B134*R8"},
};
// clang-format on

std::vector<KindTable> Kinds() {
  // The cases are built anew on each call, in the same order, and SetUp scans the same list the
  // tests run. A constant named in a new entry therefore gets its value without further work.
  std::vector<KindTable> kinds;
  // Both sides of the column's end and of every arm's.
  for (const uint32_t n : {0u, 29u, 30u, 44u, 45u, 59u, 60u, 74u, 75u, 89u}) {
    // The steps of kind 1 depend on n, so each n is a case of its own with its own table.
    kinds.push_back({1, n, 5, false, 0x50000000, KindOne(n)});
  }
  kinds.push_back({2, 0, 7, true, 0x08010011, kKind2});
  kinds.push_back({3, 0, 6, true, 0x08010211, kKind3});
  kinds.push_back({4, 0, 10, true, 0xC5000002, kKind4});
  kinds.push_back({5, 0, 9, true, 0xC0000212, kKind5});
  kinds.push_back({6, 0, 9, true, 0x00010211, kKind6});
  kinds.push_back({7, 0, 9, true, 0x00010212, kKind7});
  kinds.push_back({8, 0, 9, true, 0x00010211, kKind8});
  kinds.push_back({9, 0, 9, true, 0xC0000212, kKind9});
  return kinds;
}

// Numerator of INV. It appears in INV without being named in a formula, so SetUp fills this
// address separately from the scan. Its test value is an arbitrary one from TitleValue, which
// makes a routine that assumes exactly 1 fail.
constexpr uint32_t kTitleOne = 0x8209A484;
constexpr uint32_t kPositionOffset = 0x50;
// Fill for the record before a routine runs, so that a stray write of zeros, for example, shows up
// as a changed byte.
constexpr uint8_t kUntouched = 0xA5;
constexpr uint32_t kEarlierFlag = 0x00200000;  // no kind sets it: the flag word is ORed in
// Put in the stored cursor before each call. No cursor in the list plus its draws gives this
// number, so a store by kind 1 would be seen.
constexpr uint32_t kStoredCursorMark = 0x5A5A5A5A;

uint32_t Hex(const std::string& s) { return uint32_t(std::stoul(s, nullptr, 16)); }
uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }
// Record fields are big-endian, so the raw word is swapped before it is read as a float. Copying
// with memcpy avoids aliasing and alignment trouble.
float FieldFloat(const EffectRecord& rec, uint32_t offset) {
  uint32_t raw;
  std::memcpy(&raw, reinterpret_cast<const uint8_t*>(&rec) + offset, 4);
  return std::bit_cast<float>(__builtin_bswap32(raw));
}
// Inverse of FieldFloat. The swap is done on the integer, so the reversed bytes never pass through
// a float.
void PutFloat(EffectRecord& rec, uint32_t offset, float value) {
  const uint32_t raw = __builtin_bswap32(Bits(value));
  std::memcpy(reinterpret_cast<uint8_t*>(&rec) + offset, &raw, 4);
}
// Exactly one digit is accepted, which limits a table to R0 to R9, ten draws. The cast matters
// because isdigit is undefined for negative char values.
bool IsDraw(const std::string& name) { return name.size() == 2 && name[0] == 'R' && std::isdigit(uint8_t(name[1])); }

// Full mantissas, distinct per address, so that fused and rounded results differ.
float TitleValue(uint32_t address) {
  // Addresses are word aligned, so the two low bits are dropped before mixing. The top 24 bits of
  // h fit a float exactly and are scaled to about 0.3 to 2.0, never zero. Address 4 gives h =
  // 3266489917, h >> 8 = 12759726, a fraction of 0.7605 and a result of about 1.593.
  const uint32_t h = (address >> 2) * 3266489917u;
  return 0.3f + float(h >> 8) / float(1u << 24) * 1.7f;
}
// A value in [-1, 1) that varies with the cursor and the slot.
float Spread(uint32_t cursor, uint32_t slot) {
  // The products wrap modulo 2^32 on purpose. The top 24 bits divided by 2^23 lie in [0, 2): 0
  // becomes -1, 0x800000 becomes 0 and 0xFFFFFF ends just below 1.
  const uint32_t h = (cursor * 2654435761u) ^ (slot * 40503u + 0x9E3779B9u);
  return float((h * 2246822519u) >> 8) / float(1u << 23) - 1.0f;
}

// What a table gives: each written word and byte, the frame values and, per fusing step, whether
// rounding its products apart gives other bits.
struct Reference {
  // Keyed by record offset and holding the value's bits in host order. A later step at the same
  // offset replaces the earlier word, as a second store would.
  std::map<uint32_t, uint32_t> words;
  std::map<uint32_t, uint8_t> bytes;
  std::map<std::string, float> frame;
  // One entry per step at the step's own index; steps that are not formulas hold false.
  std::vector<bool> fused_shows;
};

class EffectKinds1To9Test : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    for (const KindTable& kind : Kinds()) {
      for (const Step& step : kind.steps) {
        // Finds each K_ name in a formula and reads the eight hex digits after it. The search
        // resumes behind the prefix, so several constants in one text are all found.
        for (size_t at = step.text.find("K_"); at != std::string::npos; at = step.text.find("K_", at + 2)) {
          const uint32_t address = Hex(step.text.substr(at + 2, 8));
          *memory().At<orvix::be<float>>(address) = TitleValue(address);
        }
      }
    }
    *memory().At<orvix::be<float>>(kTitleOne) = TitleValue(kTitleOne);
    for (uint32_t i = 0; i < core::kRandomFloatCount; ++i) {
      // Entries lie in [0, 1), and i + 1 keeps the first from being zero: entry 0 is 2246822519 >>
      // 8 = 8776650 over 2^24, about 0.5231.
      core::g_random_float_table->entries[i] = float(((i + 1) * 2246822519u) >> 8) / float(1u << 24);
    }
    // The kinds read the frame's copies of the globals.
    for (const uint32_t g : {0x825F9AF0u, 0x8264B4D4u, 0x82649900u}) *memory().At<orvix::be<float>>(g) = std::nanf("");
    // With NaN at the globals' own addresses, a kind that read one of them from memory instead of
    // from here would give NaN and fail the comparison.
    frame_.g_825f9af0 = 0.61803399f;
    frame_.g_8264b4d4 = 1.41421354f;
    frame_.g_82649900 = 0.91287094f;
  }

  // The frame and record of one cursor: draws, matrix, direction, distance and position all vary.
  EffectRecord Prepare(const KindTable& kind, uint32_t cursor) {
    // The frame is shared by successive records and the routines change it: the cursor moves, kind
    // 1 raises its count and may replace sy, kind 3 updates the distance and stop. Setting them
    // again here keeps one case from leaking into the next.
    frame_.cursor = cursor;
    frame_.kind1_count = kind.kind1_count;
    frame_.stop = false;
    frame_.sx = 1.3710938f;
    frame_.sy = 0.8291016f;
    frame_.sz = 1.7109375f;
    frame_.ty = 1.1376953f;
    frame_.tz = 0.7363281f;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) frame_.m.m[r][c] = Spread(cursor, uint32_t(4 * r + c));
    }
    // Slot numbers must differ from the matrix's 0 to 15 and from each other, or two inputs would
    // be equal and swapping them would go unnoticed.
    frame_.ndir = math::Vec3{Spread(cursor, 20), Spread(cursor, 21), Spread(cursor, 22)};
    // Lies in [1, 5) while dirlen lies in [1, 7), ranges that overlap so that kind 3's stop
    // comparison can fall on either side.
    frame_.kind3_distance = 3.0f + 2.0f * Spread(cursor, 23);
    frame_.dirlen = 4.0f + 3.0f * Spread(cursor, 24);
    EffectRecord rec;
    // Fills padding and unused fields too, which gives the byte-by-byte comparison defined
    // contents to work with.
    std::memset(&rec, kUntouched, sizeof rec);
    rec.flags = kEarlierFlag;
    for (uint32_t i = 0; i < 3; ++i) PutFloat(rec, kPositionOffset + 4 * i, 8.0f * Spread(cursor, 25 + i));
    return rec;
  }

  float Name(const std::string& name, const std::map<std::string, float>& locals, const EffectRecord& initial,
             uint32_t cursor) const {
    // Locals come first, so a value set by an earlier step hides the frame's or the record's value
    // of the same name. That is how SY changes in kind 1 and how F_70 follows its latest store.
    if (const auto it = locals.find(name); it != locals.end()) return it->second;
    // The sum wraps as a 32-bit number: with cursor 0xFFFFFFFF, R0 asks for entry 0xFFFFFFFF and
    // R1 for entry 0.
    if (IsDraw(name)) return EffectRandomEntry(cursor + uint32_t(name[1] - '0'));
    if (name.rfind("K_", 0) == 0) return TitleK(Hex(name.substr(2)));
    // Reached only for offsets no step has stored yet, such as F_50 the first time a position is
    // moved.
    if (name.rfind("F_", 0) == 0) return FieldFloat(initial, Hex(name.substr(2)));
    if (name.size() == 3 && name[0] == 'M') return frame_.m.m[name[1] - '0'][name[2] - '0'];
    const std::map<std::string, float> frame = {
        {"SX", frame_.sx}, {"SY", frame_.sy}, {"SZ", frame_.sz}, {"TY", frame_.ty}, {"TZ", frame_.tz},
        {"NX", frame_.ndir.x}, {"NY", frame_.ndir.y}, {"NZ", frame_.ndir.z}, {"D", frame_.kind3_distance},
        {"G_825F9AF0", frame_.g_825f9af0}, {"G_8264B4D4", frame_.g_8264b4d4}, {"MINUS_ONE", -1.0f}};
    if (const auto it = frame.find(name); it != frame.end()) return it->second;
    // A misspelt name, or INV used ahead of the +08 step, fails the test here instead of passing
    // quietly as zero.
    ADD_FAILURE() << "unknown name " << name;
    return 0.0f;
  }

  // Runs the table's steps for the record prepared at cursor (the frame still as prepared).
  Reference Evaluate(const KindTable& kind, const EffectRecord& initial, uint32_t cursor) const {
    Reference out;
    std::map<std::string, float> locals;
    // The lookup holds locals by reference, so an evaluator sees the results of the steps before
    // it.
    auto evaluator = [&](bool fuse) {
      test::FormulaEvaluator e;
      e.fuse = fuse;
      e.value = [&](const std::string& name) { return Name(name, locals, initial, cursor); };
      return e;
    };
    for (const Step& step : kind.steps) {
      bool shows = false;
      if (step.target == "unit") {
        // Normalising goes through the game's own function, so these steps rely on its result and
        // do not check it. U0X, U0Y and U0Z are read and the results land in UX, UY and UZ.
        math::Vec3 v{locals[step.text + "X"], locals[step.text + "Y"], locals[step.text + "Z"]};
        math::Vec3NormalizeGuarded(&v, &v);
        const std::string name = step.text.substr(0, 1);
        locals[name + "X"] = v.x;
        locals[name + "Y"] = v.y;
        locals[name + "Z"] = v.z;
      } else if (step.text.rfind("bytes ", 0) == 0) {
        const uint32_t at = Hex(step.target.substr(1));
        uint32_t a, b, c;
        EXPECT_EQ(std::sscanf(step.text.c_str(), "bytes %u %u %u", &a, &b, &c), 3);
        out.bytes[at] = uint8_t(a), out.bytes[at + 1] = uint8_t(b), out.bytes[at + 2] = uint8_t(c);
      } else if (step.text.rfind("word ", 0) == 0) {
        // A decimal integer stored as it is, not converted to a float: "word 1" expects the bits
        // 0x00000001.
        out.words[Hex(step.target.substr(1))] = uint32_t(std::stoul(step.text.substr(5)));
      } else {
        const auto formula = test::FormulaParser::Parse(step.text);
        const float value = evaluator(true)(*formula);
        // The formula is evaluated again with each product rounded on its own. The step counts
        // only if the bits differ, so a case where both ways agree proves nothing about fusing.
        shows = test::FormulaFuses(*formula) && Bits(evaluator(false)(*formula)) != Bits(value);
        if (step.target[0] == '+') {
          const uint32_t at = Hex(step.target.substr(1));
          out.words[at] = Bits(value);
          char name[8];
          // Upper-case hex with two digits matches the spelling in the tables: offset 0xD0 becomes
          // F_D0.
          std::snprintf(name, sizeof name, "F_%02X", at);
          locals[name] = value;
          // The reciprocal is rounded once here and the rates then multiply by it; dividing each
          // difference by the life could give other bits. A zero life makes it infinite.
          if (at == offsetof(EffectRecord, lifetime)) locals["INV"] = TitleK(kTitleOne) / value;
        } else if (step.target.rfind("frame.", 0) == 0) {
          // Kept out of locals, so steps that read D go on seeing the distance from before the
          // record.
          out.frame[step.target] = value;
        } else {
          locals[step.target] = value;
        }
      }
      out.fused_shows.push_back(shows);
    }
    return out;
  }

  EffectSpawnFrame frame_;
};

// Cursors of consecutive and scattered records, across the table's last entry and the word's wrap,
// then enough more that every fusing formula meets draws where rounding apart gives other bits.
std::vector<uint32_t> Cursors() {
  std::vector<uint32_t> cursors = {0, 9, 0x3A5, 0x7FB, 0x7FF, 0xFFFFFFFF, 0xFFFFFFF8, 0x12345};
  // The stride of 37 is larger than the ten draws a kind can take, so the draw ranges of
  // neighbouring cursors in this run do not overlap.
  for (uint32_t i = 0; i < 56; ++i) cursors.push_back(0x100 + 37 * i);
  return cursors;
}

TEST_F(EffectKinds1To9Test, EveryWrittenFieldMatchesTheTableAndNothingElseChanges) {
  for (const KindTable& kind : Kinds()) {
    SCOPED_TRACE("kind " + std::to_string(kind.kind) + " n " + std::to_string(kind.kind1_count));
    // Gathered over the whole cursor list, since a single cursor may well round the same both
    // ways.
    std::vector<bool> fused_shows(kind.steps.size(), false);
    for (const uint32_t cursor : Cursors()) {
      SCOPED_TRACE(cursor);
      const EffectRecord initial = Prepare(kind, cursor);
      // Must come before the routine runs: the evaluation reads frame_, which the routine changes.
      const Reference expected = Evaluate(kind, initial, cursor);
      EffectRecord rec = initial;
      *kEffectRandomCursor = kStoredCursorMark;
      kEffectKindRoutines[kind.kind](frame_, rec);

      EXPECT_EQ(frame_.cursor, cursor + kind.draws);
      EXPECT_EQ(uint32_t(*kEffectRandomCursor), kind.stores_cursor ? cursor + kind.draws : kStoredCursorMark)
          << "stored unmasked after each record, except by kind 1";
      EXPECT_EQ(uint32_t(rec.flags), kEarlierFlag | kind.flag_word);
      std::vector<bool> written(sizeof(EffectRecord), false);
      // The first four bytes are the flag word, already checked just above.
      for (uint32_t i = 0; i < 4; ++i) written[i] = true;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&rec);
      for (const auto& [offset, word] : expected.words) {
        // Comparing bits tells -0 from +0 and lets equal NaNs match, which a float comparison
        // would not. It also suits words that hold integers.
        const uint32_t got = Bits(FieldFloat(rec, offset));
        EXPECT_EQ(got, word) << std::hex << "+0x" << offset << ": " << std::bit_cast<float>(got) << " against "
                             << std::bit_cast<float>(word);
        for (uint32_t i = 0; i < 4; ++i) written[offset + i] = true;
      }
      for (const auto& [offset, byte] : expected.bytes) {
        EXPECT_EQ(bytes[offset], byte) << std::hex << "+0x" << offset;
        written[offset] = true;
      }
      const uint8_t* before = reinterpret_cast<const uint8_t*>(&initial);
      for (uint32_t at = 0; at < sizeof(EffectRecord); ++at) {
        if (!written[at]) {
          EXPECT_EQ(bytes[at], before[at]) << "byte +0x" << std::hex << at;
        }
      }
      // Only kind 3's table has this entry, so the distance and the stop flag are checked for that
      // kind alone.
      if (const auto d = expected.frame.find("frame.d"); d != expected.frame.end()) {
        EXPECT_EQ(Bits(frame_.kind3_distance), Bits(d->second));
        // The comparison looks one increment past the new distance. From a distance of 3 with an
        // increment k, the frame holds 3 + k and stops if 3 + 2k is greater than dirlen; equality
        // does not stop it.
        EXPECT_EQ(frame_.stop, d->second + TitleK(0x8209B4E4) > frame_.dirlen);
      }
      if (kind.kind == 1) {
        EXPECT_EQ(frame_.kind1_count, kind.kind1_count + 1);
        EXPECT_EQ(Bits(frame_.sy), Bits(kind.kind1_count >= 30 ? frame_.sz : 0.8291016f)) << "SY is SZ from n = 30 on";
      }
      for (size_t i = 0; i < fused_shows.size(); ++i) fused_shows[i] = fused_shows[i] || expected.fused_shows[i];
    }
    // The constants must tell fused from rounded evaluation apart wherever a formula fuses.
    for (size_t i = 0; i < kind.steps.size(); ++i) {
      const Step& step = kind.steps[i];
      // These texts are literal stores or a vector's name, not formulas, so there is no rounding
      // to compare.
      if (step.target == "unit" || step.text.rfind("bytes ", 0) == 0 || step.text.rfind("word ", 0) == 0) continue;
      if (test::FormulaFuses(*test::FormulaParser::Parse(step.text))) {
        EXPECT_TRUE(fused_shows[i]) << step.target << " = " << step.text;
      }
    }
  }
}

// A zero life makes INV infinite: a kept size's rate is NaN, a changing one infinite.
TEST_F(EffectKinds1To9Test, AZeroLifeGivesTheConsolesRates) {
  const std::vector<KindTable> kinds = Kinds();
  for (const KindTable& kind : kinds) {
    // Both kinds have a changing size at +20, and their life is a product with SZ. Kind 6 also
    // keeps its spin, while kind 9's spin changes, hence the extra check below for kind 6 alone.
    if (kind.kind != 6 && kind.kind != 9) continue;
    EffectRecord rec = Prepare(kind, 0x40);
    // Has to follow Prepare, which sets sz again. The other factors of the life are finite, so the
    // product is exactly zero.
    frame_.sz = 0.0f;
    *memory().At<orvix::be<float>>(0x8209B484) = 1.0f;  // kind 6's life factor
    kEffectKindRoutines[kind.kind](frame_, rec);
    SCOPED_TRACE(kind.kind);
    EXPECT_EQ(float(rec.lifetime), 0.0f);
    // The end and start sizes differ, so a nonzero difference is multiplied by infinity. The sign
    // depends on the constants, and isinf accepts either.
    EXPECT_TRUE(std::isinf(float(rec.growth[0]))) << float(rec.growth[0]);
    if (kind.kind == 6) {
      EXPECT_TRUE(std::isnan(float(rec.spin_acceleration))) << "kept spin: 0 × inf";
    }
  }
}

}  // namespace
}  // namespace tarn::render
