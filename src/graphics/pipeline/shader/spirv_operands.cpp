// Loading of ALU and fetch operands (addressing, swizzles, modifiers) and storing of results
// through write masks, constant components, saturation and the point-size limits.
#include <algorithm>
#include <bit>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

// Emits the SPIR-V that brings an instruction's operands in and puts its result away. An operand's
// register or constant number becomes an array index, the whole four-component element is loaded,
// its swizzled components are packed together, and absolute value and negation are applied last.
// StoreResult goes the other way: it picks a destination variable, spreads the packed value and
// literal zeros and ones over the written components, and stores the merged vector. Both
// directions share the index helper, so relative addressing is clamped alike for reads and writes.
spv::Id SpirvShaderTranslator::GetStorageAddressingIndex(InstructionStorageAddressingMode mode,
                                                         uint32_t storage_index, bool is_float_constant) {
  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();
  const Shader::ConstantRegisterMap& constants = current_shader().constant_register_map();
  if (mode == InstructionStorageAddressingMode::kAbsolute) {
    if (is_float_constant) {
      // The buffer holds only the constants the shader uses, in increasing order.
      if (storage_index > 255) {
        storage_index = 0;
      } else if (!constants.float_dynamic_addressing) {
        // Turns a constant's number into its rank among the used ones. If word 0 has bits 3 and 10
        // set and word 1 has bit 6, constant 70 gives word 1, bit 6, nothing below it in its own
        // word and two before it, so element 2. Under dynamic addressing this step is skipped and
        // the number is the index.
        uint32_t word = storage_index / 64, bit = storage_index % 64;
        if (!((constants.float_bitmap[word] >> bit) & 1)) {
          // A constant not marked as used has no element of its own, so it reads element 0 and the
          // index stays inside the buffer.
          storage_index = 0;
        } else {
          // The bit is at most 63, so the 64-bit shift is defined; for bit 0 the mask is empty and
          // nothing in this word is counted.
          uint32_t below = uint32_t(std::popcount(constants.float_bitmap[word] & ((uint64_t(1) << bit) - 1)));
          for (uint32_t i = 0; i < word; ++i) below += uint32_t(std::popcount(constants.float_bitmap[i]));
          storage_index = below;
        }
      }
    }
    return b.makeIntConstant(int(storage_index));
  }

  // The address register is a plain integer, while the loop address is a vector whose first
  // component holds the current value.
  spv::Id base = mode == InstructionStorageAddressingMode::kAddressRegisterRelative
                     ? b.createLoad(var_main_.address_register, spv::NoPrecision)
                     : b.createCompositeExtract(b.createLoad(var_main_.loop_address, spv::NoPrecision), type_int_, 0);
  spv::Id index = storage_index ? b.createBinOp(spv::OpIAdd, type_int_, base, b.makeIntConstant(int(storage_index)))
                                : base;
  // a0 and aL reach from -256 on; an index outside the array reads or writes its nearest element
  // rather than memory past it.
  uint32_t length = is_float_constant ? constants.float_count : register_count();
  // The clamp is signed because the sum can be negative: with 32 registers, -3 becomes 0 and 40
  // becomes 31. Raising a zero length to 1 before subtracting keeps the upper bound at 0;
  // otherwise it would wrap to -1, below the lower bound, where the clamp is undefined.
  return b.createTriBuiltinCall(type_int_, ext_inst_glsl_std_450_, GLSLstd450SClamp, index, const_int_0_,
                                b.makeIntConstant(int(std::max(length, 1u) - 1)));
}

// Returns the element as stored, before swizzle and modifiers. A source other than the float
// constants is read from the registers.
spv::Id SpirvShaderTranslator::LoadOperandStorage(const InstructionOperand& operand) {
  SpirvBuilder& b = builder();
  bool is_float_constant = operand.storage_source == InstructionStorageSource::kConstantFloat;
  spv::Id index =
      GetStorageAddressingIndex(operand.storage_addressing_mode, operand.storage_index, is_float_constant);
  EnsureBuildPointAvailable();
  if (is_float_constant) {
    // With no constant buffer declared there is nothing to index, so the operand reads as four
    // zeros. The registers get the same treatment below.
    if (uniform_float_constants_ == spv::NoResult) return const_float_vectors_0_[3];
    return b.createLoad(
        CreateAccessChain(spv::StorageClassUniform, uniform_float_constants_, {const_int_0_, index}, type_float4_),
        spv::NoPrecision);
  }
  if (var_main_.registers == spv::NoResult) return const_float_vectors_0_[3];
  return b.createLoad(CreateAccessChain(spv::StorageClassFunction, var_main_.registers, {index}, type_float4_),
                      spv::NoPrecision);
}

// The result has one component per set mask bit, in increasing order, not at their original
// positions. Mask 0b1010 with a swizzle giving 2 for component 1 and 0 for component 3 yields a
// two-component vector of z, x. An empty mask yields NoResult, which ApplyOperandModifiers passes
// through.
spv::Id SpirvShaderTranslator::GetUnmodifiedOperandComponents(spv::Id storage, const InstructionOperand& operand,
                                                              uint32_t component_mask) {
  component_mask &= 0xF;
  if (!component_mask) return spv::NoResult;
  if (component_mask == 0xF && operand.IsStandardSwizzle()) return storage;
  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();
  // SPIR-V has no one-component vectors, so a single component must be extracted as a scalar
  // rather than shuffled.
  if (std::has_single_bit(component_mask)) {
    return b.createCompositeExtract(storage, type_float_,
                                    uint32_t(operand.GetComponent(uint32_t(std::countr_zero(component_mask)))));
  }
  // The shuffle instruction needs two source vectors; the same one is given twice, and literals 0
  // to 3 select from the first.
  std::vector<spv::IdImmediate> operands = {{true, storage}, {true, storage}};
  for (uint32_t i = 0; i < 4; ++i) {
    if ((component_mask >> i) & 1) operands.push_back({false, uint32_t(operand.GetComponent(i))});
  }
  return b.createOp(spv::OpVectorShuffle, type_float_vectors_[std::popcount(component_mask) - 1], operands);
}

// The absolute value is taken before the sign is flipped, so an operand with both modifiers gives
// -|x|; the reverse order would lose the negation.
spv::Id SpirvShaderTranslator::ApplyOperandModifiers(spv::Id value, const InstructionOperand& operand,
                                                     bool invert_negate, bool force_absolute) {
  if (value == spv::NoResult) return value;
  SpirvBuilder& b = builder();
  spv::Id type = b.getTypeId(value);
  if (type == spv::NoType) return value;
  if (force_absolute || operand.is_absolute_value) {
    EnsureBuildPointAvailable();
    value = b.createUnaryBuiltinCall(type, ext_inst_glsl_std_450_, GLSLstd450FAbs, value);
  }
  // The two flags cancel out: a negated operand with invert_negate set needs no instruction, while
  // either flag alone emits one negation.
  if (operand.is_negated != invert_negate) {
    EnsureBuildPointAvailable();
    value = b.createNoContractionUnaryOp(spv::OpFNegate, type, value);
  }
  return value;
}

void SpirvShaderTranslator::GetOperandScalarXY(spv::Id storage, const InstructionOperand& operand, spv::Id& a,
                                               spv::Id& b, bool invert_negate, bool force_absolute) {
  SpirvBuilder& builder = this->builder();
  EnsureBuildPointAvailable();
  a = ApplyOperandModifiers(builder.createCompositeExtract(storage, type_float_, uint32_t(operand.GetComponent(0))),
                            operand, invert_negate, force_absolute);
  // When both components come from the same place, a and b become the same id, which saves a
  // second extraction and a second set of modifiers.
  if (operand.GetComponent(0) == operand.GetComponent(1)) {
    b = a;
    return;
  }
  b = ApplyOperandModifiers(builder.createCompositeExtract(storage, type_float_, uint32_t(operand.GetComponent(1))),
                            operand, invert_negate, force_absolute);
}

spv::Id SpirvShaderTranslator::GetAbsoluteOperand(spv::Id value, const InstructionOperand& operand) {
  // Expects a value that already has its modifiers applied. With absolute value and no negation it
  // is |x| already; a negated one is -|x| and needs the operation again.
  if (operand.is_absolute_value && !operand.is_negated) return value;
  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();
  return b.createUnaryBuiltinCall(b.getTypeId(value), ext_inst_glsl_std_450_, GLSLstd450FAbs, value);
}

spv::Id SpirvShaderTranslator::SpirvSmearScalarResultOrConstant(spv::Id scalar, spv::Id vector_type) {
  SpirvBuilder& b = builder();
  // Constants are replicated as a constant composite, so the result stays a constant and adds no
  // instruction to the current block. If the scalar is a specialization constant, the composite
  // must be declared as one too.
  bool is_constant = b.isConstant(scalar);
  bool is_spec_constant = b.isSpecConstant(scalar);
  if (!is_constant && !is_spec_constant) return b.smearScalar(spv::NoPrecision, scalar, vector_type);
  if (!b.isVectorType(vector_type)) return scalar;
  return b.makeCompositeConstant(vector_type,
                                 std::vector<spv::Id>(size_t(b.getNumTypeComponents(vector_type)), scalar),
                                 is_spec_constant);
}

uint32_t SpirvShaderTranslator::GetPsParamGenInterpolator() const {
  Modification::PixelShaderModification key = GetSpirvShaderModification().pixel;
  // 0xFFFFFFFF means that no register receives the generated parameters. An interpolator number
  // equal to the register count is already too high: with 16 registers, 15 is the last usable one.
  if (!is_pixel_shader() || !key.param_gen_enable || key.param_gen_interpolator >= register_count()) {
    return 0xFFFFFFFF;
  }
  return key.param_gen_interpolator;
}

// The value must hold just the components named by GetWrittenSourceComponents, packed in
// increasing order, or be one scalar to replicate. It may be NoResult, in which case every written
// component becomes a constant. A destination that doesn't exist in this configuration leaves the
// target at NoResult, and the result is dropped.
void SpirvShaderTranslator::StoreResult(const InstructionResult& result, spv::Id value,
                                        bool can_store_memexport_address) {
  uint32_t used_write_mask = result.GetUsedWriteMask();
  if (!used_write_mask) return;
  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();

  spv::Id target = spv::NoResult;
  uint32_t target_components = result.GetUsedComponentCount();
  bool clamp = result.is_clamped;
  switch (result.storage_target) {
    case InstructionStorageTarget::kRegister:
      if (var_main_.registers != spv::NoResult) {
        spv::Id index = GetStorageAddressingIndex(result.storage_addressing_mode, result.storage_index, false);
        target = CreateAccessChain(spv::StorageClassFunction, var_main_.registers, {index}, type_float4_);
      }
      break;
    case InstructionStorageTarget::kExportAddress:
      if (can_store_memexport_address && memexport_allowed_) target = var_main_memexport_.address;
      break;
    case InstructionStorageTarget::kExportData:
      if (memexport_allowed_ && result.storage_index < var_main_memexport_.data.size()) {
        target = var_main_memexport_.data[result.storage_index];
        if (target != spv::NoResult) {
          // Bits accumulate in the mask as the shader runs, so a write to element 2 adds 0b100 and
          // keeps the earlier ones. This happens only once the target is known to exist, so no bit
          // stands for a dropped write.
          b.createStore(b.createBinOp(spv::OpBitwiseOr, type_uint_,
                                      b.createLoad(var_main_memexport_.data_written, spv::NoPrecision),
                                      b.makeUintConstant(1u << result.storage_index)),
                        var_main_memexport_.data_written);
        }
      }
      break;
    case InstructionStorageTarget::kColor:
      if (result.storage_index < 4) {
        if (edram_interlock_) {
          target = fragment_.fragment_data[result.storage_index];
          if (target != spv::NoResult) {
            b.createStore(b.createBinOp(spv::OpBitwiseOr, type_uint_,
                                        b.createLoad(fragment_.fsi_color_written, spv::NoPrecision),
                                        b.makeUintConstant(1u << result.storage_index)),
                          fragment_.fsi_color_written);
          }
        } else {
          target = fragment_.output_fragment_data[result.storage_index];
        }
      }
      break;
    case InstructionStorageTarget::kDepth:
      // Depth is limited to 0 to 1 whether or not the instruction asks for saturation.
      clamp = true;
      if (edram_interlock_) {
        target = fragment_.fragment_depth;
      } else {
        target = output_fragment_depth_;
      }
      break;
    case InstructionStorageTarget::kInterpolator:
      if (result.storage_index < vertex_.output_interpolators.size()) {
        target = vertex_.output_interpolators[result.storage_index];
      }
      break;
    case InstructionStorageTarget::kPosition:
      if (vertex_.output_per_vertex != spv::NoResult) {
        target = CreateAccessChain(spv::StorageClassOutput, vertex_.output_per_vertex, {const_int_0_}, type_float4_);
      }
      break;
    case InstructionStorageTarget::kPointSizeEdgeFlagKillVertex:
      target = vertex_.point_size_edge_flag_kill_vertex;
      break;
    default:
      break;
  }
  if (target == spv::NoResult) return;

  // Constant components, and the components that take the value.
  uint32_t constant_mask = 0, ones_mask = 0;
  for (uint32_t i = 0; i < target_components; ++i) {
    if (!((used_write_mask >> i) & 1)) continue;
    // Without a value, components that don't ask for 1 fall back to 0. For destination components
    // x, 1, y, 0, all written, constant_mask is 0b1010, ones_mask 0b0010 and value_mask 0b0101.
    if (value == spv::NoResult || result.components[i] >= SwizzleSource::k0) {
      constant_mask |= 1u << i;
      if (result.components[i] == SwizzleSource::k1) ones_mask |= 1u << i;
    }
  }
  uint32_t value_mask = used_write_mask & ~constant_mask;

  uint32_t value_components = value_mask ? uint32_t(b.getNumComponents(value)) : 0;
  if (value_mask && clamp) {
    // NClamp turns NaN into the lower bound, 0. Constant components are left out because 0 and 1
    // are in range already.
    value = b.createTriBuiltinCall(b.getTypeId(value), ext_inst_glsl_std_450_, GLSLstd450NClamp, value,
                                   const_float_vectors_0_[value_components - 1],
                                   const_float_vectors_1_[value_components - 1]);
  }
  // Where component c of the destination is in the packed value.
  auto value_index = [&](uint32_t c) {
    // Counts the written source components below this one. If x and w were written, w has one
    // below it and sits at index 1. The minimum sends every component of a replicated scalar to
    // index 0. Call this only when value_mask is not zero, since value_components - 1 would wrap
    // otherwise.
    uint32_t source = uint32_t(result.components[c]);
    uint32_t k = uint32_t(std::popcount(result.GetWrittenSourceComponents() & ((1u << source) - 1)));
    return std::min(k, value_components - 1);
  };
  auto constant_of = [&](uint32_t c) { return (ones_mask >> c) & 1 ? const_float_1_ : const_float_0_; };

  spv::Id target_type = type_float_vectors_[target_components - 1];
  spv::Id stored;
  // When every component of the target is replaced, its old contents don't matter and the load is
  // skipped.
  if (used_write_mask == (1u << target_components) - 1) {
    if (target_components == 1) {
      stored = constant_mask ? constant_of(0)
               : value_components == 1 ? value
                                      : b.createCompositeExtract(value, type_float_, value_index(0));
    } else if (!value_mask) {
      std::vector<spv::Id> constants;
      for (uint32_t c = 0; c < target_components; ++c) constants.push_back(constant_of(c));
      stored = b.makeCompositeConstant(target_type, constants);
    } else if (value_components == 1) {
      std::vector<spv::Id> parts;
      for (uint32_t c = 0; c < target_components; ++c) {
        parts.push_back((constant_mask >> c) & 1 ? constant_of(c) : value);
      }
      stored = constant_mask ? b.createCompositeConstruct(target_type, parts)
                             : b.smearScalar(spv::NoPrecision, value, target_type);
    } else {
      // The second vector supplies the constants: index value_components is 0.0 and the next one
      // is 1.0. A two-component value written as x, 1, y, 0 uses indices 0, 3, 1, 2.
      std::vector<spv::IdImmediate> operands = {{true, value}, {true, const_float2_0_1_}};
      bool identity = !constant_mask && value_components == target_components;
      for (uint32_t c = 0; c < target_components; ++c) {
        uint32_t index = (constant_mask >> c) & 1 ? value_components + ((ones_mask >> c) & 1) : value_index(c);
        identity = identity && index == c;
        operands.push_back({false, index});
      }
      stored = identity ? value : b.createOp(spv::OpVectorShuffle, target_type, operands);
    }
  } else {
    // Components outside the write mask must survive, so the old vector is loaded, then constants
    // and value components are merged into it in turn.
    stored = b.createLoad(target, spv::NoPrecision);
    if (constant_mask) {
      std::vector<spv::IdImmediate> operands = {{true, stored}, {true, const_float2_0_1_}};
      for (uint32_t c = 0; c < target_components; ++c) {
        operands.push_back({false, (constant_mask >> c) & 1 ? target_components + ((ones_mask >> c) & 1) : c});
      }
      stored = b.createOp(spv::OpVectorShuffle, target_type, operands);
    }
    if (value_mask) {
      if (value_components == 1) {
        for (uint32_t c = 0; c < target_components; ++c) {
          if ((value_mask >> c) & 1) stored = b.createCompositeInsert(value, stored, target_type, c);
        }
      } else {
        std::vector<spv::IdImmediate> operands = {{true, stored}, {true, value}};
        for (uint32_t c = 0; c < target_components; ++c) {
          // Indices from target_components on refer to the value. Writing y and w of a
          // four-component target from a packed pair gives 0, 4, 2, 5.
          operands.push_back({false, (value_mask >> c) & 1 ? target_components + value_index(c) : c});
        }
        stored = b.createOp(spv::OpVectorShuffle, target_type, operands);
      }
    }
  }

  if (result.storage_target == InstructionStorageTarget::kPointSizeEdgeFlagKillVertex && (used_write_mask & 1)) {
    // Compared as integers: a negative size becomes the minimum, a positive NaN the maximum.
    auto limit = [&](SystemConstantIndex member) {
      return b.createUnaryOp(spv::OpBitcast, type_int_, LoadSystemConstant(member, type_float_));
    };
    spv::Id size = b.createUnaryOp(spv::OpBitcast, type_int_, b.createCompositeExtract(stored, type_float_, 0));
    // The bits of non-negative floats sort like integers, so 1.0 (0x3F800000) is below 2.0
    // (0x40000000). The minimum is applied first, so the maximum wins if the two limits conflict.
    size = b.createBinBuiltinCall(
        type_int_, ext_inst_glsl_std_450_, GLSLstd450SMin, limit(kSystemConstantPointVertexDiameterMax),
        b.createBinBuiltinCall(type_int_, ext_inst_glsl_std_450_, GLSLstd450SMax, limit(kSystemConstantPointVertexDiameterMin),
                               size));
    stored = b.createCompositeInsert(b.createUnaryOp(spv::OpBitcast, type_float_, size), stored, target_type, 0);
  }
  b.createStore(stored, target);
}

}  // namespace orvix::graphics
