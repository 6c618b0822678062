// The render back end in the pixel shader: the guest's depth and stencil test of every covered
// sample against the depth buffer in the embedded render memory.
#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// The depth and stencil word: 24-bit depth above 8-bit stencil.
constexpr uint32_t kStencilBits = 8;
constexpr uint32_t kDepthBits = 24;
// 16777215, which a float holds exactly.
constexpr float kUnormDepthScale = float((1u << kDepthBits) - 1);

// Fields of the stencil state's two words.
constexpr uint32_t kStencilReferenceShift = 0, kStencilReadMaskShift = 8, kStencilWriteMaskShift = 16;
// The bits combine: 3 passes if less or equal, 7 passes whatever is stored and 0 fails.
constexpr uint32_t kStencilPassIfLess = 1, kStencilPassIfEqual = 2, kStencilPassIfGreater = 4;
// Three-bit fields above the three comparison bits. The test picks one of these shifts at run
// time.
constexpr uint32_t kStencilOpFailShift = 3, kStencilOpPassShift = 6, kStencilOpDepthFailShift = 9;
enum StencilOp : uint32_t {
  kStencilOpKeep,
  kStencilOpZero,
  kStencilOpReplace,
  kStencilOpIncrementClamp,
  kStencilOpDecrementClamp,
  kStencilOpInvert,
  kStencilOpIncrementWrap,
  kStencilOpDecrementWrap,
};

// Bit 4 + s of the sample mask: sample s's depth and stencil write waits for the end of the shader.
constexpr uint32_t kDeferredWriteShift = 4;

// Sample positions in pixels from the centre, by guest sample: four samples are host samples
// 0, 2, 1, 3; two are host 2x samples 1 and 0, or host 4x samples 0 and 3.
struct SamplePosition {
  float x, y;
};
// These tables must follow the sample order of FSI_LoadSampleMask, or a sample's depth would be
// computed somewhere other than where its coverage was taken.
constexpr SamplePosition kPositions4x[] = {{-0.125f, -0.375f}, {-0.375f, 0.125f}, {0.375f, -0.125f}, {0.125f, 0.375f}};
constexpr SamplePosition kPositions2xNative[] = {{-0.25f, -0.25f}, {0.25f, 0.25f}};
constexpr SamplePosition kPositions2xAs4x[] = {{-0.125f, -0.375f}, {0.125f, 0.375f}};

}  // namespace

// Needs fsi_sample_mask_ from FSI_LoadSampleMask and fsi_depth_address_ from FSI_LoadEdramOffsets.
// For each covered sample it loads the stored word, compares depth and stencil, clears the
// sample's mask bit on failure, and either stores the new word or marks it for later. The narrowed
// mask replaces fsi_sample_mask_; for early tests the new words also go to
// fsi_late_depth_stencil_. With the depth and stencil flag clear, the mask passes through
// unchanged.
void SpirvShaderTranslator::FSI_DepthStencilTest(spv::Id msaa_samples, bool sample_mask_potentially_narrowed) {
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  bool early = FSI_IsEarlyDepthStencil();
  // A shader that can kill the pixel must not have its depth written before it has run, so an
  // immediate write in an early test is considered just for shaders without kills.
  bool implicit_early_write = early && !shader.kills_pixels();
  spv::Id const_uint_1 = b.makeUintConstant(1);
  spv::Id const_uint_8 = b.makeUintConstant(kStencilBits);
  auto uint_op = [&](spv::Op op, spv::Id x, spv::Id y) { return b.createBinOp(op, type_uint_, x, y); };
  auto bool_op = [&](spv::Op op, spv::Id x, spv::Id y) { return b.createBinOp(op, type_bool_, x, y); };
  auto bit_set = [&](spv::Id word, uint32_t bit) {
    return bool_op(spv::OpINotEqual, uint_op(spv::OpBitwiseAnd, word, b.makeUintConstant(bit)), const_uint_0_);
  };
  auto extract = [&](spv::Id word, uint32_t offset, uint32_t count) {
    return b.createTriOp(spv::OpBitFieldUExtract, type_uint_, word, b.makeUintConstant(offset),
                         b.makeUintConstant(count));
  };
  auto select = [&](spv::Id type, spv::Id condition, spv::Id x, spv::Id y) {
    return b.createTriOp(spv::OpSelect, type, condition, x, y);
  };
  // Marked against contraction, so the driver can't fuse a multiplication and an addition and
  // change the rounding of a depth that is compared for equality.
  auto fmul = [&](spv::Id x, spv::Id y) { return b.createNoContractionBinOp(spv::OpFMul, type_float_, x, y); };
  auto fadd = [&](spv::Id x, spv::Id y) { return b.createNoContractionBinOp(spv::OpFAdd, type_float_, x, y); };

  spv::Id mask_before = fsi_sample_mask_;
  std::array<spv::Id, 4> late_words;
  late_words.fill(const_uint_0_);

  SpirvBuilder::IfBuilder enabled_if(IsSystemFlagSet(SystemFlag::fsi_depth_stencil),
                                     spv::SelectionControlDontFlattenMask, b);
  spv::Id depth, ddx, ddy;
  if (shader.writes_depth()) {
    depth = b.createLoad(fragment_.fragment_depth, spv::NoPrecision);
    ddx = ddy = const_float_0_;
  } else {
    depth = b.createCompositeExtract(b.createLoad(fragment_.input_fragment_coordinates, spv::NoPrecision),
                                     type_float_, 2);
    // Taken while every invocation of the quad still runs this code.
    b.addCapability(spv::CapabilityDerivativeControl);
    // Coarse derivatives give one slope for the whole quad. The branch entered above rests on a
    // system constant, so the quad's invocations take it together.
    ddx = b.createUnaryOp(spv::OpDPdxCoarse, type_float_, depth);
    ddy = b.createUnaryOp(spv::OpDPdyCoarse, type_float_, depth);
  }

  std::unique_ptr<SpirvBuilder::IfBuilder> covered_if;
  if (sample_mask_potentially_narrowed) {
    // An empty mask leaves nothing to test. The branch comes after the derivatives because
    // neighbouring pixels can differ in coverage.
    covered_if = std::make_unique<SpirvBuilder::IfBuilder>(bool_op(spv::OpINotEqual, mask_before, const_uint_0_),
                                                           spv::SelectionControlDontFlattenMask, b);
  }

  spv::Id flags = main_system_constant_flags_;
  // Holds for four samples as well, so the position choice below asks about four samples inside
  // it.
  spv::Id two_samples = bool_op(spv::OpUGreaterThanEqual, msaa_samples, const_uint_1);
  spv::Id four_samples = bool_op(spv::OpUGreaterThanEqual, msaa_samples, b.makeUintConstant(2));
  spv::Id float24 = bit_set(flags, SystemFlag::fsi_depth_float24);
  spv::Id depth_less = bit_set(flags, SystemFlag::fsi_depth_pass_if_less);
  spv::Id depth_equal = bit_set(flags, SystemFlag::fsi_depth_pass_if_equal);
  spv::Id depth_greater = bit_set(flags, SystemFlag::fsi_depth_pass_if_greater);
  spv::Id depth_write = bit_set(flags, SystemFlag::fsi_depth_write);
  spv::Id stencil_test = bit_set(flags, SystemFlag::fsi_stencil_test);
  spv::Id write_now = spv::NoResult, write_later = spv::NoResult;
  if (implicit_early_write) {
    write_now = bit_set(flags, SystemFlag::fsi_depth_stencil_early_write);
    write_later = b.createUnaryOp(spv::OpLogicalNot, type_bool_, write_now);
  }

  spv::Id front = b.createLoad(fragment_.input_front_facing, spv::NoPrecision);
  auto face_float = [&](SystemConstantIndex front_member, SystemConstantIndex back_member) {
    return select(type_float_, front, LoadSystemConstant(front_member, type_float_),
                  LoadSystemConstant(back_member, type_float_));
  };
  spv::Id poly_offset_scale = face_float(kSystemConstantEdramPolyOffsetFrontScale, kSystemConstantEdramPolyOffsetBackScale);
  spv::Id poly_offset = face_float(kSystemConstantEdramPolyOffsetFrontOffset, kSystemConstantEdramPolyOffsetBackOffset);
  // Word by word: a vector select on a scalar condition needs a later SPIR-V.
  spv::Id stencil_front = LoadSystemConstant(kSystemConstantEdramStencilFront, type_uint2_);
  spv::Id stencil_back = LoadSystemConstant(kSystemConstantEdramStencilBack, type_uint2_);
  auto stencil_word = [&](uint32_t word) {
    return select(type_uint_, front, b.createCompositeExtract(stencil_front, type_uint_, word),
                  b.createCompositeExtract(stencil_back, type_uint_, word));
  };
  spv::Id stencil_x = stencil_word(0);
  spv::Id stencil_y = stencil_word(1);
  spv::Id reference = extract(stencil_x, kStencilReferenceShift, kStencilBits);
  spv::Id read_mask = extract(stencil_x, kStencilReadMaskShift, kStencilBits);
  spv::Id masked_reference = uint_op(spv::OpBitwiseAnd, reference, read_mask);
  spv::Id write_mask = extract(stencil_x, kStencilWriteMaskShift, kStencilBits);
  // Bits 8 to 31 are set here, so the stored depth survives when the new stencil is merged into
  // the word.
  spv::Id inverse_write_mask = b.createUnaryOp(spv::OpNot, type_uint_, write_mask);
  spv::Id stencil_less = bit_set(stencil_y, kStencilPassIfLess);
  spv::Id stencil_equal = bit_set(stencil_y, kStencilPassIfEqual);
  spv::Id stencil_greater = bit_set(stencil_y, kStencilPassIfGreater);

  if (!shader.writes_depth()) {
    // The steeper of the two axes is the slope. With a scale of 2, an offset of 0.0001 and
    // derivatives of -0.001 and 0.0005, the depth grows by 2 * 0.001 + 0.0001 = 0.0021. Depth
    // written by the shader gets no polygon offset.
    spv::Id slope = b.createBinBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FMax,
                                           b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, ddx),
                                           b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, ddy));
    depth = fadd(depth, fadd(fmul(poly_offset_scale, slope), poly_offset));
  }

  // Serves depth and stencil alike: the new depth or masked reference is on the left, the stored
  // value on the right. The comparison is on unsigned integers, which also orders 20e4 depths
  // correctly, as their exponent lies above the mantissa.
  auto compare = [&](spv::Id a, spv::Id stored, spv::Id less, spv::Id equal, spv::Id greater) {
    spv::Id passes_less = bool_op(spv::OpLogicalAnd, bool_op(spv::OpULessThan, a, stored), less);
    spv::Id passes_equal = bool_op(spv::OpLogicalAnd, bool_op(spv::OpIEqual, a, stored), equal);
    spv::Id passes_greater = bool_op(spv::OpLogicalAnd, bool_op(spv::OpUGreaterThan, a, stored), greater);
    return bool_op(spv::OpLogicalOr, bool_op(spv::OpLogicalOr, passes_less, passes_equal), passes_greater);
  };

  spv::Id depth_address = b.createUnaryOp(spv::OpBitcast, type_int_, fsi_depth_address_);
  spv::Id mask = mask_before;
  // Unrolled at translation into four guarded blocks. mask is the id of the latest value, and each
  // block's merge phi gives the next block its input.
  for (uint32_t s = 0; s < 4; ++s) {
    spv::Id mask_at_sample = mask;
    SpirvBuilder::IfBuilder sample_if(
        bool_op(spv::OpINotEqual, uint_op(spv::OpBitwiseAnd, mask, b.makeUintConstant(1u << s)), const_uint_0_),
        spv::SelectionControlDontFlattenMask, b);
    spv::Id word_pointer = FSI_EdramWordPointer(FSI_AddSampleOffset(depth_address, s, spv::NoResult));
    spv::Id stored = b.createLoad(word_pointer, spv::NoPrecision);

    spv::Id sample_depth = depth;
    if (!shader.writes_depth()) {
      // The position of the sample depends on the sample count, known only at run time.
      auto coordinate = [&](float SamplePosition::*axis) {
        spv::Id value = const_float_0_;
        // Samples 2 and 3 exist with four samples, so their position needs no choice. Samples 0
        // and 1 take the four-sample position, the two-sample one or, with a single sample, the
        // pixel centre at zero.
        if (s < 2) {
          const SamplePosition* two = msaa_2x_interlock_ ? kPositions2xNative : kPositions2xAs4x;
          value = select(type_float_, two_samples,
                         select(type_float_, four_samples, b.makeFloatConstant(kPositions4x[s].*axis),
                                b.makeFloatConstant(two[s].*axis)),
                         value);
        } else {
          value = b.makeFloatConstant(kPositions4x[s].*axis);
        }
        return value;
      };
      // Extends the plane from the centre to the sample. For guest sample 0 of four with
      // derivatives 0.01 and 0.02, the change is -0.125 * 0.01 - 0.375 * 0.02 = -0.00875.
      sample_depth = fadd(depth, fadd(fmul(coordinate(&SamplePosition::x), ddx), fmul(coordinate(&SamplePosition::y), ddy)));
    }
    // Clamped after the offsets, which can push the depth outside 0 to 1. NClamp turns NaN into
    // the lower bound, so both conversions below get a number in range.
    sample_depth = b.createTriBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NClamp, sample_depth,
                                          const_float_0_, const_float_1_);

    SpirvBuilder::IfBuilder float24_if(float24, spv::SelectionControlDontFlattenMask, b);
    spv::Id depth_20e4 = PreClampedDepthTo20e4(b, sample_depth, true, false, ext_inst_glsl_std_450_);
    float24_if.makeBeginElse();
    // Halves round to even: 0.5 scales to 8388607.5 and becomes 8388608.
    spv::Id depth_unorm = b.createUnaryOp(
        spv::OpConvertFToU, type_uint_,
        b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450RoundEven,
                                 fmul(sample_depth, b.makeFloatConstant(kUnormDepthScale))));
    float24_if.makeEndIf();
    spv::Id new_depth = float24_if.createMergePhi(depth_20e4, depth_unorm);

    spv::Id stored_depth = uint_op(spv::OpShiftRightLogical, stored, const_uint_8);
    spv::Id depth_pass = compare(new_depth, stored_depth, depth_less, depth_equal, depth_greater);

    SpirvBuilder::IfBuilder stencil_if(stencil_test, spv::SelectionControlDontFlattenMask, b);
    // The read mask has at most 8 bits, so this also removes the depth.
    spv::Id stored_stencil = uint_op(spv::OpBitwiseAnd, stored, read_mask);
    spv::Id stencil_pass_tested = compare(masked_reference, stored_stencil, stencil_less, stencil_equal, stencil_greater);
    // A failed stencil test decides alone; the depth result matters only after the stencil has
    // passed. The field offset is chosen first so that one extraction serves the three outcomes.
    spv::Id op_field = select(type_uint_, stencil_pass_tested,
                              select(type_uint_, depth_pass, b.makeUintConstant(kStencilOpPassShift),
                                     b.makeUintConstant(kStencilOpDepthFailShift)),
                              b.makeUintConstant(kStencilOpFailShift));
    spv::Id op = b.createTriOp(spv::OpBitFieldUExtract, type_uint_, stencil_y, op_field, b.makeUintConstant(3));
    // The clamping operations need the stencil without the depth above it. The others can work on
    // the whole word, because the write mask later keeps just stencil bits.
    spv::Id stored_low = uint_op(spv::OpBitwiseAnd, stored, b.makeUintConstant(0xFF));
    std::vector<std::pair<spv::Id, spv::Id>> new_stencils;
    SpirvBuilder::SwitchBuilder op_switch(op, spv::SelectionControlDontFlattenMask, b);
    op_switch.makeBeginDefault();
    // Keep falls to the default and returns the stored bits.
    new_stencils.emplace_back(stored, b.getBuildPoint()->getId());
    auto add_case = [&](StencilOp case_op, auto make) {
      op_switch.makeBeginCase(case_op);
      spv::Id value = make();
      new_stencils.emplace_back(value, b.getBuildPoint()->getId());
    };
    add_case(kStencilOpZero, [&] { return const_uint_0_; });
    add_case(kStencilOpReplace, [&] { return reference; });
    // Limiting to 254 first makes 255 stay 255: 254 + 1.
    add_case(kStencilOpIncrementClamp, [&] {
      return uint_op(spv::OpIAdd,
                     b.createBinBuiltinCall(type_uint_, ext_inst_glsl_std_450_, GLSLstd450UMin, stored_low,
                                            b.makeUintConstant(254)),
                     const_uint_1);
    });
    // Raising to at least 1 first makes 0 stay 0: 1 - 1.
    add_case(kStencilOpDecrementClamp, [&] {
      return uint_op(spv::OpISub,
                     b.createBinBuiltinCall(type_uint_, ext_inst_glsl_std_450_, GLSLstd450UMax, stored_low, const_uint_1),
                     const_uint_1);
    });
    add_case(kStencilOpInvert, [&] { return b.createUnaryOp(spv::OpNot, type_uint_, stored); });
    // From 0xFF the carry runs into the depth bits, but the low byte becomes 0x00 and the merge
    // below takes nothing above it. Decrementing from 0x00 borrows in the same way and leaves
    // 0xFF.
    add_case(kStencilOpIncrementWrap, [&] { return uint_op(spv::OpIAdd, stored, const_uint_1); });
    add_case(kStencilOpDecrementWrap, [&] { return uint_op(spv::OpISub, stored, const_uint_1); });
    op_switch.makeEndSwitch();
    spv::Id new_stencil = CreatePhi(type_uint_, new_stencils);
    // With a stored stencil of 0xA5, a new one of 0x3C and a write mask of 0x0F, the result is
    // 0xA0 | 0x0C = 0xAC.
    spv::Id stencil_word = uint_op(spv::OpBitwiseOr, uint_op(spv::OpBitwiseAnd, stored, inverse_write_mask),
                                   uint_op(spv::OpBitwiseAnd, new_stencil, write_mask));
    stencil_if.makeEndIf();
    // Without a stencil test the sample passes and its word is unchanged.
    spv::Id stencil_pass = stencil_if.createMergePhi(stencil_pass_tested, b.makeBoolConstant(true));
    spv::Id word = stencil_if.createMergePhi(stencil_word, stored);

    spv::Id pass = bool_op(spv::OpLogicalAnd, depth_pass, stencil_pass);
    spv::Id sample_mask = select(type_uint_, pass, mask,
                                 uint_op(spv::OpBitwiseAnd, mask, b.makeUintConstant(~(1u << s))));
    // Depth is replaced only when both tests pass, while word carries the stencil result even for
    // a failed sample, as the failure operations require. The insert leaves the low 8 bits alone.
    spv::Id new_word = select(type_uint_, bool_op(spv::OpLogicalAnd, pass, depth_write),
                              b.createQuadOp(spv::OpBitFieldInsert, type_uint_, word, new_depth, const_uint_8,
                                             b.makeUintConstant(kDepthBits)),
                              word);
    spv::Id changed = bool_op(spv::OpINotEqual, new_word, stored);
    // Sample 2, for example, defers through bit 6. The bit can be set while the sample's own
    // coverage bit is clear, when a failed test changed the stencil, so a nonzero mask doesn't
    // mean that a sample is still covered; bits 0 to 3 tell that.
    spv::Id deferred_bit = b.makeUintConstant(1u << (kDeferredWriteShift + s));
    auto defer_if = [&](spv::Id condition) {
      return select(type_uint_, condition, uint_op(spv::OpBitwiseOr, sample_mask, deferred_bit), sample_mask);
    };
    spv::Id store_condition = spv::NoResult;
    // A test that isn't early has the final say and stores at once. An early test in a shader with
    // kills defers every change, and in one without kills a system flag chooses between the two.
    // Unchanged words are neither stored nor deferred.
    if (!early) {
      store_condition = changed;
    } else if (!implicit_early_write) {
      sample_mask = defer_if(changed);
    } else {
      sample_mask = defer_if(bool_op(spv::OpLogicalAnd, changed, write_later));
      store_condition = bool_op(spv::OpLogicalAnd, changed, write_now);
    }
    if (store_condition != spv::NoResult) {
      SpirvBuilder::IfBuilder store_if(store_condition, spv::SelectionControlDontFlattenMask, b);
      b.createStore(new_word, word_pointer);
      store_if.makeEndIf();
    }
    sample_if.makeEndIf();
    mask = sample_if.createMergePhi(sample_mask, mask_at_sample);
    // Holds the word of each tested sample, whether its write is deferred or not; the deferred bit
    // in the mask tells which.
    if (early) late_words[s] = sample_if.createMergePhi(new_word, const_uint_0_);
  }

  // Ends a selection and merges what it computed with the values for the path around it: the
  // original mask and zero words. The inner selection must close first, since the outer one merges
  // its phis.
  auto close = [&](SpirvBuilder::IfBuilder& selection) {
    selection.makeEndIf();
    mask = selection.createMergePhi(mask, mask_before);
    if (early) {
      for (spv::Id& word : late_words) word = selection.createMergePhi(word, const_uint_0_);
    }
  };
  if (covered_if) close(*covered_if);
  close(enabled_if);
  fsi_sample_mask_ = mask;
  if (early) fsi_late_depth_stencil_ = late_words;
}

}  // namespace orvix::graphics
