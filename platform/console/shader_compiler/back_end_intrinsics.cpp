// The back end's extended instructions: those the ALU has, and those built of several.
#include <glslang/SPIRV/GLSL.std.450.h>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

namespace {

// The names of the extended instructions the back end refuses that HLSL texts reach.
std::string IntrinsicName(uint32_t instruction) {
  // Two instructions can share one name, since a text's single modf or frexp may arrive in either
  // form. An instruction without an entry is reported by its number, so a new entry changes only
  // the message and not what is supported.
  static const std::map<uint32_t, const char*> kNames = {{GLSLstd450Modf, "modf"},
                                                         {GLSLstd450ModfStruct, "modf"},
                                                         {GLSLstd450Frexp, "frexp"},
                                                         {GLSLstd450FrexpStruct, "frexp"},
                                                         {GLSLstd450Ldexp, "ldexp"},
                                                         {GLSLstd450MatrixInverse, "the inverse of a matrix"}};
  auto it = kNames.find(instruction);
  return it != kNames.end() ? it->second : "number " + std::to_string(instruction);
}

}  // namespace

// in[1] is the result's id, in[3] the instruction's number and in[4] onwards its operands; n is
// the result type's component count. Each case ends by giving id a location, through Define, Bind
// or a helper handed id, or returns false. The determinant leaves before the operand loop because
// its operand is looked up in matrices_, not through Value.
bool BackEnd::Extended(const SpirvInstruction& in, uint32_t n) {
  if (in[3] == GLSLstd450Determinant) return Determinant(in);  // of a matrix, not of values
  const uint32_t id = in[1];
  std::vector<Location> args;
  for (uint32_t i = 4; i < in.count; ++i) {
    const std::optional<Location> a = Value(in[i]);
    if (!a) return false;
    args.push_back(*a);
  }
  // Each case calls this before it touches args, so a short operand list becomes a refusal and not
  // a read past the vector's end.
  auto need = [&](size_t count) {
    return args.size() == count || Refuse(kShaderErrorProgram, "an intrinsic with the wrong arguments");
  };
  switch (in[3]) {
    // The F and N forms of min, max and clamp share their code, so no distinction between them in
    // the handling of a NaN is kept.
    case GLSLstd450FMin:
    case GLSLstd450NMin:
      return need(2) && Binary(AluVectorOpcode::kMin, id, n, args[0], args[1]);
    case GLSLstd450FMax:
    case GLSLstd450NMax:
      return need(2) && Binary(AluVectorOpcode::kMax, id, n, args[0], args[1]);
    // Ints are held as whole floats: an int's absolute value is its float's, and an int.
    case GLSLstd450FAbs:
    case GLSLstd450SAbs: {
      if (!need(1)) return false;
      // The absolute value is max(x, -x): -3 gives max(-3, 3) = 3.
      const std::optional<Location> negated = Negated(args[0]);
      // With a count of 0 a write mask of (1 << n) - 1 would be 0 and select no component, so the
      // count is raised to 1.
      const uint32_t components = std::max(n, 1u);  // an int scalar's type counts none
      return negated && Binary(AluVectorOpcode::kMax, id, components, args[0], *negated) && KeepsIntValues(in);
    }
    case GLSLstd450Floor:
      return need(1) && Unary(AluVectorOpcode::kFloor, id, n, args[0]);
    case GLSLstd450Fract:
      return need(1) && Unary(AluVectorOpcode::kFrc, id, n, args[0]);
    case GLSLstd450Trunc:
      return need(1) && Unary(AluVectorOpcode::kTrunc, id, n, args[0]);
    case GLSLstd450Sqrt:
      // Square roots, exponentials, logarithms, reciprocals and sines are scalar opcodes, so they
      // go through PerComponent with the count n, where floor, fract and trunc take the whole
      // vector through Unary.
      return need(1) && PerComponent(AluScalarOpcode::kSqrt, id, n, args[0]);
    case GLSLstd450InverseSqrt:
      return need(1) && PerComponent(AluScalarOpcode::kRsq, id, n, args[0]);
    case GLSLstd450Exp2:
      return need(1) && PerComponent(AluScalarOpcode::kExp, id, n, args[0]);
    case GLSLstd450Log2:
      return need(1) && PerComponent(AluScalarOpcode::kLog, id, n, args[0]);
    case GLSLstd450FClamp:
    case GLSLstd450NClamp: {
      if (!need(3)) return false;
      const uint32_t low = ScratchId();
      // The lower bound is applied first, so the upper one wins if the bounds cross: x = 0 between
      // 2 and 1 becomes 2, then 1.
      if (!Binary(AluVectorOpcode::kMax, low, n, args[0], args[1])) return false;
      // The id is only queued here: its register is given back when the whole instruction has been
      // selected, so the next step can still read values_[low].
      pending_release_.push_back(low);
      return Binary(AluVectorOpcode::kMin, id, n, values_[low], args[2]);
    }
    case GLSLstd450Fma: {
      if (!need(3)) return false;
      std::optional<Location> addend = args[2];
      // The check can put another location in addend, so the third source below is taken from
      // addend and not from args[2].
      if (!WithinConstantReads(args[0], args[1], addend)) return false;
      // Each source is built with a string of its own, and the strings stay alive until Emit has
      // run.
      std::string s[3];
      const gt::AluSource a = args[0].Source(s[0]), b = args[1].Source(s[1]), c = addend->Source(s[2]);
      const std::optional<Location> d = Define(id, n);
      if (!d) return false;
      Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1), {a, b, c}));
      return true;
    }
    case GLSLstd450Ceil: {
      // -floor(-x)
      if (!need(1)) return false;
      // For x = 1.2 the floor of -1.2 is -2, and its negation gives 2.
      const std::optional<Location> negated = Negated(args[0]);
      const uint32_t floor = ScratchId();
      if (!negated || !Unary(AluVectorOpcode::kFloor, floor, n, *negated)) return false;
      pending_release_.push_back(floor);
      const std::optional<Location> result = Negated(values_[floor]);
      if (!result) return false;
      // id is bound to the negated location itself; no further instruction is emitted here to copy
      // it.
      Bind(id, *result);
      return true;
    }
    case GLSLstd450FSign: {
      // (x > 0) - (0 > x)
      const std::optional<Location> zero = LiteralRegister({0.0f});
      if (!need(1) || !zero) return false;
      const uint32_t above = ScratchId(), below = ScratchId();
      // Both comparisons give 1 or 0: x = -2 makes above 0 and below 1, so the sum is -1, while x
      // = 0 makes both 0 and the sign 0.
      if (!Binary(AluVectorOpcode::kSgt, above, n, args[0], Broadcast(*zero, n)) ||
          !Binary(AluVectorOpcode::kSgt, below, n, Broadcast(*zero, n), args[0])) {
        return false;
      }
      pending_release_.push_back(above);
      pending_release_.push_back(below);
      const std::optional<Location> negated = Negated(values_[below]);
      return negated && Binary(AluVectorOpcode::kAdd, id, n, values_[above], *negated);
    }
    // The operands come edge first, so they are swapped for the comparison. An x equal to the edge
    // gives 1.
    case GLSLstd450Step: {
      // x >= edge
      return need(2) && Binary(AluVectorOpcode::kSge, id, n, args[1], args[0]);
    }
    case GLSLstd450Sin:
    case GLSLstd450Cos:
      return need(1) && PerComponent(in[3] == GLSLstd450Sin ? AluScalarOpcode::kSin : AluScalarOpcode::kCos, id, n, args[0]);
    case GLSLstd450Exp:
    case GLSLstd450Log:
    case GLSLstd450Radians:
    case GLSLstd450Degrees: {
      // exp2(x log2 e), log2(x) ln 2, and the angle scales.
      constexpr float kLog2E = 1.44269504f, kLn2 = 0.693147181f, kRadiansPerDegree = 0.0174532925f,
                      kDegreesPerRadian = 57.2957795f;
      if (!need(1)) return false;
      const float scale = in[3] == GLSLstd450Exp ? kLog2E : in[3] == GLSLstd450Log ? kLn2
                          : in[3] == GLSLstd450Radians ? kRadiansPerDegree : kDegreesPerRadian;
      const std::optional<Location> factor = LiteralRegister({scale});
      if (!factor) return false;
      // The angle conversions are one multiply and end here. The exponential scales its operand
      // before the scalar opcode and the logarithm scales its result after it, so those two need a
      // step in between.
      if (in[3] == GLSLstd450Radians || in[3] == GLSLstd450Degrees) {
        return Binary(AluVectorOpcode::kMul, id, n, args[0], Broadcast(*factor, n));
      }
      const uint32_t step = ScratchId();
      if (in[3] == GLSLstd450Exp) {
        // exp(1) becomes 2 to the power 1.44269504, about 2.71828.
        if (!Binary(AluVectorOpcode::kMul, step, n, args[0], Broadcast(*factor, n))) return false;
        pending_release_.push_back(step);
        return PerComponent(AluScalarOpcode::kExp, id, n, values_[step]);
      }
      if (!PerComponent(AluScalarOpcode::kLog, step, n, args[0])) return false;
      pending_release_.push_back(step);
      // log(8) is log2(8) = 3 times 0.693147181, about 2.0794.
      return Binary(AluVectorOpcode::kMul, id, n, values_[step], Broadcast(*factor, n));
    }
    case GLSLstd450Pow: {
      // exp2(log2(x) y)
      if (!need(2)) return false;
      // For x = 2 and y = 3 the logarithm is 1, the product 3 and the result 8. The way through
      // the logarithm needs a positive x, also where y is a whole number: SPIR-V leaves the result
      // for a negative x undefined.
      const uint32_t log = ScratchId(), product = ScratchId();
      if (!PerComponent(AluScalarOpcode::kLog, log, n, args[0])) return false;
      pending_release_.push_back(log);
      if (!Binary(AluVectorOpcode::kMul, product, n, values_[log], args[1])) return false;
      pending_release_.push_back(product);
      return PerComponent(AluScalarOpcode::kExp, id, n, values_[product]);
    }
    case GLSLstd450Length:
    case GLSLstd450Distance:
    case GLSLstd450Normalize: {
      // sqrt(v . v) of v, or of a - b; v rsqrt(v . v)
      if (!need(in[3] == GLSLstd450Distance ? 2 : 1)) return false;
      std::optional<Location> v = args[0];
      if (in[3] == GLSLstd450Distance) {
        const std::optional<Location> negated = Negated(args[1]);
        const uint32_t difference = ScratchId();
        // The difference is as wide as the operands: n is the width of the result, and a distance
        // is a single float whatever it is measured between.
        if (!negated || !Binary(AluVectorOpcode::kAdd, difference, args[0].components, args[0], *negated)) return false;
        pending_release_.push_back(difference);
        v = values_[difference];
      }
      // The length of a single float is its absolute value, which needs neither the dot product
      // nor the root. Normalize must not take this way, as its result keeps the sign: -4 gives 16,
      // then 0.25, then -1.
      if (v->components == 1 && in[3] != GLSLstd450Normalize) {
        const std::optional<Location> negated = Negated(*v);
        return negated && Binary(AluVectorOpcode::kMax, id, 1, *v, *negated);
      }
      const uint32_t square = ScratchId();
      if (!Dot(square, *v, *v)) return false;
      pending_release_.push_back(square);
      // For (3, 4) the square is 25 and the length 5. Normalize takes 1 / 5 in one opcode instead
      // and scales v by it, to (0.6, 0.8).
      if (in[3] != GLSLstd450Normalize) return PerComponent(AluScalarOpcode::kSqrt, id, 1, values_[square]);
      const uint32_t inverse = ScratchId();
      if (!PerComponent(AluScalarOpcode::kRsq, inverse, 1, values_[square])) return false;
      pending_release_.push_back(inverse);
      return Binary(AluVectorOpcode::kMul, id, n, *v, Broadcast(values_[inverse], n));
    }
    // The first pick list is yzx and the second zxy; their fourth entries are not read at a width
    // of 3. For a = (1, 0, 0) and b = (0, 1, 0) the third component picks x and y: 1 * 1 - 0 * 0 =
    // 1, so the result is (0, 0, 1).
    case GLSLstd450Cross:
      // a.yzx b.zxy - a.zxy b.yzx
      return need(2) && n == 3 && DifferenceOfProducts(id, args[0], args[1], {1, 2, 0, 0}, {2, 0, 1, 0}, 3);
    case GLSLstd450Reflect: {
      // i - 2 (n . i) n
      const std::optional<Location> minus_two = LiteralRegister({-2.0f});
      if (!need(2) || !minus_two) return false;
      const uint32_t projection = ScratchId(), scaled = ScratchId();
      if (!Dot(projection, args[1], args[0])) return false;
      pending_release_.push_back(projection);
      // The -2 is folded into the scalar projection, which leaves one mad for the vector part. For
      // i = (1, -1) and n = (0, 1) the projection is -1, scaled is 2, and 2 n + i is (1, 1). The
      // formula is a reflection only for an n of unit length.
      if (!Binary(AluVectorOpcode::kMul, scaled, 1, values_[projection], *minus_two)) return false;
      pending_release_.push_back(scaled);
      std::string s[3];
      const std::optional<Location> d = Define(id, n);
      if (!d) return false;
      Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1),
                         {args[1].Source(s[0]), Broadcast(values_[scaled], n).Source(s[1]), args[0].Source(s[2])}));
      return true;
    }
    case GLSLstd450SmoothStep: {
      // t t (3 - 2 t) of t = saturate((x - e0) / (e1 - e0))
      const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f}),
                                    minus_two = LiteralRegister({-2.0f}), three = LiteralRegister({3.0f});
      if (!need(3) || !zero || !one || !minus_two || !three) return false;
      // The negated lower edge serves both the width and the offset.
      const std::optional<Location> low = Negated(args[0]);
      const uint32_t width = ScratchId(), offset = ScratchId(), inverse = ScratchId(), ratio = ScratchId(),
                     floor = ScratchId(), t = ScratchId(), square = ScratchId();
      // The seven ids are queued together ahead of their use; queueing gives nothing back until
      // the instruction ends, so the chain below can read each of them.
      for (const uint32_t scratch : {width, offset, inverse, ratio, floor, t, square}) pending_release_.push_back(scratch);
      // With edges 0 and 2 and x = 1: width 2, offset 1, inverse 0.5, ratio 0.5, t 0.5 and square
      // 0.25. The polynomial is then 3 - 1 = 2 and the result 0.5. The edges must differ, as a
      // width of 0 has no finite reciprocal. The scratch called floor holds the ratio raised to at
      // least 0, not a rounded value.
      if (!low || !Binary(AluVectorOpcode::kAdd, width, n, args[1], *low) ||
          !Binary(AluVectorOpcode::kAdd, offset, n, args[2], *low) ||
          !PerComponent(AluScalarOpcode::kRcp, inverse, n, values_[width]) ||
          !Binary(AluVectorOpcode::kMul, ratio, n, values_[offset], values_[inverse]) ||
          !Binary(AluVectorOpcode::kMax, floor, n, values_[ratio], Broadcast(*zero, n)) ||
          !Binary(AluVectorOpcode::kMin, t, n, values_[floor], Broadcast(*one, n)) ||
          !Binary(AluVectorOpcode::kMul, square, n, values_[t], values_[t])) {
        return false;
      }
      const uint32_t polynomial = ScratchId();
      pending_release_.push_back(polynomial);
      // The polynomial needs three sources, which Binary does not take, so its register is defined
      // and its mad emitted by hand.
      const std::optional<Location> p = Define(polynomial, n);
      if (!p) return false;
      std::string s[3];
      Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(p->index, (1u << n) - 1),
                         {values_[t].Source(s[0]), Broadcast(*minus_two, n).Source(s[1]), Broadcast(*three, n).Source(s[2])}));
      return Binary(AluVectorOpcode::kMul, id, n, values_[square], *p);
    }
    case GLSLstd450FMix: {
      // x + (y - x) * a
      if (!need(3)) return false;
      const std::optional<Location> negated = Negated(args[0]);
      const uint32_t difference = ScratchId();
      // For x = 2, y = 6 and a = 0.25 the difference is 4, and the mad gives 4 * 0.25 + 2 = 3.
      if (!negated || !Binary(AluVectorOpcode::kAdd, difference, n, args[1], *negated)) return false;
      pending_release_.push_back(difference);
      std::string s[3];
      const gt::AluSource a = values_[difference].Source(s[0]), b = args[2].Source(s[1]), c = args[0].Source(s[2]);
      const std::optional<Location> d = Define(id, n);
      if (!d) return false;
      Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1), {a, b, c}));
      return true;
    }
    // BuiltIntrinsic switches on the same number, and its default case takes whatever it does not
    // name for a hyperbolic function. An instruction added to these labels therefore needs a case
    // of its own there as well.
    case GLSLstd450Round:
    case GLSLstd450RoundEven:
    case GLSLstd450Atan:
    case GLSLstd450Tan:
    case GLSLstd450Asin:
    case GLSLstd450Acos:
    case GLSLstd450Sinh:
    case GLSLstd450Cosh:
    case GLSLstd450Tanh: {
      if (!need(1)) return false;
      const std::optional<Location> result = BuiltIntrinsic(in[3], n, args[0]);
      if (!result) return false;
      Bind(id, *result);
      return true;
    }
    case GLSLstd450Atan2: {
      if (!need(2)) return false;
      // The operands come as y, then x, the order Atan2 takes them in.
      const std::optional<Location> result = Atan2(args[0], args[1], n);
      if (!result) return false;
      Bind(id, *result);
      return true;
    }
    case GLSLstd450FaceForward:
    case GLSLstd450Refract: {
      if (!need(3)) return false;
      // The two instructions order their operands differently: faceforward has the normal first
      // and the incident vector second, refract the incident vector first, and its third operand
      // is the scalar eta.
      const std::optional<Location> result =
          in[3] == GLSLstd450FaceForward ? FaceForward(args[0], args[1], args[2], n) : Refract(args[0], args[1], args[2], n);
      if (!result) return false;
      Bind(id, *result);
      return true;
    }
    default:
      return Refuse(kShaderErrorProgram, "the intrinsic " + IntrinsicName(in[3]) + " is not supported yet");
  }
}

// Intrinsics built of several instructions, each into a value of its own that the
// instruction being selected gives back at its end.
std::optional<Location> BackEnd::Temp(AluVectorOpcode op, uint32_t n, std::vector<Location> sources) {
  // Takes one to three sources: an empty list would still read the first, and a fourth would be
  // dropped. With three, the location the constant check hands back must be stored before the
  // sources are built, or the instruction would read the old one.
  if (sources.size() == 3) {
    std::optional<Location> third = sources[2];
    if (!WithinConstantReads(sources[0], sources[1], third)) return std::nullopt;
    sources[2] = *third;
  }
  const std::optional<Location> d = Scratch(n);
  if (!d) return std::nullopt;
  std::string st[3];
  // The mask has the n lowest bits set: n = 3 gives 0b111, so x, y and z are written.
  const gt::AluDest dest = gt::RegDest(d->index, (1u << n) - 1);
  const gt::AluSource a = sources[0].Source(st[0]);
  if (sources.size() == 1) {
    Emit(gt::VectorAlu(op, dest, {a}));
  } else if (sources.size() == 2) {
    Emit(gt::VectorAlu(op, dest, {a, sources[1].Source(st[1])}));
  } else {
    Emit(gt::VectorAlu(op, dest, {a, sources[1].Source(st[1]), sources[2].Source(st[2])}));
  }
  return d;
}

// The counterpart of Temp for scalar opcodes. PerComponent needs an id to define, so a scratch id
// is made, and it is queued for release only once it has a value.
std::optional<Location> BackEnd::ScalarTemp(AluScalarOpcode op, uint32_t n, const Location& a) {
  const uint32_t id = ScratchId();
  if (!PerComponent(op, id, n, a)) return std::nullopt;
  pending_release_.push_back(id);
  return values_[id];
}

// The constant takes one component of a literal register, and the broadcast lets an instruction of
// any width read it without a move.
std::optional<Location> BackEnd::Literal(float value, uint32_t n) {
  const std::optional<Location> l = LiteralRegister({value});
  if (!l) return std::nullopt;
  return Broadcast(*l, n);
}

std::optional<Location> BackEnd::AbsoluteValue(const Location& a, uint32_t n) {
  const std::optional<Location> negated = Negated(a);
  if (!negated) return std::nullopt;
  // max(a, -a), as in the FAbs case, but into a temporary of the instruction being selected
  // instead of a result id.
  return Temp(AluVectorOpcode::kMax, n, {a, *negated});
}

// Where sign >= 0 the value, else the value negated.
std::optional<Location> BackEnd::WithSignOf(const Location& sign, const Location& value, uint32_t n) {
  // The value is not made absolute first, so it must be 0 or more for the result to take the
  // sign's sign. A sign of zero, -0.0 included, counts as positive and leaves the value as it is.
  const std::optional<Location> negated = Negated(value);
  if (!negated) return std::nullopt;
  return Temp(AluVectorOpcode::kCndGe, n, {sign, value, *negated});
}

// Where condition is 0 if_zero, else otherwise.
std::optional<Location> BackEnd::Choose(const Location& condition, const Location& if_zero, const Location& otherwise, uint32_t n) {
  // The conditions passed in come from comparisons that give 1 or 0, so if_zero is the choice
  // where the comparison failed.
  return Temp(AluVectorOpcode::kCndEq, n, {condition, if_zero, otherwise});
}

// angle - value (pi/2 or pi less an angle).
std::optional<Location> BackEnd::LessFrom(float angle, const Location& value, uint32_t n) {
  const std::optional<Location> a = Literal(angle, n), negated = Negated(value);
  if (!a || !negated) return std::nullopt;
  return Temp(AluVectorOpcode::kAdd, n, {*a, *negated});
}

// atan of z in [0, 1]: z times a polynomial in z^2 (within 2e-8 of it).
std::optional<Location> BackEnd::AtanOfUnit(const Location& z, uint32_t n) {
  static constexpr float kCoefficients[] = {0.0028662257f,  -0.0161657367f, 0.0429096138f,  -0.0752896400f, 0.1065626393f,
                                            -0.1420889944f, 0.1999355085f,  -0.3333314528f, 1.0f};
  // Horner's scheme in z^2, from the highest power down: each pass multiplies what it has by the
  // square and adds the next coefficient, one mad a pass. The last coefficient is 1, so a small z
  // comes back almost unchanged. At z = 1 the coefficients add up to 0.785398, which is pi/4. The
  // polynomial does not hold beyond 1, so callers must bring z into range first.
  const std::optional<Location> square = Temp(AluVectorOpcode::kMul, n, {z, z});
  std::optional<Location> q = Literal(kCoefficients[0], n);
  if (!square || !q) return std::nullopt;
  for (size_t k = 1; k < std::size(kCoefficients); ++k) {
    const std::optional<Location> c = Literal(kCoefficients[k], n);
    if (!c || !(q = Temp(AluVectorOpcode::kMad, n, {*q, *square, *c}))) return std::nullopt;
  }
  return Temp(AluVectorOpcode::kMul, n, {z, *q});
}

// atan2(y, x): the angle of the smaller part over the larger, turned into its octant.
std::optional<Location> BackEnd::Atan2(const Location& y, const Location& x, uint32_t n) {
  constexpr float kHalfPi = 1.57079632679f, kPi = 3.14159265359f;
  // Each step runs only if the one before it gave a location, so a failure emits nothing further
  // and falls through to an empty result. The order of the declarations is the order of the
  // emitted instructions.
  const std::optional<Location> ax = AbsoluteValue(x, n), ay = ax ? AbsoluteValue(y, n) : std::nullopt;
  if (!ay) return std::nullopt;
  const std::optional<Location> larger = Temp(AluVectorOpcode::kMax, n, {*ax, *ay});
  const std::optional<Location> smaller = larger ? Temp(AluVectorOpcode::kMin, n, {*ax, *ay}) : std::nullopt;
  const std::optional<Location> inverse = smaller ? ScalarTemp(AluScalarOpcode::kRcp, n, *larger) : std::nullopt;
  // Dividing the smaller magnitude by the larger keeps the ratio within the range AtanOfUnit
  // accepts.
  const std::optional<Location> z = inverse ? Temp(AluVectorOpcode::kMul, n, {*smaller, *inverse}) : std::nullopt;
  const std::optional<Location> angle = z ? AtanOfUnit(*z, n) : std::nullopt;
  // steep is 1 where |y| > |x|. The ratio was then |x| / |y|, an angle measured from the y axis,
  // and pi/2 less it is the one from the x axis. Equal magnitudes leave steep at 0 and the angle
  // at pi/4.
  const std::optional<Location> steep = angle ? Temp(AluVectorOpcode::kSgt, n, {*ay, *ax}) : std::nullopt;
  const std::optional<Location> complement = steep ? LessFrom(kHalfPi, *angle, n) : std::nullopt;
  const std::optional<Location> first = complement ? Choose(*steep, *angle, *complement, n) : std::nullopt;
  const std::optional<Location> back = first ? LessFrom(kPi, *first, n) : std::nullopt;
  // A negative x mirrors the angle into the left half, and the last step gives it y's sign. For y
  // = 1 and x = -2: ratio 0.5, angle 0.4636, steep 0, back 2.678, and so 2.678. For y = -3 and x =
  // 1: ratio 0.3333, angle 0.3217, steep 1, complement 1.249, and so -1.249.
  const std::optional<Location> half = back ? Temp(AluVectorOpcode::kCndGe, n, {x, *first, *back}) : std::nullopt;
  return half ? WithSignOf(y, *half, n) : std::nullopt;
}

// sqrt(1 - x x), of asin and acos.
std::optional<Location> BackEnd::CoSine(const Location& x, uint32_t n) {
  const std::optional<Location> one = Literal(1.0f, n), negated = Negated(x);
  // Folded into one mad as (-x) * x + 1: x = 0.6 gives 0.64 and a root of 0.8. x has to lie within
  // -1 and 1, or the root is taken of a negative number.
  const std::optional<Location> rest = one && negated ? Temp(AluVectorOpcode::kMad, n, {*negated, x, *one}) : std::nullopt;
  return rest ? ScalarTemp(AluScalarOpcode::kSqrt, n, *rest) : std::nullopt;
}

std::optional<Location> BackEnd::BuiltIntrinsic(uint32_t instruction, uint32_t n, const Location& x) {
  constexpr float kHalfPi = 1.57079632679f, kLog2E = 1.44269504f, kTanhBound = 10.0f;
  switch (instruction) {
    case GLSLstd450Round:
    case GLSLstd450RoundEven: {
      // Halves to even, of |x| (where floor and the fraction are exact), with x's sign.
      const std::optional<Location> ax = AbsoluteValue(x, n), half = Literal(0.5f, n), two = Literal(2.0f, n);
      if (!ax || !half || !two) return std::nullopt;
      const std::optional<Location> whole = Temp(AluVectorOpcode::kFloor, n, {*ax});
      const std::optional<Location> fraction = whole ? Temp(AluVectorOpcode::kFrc, n, {*ax}) : std::nullopt;
      // up and tie cannot both be 1, since the fraction is either above a half or equal to it.
      // Below a half both are 0 and the whole part stands.
      const std::optional<Location> up = fraction ? Temp(AluVectorOpcode::kSgt, n, {*fraction, *half}) : std::nullopt;
      const std::optional<Location> tie = up ? Temp(AluVectorOpcode::kSeq, n, {*fraction, *half}) : std::nullopt;
      // The whole part's parity: half of an odd number has a fraction of 0.5, which doubled is 1,
      // and half of an even number has none.
      const std::optional<Location> halved = tie ? Temp(AluVectorOpcode::kMul, n, {*whole, *half}) : std::nullopt;
      const std::optional<Location> odd_half = halved ? Temp(AluVectorOpcode::kFrc, n, {*halved}) : std::nullopt;
      const std::optional<Location> odd = odd_half ? Temp(AluVectorOpcode::kMul, n, {*odd_half, *two}) : std::nullopt;
      const std::optional<Location> nearest = odd ? Temp(AluVectorOpcode::kAdd, n, {*whole, *up}) : std::nullopt;
      // A tie adds 1 only to an odd whole part. 2.5 has whole 2, tie 1 and odd 0, and stays 2; 3.5
      // has whole 3, tie 1 and odd 1, and becomes 4; for -1.7 up is 1, so 1 becomes 2 and the sign
      // makes it -2.
      const std::optional<Location> even = nearest ? Temp(AluVectorOpcode::kMad, n, {*tie, *odd, *nearest}) : std::nullopt;
      return even ? WithSignOf(x, *even, n) : std::nullopt;
    }
    case GLSLstd450Atan: {
      // atan(min(|x|, 1/|x|)), from pi/2 where |x| > 1, with x's sign.
      const std::optional<Location> ax = AbsoluteValue(x, n), one = Literal(1.0f, n);
      if (!ax || !one) return std::nullopt;
      // For x = 0 the reciprocal is infinite and the minimum below picks the 0, so no case of its
      // own is needed.
      const std::optional<Location> inverse = ScalarTemp(AluScalarOpcode::kRcp, n, *ax);
      const std::optional<Location> z = inverse ? Temp(AluVectorOpcode::kMin, n, {*ax, *inverse}) : std::nullopt;
      const std::optional<Location> angle = z ? AtanOfUnit(*z, n) : std::nullopt;
      const std::optional<Location> beyond = angle ? Temp(AluVectorOpcode::kSgt, n, {*ax, *one}) : std::nullopt;
      const std::optional<Location> complement = beyond ? LessFrom(kHalfPi, *angle, n) : std::nullopt;
      // For x = -2: the reciprocal 0.5 is the smaller, its angle is 0.4636, beyond is 1, the
      // complement is 1.1071 and the result -1.1071.
      const std::optional<Location> chosen = complement ? Choose(*beyond, *angle, *complement, n) : std::nullopt;
      return chosen ? WithSignOf(x, *chosen, n) : std::nullopt;
    }
    case GLSLstd450Tan: {
      const std::optional<Location> sine = ScalarTemp(AluScalarOpcode::kSin, n, x);
      const std::optional<Location> cosine = sine ? ScalarTemp(AluScalarOpcode::kCos, n, x) : std::nullopt;
      const std::optional<Location> inverse = cosine ? ScalarTemp(AluScalarOpcode::kRcp, n, *cosine) : std::nullopt;
      // The tangent is the sine times the cosine's reciprocal, so it grows without bound as the
      // cosine nears 0.
      return inverse ? Temp(AluVectorOpcode::kMul, n, {*sine, *inverse}) : std::nullopt;
    }
    case GLSLstd450Asin:
    case GLSLstd450Acos: {
      const std::optional<Location> other = CoSine(x, n);
      if (!other) return std::nullopt;
      // The root is never negative, and that fixes the ranges: as atan2's x it keeps asin within
      // -pi/2 and pi/2, as its y it keeps acos within 0 and pi. For x = -1 the root is 0, so asin
      // is atan2(-1, 0) = -pi/2 and acos is atan2(0, -1) = pi.
      return instruction == GLSLstd450Asin ? Atan2(x, *other, n) : Atan2(*other, x, n);
    }
    default: {
      // sinh, cosh and tanh of e^x and e^-x; tanh's x within +-10, where it is +-1 in floats.
      std::optional<Location> v = x;
      // Without the bound a large x would overflow e^x to infinity, and the quotient of difference
      // and sum would no longer come to 1. The other two functions do grow without limit, so their
      // x is left alone.
      if (instruction == GLSLstd450Tanh) {
        const std::optional<Location> low = Literal(-kTanhBound, n), high = Literal(kTanhBound, n);
        const std::optional<Location> floor = low && high ? Temp(AluVectorOpcode::kMax, n, {x, *low}) : std::nullopt;
        if (!floor || !(v = Temp(AluVectorOpcode::kMin, n, {*floor, *high}))) return std::nullopt;
      }
      const std::optional<Location> scale = Literal(kLog2E, n), half = Literal(0.5f, n);
      const std::optional<Location> power = scale && half ? Temp(AluVectorOpcode::kMul, n, {*v, *scale}) : std::nullopt;
      const std::optional<Location> e = power ? ScalarTemp(AluScalarOpcode::kExp, n, *power) : std::nullopt;
      // e^-x is taken as the reciprocal of e^x, which saves a second multiply and exponential.
      const std::optional<Location> inverse = e ? ScalarTemp(AluScalarOpcode::kRcp, n, *e) : std::nullopt;
      const std::optional<Location> negated = inverse ? Negated(*inverse) : std::nullopt;
      const std::optional<Location> sum = negated ? Temp(AluVectorOpcode::kAdd, n, {*e, *inverse}) : std::nullopt;
      const std::optional<Location> difference = sum ? Temp(AluVectorOpcode::kAdd, n, {*e, *negated}) : std::nullopt;
      if (!difference) return std::nullopt;
      if (instruction == GLSLstd450Tanh) {
        // The halves in sinh and cosh cancel in their quotient, so tanh divides the difference by
        // the sum directly.
        const std::optional<Location> over = ScalarTemp(AluScalarOpcode::kRcp, n, *sum);
        return over ? Temp(AluVectorOpcode::kMul, n, {*difference, *over}) : std::nullopt;
      }
      // For x = 1 the powers are 2.71828 and 0.36788: the difference 2.3504 halves to a sinh of
      // 1.1752, the sum 3.08616 to a cosh of 1.54308.
      return Temp(AluVectorOpcode::kMul, n, {instruction == GLSLstd450Sinh ? *difference : *sum, *half});
    }
  }
}

// faceforward(n, i, nref): n where nref . i < 0, else -n.
std::optional<Location> BackEnd::FaceForward(const Location& normal, const Location& incident, const Location& reference, uint32_t n) {
  const uint32_t product = ScratchId();
  if (!Dot(product, reference, incident)) return std::nullopt;
  pending_release_.push_back(product);
  const std::optional<Location> negated = Negated(normal);
  if (!negated) return std::nullopt;
  // The opcode tests for >= 0, so the negated normal comes first. A product of exactly 0 takes the
  // negated normal too.
  return Temp(AluVectorOpcode::kCndGe, n, {Broadcast(values_[product], n), *negated, normal});
}

// refract(i, n, eta): eta i - (eta (n . i) + sqrt(k)) n of k = 1 - eta^2 (1 - (n . i)^2), 0 where k < 0.
std::optional<Location> BackEnd::Refract(const Location& incident, const Location& normal, const Location& eta, uint32_t n) {
  const uint32_t product = ScratchId();
  if (!Dot(product, normal, incident)) return std::nullopt;
  pending_release_.push_back(product);
  // The dot product and eta are single floats, so everything up to m is computed one component
  // wide, and only the last steps run over all n.
  const Location d = Broadcast(values_[product], 1), e = Broadcast(eta, 1);
  const std::optional<Location> one = Literal(1.0f, 1), zero = Literal(0.0f, n);
  const std::optional<Location> minus_d = one && zero ? Negated(d) : std::nullopt;
  const std::optional<Location> rest = minus_d ? Temp(AluVectorOpcode::kMad, 1, {*minus_d, d, *one}) : std::nullopt;
  const std::optional<Location> e2 = rest ? Temp(AluVectorOpcode::kMul, 1, {e, e}) : std::nullopt;
  const std::optional<Location> minus_e2 = e2 ? Negated(*e2) : std::nullopt;
  // With i = (0, -1), n = (0, 1) and eta = 0.5: d is -1, rest 0, k 1, the root 1 and m 0.5. scaled
  // is (0, -0.5) and bent (0, -1), as a ray along the normal goes straight on.
  const std::optional<Location> k = minus_e2 ? Temp(AluVectorOpcode::kMad, 1, {*minus_e2, *rest, *one}) : std::nullopt;
  const std::optional<Location> root = k ? ScalarTemp(AluScalarOpcode::kSqrt, 1, *k) : std::nullopt;
  const std::optional<Location> m = root ? Temp(AluVectorOpcode::kMad, 1, {e, d, *root}) : std::nullopt;
  const std::optional<Location> scaled = m ? Temp(AluVectorOpcode::kMul, n, {incident, Broadcast(e, n)}) : std::nullopt;
  const std::optional<Location> minus_m = scaled ? Negated(Broadcast(*m, n)) : std::nullopt;
  const std::optional<Location> bent = minus_m ? Temp(AluVectorOpcode::kMad, n, {*minus_m, normal, *scaled}) : std::nullopt;
  // The root is computed for a negative k as well; this choice on k itself puts zeros in place of
  // whatever came of it. With eta = 2 and d = 0, k is 1 - 4 = -3 and the result is 0.
  return bent ? Temp(AluVectorOpcode::kCndGe, n, {Broadcast(*k, n), bent.value(), *zero}) : std::nullopt;
}

// a.p b.q - a.q b.p over n components, p and q picking components of a and b: a multiply and a
// mad.
bool BackEnd::DifferenceOfProducts(uint32_t id, const Location& a, const Location& b, const std::array<uint8_t, 4>& p,
                                   const std::array<uint8_t, 4>& q, uint32_t n) {
  const auto picked = [n](const Location& l, const std::array<uint8_t, 4>& pick) {
    Location out = l;
    // The pick goes through the location's own swizzle, so a value that is already swizzled is
    // picked from correctly. Components past n repeat the last pick: at n = 3 the fourth uses
    // pick[2].
    for (uint32_t c = 0; c < 4; ++c) out.swizzle[c] = l.swizzle[pick[std::min(c, n - 1)]];
    out.components = n;
    return out;
  };
  const Location ap = picked(a, p), bq = picked(b, q), aq = picked(a, q), bp = picked(b, p);
  const std::optional<Location> first = Scratch(n);
  if (!first) return false;
  const uint32_t mask = (1u << n) - 1;
  std::string s[5];
  // The first product goes to a scratch register, and the mad then adds the second with its sign
  // turned on the source, so no separate negation is emitted.
  Emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(first->index, mask), {ap.Source(s[0]), bq.Source(s[1])}));
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, mask),
                     {aq.Source(s[2]).Neg(), bp.Source(s[3]), first->Source(s[4])}));
  return true;
}

// The determinant of a square matrix of 2-4 registers, of its registers whether they are rows or
// columns (a matrix's determinant is its transpose's): 2x2 a.x b.y - a.y b.x; 3x3 a . (b x c); 4x4
// the sum of the products of the 2x2 minors of the first two registers and the complementary
// minors of the last two, signed.
bool BackEnd::Determinant(const SpirvInstruction& in) {
  auto of = matrices_.find(in[4]);
  if (in.count != 5 || of == matrices_.end()) return Refuse(kShaderErrorProgram, "a determinant of a matrix of a kind not supported yet");
  const std::optional<Matrix> m = Materialised(of->second, in[1]);
  if (!m) return false;
  const uint32_t n = m->rows;
  // A SPIR-V matrix has two to four columns, so once the sizes 2 and 3 have returned below, the
  // rest of the method can count on 4.
  if (n != m->columns || n < 2) return Refuse(kShaderErrorProgram, "a determinant of a matrix that is not square");
  std::vector<Location> r;
  for (uint32_t k = 0; k < n; ++k) {
    const std::optional<Location> l = MatrixRegister(*m, k, n);
    if (!l) return false;
    r.push_back(*l);
  }
  // Queues the id for release and returns its location. Call it once for each id, and only after
  // the id has been defined: before that values_ has no register for it, and a second call would
  // queue it twice.
  const auto scratch = [this](uint32_t id) {
    pending_release_.push_back(id);
    return values_[id];
  };
  // One component wide, so only the first entry of each pick list is read. Registers (1, 2) and
  // (3, 4) give 1 * 4 - 2 * 3 = -2.
  if (n == 2) return DifferenceOfProducts(in[1], r[0], r[1], {0, 0, 0, 0}, {1, 1, 1, 1}, 1);
  if (n == 3) {
    const uint32_t cross = ScratchId();
    if (!DifferenceOfProducts(cross, r[1], r[2], {1, 2, 0, 0}, {2, 0, 1, 0}, 3)) return false;
    return Dot(in[1], r[0], scratch(cross));
  }
  // Minors of rows (01, 02, 03, 12) and (13, 23) of each pair of registers.
  const uint32_t s = ScratchId(), s2 = ScratchId(), t = ScratchId(), t2 = ScratchId();
  // Component c of a result is the minor of columns p[c] and q[c]: the fourth here picks 1 and 2.
  // The six minors of a pair do not fit one register, so each pair takes a call of four and a call
  // of two.
  if (!DifferenceOfProducts(s, r[0], r[1], {0, 0, 0, 1}, {1, 2, 3, 2}, 4) ||
      !DifferenceOfProducts(s2, r[0], r[1], {1, 2, 0, 0}, {3, 3, 0, 0}, 2) ||
      !DifferenceOfProducts(t, r[2], r[3], {0, 0, 0, 1}, {1, 2, 3, 2}, 4) ||
      !DifferenceOfProducts(t2, r[2], r[3], {1, 2, 0, 0}, {3, 3, 0, 0}, 2)) {
    return false;
  }
  const Location ls = scratch(s), ls2 = scratch(s2), lt = scratch(t), lt2 = scratch(t2);
  // s01 t23 - s02 t13 + s03 t12 + s12 t03 - s13 t02 + s23 t01
  const uint32_t complement = ScratchId();
  // Lines up t23, t13, t12 and t03 with s01, s02, s03 and s12, so that one multiply forms the
  // first four products. They lie in two registers, so a swizzle alone cannot do it.
  if (!Gather(complement, {std::pair{lt2, 1u}, std::pair{lt2, 0u}, std::pair{lt, 3u}, std::pair{lt, 2u}})) return false;
  const uint32_t products = ScratchId(), rest = ScratchId(), sum = ScratchId();
  Location swapped = lt;
  // t02 and t01, to go with s13 and s23. Both are in one register, so reordering the swizzle is
  // enough and no instruction is spent.
  swapped.swizzle = {lt.swizzle[1], lt.swizzle[0], lt.swizzle[0], lt.swizzle[0]};
  swapped.components = 2;
  // The signs of the six terms, in the order of the two product registers. The dot product with
  // the first set adds up four terms at once, and the last instruction applies the second set.
  const std::optional<Location> signs4 = LiteralRegister({1.0f, -1.0f, 1.0f, 1.0f});
  const std::optional<Location> signs2 = LiteralRegister({-1.0f, 1.0f});
  if (!signs4 || !signs2 || !Binary(AluVectorOpcode::kMul, products, 4, ls, scratch(complement)) ||
      !Binary(AluVectorOpcode::kMul, rest, 2, ls2, swapped) || !Dot(sum, scratch(products), *signs4)) {
    return false;
  }
  // The sum is spread over all components, so it is found in whichever one the instruction reads
  // its addend from.
  std::optional<Location> addend = Broadcast(scratch(sum), 4);
  const Location last = scratch(rest);
  if (!WithinConstantReads(last, *signs2, addend)) return false;
  const std::optional<Location> d = Define(in[1], 1);
  if (!d) return false;
  std::string sa, sb, sc;
  // Adds the last two signed products to the sum of the first four. For the identity matrix s01
  // and t23 are 1 and the other minors 0: the sum is 1, rest is (0, 0) and the determinant 1.
  Emit(gt::VectorAlu(AluVectorOpcode::kDp2Add, gt::RegDest(d->index, 1),
                     {last.Source(sa), signs2->Source(sb), addend->Source(sc)}));
  return true;
}

}  // namespace orvix::console::back_end
