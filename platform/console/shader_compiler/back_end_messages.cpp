// The back end's refusals of what it has no case for, named as the text wrote it: the front end's
// instructions in HLSL terms for the user, their SPIR-V numbers for developers.
#include "microcode_back_end.h"

namespace orvix::console::back_end {

namespace {

// The HLSL that glslang turns into the instruction, where one construct does; empty otherwise.
std::string_view HlslConstructOf(spv::Op op) {
  // Each phrase is a noun phrase without a full stop, because Unsupported puts " is not supported
  // yet" straight after it. The views point at string literals, which live as long as the program,
  // so returning them without a copy leaves nothing dangling.
  switch (op) {
    case spv::OpTranspose:
      return "transpose";
    case spv::OpMatrixTimesScalar:
      return "a matrix multiplied by a scalar";
    case spv::OpOuterProduct:
      return "mul of a column and a row";
    case spv::OpIsNan:
      return "isnan";
    case spv::OpIsInf:
      return "isinf";
    case spv::OpIsFinite:
      return "isfinite";
    // The call stands in the caller, the parameter and the returned value in the callee; sharing
    // one text, they tell the user the same thing whichever of them is met first.
    case spv::OpFunctionCall:
    case spv::OpFunctionParameter:
    case spv::OpReturnValue:
      return "a call of a function that could not be inlined";
    case spv::OpUnreachable:
      return "a function that does not return on every path";
    case spv::OpVectorExtractDynamic:
      return "a vector's component chosen by a value (v[i])";
    case spv::OpVectorInsertDynamic:
      return "a write to a vector's component chosen by a value (v[i] = x)";
    case spv::OpCopyMemory:
    case spv::OpCopyLogical:
      return "a copy of a whole structure or array";
    case spv::OpImageFetch:
    case spv::OpImageRead:
      return "a texture's Load";
    case spv::OpImageQuerySize:
    case spv::OpImageQuerySizeLod:
    case spv::OpImageQueryLevels:
      return "a texture's GetDimensions";
    case spv::OpImageQueryLod:
      return "CalculateLevelOfDetail";
    case spv::OpImageSampleDrefImplicitLod:
    case spv::OpImageSampleDrefExplicitLod:
    case spv::OpImageSampleProjDrefImplicitLod:
    case spv::OpImageSampleProjDrefExplicitLod:
      return "a fetch that compares with a depth (SampleCmp)";
    case spv::OpImageGather:
    case spv::OpImageDrefGather:
      return "a texture's Gather";
    case spv::OpFOrdNotEqual:
    case spv::OpFUnordEqual:
    case spv::OpFUnordLessThan:
    case spv::OpFUnordGreaterThan:
    case spv::OpFUnordLessThanEqual:
    case spv::OpFUnordGreaterThanEqual:
    case spv::OpOrdered:
    case spv::OpUnordered:
      return "a compare of floats that holds for NaN";
    // Signedness is in the SPIR-V opcode, not in the operands: LoopCondition's table has the
    // signed orderings and the equality tests, and these four are separate instructions.
    case spv::OpULessThan:
    case spv::OpUGreaterThan:
    case spv::OpULessThanEqual:
    case spv::OpUGreaterThanEqual:
      return "a compare of uint values";
    case spv::OpNot:
      return "~ (the bitwise not)";
    case spv::OpBitCount:
      return "countbits";
    case spv::OpBitReverse:
      return "reversebits";
    case spv::OpBitFieldInsert:
    case spv::OpBitFieldSExtract:
    case spv::OpBitFieldUExtract:
      return "a bit field of an integer";
    case spv::OpSConvert:
    case spv::OpUConvert:
      return "a conversion between integer sizes";
    case spv::OpFConvert:
    case spv::OpQuantizeToF16:
      return "a conversion to or from 16-bit floats";
    case spv::OpControlBarrier:
    case spv::OpMemoryBarrier:
      return "a memory barrier";
    case spv::OpSpecConstant:
    case spv::OpSpecConstantTrue:
    case spv::OpSpecConstantFalse:
    case spv::OpSpecConstantComposite:
    case spv::OpSpecConstantOp:
      return "a specialisation constant";
    case spv::OpTypeRuntimeArray:
      return "an array without a size";
    // An empty view is the signal for Unsupported to fall back on the caller's wording. An opcode
    // added to neither place still gets a message, only a less exact one.
    default:
      return {};
  }
}

}  // namespace

// The where text must be a noun phrase too, and shows only when the opcode has no construct:
// OpTranspose gives "transpose is not supported yet" whatever where says.
bool BackEnd::Unsupported(spv::Op op, std::string_view where) {
  const std::string_view construct = HlslConstructOf(op);
  // Tested before Refuse is called, so that a refusal after an earlier error leaves that error's
  // diagnostic in place. For OpTranspose the number written is 84.
  if (!error_) diagnostic_ = "SPIR-V opcode " + std::to_string(uint32_t(op)) + " has no case in the back end";
  return Refuse(kShaderErrorProgram, construct.empty() ? std::string(where) + " the compiler does not take yet"
                                                       : std::string(construct) + " is not supported yet");
}

}  // namespace orvix::console::back_end
