// Vertex fetches, and the guest-memory load and byte swap that every reader of guest memory in a
// translated shader shares.
#include <bit>
#include <cmath>
#include <vector>

#include <glslang/SPIRV/GLSL.std.450.h>

#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"

namespace orvix::graphics {

namespace {

// Word shift of the buffer number when guest memory is split into two or four buffers.
uint32_t SharedMemoryBufferShift(uint32_t buffer_count) { return buffer_count == 4 ? 25 : 26; }

}  // namespace

// Emits the load of one 32-bit word from a guest vertex fetch constant.
// ProcessVertexFetchInstruction reads word 0 for the base address and word 1 for the byte order.
// If a constant is two words long, word 1 of constant 5 is word 11 of the file, which is component
// 3 of vector 2.
spv::Id SpirvShaderTranslator::LoadVertexFetchConstantWord(uint32_t fetch_constant, uint32_t word) {
  SpirvBuilder& b = builder();
  // Word k of the fetch constant file is component k & 3 of its vector k >> 2.
  uint32_t word_index = fetch_constant * uint32_t(sizeof(xenos::vn_gpu_vertex_fetch_t) / sizeof(uint32_t)) + word;
  return b.createLoad(CreateAccessChain(spv::StorageClassUniform, uniform_fetch_constants_,
                                        {const_int_0_, b.makeIntConstant(int(word_index >> 2)),
                                         b.makeIntConstant(int(word_index & 3))},
                                        type_uint_),
                      spv::NoPrecision);
}

// Takes an address counted in 32-bit words, not bytes, and returns the word still in guest byte
// order, so the caller has to pass it through EndianSwap32Uint. With split memory the code emitted
// here ends in a new block, and the build point has moved when the method returns.
spv::Id SpirvShaderTranslator::LoadUint32FromSharedMemory(spv::Id address_words) {
  SpirvBuilder& b = builder();
  // The StorageBuffer class is core from SPIR-V 1.3 on; before that, storage buffers live in the
  // Uniform class. The access chain has to name the class that the buffer variable was declared
  // with.
  spv::StorageClass storage_class = features_.spirv_version >= Features::kSpirvVersion1_3
                                        ? spv::StorageClassStorageBuffer
                                        : spv::StorageClassUniform;
  // The count is settled at translation time from the device's range limit, so the shader contains
  // either the single load or the switch, not both.
  uint32_t buffer_count = GetSharedMemoryStorageBufferCount(features_.max_storage_buffer_range);
  if (buffer_count == 1) {
    // The buffer holds guest physical memory and no more: an index past it wraps into it.
    spv::Id word = b.createBinOp(spv::OpBitwiseAnd, type_int_, address_words,
                                 b.makeIntConstant(int(kSharedMemorySize / sizeof(uint32_t) - 1)));
    return b.createLoad(CreateAccessChain(storage_class, buffers_shared_memory_, {const_int_0_, word}, type_uint_),
                        spv::NoPrecision);
  }
  // With four buffers, word address 0x06000010 splits at bit 25 into buffer 3 and word 0x10. With
  // two buffers the split is at bit 26.
  uint32_t shift = SharedMemoryBufferShift(buffer_count);
  // The whole upper part of the address becomes the buffer number, with no mask. An address of -1
  // with four buffers therefore gives buffer 127 and takes the default edge, where the
  // single-buffer path would wrap.
  spv::Id buffer = b.createBinOp(spv::OpShiftRightLogical, type_uint_,
                                 b.createUnaryOp(spv::OpBitcast, type_uint_, address_words), b.makeUintConstant(shift));
  spv::Id word =
      b.createBinOp(spv::OpBitwiseAnd, type_int_, address_words, b.makeIntConstant(int((1u << shift) - 1)));
  std::vector<std::pair<spv::Id, spv::Id>> sources;
  // In each case the buffer array is indexed with a constant, so the shader needs no dynamic or
  // non-uniform indexing of storage buffers.
  SpirvBuilder::SwitchBuilder buffer_switch(buffer, spv::SelectionControlDontFlattenMask, b);
  for (uint32_t i = 0; i < buffer_count; ++i) {
    buffer_switch.makeBeginCase(i);
    spv::Id value = b.createLoad(CreateAccessChain(storage_class, buffers_shared_memory_,
                                                   {b.makeIntConstant(int(i)), const_int_0_, word}, type_uint_),
                                 spv::NoPrecision);
    // The phi must name the block that branches to the merge, so the block is recorded here,
    // before the next case moves the build point.
    sources.emplace_back(value, b.getBuildPoint()->getId());
  }
  buffer_switch.makeEndSwitch();
  // A buffer number past the last buffer takes the default edge and reads 0.
  sources.emplace_back(const_uint_0_, buffer_switch.getDefaultPhiParent());
  // A phi has to come before the ordinary instructions of its block, so nothing may be emitted
  // between the end of the switch and this call.
  return CreatePhi(type_uint_, sources);
}

// Swaps in two steps chosen at run time: bytes within halves, then the halves themselves. For
// 0x11223344, k8in16 gives 0x22114433, k16in32 gives 0x33441122, and k8in32 takes both steps and
// gives 0x44332211. Other modes return the value unchanged. The value may be a scalar or a vector,
// while endian is one scalar with unrelated bits already masked off.
spv::Id SpirvShaderTranslator::EndianSwap32Uint(spv::Id value, spv::Id endian) {
  SpirvBuilder& b = builder();
  spv::Id type = b.getTypeId(value);
  // Shifts and bitwise operations want operands with matching component counts, so each constant
  // is widened to the shape of the value.
  auto constant = [&](uint32_t c) { return SpirvSmearScalarResultOrConstant(b.makeUintConstant(c), type); };
  auto endian_is = [&](uint32_t mode) {
    return b.createBinOp(spv::OpIEqual, type_bool_, endian, b.makeUintConstant(mode));
  };
  const auto k8in16 = uint32_t(xenos::Endian::k8in16), k8in32 = uint32_t(xenos::Endian::k8in32),
             k16in32 = uint32_t(xenos::Endian::k16in32);

  spv::Id swap_bytes = b.createBinOp(spv::OpLogicalOr, type_bool_, endian_is(k8in16), endian_is(k8in32));
  SpirvBuilder::IfBuilder bytes_if(swap_bytes, spv::SelectionControlMaskNone, b);
  spv::Id byte_mask = constant(0x00FF00FF);
  spv::Id eight = constant(8);
  spv::Id bytes_swapped = b.createBinOp(
      spv::OpBitwiseOr, type,
      b.createBinOp(spv::OpBitwiseAnd, type, b.createBinOp(spv::OpShiftRightLogical, type, value, eight), byte_mask),
      b.createBinOp(spv::OpShiftLeftLogical, type, b.createBinOp(spv::OpBitwiseAnd, type, value, byte_mask), eight));
  bytes_if.makeEndIf();
  // The merged result replaces value, so that the second step works on the output of the first.
  // This is what makes k8in32 a full reversal.
  value = bytes_if.createMergePhi(bytes_swapped, value);

  spv::Id swap_halves = b.createBinOp(spv::OpLogicalOr, type_bool_, endian_is(k8in32), endian_is(k16in32));
  SpirvBuilder::IfBuilder halves_if(swap_halves, spv::SelectionControlMaskNone, b);
  // The offset and count of OpBitFieldInsert are scalars even when the base is a vector, so this
  // constant is not widened like the others.
  spv::Id sixteen = b.makeUintConstant(16);
  // The shift brings the upper half down to bits 0 to 15, then the insert puts the low half of the
  // original value at bits 16 to 31.
  spv::Id halves_swapped =
      b.createOp(spv::OpBitFieldInsert, type,
                 {b.createBinOp(spv::OpShiftRightLogical, type, value, constant(16)), value, sixteen, sixteen});
  halves_if.makeEndIf();
  return halves_if.createMergePhi(halves_swapped, value);
}

// Computes the word address of the vertex, loads the words that hold the requested components,
// swaps them as one value, unpacks them by format kind and stores floats. A full fetch leaves its
// address in var_main_.vfetch_address; a mini fetch starts from that address, so it depends on an
// earlier full fetch.
void SpirvShaderTranslator::ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) {
  using Kind = xenos::VertexFormatInfo::Kind;
  SpirvBuilder& b = builder();
  // This comes before any other emission, so that the address update, the loads and the stores all
  // fall under the instruction's predicate.
  UpdateInstructionPredication(instr.is_predicated, instr.predicate_condition);

  const ParsedVertexFetchInstruction::Attributes& attributes = instr.attributes;
  uint32_t used = instr.result.GetWrittenSourceComponents();
  uint32_t needed_words = xenos::GetVertexFormatNeededWords(attributes.data_format, used);
  // A mini fetch that needs no words changes no address, so it can finish here. A full fetch
  // cannot, because later mini fetches need the address it computes.
  if (instr.is_mini_fetch && !needed_words) {
    StoreResult(instr.result, spv::NoResult);
    return;
  }
  EnsureBuildPointAvailable();
  // A mini fetch uses this as well: its address comes from the variable, but its byte order is
  // read from the fetch constant named here.
  uint32_t fetch_constant = instr.operands[1].storage_index;

  spv::Id address;
  if (instr.is_mini_fetch) {
    address = b.createLoad(var_main_.vfetch_address, spv::NoPrecision);
  } else {
    using AddressField = decltype(xenos::vn_gpu_vertex_fetch_t::dword_0.address);
    // The shift drops the bits below the address field and no mask follows, so the field has to
    // reach the top of word 0. The result counts words.
    address = b.createUnaryOp(spv::OpBitcast, type_int_,
                              b.createBinOp(spv::OpShiftRightLogical, type_uint_, LoadVertexFetchConstantWord(fetch_constant, 0),
                                            b.makeUintConstant(AddressField::kStartBit)));
    // With a stride of 0 the index cannot affect the address, so the operand is not loaded and
    // every vertex reads the same element.
    if (attributes.stride) {
      const InstructionOperand& index_operand = instr.operands[0];
      spv::Id index = GetOperandComponents(LoadOperandStorage(index_operand), index_operand, 0b0001);
      // Adding 0.5 before the floor rounds to nearest: an index of 2.75 becomes 3 here and 2
      // without the flag.
      if (attributes.is_index_rounded) {
        index = b.createNoContractionBinOp(spv::OpFAdd, type_float_, index, b.makeFloatConstant(0.5f));
      }
      // The conversion truncates toward zero, so the floor has to come first: -0.5 must give -1,
      // not 0.
      index = b.createUnaryOp(spv::OpConvertFToS, type_int_,
                              b.createUnaryBuiltinCall(type_float_, ext_inst_glsl_std_450_, GLSLstd450Floor, index));
      // The stride counts words. Base 0x1000, index 3 and stride 6 give address 0x1012.
      if (attributes.stride > 1) {
        index = b.createBinOp(spv::OpIMul, type_int_, index, b.makeIntConstant(int(attributes.stride)));
      }
      address = b.createBinOp(spv::OpIAdd, type_int_, address, index);
    }
    // The instruction's own offset is left out of the stored address, since each mini fetch adds
    // its own offset to it.
    b.createStore(address, var_main_.vfetch_address);
  }
  if (!needed_words) {
    StoreResult(instr.result, spv::NoResult);
    return;
  }

  // The needed words in increasing order; word_position[i] is word i's place among them.
  std::vector<spv::Id> loaded;
  // For needed words 0b0101, loaded holds words 0 and 2, and word_position[2] is 1. Entries of
  // words that were not loaded stay 0 and must not be used.
  uint32_t word_position[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    if (!((needed_words >> i) & 1)) continue;
    int32_t word_offset = attributes.offset + int32_t(i);
    spv::Id word_address =
        word_offset ? b.createBinOp(spv::OpIAdd, type_int_, address, b.makeIntConstant(word_offset)) : address;
    word_position[i] = uint32_t(loaded.size());
    loaded.push_back(LoadUint32FromSharedMemory(word_address));
  }
  auto word_count = uint32_t(loaded.size());
  // SPIR-V has no one-component vectors, so a single word stays a scalar. The return above
  // guarantees at least one word.
  spv::Id words = word_count > 1 ? b.createCompositeConstruct(type_uint_vectors_[word_count - 1], loaded) : loaded[0];
  using EndianField = decltype(xenos::vn_gpu_vertex_fetch_t::dword_1.endian);
  // The field is masked without a shift, which relies on it starting at bit 0 of word 1.
  words = EndianSwap32Uint(words, b.createBinOp(spv::OpBitwiseAnd, type_uint_, LoadVertexFetchConstantWord(fetch_constant, 1),
                                                b.makeUintConstant(uint32_t(EndianField::kValueMask))));
  auto word_of = [&](uint32_t i) {
    return word_count > 1 ? b.createCompositeExtract(words, type_uint_, word_position[i]) : words;
  };

  const xenos::VertexFormatInfo& format = *xenos::GetVertexFormatInfo(attributes.data_format);
  // Drops requested components that the format lacks: 0b1011 on a two-component format leaves
  // 0b0011. The type lookups and parts[0] below need at least one bit left, so a nonzero
  // needed_words has to imply a used format component.
  uint32_t format_used = used & ((1u << format.component_count) - 1);
  auto component_count = uint32_t(std::popcount(format_used));
  spv::Id type_float_n = type_float_vectors_[component_count - 1];
  // A vector times a scalar needs its own opcode. The value must have exactly component_count
  // components, so this cannot run after the zero padding at the end.
  auto multiply = [&](spv::Id value, spv::Id factor) {
    bool vector_by_scalar = component_count > 1 && !b.isVectorType(b.getTypeId(factor));
    return b.createNoContractionBinOp(vector_by_scalar ? spv::OpVectorTimesScalar : spv::OpFMul, type_float_n, value,
                                      factor);
  };
  auto float_constant = [&](const std::vector<float>& values) {
    if (values.size() == 1) return b.makeFloatConstant(values[0]);
    std::vector<spv::Id> ids;
    for (float v : values) ids.push_back(b.makeFloatConstant(v));
    return b.makeCompositeConstant(type_float_n, ids);
  };

  spv::Id value = spv::NoResult;
  switch (format.kind) {
    case Kind::kPacked: {
      spv::Id type_int_n = (attributes.is_signed ? type_int_vectors_ : type_uint_vectors_)[component_count - 1];
      spv::Id type_scalar = attributes.is_signed ? type_int_ : type_uint_;
      std::vector<spv::Id> parts;
      std::vector<float> scales, offsets;
      for (uint32_t c = 0; c < format.component_count; ++c) {
        // Skipped components leave no gap, so parts, scales and offsets keep the same order and
        // length.
        if (!((format_used >> c) & 1)) continue;
        const xenos::VertexFormatInfo::Component& field = format.components[c];
        spv::Id word = word_of(field.word);
        // OpBitFieldSExtract needs a base of the same type as its result, hence the cast before
        // the extraction.
        if (attributes.is_signed) word = b.createUnaryOp(spv::OpBitcast, type_int_, word);
        parts.push_back(b.createTriOp(attributes.is_signed ? spv::OpBitFieldSExtract : spv::OpBitFieldUExtract,
                                      type_scalar, word, b.makeUintConstant(field.offset),
                                      b.makeUintConstant(field.width)));
        // For an 8-bit field there are 256 levels: unsigned scales by 1/255, signed mode 0 by
        // 1/127, and the other mode by 1/127.5 with an offset of 0.5/127.5. In that last mode -128
        // maps to -1.0, 127 to 1.0, and 0 to a small positive value.
        double levels = std::ldexp(1.0, field.width);
        if (!attributes.is_signed) {
          scales.push_back(float(1.0 / (levels - 1.0)));
        } else if (attributes.signed_mode == 0) {
          scales.push_back(float(1.0 / (levels / 2.0 - 1.0)));
        } else {
          double scale = 1.0 / (levels / 2.0 - 0.5);
          scales.push_back(float(scale));
          offsets.push_back(float(0.5 * scale));
        }
      }
      spv::Id integers = component_count > 1 ? b.createCompositeConstruct(type_int_n, parts) : parts[0];
      value = b.createUnaryOp(attributes.is_signed ? spv::OpConvertSToF : spv::OpConvertUToF, type_float_n, integers);
      // Integer attributes keep their number, so 200 becomes 200.0. The break leaves just the
      // switch, and the exponent adjustment below still applies.
      if (attributes.is_integer) break;
      value = multiply(value, float_constant(scales));
      // In an 8-bit field -128 scales to about -1.008, which the maximum brings back to -1.0. The
      // other signed mode stays in range and needs an offset instead.
      if (attributes.is_signed && attributes.signed_mode == 0) {
        // The most negative code maps to -1.0 like the one above it.
        value = b.createBinBuiltinCall(type_float_n, ext_inst_glsl_std_450_, GLSLstd450FMax, value,
                                       float_constant(std::vector<float>(component_count, -1.0f)));
      } else if (attributes.is_signed) {
        value = b.createNoContractionBinOp(spv::OpFAdd, type_float_n, value, float_constant(offsets));
      }
      break;
    }
    case Kind::kHalfFloat: {
      std::vector<spv::Id> parts;
      // Word 0 holds components 0 and 1, word 1 holds 2 and 3. A mask of 0b1101 takes the low half
      // of word 0 and both halves of word 1, and the construct below joins the scalar and the pair
      // into a float3.
      for (uint32_t word = 0; word < 2; ++word) {
        uint32_t halves = (format_used >> (2 * word)) & 0b11;
        if (!halves) continue;
        spv::Id pair =
            b.createUnaryBuiltinCall(type_float2_, ext_inst_glsl_std_450_, GLSLstd450UnpackHalf2x16, word_of(word));
        parts.push_back(halves == 0b11 ? pair : b.createCompositeExtract(pair, type_float_, halves == 0b01 ? 0 : 1));
      }
      value = parts.size() > 1 ? b.createCompositeConstruct(type_float_n, parts) : parts[0];
      break;
    }
    case Kind::kInteger32: {
      // A component fills a whole word here, so the swapped words already have the component count
      // and order of the result.
      spv::Id integers = words;
      if (attributes.is_signed) {
        integers = b.createUnaryOp(spv::OpBitcast, type_int_vectors_[component_count - 1], words);
      }
      value = b.createUnaryOp(attributes.is_signed ? spv::OpConvertSToF : spv::OpConvertUToF, type_float_n, integers);
      if (attributes.is_integer) break;
      // Signed codes reach -1.0 exactly at -2^31, so no clamp is needed. In signed mode 1 the
      // added 2^-32 is half a step, as in the packed case.
      value = multiply(value, b.makeFloatConstant(attributes.is_signed ? 0x1p-31f : 0x1p-32f));
      if (attributes.is_signed && attributes.signed_mode == 1) {
        value = b.createNoContractionBinOp(spv::OpFAdd, type_float_n, value,
                                           float_constant(std::vector<float>(component_count, 0x1p-32f)));
      }
      break;
    }
    case Kind::kFloat32:
      value = b.createUnaryOp(spv::OpBitcast, type_float_n, words);
      break;
  }

  // Scales by a power of two whatever the format kind: an adjustment of -3 multiplies by 0.125.
  if (attributes.exp_adjust) {
    value = multiply(value, b.makeFloatConstant(std::ldexp(1.0f, attributes.exp_adjust)));
  }
  // Components past the format's read as 0.0.
  auto extra = uint32_t(std::popcount(used)) - component_count;
  // Missing components have higher numbers than those of the format, so zeros at the end keep the
  // order: a request for 0b1011 on a two-component format yields x, y, 0.
  if (extra) {
    value = b.createCompositeConstruct(type_float_vectors_[component_count + extra - 1],
                                       {value, const_float_vectors_0_[extra - 1]});
  }
  StoreResult(instr.result, value, false);
}

}  // namespace orvix::graphics
