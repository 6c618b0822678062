// The pixel shader's stage interface and prologue: interpolators into the guest registers,
// generated pixel parameters, and defined values for every declared output.
#include <bit>
#include <string>

#include <fmt/format.h>
#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

// Emits the head of the pixel shader in two steps. StartFragmentShaderBeforeMain declares the
// interface and leaves the ids in fragment_, where spv::NoResult marks what this shader does not
// have. StartFragmentShaderInMain then creates the function variables and fills the guest
// registers from those inputs. On the interlock path no stage outputs are declared: colour and
// depth go to function variables, and early depth and stencil testing opens a branch here that the
// completion code has to close.
constexpr uint32_t kSignBit = 0x80000000u;

}  // namespace

// The flags computed first decide which built-ins are declared. Later code either checks an id
// against spv::NoResult or repeats the condition used here, so a condition changed in one place
// must be changed in the other.
void SpirvShaderTranslator::StartFragmentShaderBeforeMain() {
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  Modification::PixelShaderModification key = GetSpirvShaderModification().pixel;
  Modification::DepthStencilMode depth_stencil_mode = key.depth_stencil_mode;

  bool param_gen_used = GetPsParamGenInterpolator() != 0xFFFFFFFF;
  bool float24_depth = !edram_interlock_ && (depth_stencil_mode == Modification::DepthStencilMode::kFloat24Truncate ||
                                             depth_stencil_mode == Modification::DepthStencilMode::kFloat24Round);
  bool depth_from_fragcoord = float24_depth && !shader.writes_depth();
  // True when the alpha test and alpha to coverage may run. It has to match the early test
  // condition in CompleteFragmentShaderInMain: coverage reads the fragment coordinates for its
  // dither and writes the sample mask, and both are declared because of this flag.
  bool alpha_coverage = shader.writes_color_target(0) &&
                        !(depth_stencil_mode == Modification::DepthStencilMode::kEarlyTests && !edram_interlock_ &&
                          !shader.kills_pixels() && !shader.writes_depth() && !shader.uses_memexport());
  bool scaled_export = shader.uses_memexport() && (draw_resolution_scale_x_ > 1 || draw_resolution_scale_y_ > 1);

  auto declare = [&](spv::StorageClass storage_class, spv::Id type, const std::string& name) {
    spv::Id variable = b.createVariable(spv::NoPrecision, storage_class, type, name.c_str());
    // SPIR-V requires the entry point to list its input and output variables, so each declaration
    // is recorded here.
    interface_ids_.push_back(variable);
    return variable;
  };
  auto declare_built_in = [&](spv::StorageClass storage_class, spv::Id type, const char* name, spv::BuiltIn built_in,
                              bool flat = false) {
    spv::Id variable = declare(storage_class, type, name);
    // Vulkan requires integer inputs of a fragment shader to be flat, which applies to the sample
    // mask and the sample index below.
    if (flat) b.addDecoration(variable, spv::DecorationFlat);
    b.addDecoration(variable, spv::DecorationBuiltIn, int(built_in));
    return variable;
  };

  if (edram_interlock_) {
    // From SPIR-V 1.3 a storage buffer has its own storage class and the Block decoration; before
    // that it is a Uniform variable with BufferBlock. Both choices hang on this one flag because
    // they must agree.
    bool storage_buffer_class = features_.spirv_version >= Features::kSpirvVersion1_3;
    spv::Id type_array = b.makeRuntimeArray(type_uint_);
    b.addDecoration(type_array, spv::DecorationArrayStride, int(sizeof(uint32_t)));
    spv::Id type_struct = b.makeStructType({type_array}, "VnEdram");
    b.addMemberName(type_struct, 0, "edram");
    // Overlapping invocations read and write the same words, and coherent makes the writes of one
    // visible to the next.
    b.addMemberDecoration(type_struct, 0, spv::DecorationCoherent);
    b.addMemberDecoration(type_struct, 0, spv::DecorationRestrict);
    b.addMemberDecoration(type_struct, 0, spv::DecorationOffset, 0);
    b.addDecoration(type_struct, storage_buffer_class ? spv::DecorationBlock : spv::DecorationBufferBlock);
    fragment_.buffer_edram = b.createVariable(
        spv::NoPrecision, storage_buffer_class ? spv::StorageClassStorageBuffer : spv::StorageClassUniform,
        type_struct, "vn_edram");
    b.addDecoration(fragment_.buffer_edram, spv::DecorationDescriptorSet, int(kDescriptorSetSharedMemoryAndEdram));
    b.addDecoration(fragment_.buffer_edram, spv::DecorationBinding, int(kEdramBinding));
    AddResourceToInterface(fragment_.buffer_edram);
    b.addExtension("SPV_EXT_fragment_shader_interlock");
  }

  // Interpolators at the locations the vertex shader writes them to: their rank in the mask.
  uint32_t location = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    // With mask 0xB, interpolators 0, 1 and 3 get locations 0, 1 and 2. The array index stays the
    // interpolator number, which is also the guest register it is loaded into.
    if (!((key.interpolator_mask >> i) & 1)) continue;
    spv::Id input = declare(spv::StorageClassInput, type_float4_, fmt::format("vn_in_interpolator_{}", i));
    b.addDecoration(input, spv::DecorationLocation, int(location++));
    if ((key.centroid_interpolator_mask >> i) & 1) b.addDecoration(input, spv::DecorationCentroid);
    fragment_.input_interpolators[i] = input;
  }
  if (param_gen_used && key.param_gen_point) {
    fragment_.input_point_coordinates = declare(spv::StorageClassInput, type_float2_, "vn_in_point_coordinates");
    // Takes the location after the last interpolator, 3 in the case of mask 0xB.
    b.addDecoration(fragment_.input_point_coordinates, spv::DecorationLocation, int(location));
  }
  // Each condition stands for a reader of the position: generated parameters, memory export of a
  // scaled draw, depth taken from the rasterizer, the coverage dither and the interlock path.
  if (param_gen_used || scaled_export || depth_from_fragcoord || alpha_coverage || edram_interlock_) {
    fragment_.input_fragment_coordinates =
        declare_built_in(spv::StorageClassInput, type_float4_, "gl_FragCoord", spv::BuiltInFragCoord);
  }
  if (edram_interlock_ || (param_gen_used && !key.param_gen_point)) {
    fragment_.input_front_facing =
        declare_built_in(spv::StorageClassInput, type_bool_, "gl_FrontFacing", spv::BuiltInFrontFacing);
  }
  // The sample index built-in may only be used with this capability.
  if (edram_interlock_ || depth_from_fragcoord || (alpha_coverage && features_.shader_sample_mask)) {
    b.addCapability(spv::CapabilitySampleRateShading);
  }
  // The sample mask built-in is an array of 32-bit words; one word holds 32 samples.
  spv::Id type_int_array_1 = MakeArrayType(type_int_, 1, 0);
  if (edram_interlock_) {
    fragment_.input_sample_mask = declare_built_in(spv::StorageClassInput, type_int_array_1, "gl_SampleMaskIn",
                                                   spv::BuiltInSampleMask, true);
    // Returning here leaves the output ids unset, so the interlock path has no colour, depth or
    // sample mask outputs.
    return;
  }
  if (depth_from_fragcoord) {
    fragment_.input_sample_id =
        declare_built_in(spv::StorageClassInput, type_int_, "gl_SampleID", spv::BuiltInSampleId, true);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (!shader.writes_color_target(i)) continue;
    spv::Id output = declare(spv::StorageClassOutput, type_float4_, fmt::format("vn_out_fragment_data_{}", i));
    b.addDecoration(output, spv::DecorationLocation, int(i));
    b.addDecoration(output, spv::DecorationInvariant);
    fragment_.output_fragment_data[i] = output;
  }
  // Declared even if the guest writes no depth, since the float24 modes replace the rasterizer's
  // depth with a converted one.
  if (float24_depth || shader.writes_depth()) {
    output_fragment_depth_ =
        declare_built_in(spv::StorageClassOutput, type_float_, "gl_FragDepth", spv::BuiltInFragDepth);
  }
  if (alpha_coverage && features_.shader_sample_mask) {
    fragment_.output_sample_mask =
        declare_built_in(spv::StorageClassOutput, type_int_array_1, "gl_SampleMask", spv::BuiltInSampleMask);
  }
}

// Runs the depth and stencil test ahead of the guest program. The mask and the offsets are loaded
// before the interlock begins, and the critical section then stays open until
// CompleteFragmentShaderInterlock ends it.
void SpirvShaderTranslator::StartFragmentShaderEarlyDepthStencil() {
  SpirvBuilder& b = builder();
  spv::Id msaa_samples = LoadMsaaSamplesFromFlags();
  FSI_LoadSampleMask(msaa_samples);
  FSI_LoadEdramOffsets(msaa_samples);
  EmitInvocationInterlock(spv::OpBeginInvocationInterlockEXT);
  FSI_DepthStencilTest(msaa_samples, false);
  // The guest program runs for every pixel of a quad with any coverage, so that its derivatives
  // stay defined.
  b.addCapability(spv::CapabilityDerivativeControl);
  // Coverage becomes 1.0 or 0.0, so a nonzero derivative means that the neighbour along that axis
  // differs. Joined with the pixel's own coverage, this is true if either of the two is covered.
  auto or_neighbour_covered = [&](spv::Id covered, spv::Op derivative) {
    spv::Id as_float = b.createTriOp(spv::OpSelect, type_float_, covered, const_float_1_, const_float_0_);
    return b.createBinOp(spv::OpLogicalOr, type_bool_, covered,
                         b.createBinOp(spv::OpFUnordNotEqual, type_bool_,
                                       b.createUnaryOp(derivative, type_float_, as_float), const_float_0_));
  };
  spv::Id covered = b.createBinOp(spv::OpINotEqual, type_bool_, fsi_sample_mask_, const_uint_0_);
  // If only the top left pixel is covered, the x step marks the whole top row and the y step then
  // marks the bottom row. The x step must be fine, as a coarse derivative may look at one row only
  // and miss a pixel in the other. After it both pixels of a row agree, so coarse is enough for y.
  spv::Id quad_covered = or_neighbour_covered(or_neighbour_covered(covered, spv::OpDPdxFine), spv::OpDPdyCoarse);
  // Kept in a member because the branch stays open around the guest program.
  fsi_early_quad_if_ =
      std::make_unique<SpirvBuilder::IfBuilder>(quad_covered, spv::SelectionControlDontFlattenMask, b);
}

void SpirvShaderTranslator::StartFragmentShaderInMain() {
  SpirvBuilder& b = builder();
  const Shader& shader = current_shader();
  Modification::PixelShaderModification key = GetSpirvShaderModification().pixel;
  auto variable = [&](spv::Id type, const std::string& name, spv::Id initializer) {
    return b.createVariable(spv::NoPrecision, spv::StorageClassFunction, type, name.c_str(), initializer);
  };

  if (shader.kills_pixels()) {
    if (features_.demote_to_helper) {
      b.addExtension("SPV_EXT_demote_to_helper_invocation");
      b.addCapability(spv::CapabilityDemoteToHelperInvocationEXT);
    } else {
      // Without demote, a kill is only recorded here, and the completion code acts on it. It
      // starts as false because a guest path may never reach a kill.
      fragment_.kill_pixel = variable(type_bool_, "vn_var_kill_pixel", b.makeBoolConstant(false));
    }
  }
  if (edram_interlock_) {
    if (shader.writes_depth()) fragment_.fragment_depth = variable(type_float_, "vn_var_fragment_depth", const_float_0_);
    for (uint32_t i = 0; i < 4; ++i) {
      if (!shader.writes_color_target(i)) continue;
      fragment_.fragment_data[i] =
          variable(type_float4_, fmt::format("vn_var_fragment_data_{}", i), const_float_vectors_0_[3]);
    }
    if (shader.writes_color_targets()) {
      // One bit per colour target. It starts at 0, so the completion code can tell a target
      // written as zero from one not written at all.
      fragment_.fsi_color_written = variable(type_uint_, "vn_var_fsi_color_written", const_uint_0_);
    }
  }
  // In early mode, all that follows, including the register setup, is emitted inside the quad
  // branch.
  if (FSI_IsEarlyDepthStencil()) StartFragmentShaderEarlyDepthStencil();

  uint32_t param_gen_register = GetPsParamGenInterpolator();
  auto register_pointer = [&](uint32_t i) {
    return CreateAccessChain(spv::StorageClassFunction, var_main_.registers, {b.makeIntConstant(int(i))},
                             type_float4_);
  };
  // Registers without an interpolator start at zero, so that none is read undefined. The generated
  // parameter's register is skipped because it is stored below, and it takes precedence over an
  // interpolator of the same number.
  for (uint32_t i = 0; i < register_count(); ++i) {
    if (i == param_gen_register) continue;
    spv::Id value = const_float_vectors_0_[3];
    if (i < 16 && fragment_.input_interpolators[i] != spv::NoResult) {
      value = b.createLoad(fragment_.input_interpolators[i], spv::NoPrecision);
    }
    b.createStore(value, register_pointer(i));
  }

  if (param_gen_register != 0xFFFFFFFF) {
    spv::Id coordinates = b.createLoad(fragment_.input_fragment_coordinates, spv::NoPrecision);
    // The guest pixel's position: host pixels of a scaled draw map back to the guest's.
    auto position = [&](uint32_t axis, uint32_t scale) {
      // The floor comes before the scale, so host pixels within one guest pixel keep distinct
      // fractions: at scale 2, 7.5 becomes 7 and then 3.5. The absolute value leaves the sign bit
      // free to carry a flag.
      spv::Id value = b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Floor,
                                               b.createCompositeExtract(coordinates, type_float_, axis));
      if (scale > 1) {
        value = b.createNoContractionBinOp(spv::OpFMul, type_float_, value, b.makeFloatConstant(1.0f / float(scale)));
      }
      return b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, value);
    };
    // Sets the sign bit through an integer OR, so that 0.0 turns into -0.0 and a pixel in column
    // or row 0 can carry the flag as well.
    auto with_sign = [&](spv::Id value) {
      return b.createUnaryOp(
          spv::OpBitcast, type_float_,
          b.createBinOp(spv::OpBitwiseOr, type_uint_, b.createUnaryOp(spv::OpBitcast, type_uint_, value),
                        b.makeUintConstant(kSignBit)));
    };
    auto flag_set = [&](uint32_t flag) {
      return b.createBinOp(spv::OpINotEqual, type_bool_,
                           b.createBinOp(spv::OpBitwiseAnd, type_uint_, main_system_constant_flags_,
                                         b.makeUintConstant(flag)),
                           const_uint_0_);
    };
    spv::Id x = position(0, draw_resolution_scale_x_);
    spv::Id y = position(1, draw_resolution_scale_y_);
    spv::Id z, w;
    if (key.param_gen_point) {
      // For points the flag is in the sign of y, and z and w hold the position within the point,
      // clamped to [0, 1] with NaN becoming 0.
      y = with_sign(y);
      spv::Id point = b.createTriBuiltinCall(type_float2_, ext_inst_glsl_std_450_, GLSLstd450NClamp,
                                             b.createLoad(fragment_.input_point_coordinates, spv::NoPrecision),
                                             const_float_vectors_0_[1], const_float_vectors_1_[1]);
      z = b.createCompositeExtract(point, type_float_, 0);
      w = b.createCompositeExtract(point, type_float_, 1);
    } else {
      // Back faces of polygons have a negative x; lines have z = -0.0.
      spv::Id back_face = b.createBinOp(spv::OpLogicalAnd, type_bool_, flag_set(SystemFlag::primitive_polygonal),
                                        b.createUnaryOp(spv::OpLogicalNot, type_bool_,
                                                        b.createLoad(fragment_.input_front_facing, spv::NoPrecision)));
      x = b.createTriOp(spv::OpSelect, type_float_, back_face, with_sign(x), x);
      z = b.createUnaryOp(spv::OpBitcast, type_float_,
                          b.createTriOp(spv::OpSelect, type_uint_, flag_set(SystemFlag::primitive_line),
                                        b.makeUintConstant(kSignBit), const_uint_0_));
      w = const_float_0_;
    }
    b.createStore(b.createCompositeConstruct(type_float4_, {x, y, z, w}), register_pointer(param_gen_register));
  }

  // Outputs the guest never writes are still defined.
  if (!edram_interlock_) {
    // The completion code loads each colour output back before scaling it, so the load needs a
    // defined value even on a guest path that writes nothing.
    for (spv::Id output : fragment_.output_fragment_data) {
      if (output != spv::NoResult) b.createStore(const_float_vectors_0_[3], output);
    }
    if (output_fragment_depth_ != spv::NoResult) b.createStore(const_float_0_, output_fragment_depth_);
  }
}

}  // namespace orvix::graphics
