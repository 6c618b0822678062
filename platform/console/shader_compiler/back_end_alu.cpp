// The back end's ALU operations of one instruction each or near it: arithmetic, dots, compares,
// selects, derivatives, fmod, any and all.
#include <algorithm>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

// dest = op(a, b) component-wise, over n components.
bool BackEnd::Binary(AluVectorOpcode op, uint32_t id, uint32_t n, const Location& a, const Location& b) {
  std::string sa, sb;
  const gt::AluSource source_a = a.Source(sa), source_b = b.Source(sb);
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  Emit(gt::VectorAlu(op, gt::RegDest(d->index, (1u << n) - 1), {source_a, source_b}));
  return true;
}

bool BackEnd::Unary(AluVectorOpcode op, uint32_t id, uint32_t n, const Location& a) {
  std::string sa;
  const gt::AluSource source = a.Source(sa);
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  Emit(gt::VectorAlu(op, gt::RegDest(d->index, (1u << n) - 1), {source}));
  return true;
}

// A scalar opcode per component.
bool BackEnd::PerComponent(AluScalarOpcode op, uint32_t id, uint32_t n, const Location& a) {
  std::vector<std::string> swizzles(n);
  for (uint32_t i = 0; i < n; ++i) swizzles[i] = std::string(1, "xyzw"[a.swizzle[i]]);
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  for (uint32_t i = 0; i < n; ++i) {
    Emit(gt::ScalarAlu(op, gt::RegDest(d->index, 1u << i), {a.temp, a.index, swizzles[i]}));
  }
  return true;
}

// id = a . b, of 2 to 4 components (two: dp2add with 0).
bool BackEnd::Dot(uint32_t id, const Location& a, const Location& b) {
  const uint32_t width = a.components;
  if (width < 2 || width != b.components) return Refuse(kShaderErrorProgram, "a dot product of one component");
  std::string sa, sb, sz;
  const gt::AluSource source_a = a.Source(sa), source_b = b.Source(sb);
  std::optional<Location> zero;
  if (width == 2 && !(zero = LiteralRegister({0.0f}))) return false;
  const std::optional<Location> d = Define(id, 1);
  if (!d) return false;
  if (width == 2) {
    std::optional<Location> addend = Broadcast(*zero, 4);
    if (!WithinConstantReads(a, b, addend)) return false;
    Emit(gt::VectorAlu(AluVectorOpcode::kDp2Add, gt::RegDest(d->index, 1), {source_a, source_b, addend->Source(sz)}));
    return true;
  }
  Emit(gt::VectorAlu(width == 4 ? AluVectorOpcode::kDp4 : AluVectorOpcode::kDp3, gt::RegDest(d->index, 1),
                     {source_a, source_b}));
  return true;
}

// A bool constant's word compared with 0: a condition that execs and jumps test themselves.
bool BackEnd::BoolConstantCondition(const SpirvInstruction& in) {
  auto load = bool_loads_.find(in[2]);
  auto zero = integers_.find(in[3]);
  if (load == bool_loads_.end() || zero == integers_.end() || zero->second != 0) {
    return Refuse(kShaderErrorProgram, "integer arithmetic is not supported yet");
  }
  bool_conditions_[in[1]] = CfCondition{load->second, in.op == spv::OpINotEqual};
  return true;
}

// The ALU's compares give 1.0 or 0.0 and are false on NaN but for "not equal": the ordered
// compares and the unordered inequality are what it does exactly.
bool BackEnd::Compare(const SpirvInstruction& in, uint32_t n) {
  std::optional<Location> a = Value(in[2]), b = Value(in[3]);
  return a && b && Compared(in.op, in[1], n, *a, *b);
}

bool BackEnd::Compared(spv::Op op, uint32_t id, uint32_t n, const Location& a, const Location& b) {
  switch (op) {
    case spv::OpFOrdLessThan:
    case spv::OpSLessThan:
      return Binary(AluVectorOpcode::kSgt, id, n, b, a);
    case spv::OpFOrdGreaterThan:
    case spv::OpSGreaterThan:
      return Binary(AluVectorOpcode::kSgt, id, n, a, b);
    case spv::OpFOrdLessThanEqual:
    case spv::OpSLessThanEqual:
      return Binary(AluVectorOpcode::kSge, id, n, b, a);
    case spv::OpFOrdGreaterThanEqual:
    case spv::OpSGreaterThanEqual:
      return Binary(AluVectorOpcode::kSge, id, n, a, b);
    case spv::OpFOrdEqual:
    case spv::OpLogicalEqual:
    case spv::OpIEqual:
      return Binary(AluVectorOpcode::kSeq, id, n, a, b);
    default:
      return Binary(AluVectorOpcode::kSne, id, n, a, b);
  }
}

// A branch flattened by the optimiser: cnde gives its second source where the condition is 0.
bool BackEnd::Select(const SpirvInstruction& in, uint32_t n) {
  // A choice of ints (literals among them, as bools made ints are) is an int held as a float.
  const bool ints = IntResult(in);
  if (ints) n = std::max(n, 1u);
  const auto operand = [&](uint32_t id) { return ints ? IntegerOperand(id, n) : Value(id); };
  std::optional<Location> condition = Value(in[2]);
  std::optional<Location> if_true = operand(in[3]);
  const std::optional<Location> if_false = operand(in[4]);
  if (!condition || !if_true || !if_false || !WithinConstantReads(*condition, *if_false, if_true)) return false;
  if (condition->components == 1 && n > 1) condition = Broadcast(*condition, n);
  std::string s[3];
  const gt::AluSource c = condition->Source(s[0]), f = if_false->Source(s[1]), t = if_true->Source(s[2]);
  const std::optional<Location> d = Define(in[1], n);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kCndEq, gt::RegDest(d->index, (1u << n) - 1), {c, f, t}));
  if (ints) IntValue(in);
  return true;
}

// ddx, ddy and fwidth: getGradients gives (d/dx, d/dy) of two components at a time, over the
// pixel's quad.
bool BackEnd::Derivative(const SpirvInstruction& in, uint32_t n) {
  if (type_ != kGpuShaderTypePixel) return Refuse(kShaderErrorProgram, "a derivative outside a pixel program");
  std::optional<Location> value = Value(in[2]);
  if (!value || !(value = InTemporary(*value))) return false;
  std::vector<Location> gradients;
  for (uint32_t first = 0; first < n; first += 2) {
    const std::optional<Location> g = Scratch(4);
    if (!g) return false;
    std::string swizzle{"xyzw"[value->swizzle[first]], "xyzw"[value->swizzle[std::min(first + 1, n - 1)]]};
    Emit(gt::TextureFetch({.opcode = ucode::FetchOpcode::kGetGradients, .dest = g->index, .src = value->index,
                           .src_swizzle = swizzle}));
    gradients.push_back(*g);
  }
  const bool width = in.op == spv::OpFwidth || in.op == spv::OpFwidthFine || in.op == spv::OpFwidthCoarse;
  const uint32_t axis = in.op == spv::OpDPdy || in.op == spv::OpDPdyFine || in.op == spv::OpDPdyCoarse ? 1 : 0;
  const auto part = [&](uint32_t c, uint32_t a) { return std::pair{gradients[c / 2], (c % 2) * 2 + a}; };
  std::vector<GatherPart> parts;
  for (uint32_t c = 0; c < n; ++c) parts.push_back(part(c, axis));
  if (!width) return Gather(in[1], parts);
  // |d/dx| + |d/dy|
  const uint32_t dx = ScratchId(), dy = ScratchId();
  std::vector<GatherPart> other;
  for (uint32_t c = 0; c < n; ++c) other.push_back(part(c, 1));
  if (!Gather(dx, parts) || !Gather(dy, other)) return false;
  pending_release_.push_back(dx);
  pending_release_.push_back(dy);
  std::string sx, sy;
  const gt::AluSource a = values_[dx].Source(sx).Abs(), b = values_[dy].Source(sy).Abs();
  const std::optional<Location> d = Define(in[1], n);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kAdd, gt::RegDest(d->index, (1u << n) - 1), {a, b}));
  return true;
}

// HLSL's fmod, x - y trunc(x / y), with the sign of x: glslang gives it as OpFMod, whose own
// meaning (the sign of y) the texts were not written for.
bool BackEnd::Remainder(const SpirvInstruction& in, uint32_t n) {
  const std::optional<Location> x = Value(in[2]), y = Value(in[3]);
  if (!x || !y) return false;
  const uint32_t reciprocal = ScratchId(), quotient = ScratchId(), whole = ScratchId();
  if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, n, *y) ||
      !Binary(AluVectorOpcode::kMul, quotient, n, *x, values_[reciprocal]) ||
      !Unary(AluVectorOpcode::kTrunc, whole, n, values_[quotient])) {
    return false;
  }
  for (const uint32_t scratch : {reciprocal, quotient, whole}) pending_release_.push_back(scratch);
  std::optional<Location> addend = *x;
  if (!WithinConstantReads(values_[whole], *y, addend)) return false;
  std::string s[3];
  const std::optional<Location> d = Define(in[1], n);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1),
                     {values_[whole].Source(s[0]).Neg(), y->Source(s[1]), addend->Source(s[2])}));
  return true;
}

// any: the largest of the booleans (1.0 or 0.0); all: none of them 0.
bool BackEnd::AnyOrAll(const SpirvInstruction& in) {
  std::optional<Location> value = Value(in[2]);
  if (!value) return false;
  const std::optional<Location> zero = LiteralRegister({0.0f});
  if (!zero) return false;
  if (in.op == spv::OpAll) {
    const uint32_t clear = ScratchId();
    if (!Binary(AluVectorOpcode::kSeq, clear, value->components, *value, Broadcast(*zero, value->components))) return false;
    pending_release_.push_back(clear);
    value = values_[clear];
  }
  std::string sv;
  const gt::AluSource source = value->Source(sv);
  const uint32_t largest = in.op == spv::OpAll ? ScratchId() : in[1];
  const std::optional<Location> d = Define(largest, 1);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kMax4, gt::RegDest(d->index, 1), {source}));
  if (in.op == spv::OpAny) return true;
  pending_release_.push_back(largest);
  return Binary(AluVectorOpcode::kSeq, in[1], 1, values_[largest], Broadcast(*zero, 1));
}

}  // namespace orvix::console::back_end
