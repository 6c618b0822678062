// Conversions between 32-bit floats and the guest's own colour and depth encodings: the
// piecewise-linear gamma curve, the 10-bit 7e3 float and the 24-bit 20e4 depth float. Straight-line
// code only, so that callers may emit it anywhere in a block.
#include <bit>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// A float constant given by its bits (the nearest single-precision value of a fraction).
float FloatBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// The float scalar or vector type of a value, and what it takes to build constants and
// comparisons of the same width.
struct FloatShape {
  SpirvBuilder& b;
  spv::Id type;
  int components;

  FloatShape(SpirvBuilder& builder, spv::Id value)
      : b(builder), type(builder.getTypeId(value)), components(builder.getNumComponents(value)) {}

  spv::Id Constant(float value) const {
    spv::Id scalar = b.makeFloatConstant(value);
    if (components == 1) return scalar;
    return b.makeCompositeConstant(type, std::vector<spv::Id>(size_t(components), scalar));
  }
  spv::Id BoolType() const {
    return components == 1 ? b.makeBoolType() : b.makeVectorType(b.makeBoolType(), components);
  }
  spv::Id GreaterEqual(spv::Id value, uint32_t threshold_bits) const {
    return b.createBinOp(spv::OpFOrdGreaterThanEqual, BoolType(), value, Constant(FloatBits(threshold_bits)));
  }
  spv::Id Select(spv::Id condition, spv::Id if_true, spv::Id if_false) const {
    return b.createTriOp(spv::OpSelect, type, condition, if_true, if_false);
  }
  spv::Id Multiply(spv::Id a, spv::Id c) const { return b.createNoContractionBinOp(spv::OpFMul, type, a, c); }
  spv::Id MultiplyByScalar(spv::Id value, float scalar) const {
    return b.createNoContractionBinOp(components == 1 ? spv::OpFMul : spv::OpVectorTimesScalar, type, value,
                                      b.makeFloatConstant(scalar));
  }
  spv::Id Add(spv::Id a, spv::Id c) const { return b.createNoContractionBinOp(spv::OpFAdd, type, a, c); }
  spv::Id Saturate(spv::Id value, spv::Id glsl_set) const {
    return b.createTriBuiltinCall(type, glsl_set, GLSLstd450NClamp, value, Constant(0.0f), Constant(1.0f));
  }
};

// Unsigned 32-bit arithmetic of the encoders and decoders.
struct UintOps {
  SpirvBuilder& b;
  spv::Id type;

  explicit UintOps(SpirvBuilder& builder) : b(builder), type(builder.makeUintType(32)) {}

  spv::Id Constant(uint32_t value) const { return b.makeUintConstant(value); }
  spv::Id Bits(spv::Id value) const {
    return b.getTypeId(value) == type ? value : b.createUnaryOp(spv::OpBitcast, type, value);
  }
  spv::Id Op(spv::Op op, spv::Id a, spv::Id c) const { return b.createBinOp(op, type, a, c); }
  // With a literal second operand.
  spv::Id OpLiteral(spv::Op op, spv::Id a, uint32_t c) const { return Op(op, a, Constant(c)); }
  spv::Id Insert(spv::Id base, spv::Id insert, uint32_t offset, uint32_t count) const {
    return b.createQuadOp(spv::OpBitFieldInsert, type, base, insert, Constant(offset), Constant(count));
  }
  spv::Id Extract(spv::Id value, uint32_t offset, uint32_t count) const {
    return b.createTriOp(spv::OpBitFieldUExtract, type, value, Constant(offset), Constant(count));
  }
  spv::Id Select(spv::Id condition, spv::Id if_true, spv::Id if_false) const {
    return b.createTriOp(spv::OpSelect, type, condition, if_true, if_false);
  }
  spv::Id Less(spv::Id a, uint32_t c) const { return b.createBinOp(spv::OpULessThan, b.makeBoolType(), a, Constant(c)); }
  spv::Id NotZero(spv::Id a) const { return b.createBinOp(spv::OpINotEqual, b.makeBoolType(), a, Constant(0)); }
};

// The bits of a float in range of a smaller unsigned float whose exponent bias is
// bias_difference below 127, lined up with the smaller float's mantissa at the top of the 23
// mantissa bits: normal values re-biased, values below its smallest normal value shifted (with
// their leading one) into its denormal range. The sign bit is cleared first: negative zero is in
// range and must encode as zero, not as a re-biased exponent of 256.
spv::Id RebiasToSmallerFloat(const UintOps& u, spv::Id glsl_set, spv::Id f32, uint32_t bias_difference) {
  const uint32_t smallest_normal_exponent = bias_difference + 1;
  f32 = u.OpLiteral(spv::OpBitwiseAnd, f32, 0x7FFFFFFF);
  spv::Id mantissa_with_one = u.Insert(f32, u.Constant(1), 23, 9);
  spv::Id shift = u.b.createBinBuiltinCall(
      u.type, glsl_set, GLSLstd450UMin,
      u.Op(spv::OpISub, u.Constant(smallest_normal_exponent), u.OpLiteral(spv::OpShiftRightLogical, f32, 23)),
      u.Constant(24));
  spv::Id denormal = u.Op(spv::OpShiftRightLogical, mantissa_with_one, shift);
  spv::Id normal = u.OpLiteral(spv::OpISub, f32, bias_difference << 23);
  return u.Select(u.Less(f32, smallest_normal_exponent << 23), denormal, normal);
}

// The 32-bit float bits of a small unsigned float with mantissa_bits of mantissa and exponent_bits
// of exponent at bit_offset of packed; exponent_bias_difference is 127 minus the small float's
// bias. A denormal is normalised first; zero stays zero.
spv::Id SmallFloatTo32(const UintOps& u, spv::Id glsl_set, spv::Id packed, uint32_t bit_offset,
                       uint32_t mantissa_bits, uint32_t exponent_bits, uint32_t exponent_bias_difference) {
  packed = u.Bits(packed);
  spv::Id exponent = u.Extract(packed, bit_offset + mantissa_bits, exponent_bits);
  spv::Id mantissa = u.Extract(packed, bit_offset, mantissa_bits);
  spv::Id msb = u.b.createUnaryBuiltinCall(u.type, glsl_set, GLSLstd450FindUMsb, mantissa);
  spv::Id mantissa_not_zero = u.NotZero(mantissa);
  // The exponent that, plus the bias difference, is zero: the 32-bit zero.
  const uint32_t zero_exponent = 0u - exponent_bias_difference;
  spv::Id denormal_exponent =
      u.Select(mantissa_not_zero, u.OpLiteral(spv::OpISub, msb, mantissa_bits - 1), u.Constant(zero_exponent));
  spv::Id denormal_mantissa =
      u.Select(mantissa_not_zero, u.Op(spv::OpShiftLeftLogical, mantissa, u.Op(spv::OpISub, u.Constant(mantissa_bits), msb)),
               u.Constant(0));
  spv::Id is_normal = u.NotZero(exponent);
  exponent = u.Select(is_normal, exponent, denormal_exponent);
  mantissa = u.Select(is_normal, mantissa, denormal_mantissa);
  // The inserted exponent also overwrites the leading one of a normalised denormal.
  spv::Id bits = u.Insert(mantissa, u.OpLiteral(spv::OpIAdd, exponent, exponent_bias_difference), mantissa_bits, 8);
  return u.OpLiteral(spv::OpShiftLeftLogical, bits, 23 - mantissa_bits);
}

spv::Id BitsAsResult(const UintOps& u, spv::Id bits, bool as_uint) {
  return as_uint ? bits : u.b.createUnaryOp(spv::OpBitcast, u.b.makeFloatType(32), bits);
}

// 7e3: exponent bias 3, 20e4: 15 (one less on the 32-bit side when it covers half the range).
constexpr uint32_t k7e3BiasDifference = 124;
constexpr uint32_t k20e4BiasDifference = 112;

}  // namespace

spv::Id SpirvShaderTranslator::PWLGammaToLinear(SpirvBuilder& builder, spv::Id value, bool saturated,
                                                spv::Id glsl_set) {
  const FloatShape f(builder, value);
  spv::Id gamma = saturated ? value : f.Saturate(value, glsl_set);
  spv::Id top = f.GreaterEqual(gamma, 0x3F40C0C1);  // 192/255
  spv::Id low = f.GreaterEqual(gamma, 0x3E808081);  // 64/255
  spv::Id mid = f.GreaterEqual(gamma, 0x3EC0C0C1);  // 96/255
  spv::Id scale = f.Select(mid, f.Select(top, f.Constant(1.0f / 128.0f), f.Constant(1.0f / 256.0f)),
                           f.Select(low, f.Constant(1.0f / 512.0f), f.Constant(1.0f / 1024.0f)));
  spv::Id offset = f.Select(mid, f.Select(top, f.Constant(-1024.0f), f.Constant(-256.0f)),
                            f.Select(low, f.Constant(-64.0f), f.Constant(0.0f)));
  spv::Id linear = f.Add(f.Multiply(f.MultiplyByScalar(gamma, 255.0f * 1024.0f), scale), offset);
  linear = f.Add(linear, builder.createUnaryBuiltinCall(f.type, glsl_set, GLSLstd450Trunc, f.Multiply(linear, scale)));
  return f.MultiplyByScalar(linear, FloatBits(0x3A802008));  // 1/1023
}

spv::Id SpirvShaderTranslator::LinearToPWLGamma(SpirvBuilder& builder, spv::Id value, bool saturated,
                                                spv::Id glsl_set) {
  const FloatShape f(builder, value);
  spv::Id linear = saturated ? value : f.Saturate(value, glsl_set);
  spv::Id top = f.GreaterEqual(linear, 0x3F002008);  // 512/1023
  spv::Id low = f.GreaterEqual(linear, 0x3D802008);  // 64/1023
  spv::Id mid = f.GreaterEqual(linear, 0x3E002008);  // 128/1023
  spv::Id scale = f.Select(mid, f.Select(top, f.Constant(127.875f), f.Constant(255.75f)),
                           f.Select(low, f.Constant(511.5f), f.Constant(1023.0f)));
  spv::Id offset =
      f.Select(mid, f.Select(top, f.Constant(FloatBits(0x3F008081)), f.Constant(FloatBits(0x3E808081))),
               f.Select(low, f.Constant(FloatBits(0x3E008081)), f.Constant(0.0f)));
  spv::Id steps = builder.createUnaryBuiltinCall(f.type, glsl_set, GLSLstd450Trunc, f.Multiply(linear, scale));
  return f.Add(f.MultiplyByScalar(steps, FloatBits(0x3B808081)), offset);  // 1/255
}

spv::Id SpirvShaderTranslator::PWLGammaToLinear(spv::Id value, bool saturated) {
  return PWLGammaToLinear(*builder_, value, saturated, ext_inst_glsl_std_450_);
}

spv::Id SpirvShaderTranslator::LinearToPWLGamma(spv::Id value, bool saturated) {
  return LinearToPWLGamma(*builder_, value, saturated, ext_inst_glsl_std_450_);
}

spv::Id SpirvShaderTranslator::PreClampedFloat32To7e3(SpirvBuilder& builder, spv::Id value, spv::Id glsl_set) {
  const UintOps u(builder);
  spv::Id biased = RebiasToSmallerFloat(u, glsl_set, u.Bits(value), k7e3BiasDifference);
  // Round to nearest even at the lowest kept bit, 16.
  spv::Id rounded = u.Op(spv::OpIAdd, u.OpLiteral(spv::OpIAdd, biased, 0x7FFF),
                         u.OpLiteral(spv::OpBitwiseAnd, u.OpLiteral(spv::OpShiftRightLogical, biased, 16), 1));
  return u.Extract(rounded, 16, 10);
}

spv::Id SpirvShaderTranslator::UnclampedFloat32To7e3(SpirvBuilder& builder, spv::Id value, spv::Id glsl_set) {
  spv::Id type_float = builder.makeFloatType(32);
  if (builder.getTypeId(value) != type_float) value = builder.createUnaryOp(spv::OpBitcast, type_float, value);
  // NaN and negative values become 0.0.
  value = builder.createTriBuiltinCall(type_float, glsl_set, GLSLstd450NClamp, value, builder.makeFloatConstant(0.0f),
                                       builder.makeFloatConstant(31.875f));
  return PreClampedFloat32To7e3(builder, value, glsl_set);
}

spv::Id SpirvShaderTranslator::Float7e3To32(SpirvBuilder& builder, spv::Id packed, uint32_t bit_offset, bool as_uint,
                                            spv::Id glsl_set) {
  const UintOps u(builder);
  return BitsAsResult(u, SmallFloatTo32(u, glsl_set, packed, bit_offset, 7, 3, k7e3BiasDifference), as_uint);
}

spv::Id SpirvShaderTranslator::PreClampedDepthTo20e4(SpirvBuilder& builder, spv::Id value, bool round_even,
                                                     bool half_range, spv::Id glsl_set) {
  const UintOps u(builder);
  const uint32_t bias_difference = k20e4BiasDifference - (half_range ? 1 : 0);
  spv::Id biased = RebiasToSmallerFloat(u, glsl_set, u.Bits(value), bias_difference);
  if (round_even) {
    biased = u.Op(spv::OpIAdd, u.OpLiteral(spv::OpIAdd, biased, 3),
                  u.OpLiteral(spv::OpBitwiseAnd, u.OpLiteral(spv::OpShiftRightLogical, biased, 3), 1));
  }
  return u.Extract(biased, 3, 24);
}

spv::Id SpirvShaderTranslator::Depth20e4To32(SpirvBuilder& builder, spv::Id packed, uint32_t bit_offset,
                                             bool half_range, bool as_uint, spv::Id glsl_set) {
  const UintOps u(builder);
  const uint32_t bias_difference = k20e4BiasDifference - (half_range ? 1 : 0);
  return BitsAsResult(u, SmallFloatTo32(u, glsl_set, packed, bit_offset, 20, 4, bias_difference), as_uint);
}

}  // namespace orvix::graphics
