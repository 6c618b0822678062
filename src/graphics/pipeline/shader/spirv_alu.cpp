// ALU instructions: the vector and scalar halves, the guest's rule that zero times anything is
// zero, predicate and address-register writes, and pixel kill.
#include <bit>
#include <cfloat>
#include <limits>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"

namespace orvix::graphics {

namespace {

using ucode::AluScalarOpcode;
using ucode::AluVectorOpcode;

// Range of the address register a0.
constexpr float kAddressRegisterMin = -256.0f;
// Both limits are whole numbers, so a floored value is still whole after clamping and converts to
// an integer exactly.
constexpr float kAddressRegisterMax = 255.0f;

// Lets the opcodes of one family share a case in ProcessVectorAluOperation. Ordered comparisons
// are false when an operand is NaN, while not-equal is unordered and therefore true. The lookup is
// made for every opcode, so those without a comparison get OpNop, which must not be used to build
// an instruction.
spv::Op VectorComparison(AluVectorOpcode opcode) {
  switch (opcode) {
    case AluVectorOpcode::kSeq:
    case AluVectorOpcode::kCndEq:
    case AluVectorOpcode::kSetpEqPush:
    case AluVectorOpcode::kKillEq:
      return spv::OpFOrdEqual;
    case AluVectorOpcode::kSgt:
    case AluVectorOpcode::kCndGt:
    case AluVectorOpcode::kSetpGtPush:
    case AluVectorOpcode::kKillGt:
      return spv::OpFOrdGreaterThan;
    case AluVectorOpcode::kSge:
    case AluVectorOpcode::kCndGe:
    case AluVectorOpcode::kSetpGePush:
    case AluVectorOpcode::kKillGe:
    // With greater-or-equal a tie takes the first operand in a maximum; with less-than below, a
    // tie takes the second one in a minimum.
    case AluVectorOpcode::kMax:
    case AluVectorOpcode::kMaxA:
      return spv::OpFOrdGreaterThanEqual;
    case AluVectorOpcode::kSne:
    case AluVectorOpcode::kSetpNePush:
    case AluVectorOpcode::kKillNe:
      return spv::OpFUnordNotEqual;
    case AluVectorOpcode::kMin:
      return spv::OpFOrdLessThan;
    default:
      return spv::OpNop;
  }
}

// The scalar counterpart. Maximum, minimum and the predicate counter operations are not listed,
// because ProcessScalarAluOperation picks their comparisons itself.
spv::Op ScalarComparison(AluScalarOpcode opcode) {
  switch (opcode) {
    case AluScalarOpcode::kSeqs:
    case AluScalarOpcode::kSetpEq:
    case AluScalarOpcode::kKillsEq:
      return spv::OpFOrdEqual;
    case AluScalarOpcode::kSgts:
    case AluScalarOpcode::kSetpGt:
    case AluScalarOpcode::kKillsGt:
      return spv::OpFOrdGreaterThan;
    case AluScalarOpcode::kSges:
    case AluScalarOpcode::kSetpGe:
    case AluScalarOpcode::kKillsGe:
      return spv::OpFOrdGreaterThanEqual;
    case AluScalarOpcode::kSnes:
    case AluScalarOpcode::kSetpNe:
    case AluScalarOpcode::kKillsNe:
      return spv::OpFUnordNotEqual;
    default:
      return spv::OpNop;
  }
}

}  // namespace

// Both halves are evaluated before either result is stored, since each must read the registers as
// they were before the instruction. If the vector half writes r0 and the scalar half reads r0, the
// scalar half has to see the old value. Effects other than results, such as predicate, address
// register and kill, are emitted while the halves are evaluated.
void SpirvShaderTranslator::ProcessAluInstruction(const ParsedAluInstruction& instr, uint8_t eM) {
  if (instr.IsNop()) return;
  SpirvBuilder& b = builder();
  // Has to come before any operand is loaded, so that the loads, side effects and stores all fall
  // under the predicate.
  UpdateInstructionPredication(instr.is_predicated, instr.predicate_condition);

  bool vector_predicate_written = false, scalar_predicate_written = false;
  spv::Id vector_value = ProcessVectorAluOperation(instr, eM, vector_predicate_written);
  spv::Id scalar_value = ProcessScalarAluOperation(instr, eM, scalar_predicate_written);
  // The scalar result becomes ps even when no register is written, because the next instruction
  // may read it through one of the operations that use the previous scalar.
  if (scalar_value != spv::NoResult) {
    EnsureBuildPointAvailable();
    b.createStore(scalar_value, var_main_.previous_scalar);
  } else if (instr.scalar_result.GetUsedWriteMask()) {
    // An operation that keeps ps writes the old one.
    EnsureBuildPointAvailable();
    scalar_value = b.createLoad(var_main_.previous_scalar, spv::NoPrecision);
  }

  StoreResult(instr.vector_result, vector_value, instr.GetMemExportStreamConstant() != -1);
  StoreResult(instr.scalar_result, scalar_value, false);

  // This comes after the stores, which still belong to the block opened under the old predicate.
  if (vector_predicate_written || scalar_predicate_written) {
    // Later predicated instructions test the new predicate.
    exec_predicate_written_ = true;
    CloseInstructionPredication();
  }
}

// Expects absolute values. The smaller of two absolute values is zero exactly when one of them is
// zero, so a single comparison covers both: for 0 and infinity the minimum is 0, and the NaN of
// the plain product is replaced by 0. With signed values the minimum of -2 and 0 would be -2 and
// the zero would be missed. Works per component, for scalars and vectors alike.
spv::Id SpirvShaderTranslator::ZeroIfAnyOperandIsZero(spv::Id value, spv::Id absolute_operand_a,
                                                      spv::Id absolute_operand_b) {
  SpirvBuilder& b = builder();
  EnsureBuildPointAvailable();
  int component_count = b.getNumComponents(value);
  spv::Id type = type_float_vectors_[component_count - 1];
  // NMin takes the operand that is not NaN, so 0 times NaN is 0 too.
  spv::Id minimum =
      b.createBinBuiltinCall(type, ext_inst_glsl_std_450_, GLSLstd450NMin, absolute_operand_a, absolute_operand_b);
  spv::Id zero = const_float_vectors_0_[component_count - 1];
  return b.createTriOp(spv::OpSelect, type,
                       b.createBinOp(spv::OpFOrdEqual, type_bool_vectors_[component_count - 1], minimum, zero), zero,
                       value);
}

// Both values are packed: they hold only the components set in the mask, in order. The zero rule
// costs a minimum, a comparison and a select, so it is left out where both operands name the same
// component. That gives three cases: the plain product, one rule for the whole vector, or a choice
// per component.
spv::Id SpirvShaderTranslator::MultiplyWithZeroRule(spv::Id a, spv::Id b_value, const InstructionOperand& operand_a,
                                                    const InstructionOperand& operand_b, uint32_t components) {
  SpirvBuilder& b = builder();
  int component_count = b.getNumComponents(a);
  spv::Id type = type_float_vectors_[component_count - 1];
  // NoContraction keeps the driver from fusing this product with a later addition, which would
  // skip the rounding in between.
  spv::Id product = b.createNoContractionBinOp(spv::OpFMul, type, a, b_value);
  // x times x is never 0 times infinity; only factors that can differ need the rule.
  uint32_t identical = operand_a.GetIdenticalComponents(operand_b) & components;
  if (identical == components) return product;
  if (!identical) {
    return ZeroIfAnyOperandIsZero(product, GetAbsoluteOperand(a, operand_a), GetAbsoluteOperand(b_value, operand_b));
  }
  std::vector<spv::Id> parts;
  // Counts packed positions while i counts component numbers. For components 0b1101 with 0b0100
  // identical, x, z and w sit at positions 0, 1 and 2; x and w get the rule and z keeps the plain
  // product.
  uint32_t k = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((components >> i) & 1)) continue;
    spv::Id part = b.createCompositeExtract(product, type_float_, k);
    if (!((identical >> i) & 1)) {
      part = ZeroIfAnyOperandIsZero(part, GetAbsoluteOperand(b.createCompositeExtract(a, type_float_, k), operand_a),
                                    GetAbsoluteOperand(b.createCompositeExtract(b_value, type_float_, k), operand_b));
    }
    parts.push_back(part);
    ++k;
  }
  // A mix of identical and differing components needs at least two of them, so the result here is
  // a vector and not a scalar.
  return b.createCompositeConstruct(type, parts);
}

// The select works component by component, so the count must match that of the condition and be at
// least 1.
spv::Id SpirvShaderTranslator::SelectOneOrZero(spv::Id condition, uint32_t component_count) {
  return builder().createTriOp(spv::OpSelect, type_float_vectors_[component_count - 1], condition,
                               const_float_vectors_1_[component_count - 1],
                               const_float_vectors_0_[component_count - 1]);
}

// The value must already be whole, as the conversion would otherwise cut it toward zero. Clamping
// comes first, because converting a float that does not fit the integer type is undefined in
// SPIR-V: 300 is stored as 255 and -300 as -256.
void SpirvShaderTranslator::StoreAddressRegister(spv::Id rounded_value) {
  SpirvBuilder& b = builder();
  // NClamp turns NaN into the minimum.
  spv::Id clamped =
      b.createTriBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NClamp, rounded_value,
                             b.makeFloatConstant(kAddressRegisterMin), b.makeFloatConstant(kAddressRegisterMax));
  b.createStore(b.createUnaryOp(spv::OpConvertFToS, type_int_, clamped), var_main_.address_register);
}

// Emits a branch that is taken only when the condition holds. The order inside it matters: memory
// writes of an invocation that has been demoted have no effect, so the export has to come before
// the demotion.
void SpirvShaderTranslator::KillPixel(spv::Id condition, uint8_t eM) {
  SpirvBuilder& b = builder();
  SpirvBuilder::IfBuilder kill_if(condition, spv::SelectionControlMaskNone, b);
  // What the pixel exported before its kill still reaches memory.
  ExportToMemory(eM);
  // Only true is stored here, so a later kill whose condition fails does not undo an earlier one.
  if (fragment_.kill_pixel != spv::NoResult) b.createStore(b.makeBoolConstant(true), fragment_.kill_pixel);
  // Demotion does not end the invocation. The code after the branch still runs, which keeps
  // derivatives in neighboring pixels defined.
  if (features_.demote_to_helper && is_pixel_shader()) DemoteToHelperInvocation();
  kill_if.makeEndIf();
}

// The operands are packed as in MultiplyWithZeroRule. The operand order matters for NaN: the
// maximum of NaN and 2 is 2, but that of 2 and NaN is NaN.
spv::Id SpirvShaderTranslator::VectorMaxMin(const ParsedAluInstruction& instr, spv::Id a, spv::Id b_value,
                                            spv::Op comparison, uint32_t components) {
  SpirvBuilder& b = builder();
  int component_count = std::popcount(components);
  spv::Id type = type_float_vectors_[component_count - 1];
  uint32_t identical = instr.vector_operands[0].GetIdenticalComponents(instr.vector_operands[1]) & components;
  // A maximum or minimum of a value with itself is that value, even for NaN, so it becomes a plain
  // copy without a comparison.
  if (identical == components) return a;
  // NaN in either operand fails the comparison and gives b.
  auto select = [&](spv::Id x, spv::Id y, spv::Id bool_type, spv::Id value_type) {
    return b.createTriOp(spv::OpSelect, value_type, b.createBinOp(comparison, bool_type, x, y), x, y);
  };
  if (!identical) return select(a, b_value, type_bool_vectors_[component_count - 1], type);
  std::vector<spv::Id> parts;
  uint32_t k = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((components >> i) & 1)) continue;
    spv::Id a_part = b.createCompositeExtract(a, type_float_, k);
    parts.push_back((identical >> i) & 1
                        ? a_part
                        : select(a_part, b.createCompositeExtract(b_value, type_float_, k), type_bool_, type_float_));
    ++k;
  }
  return b.createCompositeConstruct(type, parts);
}

// Returns one float, however many components are written. The products are added from left to
// right, as ((x + y) + z) + w; another order could round differently. The zero rule is applied to
// each product on its own, so one zero factor does not hide a NaN from another component.
spv::Id SpirvShaderTranslator::VectorDotProduct(const ParsedAluInstruction& instr,
                                                const std::array<spv::Id, 3>& storages, uint32_t component_count) {
  SpirvBuilder& b = builder();
  const InstructionOperand& operand_a = instr.vector_operands[0];
  const InstructionOperand& operand_b = instr.vector_operands[1];
  uint32_t mask = (1u << component_count) - 1;
  spv::Id a = GetOperandComponents(storages[0], operand_a, mask);
  spv::Id b_value = GetOperandComponents(storages[1], operand_b, mask);
  uint32_t identical = operand_a.GetIdenticalComponents(operand_b);
  spv::Id sum = spv::NoResult;
  // The mask has no gaps, so the packed position and the component number are the same and one
  // counter is enough.
  for (uint32_t i = 0; i < component_count; ++i) {
    spv::Id a_i = b.createCompositeExtract(a, type_float_, i);
    spv::Id b_i = b.createCompositeExtract(b_value, type_float_, i);
    spv::Id product = b.createNoContractionBinOp(spv::OpFMul, type_float_, a_i, b_i);
    if (!((identical >> i) & 1)) {
      product = ZeroIfAnyOperandIsZero(product, GetAbsoluteOperand(a_i, operand_a), GetAbsoluteOperand(b_i, operand_b));
    }
    sum = sum == spv::NoResult ? product : b.createNoContractionBinOp(spv::OpFAdd, type_float_, sum, product);
  }
  // Two products are summed and the first component of the third operand is added last.
  if (instr.vector_opcode == AluVectorOpcode::kDp2Add) {
    sum = b.createNoContractionBinOp(spv::OpFAdd, type_float_, sum,
                                     GetOperandComponents(storages[2], instr.vector_operands[2], 0b0001));
  }
  return sum;
}

// Finds the axis with the largest absolute value and gives T, S, twice that axis and the face
// number. Ties prefer z, then y, then x. For x = 1, y = -3, z = 2 the y axis wins and is negative,
// so T is -2, S is 1, the doubled axis is -6 and the face is 3.
spv::Id SpirvShaderTranslator::VectorCube(const ParsedAluInstruction& instr, spv::Id storage,
                                          uint32_t used_components) {
  SpirvBuilder& b = builder();
  const InstructionOperand& operand = instr.vector_operands[0];
  // The microcode writes the operand as .zzxy: components 0, 2 and 3 are the source's z, x, y.
  spv::Id zxy = GetOperandComponents(storage, operand, 0b1101);
  spv::Id z = b.createCompositeExtract(zxy, type_float_, 0);
  spv::Id x = b.createCompositeExtract(zxy, type_float_, 1);
  spv::Id y = b.createCompositeExtract(zxy, type_float_, 2);
  auto absolute = [&](spv::Id value) { return GetAbsoluteOperand(value, operand); };
  spv::Id x_abs = absolute(x), y_abs = absolute(y), z_abs = absolute(z);
  auto negate = [&](spv::Id value) { return b.createNoContractionUnaryOp(spv::OpFNegate, type_float_, value); };
  auto is_negative = [&](spv::Id value) { return b.createBinOp(spv::OpFOrdLessThan, type_bool_, value, const_float_0_); };
  auto select = [&](spv::Id condition, spv::Id if_true, spv::Id if_false) {
    return b.createTriOp(spv::OpSelect, type_float_, condition, if_true, if_false);
  };
  auto twice = [&](spv::Id value) {
    return b.createNoContractionBinOp(spv::OpFMul, type_float_, value, b.makeFloatConstant(2.0f));
  };
  // T, S, 2 * MA and the face of one major axis; components outside used_components stay absent.
  using Components = std::array<spv::Id, 4>;
  // T and S come in as functions, so nothing is emitted for components that are not used. The call
  // must be made while the matching branch is open, because the instructions land at the current
  // build point.
  auto face = [&](spv::Id major, float positive_face, auto t, auto s) {
    Components values{};
    if (used_components & 0b0001) values[0] = t();
    if (used_components & 0b0010) values[1] = s();
    if (used_components & 0b0100) values[2] = twice(major);
    if (used_components & 0b1000) {
      values[3] = select(is_negative(major), b.makeFloatConstant(positive_face + 1.0f),
                         b.makeFloatConstant(positive_face));
    }
    return values;
  };
  // Must be called right after the branch is closed, since phis have to stand at the start of the
  // merge block. Both sides are filled from the same component mask, so checking one side is
  // enough.
  auto merge = [&](const SpirvBuilder::IfBuilder& if_builder, const Components& then_values,
                   const Components& else_values) {
    Components values{};
    for (uint32_t i = 0; i < 4; ++i) {
      if (then_values[i] != spv::NoResult) values[i] = if_builder.createMergePhi(then_values[i], else_values[i]);
    }
    return values;
  };

  spv::Id z_major = b.createBinOp(
      spv::OpLogicalAnd, type_bool_, b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, z_abs, x_abs),
      b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, z_abs, y_abs));
  SpirvBuilder::IfBuilder z_if(z_major, spv::SelectionControlMaskNone, b);
  Components z_values = face(
      z, 4.0f, [&] { return negate(y); }, [&] { return select(is_negative(z), negate(x), x); });
  z_if.makeBeginElse();
  spv::Id y_major = b.createBinOp(spv::OpFOrdGreaterThanEqual, type_bool_, y_abs, x_abs);
  SpirvBuilder::IfBuilder y_if(y_major, spv::SelectionControlMaskNone, b);
  Components y_values = face(
      y, 2.0f, [&] { return select(is_negative(y), negate(z), z); }, [&] { return x; });
  y_if.makeBeginElse();
  Components x_values = face(
      x, 0.0f, [&] { return negate(y); }, [&] { return select(is_negative(x), z, negate(z)); });
  y_if.makeEndIf();
  // The inner phis belong to the outer else branch, so they have to be made before z_if is closed;
  // the outer merge then takes them as its else values.
  Components yx_values = merge(y_if, y_values, x_values);
  z_if.makeEndIf();
  Components values = merge(z_if, z_values, yx_values);

  std::vector<spv::Id> parts;
  for (spv::Id value : values) {
    if (value != spv::NoResult) parts.push_back(value);
  }
  // SPIR-V has no vectors of one component, so a single value is returned as it is.
  if (parts.size() == 1) return parts[0];
  return b.createCompositeConstruct(type_float_vectors_[parts.size() - 1], parts);
}

// The result holds only the used components, packed in order; it is a scalar for one component or
// where the operation yields one value. NoResult means that there is nothing to store.
spv::Id SpirvShaderTranslator::ProcessVectorAluOperation(const ParsedAluInstruction& instr, uint8_t eM,
                                                         bool& predicate_written) {
  predicate_written = false;
  SpirvBuilder& b = builder();
  uint32_t used_components = instr.vector_result.GetWrittenSourceComponents();
  const ucode::AluVectorOpcodeInfo& info = ucode::GetAluVectorOpcodeInfo(instr.vector_opcode);
  // An operation with no used components still has to run if it changes other state: a kill, a
  // predicate write or an address register write must not be lost.
  if (!used_components && !info.changed_state) return spv::NoResult;
  uint32_t component_count = uint32_t(std::popcount(used_components));
  // With a count of 0 the index would be out of range, hence NoType. Only operations with side
  // effects get this far with no components, and they do not use the type then.
  spv::Id type = component_count ? type_float_vectors_[component_count - 1] : spv::NoType;

  std::array<spv::Id, 3> storages{};
  // The first operand of a cube operation already contains x, y and z, so the second is not
  // loaded.
  uint32_t operand_count = instr.vector_opcode == AluVectorOpcode::kCube ? 1 : instr.vector_operand_count;
  for (uint32_t i = 0; i < operand_count && i < storages.size(); ++i) {
    storages[i] = LoadOperandStorage(instr.vector_operands[i]);
  }
  EnsureBuildPointAvailable();
  // Components are taken only when a case asks for them, as the mask needed differs between
  // operations.
  auto operand = [&](uint32_t i, uint32_t mask) { return GetOperandComponents(storages[i], instr.vector_operands[i], mask); };
  auto glsl = [&](int instruction, spv::Id value) {
    return b.createUnaryBuiltinCall(type, ext_inst_glsl_std_450_, instruction, value);
  };
  spv::Id bool_type = component_count ? type_bool_vectors_[component_count - 1] : spv::NoType;
  spv::Op comparison = VectorComparison(instr.vector_opcode);

  switch (instr.vector_opcode) {
    case AluVectorOpcode::kAdd:
      return b.createNoContractionBinOp(spv::OpFAdd, type, operand(0, used_components), operand(1, used_components));
    case AluVectorOpcode::kMul:
      return MultiplyWithZeroRule(operand(0, used_components), operand(1, used_components), instr.vector_operands[0],
                                  instr.vector_operands[1], used_components);
    case AluVectorOpcode::kMax:
    case AluVectorOpcode::kMin:
      return VectorMaxMin(instr, operand(0, used_components), operand(1, used_components), comparison,
                          used_components);
    case AluVectorOpcode::kSeq:
    case AluVectorOpcode::kSgt:
    case AluVectorOpcode::kSge:
    case AluVectorOpcode::kSne:
      return SelectOneOrZero(
          b.createBinOp(comparison, bool_type, operand(0, used_components), operand(1, used_components)),
          component_count);
    case AluVectorOpcode::kFrc:
      return glsl(GLSLstd450Fract, operand(0, used_components));
    case AluVectorOpcode::kTrunc:
      return glsl(GLSLstd450Trunc, operand(0, used_components));
    case AluVectorOpcode::kFloor:
      return glsl(GLSLstd450Floor, operand(0, used_components));
    case AluVectorOpcode::kMad: {
      // No fused multiply-add: the guest rounds the product first.
      spv::Id product = MultiplyWithZeroRule(operand(0, used_components), operand(1, used_components),
                                             instr.vector_operands[0], instr.vector_operands[1], used_components);
      return b.createNoContractionBinOp(spv::OpFAdd, type, product, operand(2, used_components));
    }
    // The first operand is compared with zero. All three comparisons are false for NaN, so NaN
    // selects the third operand.
    case AluVectorOpcode::kCndEq:
    case AluVectorOpcode::kCndGe:
    case AluVectorOpcode::kCndGt:
      return b.createTriOp(
          spv::OpSelect, type,
          b.createBinOp(comparison, bool_type, operand(0, used_components), const_float_vectors_0_[component_count - 1]),
          operand(1, used_components), operand(2, used_components));
    case AluVectorOpcode::kDp4:
      return VectorDotProduct(instr, storages, 4);
    case AluVectorOpcode::kDp3:
      return VectorDotProduct(instr, storages, 3);
    case AluVectorOpcode::kDp2Add:
      return VectorDotProduct(instr, storages, 2);
    case AluVectorOpcode::kCube:
      return VectorCube(instr, storages[0], used_components);
    case AluVectorOpcode::kMax4: {
      // Each distinct source component once; NMax ignores NaN unless all are NaN.
      const InstructionOperand& source = instr.vector_operands[0];
      // Marks the first position of each distinct component. For a source written as .xxyy,
      // positions 0 and 2 are kept and the mask is 0b0101, so x and y are compared once.
      uint32_t mask = 0, seen = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        uint32_t component = uint32_t(source.GetComponent(i));
        if ((seen >> component) & 1) continue;
        seen |= 1u << component;
        mask |= 1u << i;
      }
      spv::Id value = operand(0, mask);
      int count = std::popcount(mask);
      if (count == 1) return value;
      spv::Id result = b.createCompositeExtract(value, type_float_, 0);
      for (int i = 1; i < count; ++i) {
        result = b.createBinBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450NMax, result,
                                        b.createCompositeExtract(value, type_float_, unsigned(i)));
      }
      return result;
    }
    // The w components decide the predicate and the x components the result, a nesting counter. If
    // a.x is 0 and b.x passes the test, the result is -1 + 1 = 0; otherwise it is a.x + 1, so a
    // counter of 2 becomes 3, and a counter of 0 whose test fails becomes 1.
    case AluVectorOpcode::kSetpEqPush:
    case AluVectorOpcode::kSetpNePush:
    case AluVectorOpcode::kSetpGtPush:
    case AluVectorOpcode::kSetpGePush: {
      // With x and w loaded, w sits at packed position 1. With w alone the value is a scalar, and
      // extracting from it would be invalid, so component() returns it unchanged.
      uint32_t mask = used_components ? 0b1001 : 0b1000;
      spv::Id a = operand(0, mask), b_value = operand(1, mask);
      auto component = [&](spv::Id value, uint32_t index) {
        return mask == 0b1000 ? value : b.createCompositeExtract(value, type_float_, index);
      };
      auto test = [&](uint32_t index) {
        return b.createBinOp(
            spv::OpLogicalAnd, type_bool_,
            b.createBinOp(spv::OpFOrdEqual, type_bool_, component(a, index), const_float_0_),
            b.createBinOp(comparison, type_bool_, component(b_value, index), const_float_0_));
      };
      b.createStore(test(mask == 0b1000 ? 0 : 1), var_main_.predicate);
      predicate_written = true;
      if (!used_components) return spv::NoResult;
      spv::Id a_x = component(a, 0);
      return b.createNoContractionBinOp(
          spv::OpFAdd, type_float_,
          b.createTriOp(spv::OpSelect, type_float_, test(0), b.makeFloatConstant(-1.0f), a_x), const_float_1_);
    }
    // All four components are compared whatever the write mask says, and one that passes is
    // enough. For a pixel that survives no comparison held, so the result is zero.
    case AluVectorOpcode::kKillEq:
    case AluVectorOpcode::kKillGt:
    case AluVectorOpcode::kKillGe:
    case AluVectorOpcode::kKillNe:
      KillPixel(b.createUnaryOp(spv::OpAny, type_bool_,
                                b.createBinOp(comparison, type_bool_vectors_[3], operand(0, 0xF), operand(1, 0xF))),
                eM);
      return const_float_0_;
    // The result is (1, a.y * b.y, a.z, b.w). Parts are added in component order, as the packed
    // layout requires.
    case AluVectorOpcode::kDst: {
      std::vector<spv::Id> parts;
      if (used_components & 0b0001) parts.push_back(const_float_1_);
      if (used_components & 0b0010) {
        parts.push_back(MultiplyWithZeroRule(operand(0, 0b0010), operand(1, 0b0010), instr.vector_operands[0],
                                             instr.vector_operands[1], 0b0010));
      }
      if (used_components & 0b0100) parts.push_back(operand(0, 0b0100));
      if (used_components & 0b1000) parts.push_back(operand(1, 0b1000));
      return parts.size() == 1 ? parts[0] : b.createCompositeConstruct(type, parts);
    }
    // The address register is taken from w and rounded half up: 2.5 gives 3 and -2.5 gives -2. It
    // is written before the early return, because it is needed even when no component of the
    // maximum is.
    case AluVectorOpcode::kMaxA: {
      spv::Id a_w = operand(0, 0b1000);
      StoreAddressRegister(b.createUnaryBuiltinCall(
          type_float_, ext_inst_glsl_std_450_, GLSLstd450Floor,
          b.createNoContractionBinOp(spv::OpFAdd, type_float_, a_w, b.makeFloatConstant(0.5f))));
      if (!used_components) return spv::NoResult;
      return VectorMaxMin(instr, operand(0, used_components), operand(1, used_components), comparison,
                          used_components);
    }
    default:
      EmitTranslationError("Unknown ALU vector operation", true);
      return spv::NoResult;
  }
}

// NoResult tells ProcessAluInstruction to leave ps as it is. The previous scalar is still the one
// of an earlier instruction here, because the new value is stored only after this returns.
spv::Id SpirvShaderTranslator::ProcessScalarAluOperation(const ParsedAluInstruction& instr, uint8_t eM,
                                                         bool& predicate_written) {
  predicate_written = false;
  SpirvBuilder& b = builder();
  std::array<spv::Id, 2> storages{};
  for (uint32_t i = 0; i < instr.scalar_operand_count && i < storages.size(); ++i) {
    storages[i] = LoadOperandStorage(instr.scalar_operands[i]);
  }
  EnsureBuildPointAvailable();
  AluScalarOpcode opcode = instr.scalar_opcode;
  // Has to come before the opcode is used to look up its properties, as those exist only for known
  // opcodes.
  if (uint32_t(opcode) > uint32_t(AluScalarOpcode::kRetainPrev) || opcode == AluScalarOpcode::kOpcode41) {
    EmitTranslationError("Unknown ALU scalar operation", true);
    return spv::NoResult;
  }
  if (opcode == AluScalarOpcode::kRetainPrev) return spv::NoResult;

  const InstructionOperand& operand = instr.scalar_operands[0];
  // Operations with one operand get their inputs here: a always, a_y only if the opcode takes two
  // components. For operations with two operands both stay empty, and their case loads its own
  // values.
  spv::Id a = spv::NoResult, a_y = spv::NoResult;
  if (instr.scalar_operand_count == 1) {
    if (ucode::GetAluScalarOpcodeInfo(opcode).single_operand_is_two_component) {
      GetOperandScalarXY(storages[0], operand, a, a_y);
    } else {
      a = GetOperandComponents(storages[0], operand, 0b0001);
    }
  }
  auto previous = [&] { return b.createLoad(var_main_.previous_scalar, spv::NoPrecision); };
  auto add = [&](spv::Op op, spv::Id x, spv::Id y) { return b.createNoContractionBinOp(op, type_float_, x, y); };
  auto glsl = [&](int instruction, spv::Id value) {
    return b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, instruction, value);
  };
  auto compare = [&](spv::Op op, spv::Id x, spv::Id y) { return b.createBinOp(op, type_bool_, x, y); };
  auto select = [&](spv::Id condition, spv::Id if_true, spv::Id if_false) {
    return b.createTriOp(spv::OpSelect, type_float_, condition, if_true, if_false);
  };
  // NaN compares equal to nothing, so it passes through unchanged.
  auto replace = [&](spv::Id value, float what, float with) {
    return select(compare(spv::OpFOrdEqual, value, b.makeFloatConstant(what)), b.makeFloatConstant(with), value);
  };
  // The previous scalar is not an operand of the instruction, so its absolute value is computed
  // directly. Nothing tells whether it equals the factor, so the zero rule is always applied.
  auto multiply_by_previous = [&](spv::Id factor, spv::Id ps) {
    return ZeroIfAnyOperandIsZero(b.createNoContractionBinOp(spv::OpFMul, type_float_, factor, ps),
                                  GetAbsoluteOperand(factor, operand),
                                  b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, ps));
  };
  // Returns the condition, so that a case can store the predicate and choose its result from the
  // same comparison.
  auto set_predicate = [&](spv::Id value) {
    b.createStore(value, var_main_.predicate);
    predicate_written = true;
    return value;
  };
  const float kInfinity = std::numeric_limits<float>::infinity();
  spv::Op comparison = ScalarComparison(opcode);
  // Whether the two selected components of the operand are one and the same.
  bool same_xy = operand.GetComponent(0) == operand.GetComponent(1);

  switch (opcode) {
    case AluScalarOpcode::kAdds:
      return add(spv::OpFAdd, a, a_y);
    case AluScalarOpcode::kAddsPrev:
      return add(spv::OpFAdd, a, previous());
    case AluScalarOpcode::kMuls: {
      spv::Id product = b.createNoContractionBinOp(spv::OpFMul, type_float_, a, a_y);
      if (same_xy) return product;
      return ZeroIfAnyOperandIsZero(product, GetAbsoluteOperand(a, operand), GetAbsoluteOperand(a_y, operand));
    }
    case AluScalarOpcode::kMulsPrev:
      return multiply_by_previous(a, previous());
    // Multiplies only if ps is finite and not -FLT_MAX, and a_y is finite and above zero; in all
    // other cases the result is -FLT_MAX. With a = 2 and ps = 3 the result is 6 for a_y = 1, but
    // -FLT_MAX for a_y = 0. As kLogc gives -FLT_MAX for the logarithm of zero, that value passes
    // through unscaled.
    case AluScalarOpcode::kMulsPrev2: {
      spv::Id ps = previous();
      spv::Id minus_max = b.makeFloatConstant(-FLT_MAX);
      auto minus_abs = [&](spv::Id value) {
        return b.createNoContractionUnaryOp(
            spv::OpFNegate, type_float_,
            b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450FAbs, value));
      };
      spv::Id valid = compare(spv::OpFUnordNotEqual, ps, minus_max);
      // Infinity fails this because its negated absolute value is below -FLT_MAX, and NaN fails
      // because the comparison is ordered. The first test alone would let NaN through.
      valid = b.createBinOp(spv::OpLogicalAnd, type_bool_, valid,
                            compare(spv::OpFOrdGreaterThanEqual, minus_abs(ps), minus_max));
      valid = b.createBinOp(spv::OpLogicalAnd, type_bool_, valid,
                            compare(spv::OpFOrdGreaterThanEqual, minus_abs(a_y), minus_max));
      valid = b.createBinOp(spv::OpLogicalAnd, type_bool_, valid, compare(spv::OpFOrdGreaterThan, a_y, const_float_0_));
      SpirvBuilder::IfBuilder valid_if(valid, spv::SelectionControlDontFlattenMask, b);
      // Emitted between opening and closing the branch, so it runs only for valid input. The
      // constant on the other side of the phi needs no block of its own.
      spv::Id product = multiply_by_previous(same_xy ? a_y : a, ps);
      valid_if.makeEndIf();
      return valid_if.createMergePhi(product, minus_max);
    }
    case AluScalarOpcode::kMaxs:
    case AluScalarOpcode::kMins:
    case AluScalarOpcode::kMaxAs:
    case AluScalarOpcode::kMaxAsf: {
      if (opcode == AluScalarOpcode::kMaxAs || opcode == AluScalarOpcode::kMaxAsf) {
        // kMaxAs rounds half up and kMaxAsf rounds down, so 2.7 sets the address register to 3 or
        // 2. This has to stay ahead of the return for equal components, or a plain move would not
        // set the register.
        spv::Id rounded = opcode == AluScalarOpcode::kMaxAs ? add(spv::OpFAdd, a, b.makeFloatConstant(0.5f)) : a;
        StoreAddressRegister(glsl(GLSLstd450Floor, rounded));
      }
      if (same_xy) return a;
      spv::Op order = opcode == AluScalarOpcode::kMins ? spv::OpFOrdLessThan : spv::OpFOrdGreaterThanEqual;
      // A NaN in either component fails the comparison and gives the second one.
      return select(compare(order, a, a_y), a, a_y);
    }
    case AluScalarOpcode::kSeqs:
    case AluScalarOpcode::kSgts:
    case AluScalarOpcode::kSges:
    case AluScalarOpcode::kSnes:
      return select(compare(comparison, a, const_float_0_), const_float_1_, const_float_0_);
    case AluScalarOpcode::kFrcs:
      return glsl(GLSLstd450Fract, a);
    case AluScalarOpcode::kTruncs:
      return glsl(GLSLstd450Trunc, a);
    case AluScalarOpcode::kFloors:
      return glsl(GLSLstd450Floor, a);
    case AluScalarOpcode::kExp:
      return glsl(GLSLstd450Exp2, a);
    // The logarithm of zero is negative infinity, which is replaced by the lowest finite value;
    // kLog keeps the infinity.
    case AluScalarOpcode::kLogc:
      return replace(glsl(GLSLstd450Log2, a), -kInfinity, -FLT_MAX);
    case AluScalarOpcode::kLog:
      return glsl(GLSLstd450Log2, a);
    // The three forms differ only in what they do with infinity. For an input of 0, where the
    // result is positive infinity, the clamped forms kRcpc and kRsqc give FLT_MAX, kRcpf and kRsqf
    // give 0, and the plain ones keep infinity.
    case AluScalarOpcode::kRcpc:
    case AluScalarOpcode::kRcpf:
    case AluScalarOpcode::kRcp:
    case AluScalarOpcode::kRsqc:
    case AluScalarOpcode::kRsqf:
    case AluScalarOpcode::kRsq: {
      // Depends on the order of the enumeration: the reciprocal opcodes handled here must come
      // before kRsqc, and the square root ones from it on.
      bool is_rsq = opcode >= AluScalarOpcode::kRsqc;
      spv::Id value = is_rsq ? glsl(GLSLstd450InverseSqrt, a)
                             : b.createNoContractionBinOp(spv::OpFDiv, type_float_, const_float_1_, a);
      if (opcode == AluScalarOpcode::kRcpc || opcode == AluScalarOpcode::kRsqc) {
        return replace(replace(value, -kInfinity, -FLT_MAX), kInfinity, FLT_MAX);
      }
      if (opcode == AluScalarOpcode::kRcpf || opcode == AluScalarOpcode::kRsqf) {
        // The sign is kept: negative infinity becomes negative zero.
        return replace(replace(value, kInfinity, 0.0f), -kInfinity, -0.0f);
      }
      return value;
    }
    case AluScalarOpcode::kSubs:
      return add(spv::OpFSub, a, a_y);
    case AluScalarOpcode::kSubsPrev:
      return add(spv::OpFSub, a, previous());
    case AluScalarOpcode::kSetpEq:
    case AluScalarOpcode::kSetpNe:
    case AluScalarOpcode::kSetpGt:
    case AluScalarOpcode::kSetpGe:
      // The result is the inverse of the predicate: 0 when the test passes and 1 when it fails.
      // That makes it a nesting counter in which 0 means active, which the next four operations
      // work on.
      return select(set_predicate(compare(comparison, a, const_float_0_)), const_float_0_, const_float_1_);
    // Turns the innermost level around, as an else does. A counter of 1 becomes 0 and sets the
    // predicate, 0 becomes 1 and clears it, and 2 stays 2 with the predicate cleared, because an
    // outer level is still inactive.
    case AluScalarOpcode::kSetpInv: {
      spv::Id predicate = set_predicate(compare(spv::OpFOrdEqual, a, const_float_1_));
      return select(predicate, const_float_0_,
                    select(compare(spv::OpFOrdEqual, a, const_float_0_), const_float_1_, a));
    }
    // Leaves one level: 3 becomes 2 with the predicate cleared, and 1 becomes 0 with the predicate
    // set. The result does not go below zero.
    case AluScalarOpcode::kSetpPop: {
      spv::Id decremented = add(spv::OpFSub, a, const_float_1_);
      spv::Id predicate = set_predicate(compare(spv::OpFOrdLessThanEqual, decremented, const_float_0_));
      return select(predicate, const_float_0_, decremented);
    }
    case AluScalarOpcode::kSetpClr:
      set_predicate(b.makeBoolConstant(false));
      // The counter is so large that subtracting 1 rounds back to the same float, so kSetpPop
      // cannot bring it to zero.
      return b.makeFloatConstant(FLT_MAX);
    // Rebuilds the predicate from a saved counter, which is returned with its value unchanged.
    case AluScalarOpcode::kSetpRstr:
      return select(set_predicate(compare(spv::OpFOrdEqual, a, const_float_0_)), const_float_0_, a);
    case AluScalarOpcode::kKillsEq:
    case AluScalarOpcode::kKillsGt:
    case AluScalarOpcode::kKillsGe:
    case AluScalarOpcode::kKillsNe:
      KillPixel(compare(comparison, a, const_float_0_), eM);
      return const_float_0_;
    // Compares with one, unlike the kills above, which compare with zero.
    case AluScalarOpcode::kKillsOne:
      KillPixel(compare(spv::OpFOrdEqual, a, const_float_1_), eM);
      return const_float_0_;
    case AluScalarOpcode::kSqrt:
      return glsl(GLSLstd450Sqrt, a);
    // These have two operands, the constant first and the register second, so a and a_y are not
    // used. The forms ending in 0 and 1 compute the same thing, and subtraction takes the register
    // from the constant.
    case AluScalarOpcode::kMulsc0:
    case AluScalarOpcode::kMulsc1:
    case AluScalarOpcode::kAddsc0:
    case AluScalarOpcode::kAddsc1:
    case AluScalarOpcode::kSubsc0:
    case AluScalarOpcode::kSubsc1: {
      const InstructionOperand& constant_operand = instr.scalar_operands[0];
      const InstructionOperand& register_operand = instr.scalar_operands[1];
      spv::Id c = GetOperandComponents(storages[0], constant_operand, 0b0001);
      spv::Id r = GetOperandComponents(storages[1], register_operand, 0b0001);
      if (opcode == AluScalarOpcode::kAddsc0 || opcode == AluScalarOpcode::kAddsc1) return add(spv::OpFAdd, c, r);
      if (opcode == AluScalarOpcode::kSubsc0 || opcode == AluScalarOpcode::kSubsc1) return add(spv::OpFSub, c, r);
      spv::Id product = b.createNoContractionBinOp(spv::OpFMul, type_float_, c, r);
      // Each operand supplies one component, so only the lowest bit matters. If both name the same
      // value this is a square, which needs no zero rule.
      if (constant_operand.GetIdenticalComponents(register_operand) & 1) return product;
      return ZeroIfAnyOperandIsZero(product, GetAbsoluteOperand(c, constant_operand),
                                    GetAbsoluteOperand(r, register_operand));
    }
    case AluScalarOpcode::kSin:
      return glsl(GLSLstd450Sin, a);
    case AluScalarOpcode::kCos:
      return glsl(GLSLstd450Cos, a);
    default:
      EmitTranslationError("Unknown ALU scalar operation", true);
      return spv::NoResult;
  }
}

}  // namespace orvix::graphics
