// The render back end in the pixel shader: colour in the embedded render memory's encodings,
// blending with the guest's factors and equations, and the write-masked colour writes.
#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// Bits of a colour target's format-and-flags word above the format.
constexpr uint32_t kFormatFlag64bpp = 1u << 4;
// Set when the colour channels are fixed-point. Blending then turns NaN into 0 and clamps operands
// and products to the target's bounds; without the flag they pass through unchanged.
constexpr uint32_t kFormatFlagColorFixed = 1u << 5;
// Kept apart from the colour flag because an encoding can mix the two: 0x43 has floating-point
// colour with fixed-point alpha, so it carries 0x40 but not 0x20.
constexpr uint32_t kFormatFlagAlphaFixed = 1u << 6;

// The format-and-flags word of each encoding (format | flags).
enum FormatWord : uint32_t {
  // Formats with both fixed-point flags start from 0x60, so format 0 gives 0x60. The switches
  // below compare the whole word and not just the low four bits, so a flag that disagrees with its
  // format ends up in the default case.
  k8888 = 0x60,
  k8888Gamma = 0x61,
  k2101010 = 0x62,
  // Has its own format number, 10, but shares one case with k2101010 in both unpacking and
  // packing, so the bits in memory are the same.
  k2101010As10101010 = 0x6A,
  k2101010Float = 0x43,
  k2101010FloatAs16161616 = 0x4C,
  k1616 = 0x64,
  // 0x75 is format 5 with the 64bpp flag 0x10 and both fixed-point flags 0x60. The 0x10 bit is
  // what makes the colour write touch a second word for each sample.
  k16161616 = 0x75,
  k1616Float = 0x06,
  k16161616Float = 0x17,
  // The single 32-bit float encoding has no entry here. It is handled by the default case of both
  // switches, as is any other word that isn't listed.
  k3232Float = 0x1F,
};

// Signed 16-bit fixed point spans -32 to 32.
constexpr float kFixed16Range = 32.0f;
// Equals 1023.96875 steps per unit, so 32.0 maps to 32767 and 1.0 rounds to 1024.
constexpr float kFixed16Scale = 32767.0f / kFixed16Range;
// The largest finite 16-bit float. Clamping to it keeps infinities and larger values from being
// stored as infinity.
constexpr float kHalfMax = 65504.0f;

// Guest blend factors and equations.
using BlendFactor = xenos::BlendFactor;
using BlendOp = xenos::BlendOp;

// Fields of "edram_rt_blend_factors_ops".
constexpr uint32_t kBlendColorSourceShift = 0, kBlendColorEquationShift = 5, kBlendColorDestShift = 8;
// Alpha repeats the colour layout 16 bits higher. In 0x07060706 both halves have source factor 6,
// equation 0 and destination factor 7.
constexpr uint32_t kBlendAlphaSourceShift = 16, kBlendAlphaEquationShift = 21, kBlendAlphaDestShift = 24;
constexpr uint32_t kBlendFactorBits = 5, kBlendEquationBits = 3;
// One times the source plus zero times the destination, for colour and alpha.
constexpr uint32_t kBlendNone = 0x00010001;
// A set bit in a keep mask preserves that bit of the old memory word, so a word of all ones means
// nothing is written.
constexpr uint32_t kKeepAll = 0xFFFFFFFF;

}  // namespace

// Emits a switch over the encoding that turns one sample's one or two memory words into four
// floats. Channels that the encoding lacks read as 0, and a missing alpha reads as 1. The high
// word matters only to the 64-bit encodings, so a caller may pass 0 for the others.
std::array<spv::Id, 4> SpirvShaderTranslator::FSI_UnpackColor(const std::array<spv::Id, 2>& packed,
                                                               spv::Id format_flags) {
  SpirvBuilder& b = builder();
  spv::Id low = packed[0], high = packed[1];
  auto extract = [&](spv::Id word, uint32_t offset, uint32_t count) {
    return b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word, b.makeUintConstant(offset),
                         b.makeUintConstant(count));
  };
  // Normalises an unsigned field by multiplying with the reciprocal of its maximum. Contraction is
  // disallowed so that the driver can't fuse the multiplication with later arithmetic and change
  // the result.
  auto unorm = [&](spv::Id word, uint32_t offset, uint32_t count, float scale) {
    return b.createNoContractionBinOp(spv::OpFMul, type_float_,
                                      b.createUnaryOp(spv::OpConvertUToF, type_float_, extract(word, offset, count)),
                                      b.makeFloatConstant(scale));
  };
  // The field is extracted with sign extension, then scaled. The lower bound is needed because
  // -32768 / 1023.96875 is about -32.001, just outside the range; the maximum brings it back to
  // -32, the same value that -32767 gives.
  auto snorm16 = [&](spv::Id word, uint32_t offset) {
    spv::Id field = b.createTriOp(spv::OpBitFieldSExtract, type_int_, b.createUnaryOp(spv::OpBitcast, type_int_, word),
                                  b.makeUintConstant(offset), b.makeUintConstant(16));
    return b.createBinBuiltinCall(
        type_float_, ext_inst_glsl_std_450_, GLSLstd450FMax, b.makeFloatConstant(-kFixed16Range),
        b.createNoContractionBinOp(spv::OpFMul, type_float_, b.createUnaryOp(spv::OpConvertSToF, type_float_, field),
                                   b.makeFloatConstant(1.0f / kFixed16Scale)));
  };
  // The first result comes from the low 16 bits and the second from the high 16 bits, which
  // matches the red-then-green and blue-then-alpha order in memory.
  auto halves = [&](spv::Id word) {
    spv::Id pair = b.createUnaryBuiltinCall(type_float2_, ext_inst_glsl_std_450_, GLSLstd450UnpackHalf2x16, word);
    return std::array<spv::Id, 2>{b.createCompositeExtract(pair, type_float_, 0),
                                  b.createCompositeExtract(pair, type_float_, 1)};
  };
  auto as_float = [&](spv::Id word) { return b.createUnaryOp(spv::OpBitcast, type_float_, word); };

  std::vector<std::pair<spv::Id, spv::Id>> colors;
  SpirvBuilder::SwitchBuilder format_switch(format_flags, spv::SelectionControlDontFlattenMask, b);
  // Records the value along with the block that is current once the components have been built.
  // The phi after the switch needs the block that really branches to the merge, which may differ
  // from the one the case began in if a helper opened blocks of its own.
  auto end_case = [&](spv::Id r, spv::Id g, spv::Id bl, spv::Id a) {
    colors.emplace_back(b.createCompositeConstruct(type_float4_, {r, g, bl, a}), b.getBuildPoint()->getId());
  };
  // The default case: a single 32-bit float.
  format_switch.makeBeginDefault();
  // Red is the raw bit pattern of the low word, with no scaling or clamping.
  end_case(as_float(low), const_float_0_, const_float_0_, const_float_1_);

  format_switch.makeBeginCase(k8888);
  end_case(unorm(low, 0, 8, 1.0f / 255.0f), unorm(low, 8, 8, 1.0f / 255.0f), unorm(low, 16, 8, 1.0f / 255.0f),
           unorm(low, 24, 8, 1.0f / 255.0f));

  format_switch.makeBeginCase(k8888Gamma);
  // Only red, green and blue go through the gamma curve. Alpha is stored linearly, so it is a
  // plain 8-bit fraction below.
  auto gamma = [&](uint32_t offset) { return PWLGammaToLinear(unorm(low, offset, 8, 1.0f / 255.0f), true); };
  end_case(gamma(0), gamma(8), gamma(16), unorm(low, 24, 8, 1.0f / 255.0f));

  format_switch.makeBeginCase(k2101010);
  format_switch.addCurrentCaseLiteral(k2101010As10101010);
  // Alpha has just two bits, so its possible values are 0, 1/3, 2/3 and 1.
  end_case(unorm(low, 0, 10, 1.0f / 1023.0f), unorm(low, 10, 10, 1.0f / 1023.0f), unorm(low, 20, 10, 1.0f / 1023.0f),
           unorm(low, 30, 2, 1.0f / 3.0f));

  format_switch.makeBeginCase(k2101010Float);
  format_switch.addCurrentCaseLiteral(k2101010FloatAs16161616);
  // The 10-bit field is already shifted down by the extraction, which is why the conversion is
  // given a bit offset of 0.
  auto small_float = [&](uint32_t offset) {
    return Float7e3To32(b, extract(low, offset, 10), 0, false, ext_inst_glsl_std_450_);
  };
  end_case(small_float(0), small_float(10), small_float(20), unorm(low, 30, 2, 1.0f / 3.0f));

  format_switch.makeBeginCase(k1616);
  end_case(snorm16(low, 0), snorm16(low, 16), const_float_0_, const_float_1_);

  format_switch.makeBeginCase(k16161616);
  end_case(snorm16(low, 0), snorm16(low, 16), snorm16(high, 0), snorm16(high, 16));

  format_switch.makeBeginCase(k1616Float);
  std::array<spv::Id, 2> rg = halves(low);
  end_case(rg[0], rg[1], const_float_0_, const_float_1_);

  format_switch.makeBeginCase(k16161616Float);
  // The unpacking must be emitted again rather than reusing the ids of the k1616Float case: those
  // were made in a sibling block that doesn't dominate this one, which would be invalid SPIR-V.
  rg = halves(low);
  std::array<spv::Id, 2> ba = halves(high);
  end_case(rg[0], rg[1], ba[0], ba[1]);

  format_switch.makeBeginCase(k3232Float);
  end_case(as_float(low), as_float(high), const_float_0_, const_float_1_);
  format_switch.makeEndSwitch();

  // Must come after makeEndSwitch, when the build point is in the merge block, since the phi
  // chooses by the case that was left.
  spv::Id color = CreatePhi(type_float4_, colors);
  std::array<spv::Id, 4> components;
  for (uint32_t c = 0; c < 4; ++c) components[c] = b.createCompositeExtract(color, type_float_, c);
  return components;
}

// The inverse of FSI_UnpackColor: brings an unclamped colour into the encoding's range and returns
// the low and high words. The high word has a meaning only for 64-bit encodings. Several shared
// cases put leftover channels in it for 32-bit ones, so callers must store it only when the 64bpp
// flag is set.
std::array<spv::Id, 2> SpirvShaderTranslator::FSI_ClampAndPackColor(spv::Id color, spv::Id format_flags) {
  SpirvBuilder& b = builder();
  spv::Id glsl = ext_inst_glsl_std_450_;
  auto vec4 = [&](float value) {
    spv::Id scalar = b.makeFloatConstant(value);
    return b.makeCompositeConstant(type_float4_, {scalar, scalar, scalar, scalar});
  };
  auto component = [&](spv::Id vector, uint32_t c) { return b.createCompositeExtract(vector, type_uint_, c); };
  // Only the low bits of the field are used and the rest of the base is kept. Sign bits above a
  // 16-bit field therefore do no harm: inserting 5 at bit 16 into 0xFFFFFFFF, which is -1, gives
  // 0x0005FFFF.
  auto insert = [&](spv::Id base, spv::Id field, uint32_t offset, uint32_t count) {
    return b.createQuadOp(spv::OpBitFieldInsert, type_uint_, base, field, b.makeUintConstant(offset),
                          b.makeUintConstant(count));
  };
  // NClamp is used because it returns the lower bound for NaN, so NaN is stored as 0. FClamp would
  // leave that result undefined.
  auto saturate = [&](spv::Id value) {
    return b.createTriBuiltinCall(type_float4_, glsl, GLSLstd450NClamp, value, const_float_vectors_0_[3],
                                  const_float_vectors_1_[3]);
  };
  // Rounds to nearest by adding a half before the truncating conversion.
  auto to_uint = [&](spv::Id scaled) {
    // Expects non-negative input. For 8 bits, 0.5 becomes 127.5, then 128.0, and is stored as 128;
    // 1.0 becomes 255.5 and truncates to 255, so the top value can't spill into the next field.
    return b.createUnaryOp(spv::OpConvertFToU, type_uint4_,
                           b.createNoContractionBinOp(spv::OpFAdd, type_float4_, scaled, vec4(0.5f)));
  };
  // The input must already be within 0 to 1, because nothing here masks the first component: a
  // larger red would leak into the green bits before they are inserted.
  auto pack_8888 = [&](spv::Id saturated) {
    spv::Id c = to_uint(b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float4_, saturated,
                                                   b.makeFloatConstant(255.0f)));
    return insert(insert(insert(component(c, 0), component(c, 1), 8, 8), component(c, 2), 16, 8), component(c, 3),
                  24, 8);
  };
  auto pack_10_10_10_2 = [&](spv::Id r, spv::Id g, spv::Id bl, spv::Id a) {
    return insert(insert(insert(r, g, 10, 10), bl, 20, 10), a, 30, 2);
  };
  // Runs before the clamp since FClamp has no defined result for NaN. Infinities are left for the
  // clamp, which turns them into the bound of the same sign.
  auto nan_to_zero = [&](spv::Id value) {
    return b.createTriOp(spv::OpSelect, type_float4_, b.createUnaryOp(spv::OpIsNan, type_bool_vectors_[3], value),
                         const_float_vectors_0_[3], value);
  };
  auto clamp = [&](spv::Id value, float bound) {
    return b.createTriBuiltinCall(type_float4_, glsl, GLSLstd450FClamp, nan_to_zero(value), vec4(-bound),
                                  vec4(bound));
  };

  std::vector<std::pair<spv::Id, spv::Id>> packed;
  SpirvBuilder::SwitchBuilder format_switch(format_flags, spv::SelectionControlDontFlattenMask, b);
  auto end_case = [&](spv::Id low, spv::Id high) {
    packed.emplace_back(b.createCompositeConstruct(type_uint2_, {low, high}), b.getBuildPoint()->getId());
  };
  // 32-bit floats, NaN kept.
  format_switch.makeBeginDefault();
  // Serves both the one-channel and the two-channel 32-bit float encodings. Green goes to the high
  // word in either case, and the one-channel encoding simply never has it stored.
  end_case(b.createUnaryOp(spv::OpBitcast, type_uint_, b.createCompositeExtract(color, type_float_, 0)),
           b.createUnaryOp(spv::OpBitcast, type_uint_, b.createCompositeExtract(color, type_float_, 1)));

  format_switch.makeBeginCase(k8888);
  end_case(pack_8888(saturate(color)), const_uint_0_);

  format_switch.makeBeginCase(k8888Gamma);
  spv::Id rgb = LinearToPWLGamma(
      b.createOp(spv::OpVectorShuffle, type_float3_, {{true, color}, {true, color}, {false, 0}, {false, 1}, {false, 2}}),
      false);
  // Alpha skips the gamma curve, so it needs its own clamp to the 0 to 1 range that pack_8888
  // relies on; NaN becomes 0.
  spv::Id alpha = b.createTriBuiltinCall(type_float_, glsl, GLSLstd450NClamp, b.createCompositeExtract(color, type_float_, 3),
                                         const_float_0_, const_float_1_);
  end_case(pack_8888(b.createCompositeConstruct(type_float4_, {b.createCompositeExtract(rgb, type_float_, 0),
                                                               b.createCompositeExtract(rgb, type_float_, 1),
                                                               b.createCompositeExtract(rgb, type_float_, 2), alpha})),
           const_uint_0_);

  format_switch.makeBeginCase(k2101010);
  format_switch.addCurrentCaseLiteral(k2101010As10101010);
  spv::Id scale_10_10_10_2 = b.makeCompositeConstant(
      type_float4_, {b.makeFloatConstant(1023.0f), b.makeFloatConstant(1023.0f), b.makeFloatConstant(1023.0f),
                     b.makeFloatConstant(3.0f)});
  // Colour and alpha are scaled by different maxima in one multiplication. An alpha of 0.5 gives
  // 1.5, then 2.0 after rounding, and is stored as 2, which reads back as 2/3.
  spv::Id c = to_uint(b.createNoContractionBinOp(spv::OpFMul, type_float4_, saturate(color), scale_10_10_10_2));
  end_case(pack_10_10_10_2(component(c, 0), component(c, 1), component(c, 2), component(c, 3)), const_uint_0_);

  format_switch.makeBeginCase(k2101010Float);
  format_switch.addCurrentCaseLiteral(k2101010FloatAs16161616);
  auto small_float = [&](uint32_t channel) {
    return UnclampedFloat32To7e3(b, b.createCompositeExtract(color, type_float_, channel), glsl);
  };
  // Alpha is a 2-bit fixed-point field even though the colour is floating-point, so it is clamped,
  // scaled by 3 and rounded separately from the colour conversion.
  spv::Id alpha_2 = b.createUnaryOp(
      spv::OpConvertFToU, type_uint_,
      b.createNoContractionBinOp(
          spv::OpFAdd, type_float_,
          b.createNoContractionBinOp(spv::OpFMul, type_float_,
                                     b.createTriBuiltinCall(type_float_, glsl, GLSLstd450NClamp,
                                                            b.createCompositeExtract(color, type_float_, 3),
                                                            const_float_0_, const_float_1_),
                                     b.makeFloatConstant(3.0f)),
          b.makeFloatConstant(0.5f)));
  end_case(pack_10_10_10_2(small_float(0), small_float(1), small_float(2), alpha_2), const_uint_0_);

  format_switch.makeBeginCase(k1616);
  format_switch.addCurrentCaseLiteral(k16161616);
  // After the clamp to 32 either way, the scaled value lies within -32767 to 32767, so the code
  // -32768 is never produced.
  spv::Id s = b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float4_, clamp(color, kFixed16Range),
                                         b.makeFloatConstant(kFixed16Scale));
  // Halves round away from zero.
  spv::Id rounding = b.createTriOp(spv::OpSelect, type_float4_,
                                   b.createBinOp(spv::OpFOrdLessThan, type_bool_vectors_[3], s, const_float_vectors_0_[3]),
                                   vec4(-0.5f), vec4(0.5f));
  // The conversion truncates toward zero, which is why the half takes the value's sign. 1.0 gives
  // 1023.97 + 0.5 and is stored as 1024, and -1.0 gives -1024; adding +0.5 to negatives would make
  // them round differently.
  spv::Id i = b.createUnaryOp(
      spv::OpBitcast, type_uint4_,
      b.createUnaryOp(spv::OpConvertFToS, type_int4_, b.createNoContractionBinOp(spv::OpFAdd, type_float4_, s, rounding)));
  end_case(insert(component(i, 0), component(i, 1), 16, 16), insert(component(i, 2), component(i, 3), 16, 16));

  format_switch.makeBeginCase(k1616Float);
  format_switch.addCurrentCaseLiteral(k16161616Float);
  // NaN becomes 0 and infinities become 65504 or -65504, so these encodings receive only finite
  // values.
  spv::Id h = clamp(color, kHalfMax);
  auto pack_halves = [&](uint32_t first) {
    return b.createUnaryBuiltinCall(type_uint_, glsl, GLSLstd450PackHalf2x16,
                                    b.createOp(spv::OpVectorShuffle, type_float2_,
                                               {{true, h}, {true, h}, {false, first}, {false, first + 1}}));
  };
  end_case(pack_halves(0), pack_halves(2));
  format_switch.makeEndSwitch();

  spv::Id result = CreatePhi(type_uint2_, packed);
  return {b.createCompositeExtract(result, type_uint_, 0), b.createCompositeExtract(result, type_uint_, 1)};
}

// Applied to blending operands and to each product. Fixed-point channels get NaN replaced by 0 and
// are clamped; floating-point ones come back untouched, with NaN and infinity intact. It takes a
// scalar or a vector, and the bounds must have the same type as the value.
spv::Id SpirvShaderTranslator::FSI_FlushNaNClampAndInBlending(spv::Id value, spv::Id is_fixed_point, spv::Id min_value,
                                                              spv::Id max_value) {
  SpirvBuilder& b = builder();
  spv::Id type = b.getTypeId(value);
  int width = b.getNumComponents(value);
  spv::Id zero = const_float_vectors_0_[width - 1];
  SpirvBuilder::IfBuilder fixed_if(is_fixed_point, spv::SelectionControlDontFlattenMask, b);
  // The replacement has to precede the clamp, because FClamp is undefined for NaN.
  spv::Id flushed = b.createTriOp(spv::OpSelect, type, b.createUnaryOp(spv::OpIsNan, type_bool_vectors_[width - 1], value),
                                  zero, value);
  spv::Id clamped = b.createTriBuiltinCall(type, ext_inst_glsl_std_450_, GLSLstd450FClamp, flushed, min_value, max_value);
  fixed_if.makeEndIf();
  return fixed_if.createMergePhi(clamped, value);
}

// Multiplies a source or destination colour by the chosen factor, then clamps the product for
// fixed-point targets. The factor is read at run time, so a case is emitted for each. The operands
// are expected to be clamped already, since factors such as one minus the source colour are taken
// straight from them.
spv::Id SpirvShaderTranslator::FSI_ApplyColorBlendFactor(spv::Id value, spv::Id is_fixed_point, spv::Id clamp_min,
                                                         spv::Id clamp_max, spv::Id factor, spv::Id source_color,
                                                         spv::Id source_alpha, spv::Id dest_color, spv::Id dest_alpha,
                                                         spv::Id constant_color, spv::Id constant_alpha) {
  SpirvBuilder& b = builder();
  // The product is not formed for zero, so that NaN and infinity give 0 too.
  SpirvBuilder::IfBuilder nonzero_if(b.createBinOp(spv::OpINotEqual, type_bool_, factor, const_uint_0_),
                                     spv::SelectionControlDontFlattenMask, b);
  // Works for both colour and scalar alpha factors by choosing a 1 of the operand's type.
  auto one_minus = [&](spv::Id x) {
    spv::Id type = b.getTypeId(x);
    return b.createNoContractionBinOp(spv::OpFSub, type, type == type_float3_ ? const_float_vectors_1_[2] : const_float_1_,
                                      x);
  };
  auto times = [&](spv::Id x) {
    return b.getTypeId(x) == type_float3_ ? b.createNoContractionBinOp(spv::OpFMul, type_float3_, value, x)
                                          : b.createNoContractionBinOp(spv::OpVectorTimesScalar, type_float3_, value, x);
  };
  std::vector<std::pair<spv::Id, spv::Id>> products;
  SpirvBuilder::SwitchBuilder factor_switch(factor, spv::SelectionControlDontFlattenMask, b);
  // Covers the factor one, as well as any number without a case, by passing the value on
  // unmultiplied. Zero can't get here because of the enclosing condition.
  factor_switch.makeBeginDefault();
  products.emplace_back(value, b.getBuildPoint()->getId());
  // The factor is passed as a callable so that its instructions are emitted after the case has
  // begun. Were it computed by the caller, they would land in the preceding case's block.
  auto add_case = [&](BlendFactor case_factor, auto make_factor) {
    factor_switch.makeBeginCase(uint32_t(case_factor));
    spv::Id product = times(make_factor());
    products.emplace_back(product, b.getBuildPoint()->getId());
  };
  add_case(BlendFactor::kSrcColor, [&] { return source_color; });
  add_case(BlendFactor::kOneMinusSrcColor, [&] { return one_minus(source_color); });
  add_case(BlendFactor::kSrcAlpha, [&] { return source_alpha; });
  add_case(BlendFactor::kOneMinusSrcAlpha, [&] { return one_minus(source_alpha); });
  add_case(BlendFactor::kDestColor, [&] { return dest_color; });
  add_case(BlendFactor::kOneMinusDestColor, [&] { return one_minus(dest_color); });
  add_case(BlendFactor::kDestAlpha, [&] { return dest_alpha; });
  add_case(BlendFactor::kOneMinusDestAlpha, [&] { return one_minus(dest_alpha); });
  add_case(BlendFactor::kConstantColor, [&] { return constant_color; });
  add_case(BlendFactor::kOneMinusConstantColor, [&] { return one_minus(constant_color); });
  add_case(BlendFactor::kConstantAlpha, [&] { return constant_alpha; });
  add_case(BlendFactor::kOneMinusConstantAlpha, [&] { return one_minus(constant_alpha); });
  // One scalar for all three channels: with a source alpha of 0.8 and a destination alpha of 0.5,
  // the factor is min(0.8, 0.5) = 0.5.
  add_case(BlendFactor::kSrcAlphaSaturate, [&] {
    return b.createBinBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NMin, source_alpha,
                                  one_minus(dest_alpha));
  });
  factor_switch.makeEndSwitch();
  // Each product is clamped on its own, before the two are added or subtracted, so the order of
  // clamping affects the final colour of fixed-point targets.
  spv::Id result =
      FSI_FlushNaNClampAndInBlending(CreatePhi(type_float3_, products), is_fixed_point, clamp_min, clamp_max);
  nonzero_if.makeEndIf();
  return nonzero_if.createMergePhi(result, const_float_vectors_0_[2]);
}

// The scalar counterpart of FSI_ApplyColorBlendFactor, with the same handling of zero, the same
// default and the same clamp of the product.
spv::Id SpirvShaderTranslator::FSI_ApplyAlphaBlendFactor(spv::Id value, spv::Id is_fixed_point, spv::Id clamp_min,
                                                         spv::Id clamp_max, spv::Id factor, spv::Id source_alpha,
                                                         spv::Id dest_alpha, spv::Id constant_alpha) {
  SpirvBuilder& b = builder();
  SpirvBuilder::IfBuilder nonzero_if(b.createBinOp(spv::OpINotEqual, type_bool_, factor, const_uint_0_),
                                     spv::SelectionControlDontFlattenMask, b);
  auto one_minus = [&](spv::Id x) { return b.createNoContractionBinOp(spv::OpFSub, type_float_, const_float_1_, x); };
  std::vector<std::pair<spv::Id, spv::Id>> products;
  SpirvBuilder::SwitchBuilder factor_switch(factor, spv::SelectionControlDontFlattenMask, b);
  factor_switch.makeBeginDefault();
  products.emplace_back(value, b.getBuildPoint()->getId());
  // Takes several factors that share one product. The first literal opens the block and the others
  // are added to it, so a factor may appear in only one list.
  auto add_case = [&](std::initializer_list<BlendFactor> case_factors, auto make_factor) {
    bool first = true;
    for (BlendFactor case_factor : case_factors) {
      if (first) {
        factor_switch.makeBeginCase(uint32_t(case_factor));
      } else {
        factor_switch.addCurrentCaseLiteral(uint32_t(case_factor));
      }
      first = false;
    }
    spv::Id product = b.createNoContractionBinOp(spv::OpFMul, type_float_, value, make_factor());
    products.emplace_back(product, b.getBuildPoint()->getId());
  };
  // For the alpha channel, a colour factor refers to the alpha component of that colour, so it
  // means the same as the matching alpha factor.
  add_case({BlendFactor::kSrcColor, BlendFactor::kSrcAlpha}, [&] { return source_alpha; });
  add_case({BlendFactor::kOneMinusSrcColor, BlendFactor::kOneMinusSrcAlpha}, [&] { return one_minus(source_alpha); });
  add_case({BlendFactor::kDestColor, BlendFactor::kDestAlpha}, [&] { return dest_alpha; });
  add_case({BlendFactor::kOneMinusDestColor, BlendFactor::kOneMinusDestAlpha}, [&] { return one_minus(dest_alpha); });
  add_case({BlendFactor::kConstantColor, BlendFactor::kConstantAlpha}, [&] { return constant_alpha; });
  add_case({BlendFactor::kOneMinusConstantColor, BlendFactor::kOneMinusConstantAlpha}, [&] { return one_minus(constant_alpha); });
  add_case({BlendFactor::kSrcAlphaSaturate}, [&] {
    return b.createBinBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NMin, source_alpha,
                                  one_minus(dest_alpha));
  });
  factor_switch.makeEndSwitch();
  spv::Id result = FSI_FlushNaNClampAndInBlending(CreatePhi(type_float_, products), is_fixed_point, clamp_min, clamp_max);
  nonzero_if.makeEndIf();
  return nonzero_if.createMergePhi(result, const_float_0_);
}

// Blends either colour or alpha, depending on whether a source colour is given; for alpha, the
// three colour arguments are spv::NoResult. The sum or difference isn't clamped here, even for
// fixed-point targets: FSI_ClampAndPackColor does that, so the result must go through it before
// being stored.
spv::Id SpirvShaderTranslator::FSI_BlendColorOrAlphaWithUnclampedResult(
    spv::Id is_fixed_point, spv::Id clamp_min, spv::Id clamp_max, spv::Id source_color_clamped,
    spv::Id source_alpha_clamped, spv::Id dest_color, spv::Id dest_alpha, spv::Id constant_color_clamped,
    spv::Id constant_alpha_clamped, spv::Id equation, spv::Id source_factor, spv::Id dest_factor) {
  SpirvBuilder& b = builder();
  bool is_color = source_color_clamped != spv::NoResult;
  spv::Id type = is_color ? type_float3_ : type_float_;
  spv::Id source = is_color ? source_color_clamped : source_alpha_clamped;
  spv::Id dest = is_color ? dest_color : dest_alpha;
  std::vector<std::pair<spv::Id, spv::Id>> results;
  // Two nested switches use the same equation. The outer one separates minimum and maximum from
  // the rest, and the inner one chooses how to combine the terms, so the long factor code is
  // emitted once for addition and both subtractions.
  SpirvBuilder::SwitchBuilder equation_switch(equation, spv::SelectionControlDontFlattenMask, b);
  equation_switch.makeBeginDefault();
  auto apply = [&](spv::Id value, spv::Id factor) {
    return is_color ? FSI_ApplyColorBlendFactor(value, is_fixed_point, clamp_min, clamp_max, factor,
                                                source_color_clamped, source_alpha_clamped, dest_color, dest_alpha,
                                                constant_color_clamped, constant_alpha_clamped)
                    : FSI_ApplyAlphaBlendFactor(value, is_fixed_point, clamp_min, clamp_max, factor,
                                                source_alpha_clamped, dest_alpha, constant_alpha_clamped);
  };
  // Both terms are built before the inner switch starts, so they dominate all of its cases.
  spv::Id source_term = apply(source, source_factor);
  spv::Id dest_term = apply(dest, dest_factor);
  std::vector<std::pair<spv::Id, spv::Id>> combined;
  SpirvBuilder::SwitchBuilder terms_switch(equation, spv::SelectionControlDontFlattenMask, b);
  terms_switch.makeBeginDefault();
  // Addition also serves as the fallback for any equation value that has no case in either switch.
  combined.emplace_back(b.createNoContractionBinOp(spv::OpFAdd, type, source_term, dest_term),
                        b.getBuildPoint()->getId());
  terms_switch.makeBeginCase(uint32_t(BlendOp::kSubtract));
  combined.emplace_back(b.createNoContractionBinOp(spv::OpFSub, type, source_term, dest_term),
                        b.getBuildPoint()->getId());
  terms_switch.makeBeginCase(uint32_t(BlendOp::kRevSubtract));
  combined.emplace_back(b.createNoContractionBinOp(spv::OpFSub, type, dest_term, source_term),
                        b.getBuildPoint()->getId());
  terms_switch.makeEndSwitch();
  // The block recorded is the merge block of the inner switch, not the one where the outer default
  // case began, since that is where the branch to the outer merge comes from.
  results.emplace_back(CreatePhi(type, combined), b.getBuildPoint()->getId());
  // Minimum and maximum ignore the factors.
  equation_switch.makeBeginCase(uint32_t(BlendOp::kMin));
  results.emplace_back(b.createBinBuiltinCall(type, ext_inst_glsl_std_450_, GLSLstd450FMin, source, dest),
                       b.getBuildPoint()->getId());
  equation_switch.makeBeginCase(uint32_t(BlendOp::kMax));
  results.emplace_back(b.createBinBuiltinCall(type, ext_inst_glsl_std_450_, GLSLstd450FMax, source, dest),
                       b.getBuildPoint()->getId());
  equation_switch.makeEndSwitch();
  return CreatePhi(type, results);
}

// Writes the pixel's colour to the covered samples of one target. Nothing is done if the keep
// masks cover everything; otherwise it takes a path that blends, one that merges with a partial
// mask, or one that only stores. Loads and stores are separate instructions, so the call must sit
// where overlapping invocations can't touch the same samples at the same time.
void SpirvShaderTranslator::FSI_WriteColorTarget(uint32_t target, spv::Id color,
                                                 const std::array<spv::Id, 4>& sample_covered) {
  SpirvBuilder& b = builder();
  auto uint_op = [&](spv::Op op, spv::Id x, spv::Id y) { return b.createBinOp(op, type_uint_, x, y); };
  // The second argument is a mask such as 0x10, not a bit number.
  auto bit_set = [&](spv::Id word, uint32_t bit) {
    return b.createBinOp(spv::OpINotEqual, type_bool_, uint_op(spv::OpBitwiseAnd, word, b.makeUintConstant(bit)),
                         const_uint_0_);
  };
  auto extract = [&](spv::Id word, uint32_t offset, uint32_t count) {
    return b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word, b.makeUintConstant(offset),
                         b.makeUintConstant(count));
  };
  auto not_keep_all = [&](spv::Id keep) {
    return b.createBinOp(spv::OpINotEqual, type_bool_, keep, b.makeUintConstant(kKeepAll));
  };
  // For an old word 0x11223344, a keep mask 0xFF000000 and a new word 0xAABBCCDD, the result is
  // 0x11BBCCDD: the top byte survives and the rest is replaced.
  auto merge_kept = [&](spv::Id old_word, spv::Id keep, spv::Id new_word) {
    return uint_op(spv::OpBitwiseOr, uint_op(spv::OpBitwiseAnd, old_word, keep),
                   uint_op(spv::OpBitwiseAnd, new_word, b.createUnaryOp(spv::OpNot, type_uint_, keep)));
  };
  auto rgb_of = [&](spv::Id vector) {
    return b.createOp(spv::OpVectorShuffle, type_float3_,
                      {{true, vector}, {true, vector}, {false, 0}, {false, 1}, {false, 2}});
  };
  // Runs body(address) for each covered sample of the target.
  auto for_each_covered_sample = [&](spv::Id sample_0_address, spv::Id is_64bpp, auto body) {
    // This loop runs while the shader is being built, so it emits four separate conditionals and
    // the body's code four times. Work that doesn't depend on the sample belongs outside it.
    for (uint32_t s = 0; s < 4; ++s) {
      SpirvBuilder::IfBuilder covered_if(sample_covered[s], spv::SelectionControlDontFlattenMask, b);
      body(FSI_AddSampleOffset(sample_0_address, s, is_64bpp));
      covered_if.makeEndIf();
    }
  };

  // Each target has two mask words, packed two targets to a uint4. Target 3 uses vector 1, with
  // its low mask in component 2 and its high mask in component 3.
  spv::Id keep_low = LoadSystemConstantUint4Component(kSystemConstantEdramRTKeepMask, target >> 1, 2 * (target & 1));
  spv::Id keep_high =
      LoadSystemConstantUint4Component(kSystemConstantEdramRTKeepMask, target >> 1, 2 * (target & 1) + 1);
  // The target is skipped only if both masks keep everything. For a 64-bit format, a write mask
  // limited to blue and alpha can leave the low word fully kept and still need the high one
  // written.
  SpirvBuilder::IfBuilder written_if(b.createBinOp(spv::OpLogicalOr, type_bool_, not_keep_all(keep_low),
                                                   not_keep_all(keep_high)),
                                     spv::SelectionControlDontFlattenMask, b);
  spv::Id target_index = b.makeIntConstant(int(target));
  spv::Id format = LoadSystemConstant(kSystemConstantEdramRTFormatFlags, type_uint_, {target_index});
  spv::Id is_64bpp = bit_set(format, kFormatFlag64bpp);
  spv::Id sample_0_address = FSI_ColorTargetSampleAddress(target, is_64bpp);
  // The second word of a 64-bit sample directly follows the first. Each call emits the address
  // again, so the ids belong to the conditional block where they are used.
  auto high_pointer = [&](spv::Id address) {
    return FSI_EdramWordPointer(b.createBinOp(spv::OpIAdd, type_int_, address, b.makeIntConstant(1)));
  };

  spv::Id blend = LoadSystemConstant(kSystemConstantEdramRTBlendFactorsOps, type_uint_, {target_index});
  // An exact comparison of the whole word, so any other setting takes the path that reads the
  // destination.
  SpirvBuilder::IfBuilder blend_if(b.createBinOp(spv::OpINotEqual, type_bool_, blend, b.makeUintConstant(kBlendNone)),
                                   spv::SelectionControlDontFlattenMask, b);
  {
    spv::Id color_fixed = bit_set(format, kFormatFlagColorFixed);
    spv::Id alpha_fixed = bit_set(format, kFormatFlagAlphaFixed);
    // Laid out as colour minimum, alpha minimum, colour maximum, alpha maximum; the red, green and
    // blue channels share one pair of bounds.
    spv::Id bounds = LoadSystemConstant(kSystemConstantEdramRTClamp, type_float4_, {target_index});
    auto smear3 = [&](uint32_t c) {
      spv::Id scalar = b.createCompositeExtract(bounds, type_float_, c);
      return b.createCompositeConstruct(type_float3_, {scalar, scalar, scalar});
    };
    spv::Id color_min = smear3(0), color_max = smear3(2);
    spv::Id alpha_min = b.createCompositeExtract(bounds, type_float_, 1);
    spv::Id alpha_max = b.createCompositeExtract(bounds, type_float_, 3);
    spv::Id color_source_factor = extract(blend, kBlendColorSourceShift, kBlendFactorBits);
    spv::Id color_equation = extract(blend, kBlendColorEquationShift, kBlendEquationBits);
    spv::Id color_dest_factor = extract(blend, kBlendColorDestShift, kBlendFactorBits);
    spv::Id alpha_source_factor = extract(blend, kBlendAlphaSourceShift, kBlendFactorBits);
    spv::Id alpha_equation = extract(blend, kBlendAlphaEquationShift, kBlendEquationBits);
    spv::Id alpha_dest_factor = extract(blend, kBlendAlphaDestShift, kBlendFactorBits);

    // The constant, like the source below, is the same for all samples, so it is clamped once
    // before the sample loop. Colour and alpha use their own flags, as one may be fixed-point
    // while the other isn't.
    spv::Id blend_constant = LoadSystemConstant(kSystemConstantEdramBlendConstant, type_float4_);
    spv::Id constant_color = FSI_FlushNaNClampAndInBlending(rgb_of(blend_constant), color_fixed, color_min, color_max);
    spv::Id constant_alpha = FSI_FlushNaNClampAndInBlending(b.createCompositeExtract(blend_constant, type_float_, 3),
                                                            alpha_fixed, alpha_min, alpha_max);
    spv::Id source_color = FSI_FlushNaNClampAndInBlending(rgb_of(color), color_fixed, color_min, color_max);
    spv::Id source_alpha = FSI_FlushNaNClampAndInBlending(b.createCompositeExtract(color, type_float_, 3),
                                                          alpha_fixed, alpha_min, alpha_max);

    for_each_covered_sample(sample_0_address, is_64bpp, [&](spv::Id address) {
      spv::Id low_pointer = FSI_EdramWordPointer(address);
      spv::Id old_low = b.createLoad(low_pointer, spv::NoPrecision);
      // Under a condition because for a 32-bit format the next word isn't part of this sample. The
      // merge gives 0 then, which FSI_UnpackColor ignores for such formats.
      SpirvBuilder::IfBuilder high_if(is_64bpp, spv::SelectionControlDontFlattenMask, b);
      spv::Id loaded_high = b.createLoad(high_pointer(address), spv::NoPrecision);
      high_if.makeEndIf();
      spv::Id old_high = high_if.createMergePhi(loaded_high, const_uint_0_);
      // Unpacked and blended for each sample, since the samples of one pixel may hold different
      // colours.
      std::array<spv::Id, 4> dest = FSI_UnpackColor({old_low, old_high}, format);
      spv::Id dest_color = b.createCompositeConstruct(type_float3_, {dest[0], dest[1], dest[2]});
      spv::Id new_rgb = FSI_BlendColorOrAlphaWithUnclampedResult(
          color_fixed, color_min, color_max, source_color, source_alpha, dest_color, dest[3], constant_color,
          constant_alpha, color_equation, color_source_factor, color_dest_factor);
      // Takes the alpha bounds, flag, equation and factors, all independent of the colour ones.
      spv::Id new_alpha = FSI_BlendColorOrAlphaWithUnclampedResult(
          alpha_fixed, alpha_min, alpha_max, spv::NoResult, source_alpha, spv::NoResult, dest[3], spv::NoResult,
          constant_alpha, alpha_equation, alpha_source_factor, alpha_dest_factor);
      std::array<spv::Id, 2> packed = FSI_ClampAndPackColor(
          b.createCompositeConstruct(type_float4_,
                                     {b.createCompositeExtract(new_rgb, type_float_, 0),
                                      b.createCompositeExtract(new_rgb, type_float_, 1),
                                      b.createCompositeExtract(new_rgb, type_float_, 2), new_alpha}),
          format);
      // Bits protected by the write mask are taken from the word loaded before blending, not from
      // a repacked colour, so channels that are masked off keep their exact bits.
      b.createStore(merge_kept(old_low, keep_low, packed[0]), low_pointer);
      SpirvBuilder::IfBuilder store_high_if(is_64bpp, spv::SelectionControlDontFlattenMask, b);
      b.createStore(merge_kept(old_high, keep_high, packed[1]), high_pointer(address));
      store_high_if.makeEndIf();
    });
  }
  blend_if.makeBeginElse();
  {
    // Packed once for the pixel; the old value is read only for a partial write mask.
    std::array<spv::Id, 2> packed = FSI_ClampAndPackColor(color, format);
    // The masks are 0 only where every bit is to be replaced, so a nonzero one in either word
    // requires a read of the old contents.
    SpirvBuilder::IfBuilder partial_if(
        b.createBinOp(spv::OpLogicalOr, type_bool_,
                      b.createBinOp(spv::OpINotEqual, type_bool_, keep_low, const_uint_0_),
                      b.createBinOp(spv::OpINotEqual, type_bool_, keep_high, const_uint_0_)),
        spv::SelectionControlDontFlattenMask, b);
    for_each_covered_sample(sample_0_address, is_64bpp, [&](spv::Id address) {
      spv::Id low_pointer = FSI_EdramWordPointer(address);
      // No unpacking is needed without blending: the mask works directly on the packed bits.
      b.createStore(merge_kept(b.createLoad(low_pointer, spv::NoPrecision), keep_low, packed[0]), low_pointer);
      SpirvBuilder::IfBuilder high_if(is_64bpp, spv::SelectionControlDontFlattenMask, b);
      spv::Id pointer = high_pointer(address);
      b.createStore(merge_kept(b.createLoad(pointer, spv::NoPrecision), keep_high, packed[1]), pointer);
      high_if.makeEndIf();
    });
    partial_if.makeBeginElse();
    // Whole words are overwritten, so memory isn't loaded at all on this path.
    for_each_covered_sample(sample_0_address, is_64bpp, [&](spv::Id address) {
      b.createStore(packed[0], FSI_EdramWordPointer(address));
      // The condition stays even with no load: storing the second word for a 32-bit format would
      // overwrite memory that isn't part of this sample.
      SpirvBuilder::IfBuilder high_if(is_64bpp, spv::SelectionControlDontFlattenMask, b);
      b.createStore(packed[1], high_pointer(address));
      high_if.makeEndIf();
    });
    partial_if.makeEndIf();
  }
  blend_if.makeEndIf();
  written_if.makeEndIf();
}

}  // namespace orvix::graphics
