// What the render back end does to a pixel after the pixel shader has run. On the host
// render-target path: the kill, the alpha test and alpha to coverage, the colour outputs' exponent
// bias, premultiplication and gamma, and depth through the guest's 20e4 format. On the interlock
// path the shader is the render back end: coverage, depth and stencil, and the colour writes into
// the embedded render memory.
#include <memory>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// Emits the tail of the pixel shader as SPIR-V; CompleteFragmentShaderInMain picks one of two
// paths. The host path works on the output variables in place and ends uncovered pixels with a
// kill. The interlock path narrows fsi_sample_mask_ instead: bits 0 to 3 are the covered guest
// samples, bits 4 to 7 their deferred depth and stencil writes. The alpha test and alpha to
// coverage serve both paths and tell them apart by the mask argument, where spv::NoResult means
// the host path.
constexpr uint32_t kAlphaTestAlways = 7;
// The function is a sum of the three bits below: 3 is less or equal, 0 passes nothing. 5 would be
// less or greater and 7 all three, but both are singled out because ordered comparisons fail on
// NaN, which not equal and always let through.
constexpr uint32_t kAlphaTestNotEqual = 5;
constexpr uint32_t kAlphaTestLess = 1, kAlphaTestEqual = 2, kAlphaTestGreater = 4;
// rt0_rgb_premultiply and rt0_alpha_premultiply: the blend factor "source alpha".
constexpr uint32_t kBlendFactorSourceAlpha = 6;

// One guest sample's alpha-to-coverage threshold: base - dither * step; host_sample is the bit of
// the host sample mask it sets (msaa_2x: the host has two samples, else two guest samples are
// rendered as four). The interlock path keeps guest sample numbering.
struct CoverageSample {
  // The table index is the guest sample number, and the dither runs from 0 to 3: base 0.5 with
  // step 0.125 gives thresholds 0.5, 0.375, 0.25 and 0.125. Alpha covers the sample at or above
  // the threshold. No threshold in the tables gets down to 0 or exceeds 1, so alpha 0 covers
  // nothing and alpha 1 covers every sample.
  float base;
  float step;
  uint32_t host_sample;
  uint32_t host_sample_msaa_2x;
};
constexpr CoverageSample kOneSample[] = {{1.0f, 0.25f, 0, 0}};
// Guest samples 0 and 1 land on host samples 1 and 0 of a two-sample host, or on 0 and 3 of four,
// where bits 1 and 2 stay clear.
constexpr CoverageSample kTwoSamples[] = {{0.5f, 0.125f, 0, 1}, {1.0f, 0.125f, 3, 0}};
// Alpha 0.6 with dither 1 meets thresholds 0.6875, 0.1875, 0.4375 and 0.9375. Guest samples 1 and
// 2 pass and set host bits 2 and 1, a mask of 6.
constexpr CoverageSample kFourSamples[] = {
    {0.75f, 0.0625f, 0, 0}, {0.25f, 0.0625f, 2, 2}, {0.5f, 0.0625f, 1, 1}, {1.0f, 0.0625f, 3, 3}};

}  // namespace

// The extraction is emitted once and its id reused. SPIR-V requires a definition to dominate its
// uses, so the first call must sit in a block that dominates the later ones; the interlock path
// calls this before it opens a branch.
spv::Id SpirvShaderTranslator::LoadMsaaSamplesFromFlags() {
  if (msaa_samples_ == spv::NoResult) {
    SpirvBuilder& b = builder();
    msaa_samples_ = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, main_system_constant_flags_,
                                  b.makeUintConstant(SystemFlag::msaa_samples_shift), b.makeUintConstant(2));
  }
  return msaa_samples_;
}

// OpKill terminates its block, so nothing may follow it there. Each caller here puts it in an
// IfBuilder of its own and closes that right after.
void SpirvShaderTranslator::KillInvocation() {
  builder().getBuildPoint()->addInstruction(std::make_unique<spv::Instruction>(spv::OpKill));
}

// Unlike OpKill this does not end the block: the code after it still runs, as a helper invocation
// whose memory writes have no effect. The interlock path later turns the helper state into an
// empty mask.
void SpirvShaderTranslator::DemoteToHelperInvocation() {
  SpirvBuilder& b = builder();
  b.addExtension("SPV_EXT_demote_to_helper_invocation");
  b.addCapability(spv::CapabilityDemoteToHelperInvocationEXT);
  b.getBuildPoint()->addInstruction(std::make_unique<spv::Instruction>(spv::OpDemoteToHelperInvocationEXT));
}

// Takes the begin or the end instruction, neither of which has operands or a result. Between the
// two, overlapping invocations run one after another, which the read, test and write of the
// embedded memory depends on.
void SpirvShaderTranslator::EmitInvocationInterlock(spv::Op op) {
  builder().getBuildPoint()->addInstruction(std::make_unique<spv::Instruction>(op));
}

// The order matters on the host path. The alpha test and coverage need colour 0 as the guest wrote
// it, and the colour loop overwrites the outputs with scaled and converted values, so running the
// loop first would test the wrong alpha.
void SpirvShaderTranslator::CompleteFragmentShaderInMain() {
  if (edram_interlock_) {
    CompleteFragmentShaderInterlock();
    return;
  }
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  Modification::PixelShaderModification key = GetSpirvShaderModification().pixel;

  if (shader.kills_pixels() && fragment_.kill_pixel != spv::NoResult) {
    SpirvBuilder::IfBuilder kill_if(b.createLoad(fragment_.kill_pixel, spv::NoPrecision),
                                    spv::SelectionControlDontFlattenMask, b);
    KillInvocation();
    kill_if.makeEndIf();
  }

  // A kill, a written depth or a memory export turns early tests off even when the key asks for
  // them. While they are on, the alpha test and coverage are left out.
  // StartFragmentShaderBeforeMain repeats this condition to decide what to declare, so the two
  // must change together.
  bool host_early_tests = key.depth_stencil_mode == Modification::DepthStencilMode::kEarlyTests &&
                          !shader.kills_pixels() && !shader.writes_depth() && !shader.uses_memexport();
  spv::Id color_0 = fragment_.output_fragment_data[0];
  if (shader.writes_color_target(0) && !host_early_tests && color_0 != spv::NoResult) {
    spv::Id sample_mask_pointer = spv::NoResult;
    if (fragment_.output_sample_mask != spv::NoResult) {
      sample_mask_pointer =
          CreateAccessChain(spv::StorageClassOutput, fragment_.output_sample_mask, {const_int_0_}, type_int_);
      // Alpha to coverage stores a mask only while its constant enables it. Without this store, a
      // draw with it disabled would leave the declared mask undefined.
      b.createStore(b.makeIntConstant(-1), sample_mask_pointer);
    }
    CompleteAlphaTest(color_0, spv::NoResult);
    if (sample_mask_pointer != spv::NoResult) CompleteAlphaToCoverage(color_0, sample_mask_pointer, spv::NoResult);
  }

  for (uint32_t n = 0; n < 4; ++n) {
    spv::Id output = fragment_.output_fragment_data[n];
    if (!shader.writes_color_target(n) || output == spv::NoResult) continue;
    spv::Id color = b.createLoad(output, spv::NoPrecision);
    // The constant is multiplied in as it is, so it must hold the scale factor itself and not the
    // exponent. It scales alpha as well.
    color = b.createNoContractionBinOp(
        spv::OpVectorTimesScalar, type_float4_, color,
        LoadSystemConstant(kSystemConstantColorExpBias, type_float_, {b.makeIntConstant(int(n))}));
    // The factor is target 0's alpha after the bias, and it multiplies alpha itself when that is
    // selected: with both selected, (0.8, 0.4, 0.2, 0.5) becomes (0.4, 0.2, 0.1, 0.25).
    if (n == 0 && (key.rt0_rgb_premultiply == kBlendFactorSourceAlpha ||
                   key.rt0_alpha_premultiply == kBlendFactorSourceAlpha)) {
      spv::Id alpha = b.createCompositeExtract(color, type_float_, 3);
      std::vector<spv::Id> components;
      for (uint32_t c = 0; c < 4; ++c) {
        spv::Id component = b.createCompositeExtract(color, type_float_, c);
        bool premultiply = c < 3 ? key.rt0_rgb_premultiply == kBlendFactorSourceAlpha
                                 : key.rt0_alpha_premultiply == kBlendFactorSourceAlpha;
        components.push_back(premultiply ? b.createNoContractionBinOp(spv::OpFMul, type_float_, component, alpha)
                                         : component);
      }
      color = b.createCompositeConstruct(type_float4_, components);
    }
    spv::Id rgb = b.createOp(spv::OpVectorShuffle, type_float3_,
                             {{true, color}, {true, color}, {false, 0}, {false, 1}, {false, 2}});
    // The targets' flag bits are consecutive from the shift and are tested when the shader runs.
    // With the bit clear, the phi below keeps the linear colour.
    SpirvBuilder::IfBuilder gamma_if(IsSystemFlagSet(1u << (SystemFlag::convert_color_to_gamma_shift + n)),
                                     spv::SelectionControlDontFlattenMask, b);
    spv::Id gamma_rgb = LinearToPWLGamma(rgb, false);
    gamma_if.makeEndIf();
    rgb = gamma_if.createMergePhi(gamma_rgb, rgb);
    // Shuffle indices run on from the first vector into the second: 0 to 2 are rgb and 3 to 6 are
    // color, so 6 picks the alpha, which gets no gamma conversion.
    b.createStore(b.createOp(spv::OpVectorShuffle, type_float4_,
                             {{true, rgb}, {true, color}, {false, 0}, {false, 1}, {false, 2}, {false, 6}}),
                  output);
  }

  bool float24 = key.depth_stencil_mode == Modification::DepthStencilMode::kFloat24Truncate ||
                 key.depth_stencil_mode == Modification::DepthStencilMode::kFloat24Round;
  // Without a float24 mode, a depth the guest wrote stays in the output unchanged.
  if (output_fragment_depth_ != spv::NoResult && float24) {
    spv::Id depth;
    if (shader.writes_depth()) {
      depth = b.createLoad(output_fragment_depth_, spv::NoPrecision);
    } else {
      // The host's depth lies in [0, 0.5]. Reading the sample index makes the shader run per sample.
      spv::Id z = b.createCompositeExtract(b.createLoad(fragment_.input_fragment_coordinates, spv::NoPrecision),
                                           type_float_, 2);
      // A z of 0.25 becomes guest depth 0.5. NClamp also turns NaN into 0. The other branch passes
      // the guest's own depth on with no clamp at this point.
      depth = b.createTriBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NClamp,
                                     b.createNoContractionBinOp(spv::OpFMul, type_float_, z, b.makeFloatConstant(2.0f)),
                                     const_float_0_, const_float_1_);
      if (fragment_.input_sample_id != spv::NoResult) b.createLoad(fragment_.input_sample_id, spv::NoPrecision);
    }
    bool round_even = key.depth_stencil_mode == Modification::DepthStencilMode::kFloat24Round;
    spv::Id packed = PreClampedDepthTo20e4(b, depth, round_even, false, ext_inst_glsl_std_450_);
    b.createStore(Depth20e4To32(b, packed, 0, true, false, ext_inst_glsl_std_450_), output_fragment_depth_);
  }
}

// In early mode the prologue has already loaded the mask and offsets, begun the interlock and run
// the depth and stencil test, so only the deferred writes and the colours remain. Otherwise all of
// it happens here. Nothing on this path emits OpKill: pixels are dropped by emptying the mask, so
// control still reaches the instructions after the branches.
void SpirvShaderTranslator::CompleteFragmentShaderInterlock() {
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  bool early = FSI_IsEarlyDepthStencil();
  spv::Id msaa_samples = LoadMsaaSamplesFromFlags();
  if (!early) FSI_LoadSampleMask(msaa_samples);

  bool potentially_killed = false;
  if (shader.kills_pixels()) {
    potentially_killed = true;
    // With demote the guest's kill already made the invocation a helper.
    if (fragment_.kill_pixel != spv::NoResult) {
      // Zeroing the whole mask clears the deferred bits along with the coverage, so a killed pixel
      // writes neither colour nor deferred depth and stencil.
      fsi_sample_mask_ = b.createTriOp(spv::OpSelect, type_uint_, b.createLoad(fragment_.kill_pixel, spv::NoPrecision),
                                       const_uint_0_, fsi_sample_mask_);
    }
  }

  spv::Id color_0 = fragment_.fragment_data[0];
  if (shader.writes_color_target(0) && color_0 != spv::NoResult) {
    // Only when the guest really wrote colour target 0.
    spv::Id mask_before = fsi_sample_mask_;
    // If the guest skipped colour 0, the variable still holds its initial zeros, and testing that
    // alpha could drop the pixel. The merge phi then hands back the mask from before the tests.
    SpirvBuilder::IfBuilder written_if(
        b.createBinOp(spv::OpINotEqual, type_bool_,
                      b.createBinOp(spv::OpBitwiseAnd, type_uint_, b.createLoad(fragment_.fsi_color_written, spv::NoPrecision),
                                    b.makeUintConstant(1)),
                      const_uint_0_),
        spv::SelectionControlDontFlattenMask, b, 2, 1);
    spv::Id mask = CompleteAlphaTest(color_0, mask_before);
    mask = CompleteAlphaToCoverage(color_0, spv::NoResult, mask);
    written_if.makeEndIf();
    fsi_sample_mask_ = written_if.createMergePhi(mask, mask_before);
    potentially_killed = true;
  }

  std::unique_ptr<SpirvBuilder::IfBuilder> survived_if;
  if (potentially_killed) {
    // A demotion, by the guest's kill or by a failed alpha test, leaves the mask as it was. The
    // helper state is folded in here, so this has to come after the alpha test.
    if (features_.demote_to_helper) {
      b.addExtension("SPV_EXT_demote_to_helper_invocation");
      b.addCapability(spv::CapabilityDemoteToHelperInvocationEXT);
      auto is_helper = std::make_unique<spv::Instruction>(b.getUniqueId(), type_bool_, spv::OpIsHelperInvocationEXT);
      // The id is read before the move gives the instruction away to the block.
      spv::Id helper = is_helper->getResultId();
      b.getBuildPoint()->addInstruction(std::move(is_helper));
      fsi_sample_mask_ = b.createTriOp(spv::OpSelect, type_uint_, helper, const_uint_0_, fsi_sample_mask_);
    }
    // Held by pointer because it is opened only if something above could have dropped samples, and
    // it stays open until the colour writes are done.
    survived_if = std::make_unique<SpirvBuilder::IfBuilder>(
        b.createBinOp(spv::OpINotEqual, type_bool_, fsi_sample_mask_, const_uint_0_),
        spv::SelectionControlDontFlattenMask, b);
  }

  spv::Id any_covered;
  if (!early) {
    // The offsets are computed ahead of the begin, which keeps that work out of the critical
    // section.
    FSI_LoadEdramOffsets(msaa_samples);
    EmitInvocationInterlock(spv::OpBeginInvocationInterlockEXT);
    FSI_DepthStencilTest(msaa_samples, shader.writes_color_target(0) || potentially_killed);
    any_covered = b.createBinOp(spv::OpINotEqual, type_bool_, fsi_sample_mask_, const_uint_0_);
  } else {
    // The depth and stencil writes deferred by the early test, of the samples still covered.
    spv::Id depth_address = b.createUnaryOp(spv::OpBitcast, type_int_, fsi_depth_address_);
    // Bit 4 + s marks a pending word for sample s, so sample 2 is tested with 0x40. The coverage
    // bit is not consulted: a mask of 0x21 writes depth and stencil for sample 1 and colour for
    // sample 0.
    for (uint32_t s = 0; s < 4; ++s) {
      SpirvBuilder::IfBuilder deferred_if(
          b.createBinOp(spv::OpINotEqual, type_bool_,
                        b.createBinOp(spv::OpBitwiseAnd, type_uint_, fsi_sample_mask_, b.makeUintConstant(0x10u << s)),
                        const_uint_0_),
          spv::SelectionControlDontFlattenMask, b);
      b.createStore(fsi_late_depth_stencil_[s], FSI_EdramWordPointer(FSI_AddSampleOffset(depth_address, s, spv::NoResult)));
      deferred_if.makeEndIf();
    }
    // Only the low four bits count for colour. A mask of 0x20 has a depth and stencil write
    // pending but no sample to colour.
    any_covered = b.createBinOp(spv::OpINotEqual, type_bool_,
                                b.createBinOp(spv::OpBitwiseAnd, type_uint_, fsi_sample_mask_, b.makeUintConstant(0xF)),
                                const_uint_0_);
  }

  if (shader.writes_color_targets()) {
    SpirvBuilder::IfBuilder covered_if(any_covered, spv::SelectionControlDontFlattenMask, b);
    spv::Id written = b.createLoad(fragment_.fsi_color_written, spv::NoPrecision);
    std::array<spv::Id, 4> sample_covered;
    for (uint32_t s = 0; s < 4; ++s) {
      sample_covered[s] = b.createBinOp(
          spv::OpINotEqual, type_bool_,
          b.createBinOp(spv::OpBitwiseAnd, type_uint_, fsi_sample_mask_, b.makeUintConstant(1u << s)), const_uint_0_);
    }
    for (uint32_t n = 0; n < 4; ++n) {
      spv::Id variable = fragment_.fragment_data[n];
      if (!shader.writes_color_target(n) || variable == spv::NoResult) continue;
      spv::Id color = b.createNoContractionBinOp(
          spv::OpVectorTimesScalar, type_float4_, b.createLoad(variable, spv::NoPrecision),
          LoadSystemConstant(kSystemConstantColorExpBias, type_float_, {b.makeIntConstant(int(n))}));
      // A target that this invocation did not write keeps its contents in the embedded memory. On
      // the host path the same case stores the zeros set up by the prologue.
      SpirvBuilder::IfBuilder target_written_if(
          b.createBinOp(spv::OpINotEqual, type_bool_,
                        b.createBinOp(spv::OpBitwiseAnd, type_uint_, written, b.makeUintConstant(1u << n)),
                        const_uint_0_),
          spv::SelectionControlDontFlattenMask, b, 2, 1);
      FSI_WriteColorTarget(n, color, sample_covered);
      target_written_if.makeEndIf();
    }
    covered_if.makeEndIf();
  }

  // Branches close from the inside out. The quad branch was opened by
  // StartFragmentShaderEarlyDepthStencil and is kept in a member, so it is reset here, as the
  // pointer would otherwise still refer to a finished builder.
  if (survived_if) survived_if->makeEndIf();
  if (fsi_early_quad_if_) {
    fsi_early_quad_if_->makeEndIf();
    fsi_early_quad_if_.reset();
  }
  // In early mode the begin precedes the quad branch, so the end must follow its merge; pixels
  // that skip the guest program have to pass it too.
  EmitInvocationInterlock(spv::OpEndInvocationInterlockEXT);
}

// Returns the mask to go on with, or spv::NoResult if none was given. A failing pixel is killed on
// the host path. On the interlock path it is demoted where supported, with the mask returned
// unchanged, or else gets an empty mask.
spv::Id SpirvShaderTranslator::CompleteAlphaTest(spv::Id color_0, spv::Id mask) {
  SpirvBuilder& b = builder();
  spv::Id function = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, main_system_constant_flags_,
                                   b.makeUintConstant(SystemFlag::alpha_test_function_shift), b.makeUintConstant(3));
  SpirvBuilder::IfBuilder test_if(
      b.createBinOp(spv::OpINotEqual, type_bool_, function, b.makeUintConstant(kAlphaTestAlways)),
      spv::SelectionControlDontFlattenMask, b);
  spv::Id alpha = b.createCompositeExtract(b.createLoad(color_0, spv::NoPrecision), type_float_, 3);
  spv::Id reference = LoadSystemConstant(kSystemConstantAlphaTestReference, type_float_);
  // Not equal passes NaN; the ordered comparisons of the other functions fail it.
  SpirvBuilder::IfBuilder not_equal_if(
      b.createBinOp(spv::OpIEqual, type_bool_, function, b.makeUintConstant(kAlphaTestNotEqual)),
      spv::SelectionControlDontFlattenMask, b, 1, 2);
  spv::Id not_equal = b.createBinOp(spv::OpFUnordNotEqual, type_bool_, alpha, reference);
  not_equal_if.makeBeginElse();
  // A relation counts only if its function bit is set. For function 3, alpha 0.4 against reference
  // 0.5 passes as less; alpha 0.6 is greater, but bit 4 is clear, so it fails.
  auto passes_if = [&](spv::Op comparison, uint32_t function_bit) {
    return b.createBinOp(spv::OpLogicalAnd, type_bool_, b.createBinOp(comparison, type_bool_, alpha, reference),
                         b.createBinOp(spv::OpINotEqual, type_bool_,
                                       b.createBinOp(spv::OpBitwiseAnd, type_uint_, function,
                                                     b.makeUintConstant(function_bit)),
                                       const_uint_0_));
  };
  spv::Id compared = b.createBinOp(
      spv::OpLogicalOr, type_bool_,
      b.createBinOp(spv::OpLogicalOr, type_bool_, passes_if(spv::OpFOrdLessThan, kAlphaTestLess),
                    passes_if(spv::OpFOrdEqual, kAlphaTestEqual)),
      passes_if(spv::OpFOrdGreaterThan, kAlphaTestGreater));
  not_equal_if.makeEndIf();
  spv::Id pass = not_equal_if.createMergePhi(not_equal, compared);
  bool narrow = mask != spv::NoResult && !features_.demote_to_helper;
  spv::Id tested_mask = mask;
  if (narrow) {
    tested_mask = b.createTriOp(spv::OpSelect, type_uint_, pass, mask, const_uint_0_);
  } else {
    SpirvBuilder::IfBuilder fail_if(b.createUnaryOp(spv::OpLogicalNot, type_bool_, pass),
                                    spv::SelectionControlDontFlattenMask, b);
    if (mask != spv::NoResult) {
      DemoteToHelperInvocation();
    } else {
      KillInvocation();
    }
    fail_if.makeEndIf();
  }
  test_if.makeEndIf();
  return mask != spv::NoResult ? test_if.createMergePhi(tested_mask, mask) : spv::NoResult;
}

// The host path passes the output pointer, the interlock path a mask; the other argument is
// spv::NoResult. Only the interlock path gets a mask back.
spv::Id SpirvShaderTranslator::CompleteAlphaToCoverage(spv::Id color_0, spv::Id sample_mask_pointer, spv::Id mask_in) {
  SpirvBuilder& b = builder();
  // Zero means disabled. The low eight bits hold four dither values, so a constant that enables
  // this with all of them 0 needs a higher bit set.
  spv::Id alpha_to_mask = LoadSystemConstant(kSystemConstantAlphaToMask, type_uint_);
  SpirvBuilder::IfBuilder enabled_if(b.createBinOp(spv::OpINotEqual, type_bool_, alpha_to_mask, const_uint_0_),
                                     spv::SelectionControlDontFlattenMask, b);
  spv::Id alpha = b.createCompositeExtract(b.createLoad(color_0, spv::NoPrecision), type_float_, 3);
  spv::Id coordinates = b.createLoad(fragment_.input_fragment_coordinates, spv::NoPrecision);
  auto position_bit = [&](uint32_t axis) {
    return b.createBinOp(spv::OpBitwiseAnd, type_uint_,
                         b.createUnaryOp(spv::OpConvertFToU, type_uint_,
                                         b.createCompositeExtract(coordinates, type_float_, axis)),
                         b.makeUintConstant(1));
  };
  // The 2-bit dither value of the pixel's place in its 2 x 2 quad.
  spv::Id quad_index = b.createBinOp(
      spv::OpBitwiseOr, type_uint_, position_bit(0),
      b.createBinOp(spv::OpShiftLeftLogical, type_uint_, position_bit(1), b.makeUintConstant(1)));
  // Pixel (5, 2) has quad index 1, so its dither is bits 2 and 3 of the constant: a low byte of
  // 0xE4 gives 1.
  spv::Id dither = b.createUnaryOp(
      spv::OpConvertUToF, type_float_,
      b.createTriOp(spv::OpBitFieldUExtract, type_uint_, alpha_to_mask,
                    b.createBinOp(spv::OpShiftLeftLogical, type_uint_, quad_index, b.makeUintConstant(1)),
                    b.makeUintConstant(2)));

  bool interlock = mask_in != spv::NoResult;
  auto test_samples = [&](const CoverageSample* samples, size_t count) {
    // The host mask starts empty and gains bits. The interlock mask starts from the incoming one
    // and only loses them, so a sample already dropped cannot come back.
    spv::Id mask = interlock ? mask_in : const_uint_0_;
    for (size_t s = 0; s < count; ++s) {
      spv::Id threshold = b.createNoContractionBinOp(
          spv::OpFSub, type_float_, b.makeFloatConstant(samples[s].base),
          b.createNoContractionBinOp(spv::OpFMul, type_float_, dither, b.makeFloatConstant(samples[s].step)));
      // The ordered comparison is false for NaN, so a NaN alpha covers no sample.
      spv::Id covered = b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, alpha, threshold);
      if (interlock) {
        // An uncovered sample also loses its deferred depth and stencil write.
        mask = b.createTriOp(spv::OpSelect, type_uint_, covered, mask,
                             b.createBinOp(spv::OpBitwiseAnd, type_uint_, mask, b.makeUintConstant(~(0x11u << s))));
        continue;
      }
      uint32_t host_sample = msaa_2x_ ? samples[s].host_sample_msaa_2x : samples[s].host_sample;
      mask = b.createTriOp(spv::OpSelect, type_uint_, covered,
                           b.createBinOp(spv::OpBitwiseOr, type_uint_, mask, b.makeUintConstant(1u << host_sample)),
                           mask);
    }
    return mask;
  };
  std::vector<std::pair<spv::Id, spv::Id>> masks;
  // Field value 1 selects two samples and 2 selects four; 0 and 3 take the default of one.
  SpirvBuilder::SwitchBuilder samples_switch(LoadMsaaSamplesFromFlags(), spv::SelectionControlDontFlattenMask, b);
  samples_switch.makeBeginDefault();
  // The phi needs the block each value comes from. test_samples emits selects and opens no blocks,
  // so the id is right whichever argument is evaluated first; a branch added inside it would break
  // that.
  masks.emplace_back(test_samples(kOneSample, std::size(kOneSample)), b.getBuildPoint()->getId());
  samples_switch.makeBeginCase(1);
  masks.emplace_back(test_samples(kTwoSamples, std::size(kTwoSamples)), b.getBuildPoint()->getId());
  samples_switch.makeBeginCase(2);
  masks.emplace_back(test_samples(kFourSamples, std::size(kFourSamples)), b.getBuildPoint()->getId());
  samples_switch.makeEndSwitch();
  spv::Id mask = CreatePhi(type_uint_, masks);
  // An empty mask needs no handling on this path, because the caller tests the mask before it
  // writes to the embedded memory.
  if (interlock) {
    enabled_if.makeEndIf();
    return enabled_if.createMergePhi(mask, mask_in);
  }
  SpirvBuilder::IfBuilder uncovered_if(b.createBinOp(spv::OpIEqual, type_bool_, mask, const_uint_0_),
                                       spv::SelectionControlDontFlattenMask, b);
  KillInvocation();
  uncovered_if.makeEndIf();
  // The output is a signed array element, hence the bitcast. Vulkan itself combines the stored
  // mask with the rasterizer's coverage.
  b.createStore(b.createUnaryOp(spv::OpBitcast, type_int_, mask), sample_mask_pointer);
  enabled_if.makeEndIf();
  return spv::NoResult;
}

}  // namespace orvix::graphics
