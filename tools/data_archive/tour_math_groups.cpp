// The tour's groups of the scalar and vector mathematics natives: each native called by id with
// float and integer arguments as a script passes them, its result compared with the value its
// definition gives, the worked values among them.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/data_archive/tour_script.h"

namespace tarn::tools::tour {

namespace {

constexpr float kExactVector = 0.0f;
constexpr float kRounding = 1.0e-5f;
constexpr float kApproximation = 1.0e-3f;  // the vector unit's polynomial approximations
constexpr float kQuarterTurn = 1.57079633f;
constexpr float kPi = 3.14159265f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

enum class Is : uint8_t { kWord, kFloat, kNaN, kInfinite };
struct Scalar {
  uint32_t id;
  std::vector<Arg> args;
  Is is;
  uint32_t word = 0;
  float real = 0.0f;
  float tolerance = 0.0f;
};
Scalar W(uint32_t id, std::vector<Arg> args, int64_t expected) { return {id, std::move(args), Is::kWord, uint32_t(expected)}; }
Scalar F(uint32_t id, std::vector<Arg> args, float expected, float tolerance = 0.0f) {
  return {id, std::move(args), Is::kFloat, 0, expected, tolerance};
}
Scalar NaN(uint32_t id, std::vector<Arg> args) { return {id, std::move(args), Is::kNaN}; }
Scalar Infinite(uint32_t id, std::vector<Arg> args) { return {id, std::move(args), Is::kInfinite}; }

void Check(TourScript& t, const Scalar& c) {
  const auto args = [&] {
    return [&t, &c] {
      t.a().NativeCallAt(c.id, true);
      for (const Arg& arg : c.args) t.Push(arg);
    };
  };
  switch (c.is) {
    case Is::kWord:
      t.Record(c.id, t.Equal(args(), t.Const(c.word)));
      return;
    case Is::kFloat:
      t.Keep(kTourFloatOffset, ScriptType::kFloat, args());
      t.Record(c.id, t.Near(kTourFloatOffset, c.real, c.tolerance));
      return;
    case Is::kNaN:
      t.Keep(kTourFloatOffset, ScriptType::kFloat, args());
      t.Record(c.id, t.Binary(BinaryOperator::kNotEqual, ScriptType::kFloat, t.FloatAt(kTourFloatOffset),
                               t.FloatAt(kTourFloatOffset)));
      return;
    case Is::kInfinite:
      t.Keep(kTourFloatOffset, ScriptType::kFloat, args());
      t.Record(c.id, t.Binary(BinaryOperator::kGreater, ScriptType::kFloat, t.FloatAt(kTourFloatOffset),
                               t.Const(std::numeric_limits<float>::max())));
      return;
  }
}

}  // namespace

void FloatFunctions(TourScript& t) {
  const Scalar cases[] = {
      F(227, {Real(kQuarterTurn)}, 1.0f, kRounding),
      F(228, {Real(kPi)}, -1.0f, kRounding),
      F(229, {Real(0.25f * kPi)}, 1.0f, kRounding),
      F(230, {Real(0.25f * kPi)}, 1.0f, kApproximation),
      F(231, {Real(1.0f)}, 0.25f * kPi, kRounding),
      F(232, {Real(1.0f), Real(0.0f)}, kQuarterTurn, kRounding),  // the ordinate first
      F(233, {Real(kNaN)}, kQuarterTurn, kApproximation),       // clamped to one
      F(233, {Real(0.5f)}, kPi / 6.0f, kApproximation),
      F(234, {Real(2.5f)}, 0.0f, kApproximation),  // as at 1
      F(234, {Real(-7.0f)}, kPi, kApproximation),  // as at -1
      F(234, {Real(kNaN)}, 0.0f, kApproximation),
      F(235, {Real(2.0f), Real(10.0f)}, 1024.0f),
      F(237, {Real(7.5f), Real(2.0f)}, 1.5f),
      F(238, {Real(2.71828183f)}, 1.0f, kRounding),
      F(239, {Real(1000.0f)}, 3.0f, kRounding),
      F(240, {Real(2.25f)}, 1.5f),
      NaN(240, {Real(-1.0f)}),
      F(241, {Real(-1.5f)}, 2.25f),
      F(242, {Real(-2.0f)}, -8.0f),
      F(243, {Real(-27.0f)}, -3.0f, kRounding),  // the negated root of the magnitude
      F(243, {Real(kNaN)}, 0.0f),
      F(244, {Real(4.0f)}, 0.25f),
      Infinite(244, {Real(0.0f)}),
      F(245, {Real(2.0f), Real(8.0f)}, 4.0f),
      F(246, {Real(3.0f)}, 1.5f),
      F(247, {Real(-1.25f)}, -2.5f),
      // Comparisons, selections, rounding, interpolation and conversions.
      W(248, {Real(1.0f), Real(1.25f), Real(0.25f)}, 1),  // inclusive
      W(1901, {Real(1.0f), Real(1.5f), Real(0.25f)}, 0),
      W(249, {Real(0.25f), Real(0.25f)}, 0),  // strict
      W(249, {Real(-0.125f), Real(0.25f)}, 1),
      F(250, {Real(2.0f), Real(-3.0f)}, -3.0f),
      F(251, {Real(2.0f), Real(-3.0f)}, 2.0f),
      F(252, {Real(2.0f), Real(-3.0f), Real(-4.5f)}, -4.5f),
      F(253, {Real(2.0f), Real(7.0f), Real(-4.5f)}, 7.0f),
      F(254, {Real(-6.5f)}, 6.5f),
      F(255, {Real(-0.5f)}, -1.0f),
      F(255, {Real(kNaN)}, 0.0f),
      F(256, {Real(1.0f), Real(4.0f)}, 2.5f),
      F(257, {Real(1.0f), Real(-4.0f)}, 5.0f),
      F(258, {Real(2.5f), Real(1.0f)}, 3.0f),  // halfway cases away from zero
      F(258, {Real(-7.4f), Real(0.5f)}, -7.5f),
      F(259, {Real(5.0f), Real(2.0f), Real(1.0f)}, 1.0f),  // the upper bound first
      F(259, {Real(0.0f), Real(2.0f), Real(3.0f)}, 2.0f),
      F(260, {Real(5.0625f), Real(5.0f), Real(0.125f)}, 5.0f),  // within the tolerance: the target
      F(260, {Real(5.5f), Real(5.0f), Real(0.125f)}, 5.5f),
      F(261, {Real(2.0f), Real(6.0f), Real(0.25f)}, 3.0f),
      F(262, {Real(3.0f), Real(2.0f), Real(6.0f)}, 0.25f),
      F(263, {Real(8.0f), Real(2.0f), Real(6.0f)}, 1.0f),
      F(264, {Real(7.0f), Real(2.0f), Real(6.0f)}, 0.25f),
      W(265, {Real(-2.75f)}, -2),  // truncated toward zero
      W(265, {Real(kNaN)}, INT32_MIN),
      F(266, {Word(uint32_t(-12))}, -12.0f),
  };
  for (const Scalar& c : cases) Check(t, c);
}

void IntegerFunctions(TourScript& t) {
  const auto I = [](int32_t v) { return Word(uint32_t(v)); };
  const Scalar cases[] = {
      W(267, {I(-7)}, 49),
      W(268, {I(-3)}, -27),
      W(269, {I(2), I(-1)}, 0),
      W(269, {I(2), I(31)}, INT32_MAX),  // saturated
      W(269, {I(-2), I(31)}, INT32_MIN),
      W(269, {I(0), I(0)}, 1),
      W(270, {I(3), I(-4)}, -4),
      W(271, {I(3), I(-4)}, 3),
      W(272, {I(5), I(5), I(5)}, 5),
      W(272, {I(4), I(9), I(-2)}, -2),
      W(273, {I(4), I(9), I(-2)}, 9),
      W(274, {I(-6)}, 6),
      W(274, {I(INT32_MIN)}, INT32_MIN),
      W(275, {I(0)}, 0),
      W(275, {I(-9)}, -1),
      W(276, {I(INT32_MAX), I(INT32_MAX)}, INT32_MAX),
      W(276, {I(-3), I(0)}, -2),
      W(276, {I(-1), I(2)}, 0),
      W(276, {I(3), I(-4)}, -1),
      W(277, {I(3), I(-4)}, 7),
      W(278, {I(-5)}, -2),
      W(278, {I(5)}, 2),
      W(279, {I(21)}, 42),
      W(282, {I(10), I(5), I(1)}, 1),  // lo above hi: above hi gives hi
      W(282, {I(0), I(5), I(1)}, 5),   // and every other x lo
      W(282, {I(3), I(1), I(5)}, 3),
  };
  for (const Scalar& c : cases) Check(t, c);
}

void VectorArithmetic(TourScript& t) {
  constexpr uint16_t kA = kTourVectorOffset, kB = kTourSecondVectorOffset, kOut = kTourOutVectorOffset;
  constexpr uint16_t kC = kTourThirdVectorOffset, kD = kTourFourthVectorOffset;
  struct VectorCase {
    uint32_t id;
    float a[3], b[3];
    std::vector<Arg> args;  // after out (when the native writes a vector) or alone
    float expected[3];
  };
  const auto set = [&](uint16_t at, const float (&v)[3]) { t.KeepVector(at, v); };
  // Natives that write out from a and b.
  const VectorCase writes[] = {
      {291, {1, 0, 0}, {0, 1, 0}, {Data(kA), Data(kB)}, {0, 0, 1}},
      {297, {3, 0, 0}, {0, 0, -3}, {Data(kA), Data(kB)}, {0, 0, -3}},  // a tie copies b
      {298, {3, 0, 0}, {0, 0, -2}, {Data(kA), Data(kB)}, {3, 0, 0}},
      {299, {1, -2, 0}, {}, {Data(kA)}, {-1, 2, 0}},
      {300, {1, -2, -0.5f}, {}, {Data(kA)}, {1, 2, 0.5f}},
      {301, {1, -2, 4}, {}, {Data(kA), Real(2.5f)}, {2.5f, -5, 10}},
      {302, {1, -2, 4}, {3, 2, 0}, {Data(kA), Data(kB)}, {2, 0, 2}},
      {303, {2, 0, -4}, {6, 8, 4}, {Data(kA), Data(kB), Real(0.25f)}, {3, 2, -2}},
      {304, {2, 4, -0.5f}, {}, {Data(kA)}, {0.5f, 0.25f, -2}},
      {305, {2.5f, -2.5f, 0.4f}, {}, {Data(kA), Real(1.0f)}, {3, -3, 0}},
      {306, {0, 3, 4}, {}, {Data(kA)}, {0, 0.6f, 0.8f}},
      {308, {0, 3, 4}, {}, {Data(kA), Real(-10.0f)}, {0, -6, -8}},  // a negative length turns it round
  };
  for (const VectorCase& c : writes) {
    set(kA, c.a);
    set(kB, c.b);
    std::vector<Arg> args{Data(kOut)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    t.a().NativeCallAt(c.id, false);
    for (const Arg& arg : args) t.Push(arg);
    t.Record(c.id, t.NearVector(kOut, c.expected, kRounding));
  }
  // The cross product into one of its own inputs.
  set(kA, {1, 0, 0});
  set(kB, {0, 1, 0});
  t.Call(291, {Data(kA), Data(kA), Data(kB)});
  t.Record(291, t.NearVector(kA, {0, 0, 1}, kExactVector));
  t.Call(290, {Data(kOut), Real(1.0f), Real(-2.0f), Real(3.5f)});
  t.Record(290, t.NearVector(kOut, {1.0f, -2.0f, 3.5f}, kExactVector));

  set(kA, {1, 2, 3});
  set(kB, {4, -5, 6});
  set(kC, {1, 2, 2});
  set(kD, {4, 6, 3});
  const Scalar scalars[] = {
      F(292, {Data(kA), Data(kB)}, 12.0f),
      F(293, {Data(kC)}, 9.0f),
      F(294, {Data(kC)}, 3.0f),
      F(295, {Data(kA), Data(kD)}, 5.0f),
      F(296, {Data(kA), Data(kD)}, 25.0f),
      W(312, {Data(kA), Data(kA), Real(kRounding)}, 1),
      W(312, {Data(kA), Data(kB), Real(kRounding)}, 0),
  };
  for (const Scalar& c : scalars) Check(t, c);
  set(kA, {0.01f, -0.02f, 0.005f});
  Check(t, W(311, {Data(kA), Real(0.05f)}, 1));
  set(kA, {0.1f, 0, 0});
  Check(t, W(311, {Data(kA), Real(0.05f)}, 0));

  // The length clamp leaves out as it was for a vector within its bounds, and rescales one beyond.
  constexpr float kKept[3] = {7, 7, 7};
  set(kOut, kKept);
  set(kA, {0, 3, 4});
  set(kC, {1, 0, 0});
  set(kD, {10, 0, 0});
  t.Call(310, {Data(kOut), Data(kA), Data(kC), Data(kD)});
  t.Record(310, t.NearVector(kOut, kKept, kExactVector));
  set(kD, {0, 0, 2});
  t.Call(310, {Data(kOut), Data(kA), Data(kC), Data(kD)});
  t.Record(310, t.NearVector(kOut, {0, 1.2f, 1.6f}, kRounding));
}

// Angles, lines and planes, matrices and rotations, curves, roots, rays, random draws and window
// averages. Turns are by half turns, which negate whatever the turn's sense, except where the
// sense is the point (the signed sine and angle follow the right hand about the normal).
void Geometry(TourScript& t) {
  constexpr uint16_t kA = kTourVectorOffset, kB = kTourSecondVectorOffset, kC = kTourThirdVectorOffset;
  constexpr uint16_t kD = kTourFourthVectorOffset, kE = kTourFifthVectorOffset, kF = kTourSixthVectorOffset;
  constexpr uint16_t kOut = kTourOutVectorOffset, kM = kTourMatrixOffset, kN = kTourSecondMatrixOffset;
  const auto set = [&](uint16_t at, const float (&v)[3]) { t.KeepVector(at, v); };
  // A native writing the vector at its first argument, the out vector; the check is kept too.
  const auto vector = [&](uint32_t id, std::vector<Arg> args, const float (&expected)[3]) {
    t.a().NativeCallAt(id, false);
    for (const Arg& arg : args) t.Push(arg);
    t.Keep(kTourOkOffset, ScriptType::kInt32, t.NearVector(kOut, expected, kRounding));
    t.Record(id, t.IntAt(kTourOkOffset));
  };
  set(kA, {1, 0, 0});
  set(kB, {0, 2, 0});
  set(kC, {0, 0, 1});
  set(kD, {3, 0, 0});
  const Scalar angles[] = {
      F(313, {Data(kA), Data(kB)}, 0.0f, kRounding),
      F(313, {Data(kA), Data(kD)}, 1.0f, kRounding),
      F(314, {Data(kA), Data(kB), Data(kC)}, 1.0f, kRounding),
      F(315, {Data(kA), Data(kB), Data(kC)}, kQuarterTurn, kRounding),
  };
  for (const Scalar& c : angles) Check(t, c);
  set(kE, {1, 2, 2});
  t.Call(316, {Data(kF), Data(kE)});
  vector(317, {Data(kOut), Data(kF)}, {1, 2, 2});  // back from spherical
  t.Record(316, t.IntAt(kTourOkOffset));

  // The line and segment from the origin to (2, 0, 0).
  set(kA, {0, 0, 0});
  set(kB, {2, 0, 0});
  set(kE, {1, 5, 0});
  set(kF, {5, 4, 0});
  vector(318, {Data(kOut), Data(kE), Data(kA), Data(kB)}, {1, 0, 0});
  vector(319, {Data(kOut), Data(kF), Data(kA), Data(kB)}, {2, 0, 0});  // clamped to the end
  Check(t, F(320, {Data(kE), Data(kA), Data(kB)}, 5.0f, kRounding));
  Check(t, F(321, {Data(kF), Data(kA), Data(kB)}, 5.0f, kRounding));
  set(kE, {0, 0, -3});
  set(kF, {0, 0, 2});  // not of unit length
  Check(t, F(324, {Data(kE), Data(kA), Data(kF)}, 6.0f, kRounding));
  Check(t, F(325, {Data(kE), Data(kA), Data(kF)}, -6.0f, kRounding));
  set(kE, {1, 2, 3});
  vector(326, {Data(kOut), Data(kE), Data(kF)}, {1, 2, 0});

  // A matrix built row by row, read back, copied, inverted and multiplied.
  t.Call(346, {Data(kM)});
  vector(335, {Data(kOut), Data(kM)}, {1, 0, 0});
  t.Record(346, t.IntAt(kTourOkOffset));
  vector(338, {Data(kOut), Data(kM)}, {0, 0, 0});
  set(kE, {-1, 0, 0});
  t.Call(339, {Data(kM), Data(kE)});
  vector(336, {Data(kOut), Data(kM)}, {-1, 0, 0});
  t.Record(339, t.IntAt(kTourOkOffset));
  set(kE, {0, 0, 3});
  t.Call(340, {Data(kM), Data(kE)});
  vector(337, {Data(kOut), Data(kM)}, {0, 0, 3});
  t.Record(340, t.IntAt(kTourOkOffset));
  set(kF, {4, 5, 6});
  t.Call(341, {Data(kM), Data(kF)});
  vector(338, {Data(kOut), Data(kM)}, {4, 5, 6});
  t.Record(341, t.IntAt(kTourOkOffset));
  t.Call(333, {Data(kN), Data(kM)});
  vector(336, {Data(kOut), Data(kN)}, {-1, 0, 0});
  t.Record(333, t.IntAt(kTourOkOffset));
  vector(337, {Data(kOut), Data(kN)}, {0, 0, 3});
  t.Record(333, t.IntAt(kTourOkOffset));
  // The identity's rotation moved by (4, 5, 6): its inverse moves back, and that twice, into its
  // own input, moves back twice as far.
  set(kE, {0, 1, 0});
  t.Call(339, {Data(kM), Data(kE)});
  t.Call(340, {Data(kM), Data(kC)});
  t.Call(334, {Data(kN), Data(kM)});
  vector(338, {Data(kOut), Data(kN)}, {-4, -5, -6});
  t.Record(334, t.IntAt(kTourOkOffset));
  t.Call(347, {Data(kN), Data(kN), Data(kN)});
  vector(338, {Data(kOut), Data(kN)}, {-8, -10, -12});
  t.Record(347, t.IntAt(kTourOkOffset));
  t.Call(342, {Data(kN), Data(kC), Real(kPi)});
  vector(335, {Data(kOut), Data(kN)}, {-1, 0, 0});  // a half turn about z
  t.Record(342, t.IntAt(kTourOkOffset));
  // A quarter turn about z: a row vector times the matrix is its row 0, times the transpose its
  // column 0, whatever the turn's sense; the two differ in the sign of y.
  t.Call(342, {Data(kN), Data(kC), Real(kQuarterTurn)});
  set(kA, {1, 0, 0});
  t.Call(335, {Data(kF), Data(kN)});
  t.Call(327, {Data(kOut), Data(kN), Data(kA)});
  t.Call(328, {Data(kE), Data(kN), Data(kA)});
  const auto same = [&](uint16_t p, uint16_t q) {
    return t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.FloatAt(p), t.FloatAt(q));
  };
  t.Record(327, t.Both(same(kOut, kF), t.Both(same(uint16_t(kOut + 4), uint16_t(kF + 4)), same(uint16_t(kOut + 8), uint16_t(kF + 8)))));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Binary(BinaryOperator::kAdd, ScriptType::kFloat,
                                                         t.FloatAt(uint16_t(kOut + 4)), t.FloatAt(uint16_t(kE + 4))));
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Near(kTourFloatOffset, 0.0f, kRounding));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Binary(BinaryOperator::kMultiply, ScriptType::kFloat,
                                                         t.FloatAt(uint16_t(kE + 4)), t.FloatAt(uint16_t(kE + 4))));
  t.Record(328, t.Both(t.IntAt(kTourHeldOffset), t.Near(kTourFloatOffset, 1.0f, kRounding)));

  set(kE, {1, 2, 3});
  vector(351, {Data(kOut), Data(kE), Real(kPi)}, {1, -2, -3});
  vector(352, {Data(kOut), Data(kE), Real(kPi)}, {-1, 2, -3});
  vector(353, {Data(kOut), Data(kE), Real(kPi)}, {-1, -2, 3});
  vector(354, {Data(kOut), Data(kE), Data(kC), Real(kPi)}, {-1, -2, 3});
  set(kF, {0, 0, 5});
  vector(355, {Data(kOut), Data(kE), Data(kF), Data(kC), Real(kPi)}, {-1, -2, 8});  // the offset added after

  Check(t, F(359, {Real(0.5f), Real(0.0f), Real(1.0f), Real(1.0f), Real(0.0f)}, 0.75f, kRounding));
  // x² - 3x + 2: the roots 1 and 2, their sum 3.
  set(kE, {1, -3, 2});
  Check(t, W(360, {Data(kE), Data(kOut)}, 2));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Binary(BinaryOperator::kAdd, ScriptType::kFloat,
                                                         t.FloatAt(kOut), t.FloatAt(uint16_t(kOut + 4))));
  t.Record(360, t.Near(kTourFloatOffset, 3.0f, kRounding));
  // From (0, 0, -5) along z into the unit sphere about the origin: it enters at (0, 0, -1).
  set(kE, {0, 0, -5});
  set(kA, {0, 0, 0});
  Check(t, W(361, {Data(kE), Data(kC), Data(kA), Real(1.0f), Data(kOut)}, 1));
  t.Record(361, t.NearVector(kOut, {0, 0, -1}, kRounding));

  // The same seed draws the same numbers, within their range.
  constexpr uint32_t kSeed = 363, kIntRange = 284, kFloatRange = 283;
  t.Call(kSeed, {Word(7)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Result(kIntRange, {Word(10), Word(20)}));
  t.Keep(kTourFloatOffset, ScriptType::kFloat, t.Result(kFloatRange, {Real(-1.0f), Real(1.0f)}));
  t.Call(kSeed, {Word(7)});
  t.RecordAll({kSeed, kIntRange},
              t.Both(t.Equal(t.Result(kIntRange, {Word(10), Word(20)}), t.IntAt(kTourHeldOffset)),
                     t.Both(t.Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kInt32, t.IntAt(kTourHeldOffset), t.Const(10u)),
                            t.Binary(BinaryOperator::kLess, ScriptType::kInt32, t.IntAt(kTourHeldOffset), t.Const(20u)))));
  t.Record(kFloatRange, t.Both(t.Binary(BinaryOperator::kEqual, ScriptType::kFloat, t.Result(kFloatRange, {Real(-1.0f), Real(1.0f)}),
                                         t.FloatAt(kTourFloatOffset)),
                               t.Near(kTourFloatOffset, 0.0f, 1.0f)));
  // A window average of a constant input stays at it.
  t.Call(285, {Data(kE), Real(4.0f), Real(8.0f)});
  t.ExpectFloat({285, 286}, 286, {Data(kE), Real(4.0f), Real(8.0f), Real(1.0f)}, 4.0f, kRounding);
}

// Directions through the tour object's axes (turned a half turn about z and back), rotations about
// its axes, matrices from a direction and from angles, rigid products and blends, and the window
// averages of the Simpson step and of vectors.
void ObjectFrames(TourScript& t) {
  constexpr uint16_t kA = kTourVectorOffset, kB = kTourSecondVectorOffset, kC = kTourThirdVectorOffset;
  constexpr uint16_t kD = kTourFourthVectorOffset, kE = kTourFifthVectorOffset;
  constexpr uint16_t kOut = kTourOutVectorOffset, kM = kTourMatrixOffset, kN = kTourSecondMatrixOffset;
  const auto set = [&](uint16_t at, const float (&v)[3]) { t.KeepVector(at, v); };
  const auto vector = [&](uint32_t id, std::vector<Arg> args, uint16_t at, const float (&expected)[3]) {
    t.a().NativeCallAt(id, false);
    for (const Arg& arg : args) t.Push(arg);
    t.Keep(kTourOkOffset, ScriptType::kInt32, t.NearVector(at, expected, kRounding));
    t.Record(id, t.IntAt(kTourOkOffset));
  };
  constexpr uint32_t kRotateLocalZ = 135;
  set(kA, {1, 2, 3});
  t.Call(kRotateLocalZ, {Real(kPi)});
  vector(329, {Data(kOut), Data(kA)}, kOut, {-1, -2, 3});
  vector(330, {Data(kOut), Data(kA)}, kOut, {-1, -2, 3});
  vector(358, {Data(kOut), Data(kA), Real(kPi)}, kOut, {-1, -2, 3});
  vector(356, {Data(kOut), Data(kA), Real(kPi)}, kOut, {1, -2, -3});  // the object's x is -x: a half turn all the same
  vector(357, {Data(kOut), Data(kA), Real(kPi)}, kOut, {-1, 2, -3});
  t.Call(kRotateLocalZ, {Real(kPi)});
  vector(329, {Data(kOut), Data(kA)}, kOut, {1, 2, 3});

  // Row 1 along the direction.
  set(kB, {0, 1, 0});
  t.Call(346, {Data(kM)});
  vector(343, {Data(kM), Data(kB)}, uint16_t(kM + 16), {0, 1, 0});
  // Angles to a matrix and back.
  set(kC, {0.3f, -0.2f, 0.1f});
  t.Call(344, {Data(kM), Data(kC)});
  vector(345, {Data(kD), Data(kM)}, kD, {0.3f, -0.2f, 0.1f});
  t.Record(344, t.IntAt(kTourOkOffset));
  // B·A⁻¹ with B = A is the identity; halfway from the identity to a move is half the move.
  set(kE, {4, 5, 6});
  t.Call(346, {Data(kM)});
  t.Call(341, {Data(kM), Data(kE)});
  t.Call(348, {Data(kN), Data(kM), Data(kM)});
  vector(338, {Data(kOut), Data(kN)}, kOut, {0, 0, 0});
  t.Record(348, t.IntAt(kTourOkOffset));
  t.Call(346, {Data(kN)});
  t.Call(350, {Data(kOut), Data(kN), Data(kM), Real(0.5f), Word(1)});
  t.Call(338, {Data(kD), Data(kOut)});
  t.Keep(kTourOkOffset, ScriptType::kInt32, t.NearVector(kD, {2, 2.5f, 3}, kRounding));
  t.Record(350, t.IntAt(kTourOkOffset));

  // Window averages of a constant input stay at it.
  t.Call(285, {Data(kA), Real(4.0f), Real(8.0f)});
  t.ExpectFloat({287}, 287, {Data(kA), Real(4.0f), Real(8.0f), Real(1.0f)}, 4.0f, kRounding);
  set(kB, {1, 2, 3});
  set(kC, {8, 8, 8});
  t.Call(288, {Data(kN), Data(kB), Data(kC)});
  vector(289, {Data(kOut), Data(kN), Data(kB), Data(kC), Real(1.0f)}, kOut, {1, 2, 3});
  t.Record(288, t.IntAt(kTourOkOffset));
}

// Sorts of raw arrays in the script's data, by integer, float and vector keys, both ways; a square
// outline's area, sense, the points inside it and a segment across it.
void ArraysAndOutlines(TourScript& t) {
  constexpr uint16_t kArray = kTourSecondVectorOffset;  // four words, to kTourFourthVectorOffset
  constexpr uint32_t kSort = 161, kSortVectors = 162, kS32 = 4, kF32 = 6, kAscending = 0, kDescending = 1;
  const auto words = [&](std::initializer_list<int32_t> values) {
    uint16_t at = kArray;
    for (const int32_t v : values) {
      t.Keep(at, ScriptType::kInt32, t.Const(uint32_t(v)));
      at = uint16_t(at + 4);
    }
  };
  const auto floats = [&](std::initializer_list<float> values) {
    uint16_t at = kArray;
    for (const float v : values) {
      t.Keep(at, ScriptType::kFloat, t.Const(v));
      at = uint16_t(at + 4);
    }
  };
  const auto ends = [&](uint32_t first, uint32_t last) {
    return t.Both(t.Equal(t.IntAt(kArray), t.Const(first)), t.Equal(t.IntAt(uint16_t(kArray + 12)), t.Const(last)));
  };
  words({5, -2, 9, 0});
  t.Call(kSort, {Data(kArray), Word(kS32), Word(4), Word(kAscending)});
  t.Record(kSort, ends(uint32_t(-2), 9));
  t.Call(kSort, {Data(kArray), Word(kS32), Word(4), Word(kDescending)});
  t.Record(kSort, ends(9, uint32_t(-2)));
  floats({1.5f, -3.0f, 2.0f, -0.5f});
  t.Call(kSort, {Data(kArray), Word(kF32), Word(4), Word(kAscending)});
  t.Record(kSort, t.Both(t.Near(kArray, -3.0f, 0.0f), t.Near(uint16_t(kArray + 12), 2.0f, 0.0f)));
  // Two vectors by their x, then by their z.
  t.KeepVector(kArray, {3, 0, -1});
  t.KeepVector(uint16_t(kArray + 12), {1, 0, 4});
  t.Call(kSortVectors, {Data(kArray), Word(0), Word(2), Word(kAscending)});
  t.Keep(kTourHeldOffset, ScriptType::kInt32, t.Near(kArray, 1.0f, 0.0f));
  t.Call(kSortVectors, {Data(kArray), Word(2), Word(2), Word(kDescending)});
  t.Record(kSortVectors, t.Both(t.IntAt(kTourHeldOffset), t.Near(uint16_t(kArray + 8), 4.0f, 0.0f)));
  t.Record(165, t.Binary(BinaryOperator::kNotEqual, ScriptType::kInt32, t.Result(165, {}), t.Const(0u)));

  // The square from (0, 0) to (2, 2), counter-clockwise seen from above: one contour of 4.
  constexpr uint16_t kVertices = kTourMatrixOffset, kContours = kTourMatrixOffset + 48;
  constexpr uint32_t kOneContourOfFour = 0x00040000;  // the sizes 4, then the 0 that ends them
  t.KeepVector(kVertices, {0, 0, 0});
  t.KeepVector(uint16_t(kVertices + 12), {2, 0, 0});
  t.KeepVector(uint16_t(kVertices + 24), {2, 2, 0});
  t.KeepVector(uint16_t(kVertices + 36), {0, 2, 0});
  t.Keep(kContours, ScriptType::kInt32, t.Const(kOneContourOfFour));
  const Arg outline[] = {Data(kVertices), Data(kContours)};
  Check(t, F(369, {outline[0], outline[1]}, 4.0f, kRounding));
  Check(t, W(371, {outline[0], outline[1]}, 0));
  t.KeepVector(kTourVectorOffset, {1, 1, 0});
  Check(t, W(364, {outline[0], outline[1], Data(kTourVectorOffset)}, 1));
  Check(t, W(365, {outline[0], outline[1], Data(kTourVectorOffset)}, 1));
  t.KeepVector(kTourVectorOffset, {3, 1, 0});
  Check(t, W(364, {outline[0], outline[1], Data(kTourVectorOffset)}, 0));
  t.KeepVector(kTourVectorOffset, {-1, 1, 0});
  t.KeepVector(kTourFifthVectorOffset, {1, 1, 0});
  Check(t, W(367, {outline[0], outline[1], Data(kTourVectorOffset), Data(kTourFifthVectorOffset), Data(kTourOutVectorOffset)}, 1));
  t.Record(367, t.Both(t.Near(kTourOutVectorOffset, 0.0f, kRounding), t.Near(uint16_t(kTourOutVectorOffset + 4), 1.0f, kRounding)));
}

}  // namespace tarn::tools::tour
