// The back end's reading of the module: its declarations, and where its constants go (loose
// floats, bool and int constants, arrays and matrices of them).
#include <algorithm>
#include <bit>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

namespace {

// Decodes a SPIR-V string from operand `first` on: four characters to a word, the low byte first,
// ended by a zero byte. "abc" is the one word 0x00636261, and its fourth byte ends the text. With
// no zero byte the text stops at the instruction's last operand.
std::string LiteralString(const SpirvInstruction& in, uint32_t first) {
  std::string text;
  for (uint32_t i = first; i < in.count; ++i) {
    for (uint32_t b = 0; b < 4; ++b) {
      const char c = char((in.operands[i] >> (8 * b)) & 0xFF);
      if (c == 0) return text;
      text += c;
    }
  }
  return text;
}

}  // namespace

// Walks the module once, front to back, and hands each instruction to Declaration, which fills the
// tables Select and its helpers read. It stops at the first refusal that cannot wait, so the
// tables are complete only when it returns true.
bool BackEnd::Parse() {
  // The size is tested first, so that the magic number is read only from a module that has a
  // header.
  if (spirv_.size() < kSpirvHeaderWords || spirv_[0] != spv::MagicNumber) {
    return Refuse(kShaderErrorProgram, "the front end gave no module");
  }
  entry_position_ = SpirvSourcePosition(spirv_, 0);
  size_t at = kSpirvHeaderWords;
  bool in_function = false;
  while (at < spirv_.size()) {
    const uint32_t word_count = spirv_[at] >> 16;
    // The count's high half includes the opcode word itself. A count of 0 would keep `at` where it
    // is and loop for ever; one larger than what is left would read operands past the module's
    // end.
    if (word_count == 0 || word_count > spirv_.size() - at) return Refuse(kShaderErrorProgram, "a malformed module");
    // Operands are pointed at in spirv_, not copied, so in[0] is the word after the opcode. The
    // body's instructions keep these pointers: spirv_ must stay as it is for as long as body_ is
    // used.
    const SpirvInstruction in{spv::Op(spirv_[at] & 0xFFFF), &spirv_[at + 1], word_count - 1};
    at += word_count;
    // OpLine's operands are file, line and column; the file is dropped. The position holds for the
    // instructions that follow, until the next OpLine.
    if (in.op == spv::OpLine && in.count == 3) position_ = {in[1], in[2]};
    // An instruction the optimiser made without a line (OpNoLine) is named at the last line before
    // it in its function, the statement it came of, rather than at the entry's.
    if (in.op == spv::OpFunctionEnd) position_ = {0, 0};
    if (!Declaration(in, in_function)) return false;
  }
  return true;
}

// Sorts one instruction into the tables, or into body_ when it is code. It leans on SPIR-V's fixed
// order of sections: names and decorations come before types, and a type or constant before what
// is made of it, so each case can look up what it needs at once. RefuseAtUse is for declarations
// that do harm only if the body reads them.
bool BackEnd::Declaration(const SpirvInstruction& in, bool& in_function) {
  switch (in.op) {
    case spv::OpCapability:
      if (in[0] != spv::CapabilityShader) return Refuse(kShaderErrorProgram, "a capability the GPU lacks");
      return true;
    case spv::OpMemberName:
      member_names_[{in[0], in[1]}] = LiteralString(in, 2);
      return true;
    case spv::OpDecorate:
      // Operands here are the target id, the decoration, then its value. Decorations not named in
      // these tests are passed over without a refusal.
      if (in[1] == spv::DecorationBuiltIn) builtins_[in[0]] = in[2];
      if (in[1] == spv::DecorationBinding) bindings_[in[0]] = in[2];
      if (in[1] == spv::DecorationArrayStride) array_strides_[in[0]] = in[2];
      return true;
    case spv::OpDecorateString:
      if (in[1] == spv::DecorationUserSemantic) semantics_[in[0]] = LiteralString(in, 2);
      return true;
    case spv::OpMemberDecorate:
      if (in[2] == spv::DecorationOffset) offsets_[{in[0], in[1]}] = in[3];
      // This decoration carries no value: being in the set is the whole fact, and a member absent
      // from it is taken as laid out by columns.
      if (in[2] == spv::DecorationRowMajor) row_major_members_.insert({in[0], in[1]});
      if (in[2] == spv::DecorationMatrixStride) matrix_strides_[{in[0], in[1]}] = in[3];
      // Built-ins are recorded by variable id alone, so one that is a structure's member has no
      // place to go.
      if (in[2] == spv::DecorationBuiltIn) return Refuse(kShaderErrorProgram, "a built-in block is not supported yet");
      return true;
    case spv::OpTypeBool:
      // Booleans live as 1.0 and 0.0, as the ALU's compares give them.
      types_[in[0]] = {in.op, 1, 0, 0, 0, {}};
      return true;
    case spv::OpTypeVoid:
    case spv::OpTypeFunction:
      types_[in[0]].op = in.op;
      return true;
    case spv::OpTypeInt:
      // An int has 0 components where a float or bool has 1. OpConstantNull and Value rely on it
      // to turn away a lone int, and Variable raises it to 1 for a vertex element.
      types_[in[0]] = {in.op, 0, 0, 0, 0, {}};
      return true;
    case spv::OpTypeFloat:
      if (in[1] != 32) return Refuse(kShaderErrorProgram, "only 32-bit floats are supported");
      types_[in[0]] = {in.op, 1, 0, 0, 0, {}};
      return true;
    case spv::OpTypeVector:
      if (types_[in[1]].op != spv::OpTypeFloat && types_[in[1]].op != spv::OpTypeBool && types_[in[1]].op != spv::OpTypeInt) {
        return Refuse(kShaderErrorProgram, "only float, bool and int vectors are supported yet");
      }
      types_[in[0]] = {in.op, in[2], in[1], 0, 0, {}};
      return true;
    case spv::OpTypeMatrix:
      // A matrix's element is its column type, which has to be a vector, as IsFloat would let a
      // plain float through as well. Four columns of float3 give components 4, and the 3 rows are
      // found as the element's components.
      if (!IsFloat(types_[in[1]]) || types_[in[1]].op != spv::OpTypeVector) {
        return Refuse(kShaderErrorProgram, "only float matrices are supported yet");
      }
      types_[in[0]] = {in.op, in[2], in[1], 0, 0, {}};  // components: the columns
      return true;
    case spv::OpTypeArray: {
      // The length operand is the id of a constant, not the number itself, so it has to be in
      // integers_ already.
      auto length = integers_.find(in[2]);
      if (length == integers_.end() || length->second == 0) return Refuse(kShaderErrorProgram, "an array of no known length");
      Type t{in.op, 0, in[1], 0, 0, {}};
      t.length = length->second;
      types_[in[0]] = t;
      return true;
    }
    case spv::OpTypeStruct: {
      Type t{in.op, 0, 0, 0, 0, {}};
      for (uint32_t i = 1; i < in.count; ++i) t.members.push_back(in[i]);
      types_[in[0]] = t;
      return true;
    }
    case spv::OpTypePointer:
      // The element is the type pointed to, and the fourth field the storage class: SPIR-V lists
      // them the other way round.
      types_[in[0]] = {in.op, 0, in[2], in[1], 0, {}};
      return true;
    case spv::OpTypeImage:
      // Operand 2 is the dimension, 4 says whether the image is arrayed and 5 whether it is
      // multisampled. Operand 3, the depth flag, is not looked at.
      if ((in[2] != spv::Dim2D && in[2] != spv::Dim3D && in[2] != spv::DimCube) || in[4] != 0 || in[5] != 0) {
        return Refuse(kShaderErrorProgram, "only 2D, 3D and cube textures are supported yet");
      }
      types_[in[0]] = {in.op, 0, 0, 0, in[2], {}};
      return true;
    case spv::OpTypeSampledImage:
    case spv::OpTypeSampler:
      types_[in[0]] = {in.op, 0, in[1], 0, 0, {}};
      return true;
    case spv::OpConstant:
      // The operand is the constant's bits: 0x3F800000 becomes 1.0 here. Ints stay as raw words,
      // and a reader that wants the sign casts them back. A float is kept as a vector of one, so
      // that scalars and vectors share literals_.
      if (types_[in[0]].op == spv::OpTypeFloat) {
        literals_[in[1]] = {std::bit_cast<float>(in[2])};
      } else if (types_[in[0]].op == spv::OpTypeInt) {
        integers_[in[1]] = in[2];
      }
      return true;
    case spv::OpConstantComposite: {
      if (types_[in[0]].op == spv::OpTypeArray && in.count >= 2) {
        // Only the elements' ids are kept; their values stay in the tables those ids belong to.
        array_composites_[in[1]].assign(in.operands + 2, in.operands + in.count);
        return true;
      }
      // Integer vectors are fetch offsets.
      if (types_[in[0]].op == spv::OpTypeVector && types_[types_[in[0]].element].op == spv::OpTypeInt) {
        std::vector<int32_t> values;
        for (uint32_t i = 2; i < in.count; ++i) {
          auto it = integers_.find(in[i]);
          if (it == integers_.end()) return RefuseAtUse(in[1], "a composite constant of unknown integers");
          // The cast brings back the sign: a stored 0xFFFFFFFE is an offset of -2.
          values.push_back(int32_t(it->second));
        }
        int_vectors_[in[1]] = values;
        return true;
      }
      // A matrix of constant columns: its registers are theirs.
      if (types_[in[0]].op == spv::OpTypeMatrix) return MatrixOfValues(in[0], in[1], {in.operands + 2, in.operands + in.count});
      std::vector<float> values;
      for (uint32_t i = 2; i < in.count; ++i) {
        auto it = literals_.find(in[i]);
        // Each part has to be a single number. Bools pass too, as they are in literals_ as 1.0 or
        // 0.0; a part that is itself a vector does not.
        if (it == literals_.end() || it->second.size() != 1) return RefuseAtUse(in[1], "a composite constant that is not a float vector");
        values.push_back(it->second[0]);
      }
      literals_[in[1]] = values;
      return true;
    }
    case spv::OpConstantNull:
      if (types_[in[0]].op == spv::OpTypeMatrix) {
        const uint32_t rows = types_[types_[in[0]].element].components;
        // The zero column gets an id of the back end's own, one for each row count. A null matrix
        // of 4 columns and 3 rows names kNullColumns + 3 four times, and others of 3 rows share
        // that literal.
        literals_[kNullColumns + rows] = std::vector<float>(rows, 0.0f);
        return MatrixOfValues(in[0], in[1], std::vector<uint32_t>(types_[in[0]].components, kNullColumns + rows));
      }
      if (types_[in[0]].components == 0) return RefuseAtUse(in[1], "a null constant that is not a float");
      literals_[in[1]] = std::vector<float>(types_[in[0]].components, 0.0f);
      return true;
    case spv::OpVariable:
      return Variable(in);
    case spv::OpFunction:
      // One function is allowed in the whole module: the counter refuses a second even after the
      // first has ended. So body_ holds a single function's code, and calls have to be inlined
      // before this point.
      if (in_function || functions_++ != 0) return Refuse(kShaderErrorProgram, "function calls are not supported yet");
      in_function = true;
      return true;
    case spv::OpFunctionEnd:
      in_function = false;
      return true;
    case spv::OpExtInstImport:
      // The set's result id is not kept, since only this one is let through.
      if (LiteralString(in, 1) != "GLSL.std.450") return Refuse(kShaderErrorProgram, "an unknown instruction set");
      return true;
    case spv::OpEntryPoint:
    case spv::OpExecutionMode:
    case spv::OpMemoryModel:
    case spv::OpExtension:
    case spv::OpSource:
    case spv::OpSourceContinued:
    case spv::OpSourceExtension:
      return true;
    case spv::OpName:
      names_[in[0]] = LiteralString(in, 1);
      return true;
    case spv::OpString:
    case spv::OpLine:
    case spv::OpNoLine:
    case spv::OpModuleProcessed:
      // Parse has taken the position from OpLine already. Listing these here keeps them out of
      // body_ when they stand inside the function.
      return true;
    case spv::OpConstantTrue:
    case spv::OpConstantFalse:
      // The same 1.0 and 0.0 that computed booleans hold, so constants and compares can be mixed.
      literals_[in[1]] = {in.op == spv::OpConstantTrue ? 1.0f : 0.0f};
      return true;
    case spv::OpDecorateId:
      return true;
    case spv::OpUndef:
      if (types_[in[0]].op == spv::OpTypeMatrix) {
        const uint32_t rows = types_[types_[in[0]].element].components;
        // undefined_ maps an id to its component count. The columns share one made-up id per row
        // count, as a null matrix's do, and Value reads such a column as zeros.
        undefined_[kUndefinedColumns + rows] = rows;
        return MatrixOfValues(in[0], in[1], std::vector<uint32_t>(types_[in[0]].components, kUndefinedColumns + rows));
      }
      // An undefined int records 0 components, which Value does not read as zeros but refuses.
      // OpUndef may also stand inside the function; it is taken here and never reaches body_.
      undefined_[in[1]] = types_[in[0]].components;
      return true;
    default:
      // body_ and body_positions_ grow together: Select reads the position of body_[n] at the same
      // n. Outside the function an unknown instruction is refused at once, while inside it the
      // choice is left to Instruction.
      if (in_function) {
        body_.push_back(in);
        body_positions_.push_back(position_);
        return true;
      }
      return Unsupported(in.op, "a declaration");
  }
}

// A matrix whose registers (SPIR-V's columns) are the values given.
bool BackEnd::MatrixOfValues(uint32_t type, uint32_t id, std::vector<uint32_t> columns) {
  // `values` holds the ids of the columns, and one id may stand for several of them. Matrices in
  // constant registers leave it empty and are found by their first register instead. Nothing here
  // can fail; the result is true so that callers can return it directly.
  Matrix m;
  m.rows = types_[types_[type].element].components;
  m.columns = types_[type].components;
  m.values = std::move(columns);
  matrices_[id] = std::move(m);
  return true;
}

// False for bool vectors, although they live in registers as floats, and for matrices and arrays,
// which callers have to test for themselves.
bool BackEnd::IsFloat(const Type& t) {
  return t.op == spv::OpTypeFloat || (t.op == spv::OpTypeVector && types_[t.element].op == spv::OpTypeFloat);
}

// Files a variable by its storage class. Most refusals wait for a use, since a shader may declare
// inputs or resources it never reads.
bool BackEnd::Variable(const SpirvInstruction& in) {
  const Type& pointer = types_[in[0]];
  const Type& pointee = types_[pointer.element];
  const uint32_t id = in[1];
  switch (in[2]) {
    case spv::StorageClassInput:
    case spv::StorageClassOutput: {
      Interface io;
      io.storage = in[2];
      if (auto b = builtins_.find(id); b != builtins_.end()) io.builtin = b->second;
      if (auto s = semantics_.find(id); s != semantics_.end()) io.semantic = s->second;
      io.components = pointee.components;
      // The face is the one bool input let through the float test below.
      const bool front_facing = io.builtin == spv::BuiltInFrontFacing && pointee.op == spv::OpTypeBool;
      // A vertex element read as ints (BLENDINDICES as an int4) is fetched as floats: the
      // declaration's format gives whole numbers, and the GPU holds ints as floats.
      const bool int_element = type_ == kGpuShaderTypeVertex && in[2] == spv::StorageClassInput && !io.builtin &&
                               (pointee.op == spv::OpTypeInt ||
                                (pointee.op == spv::OpTypeVector && types_[pointee.element].op == spv::OpTypeInt));
      // A lone int has 0 components in types_ and would fetch nothing; an int4 keeps its 4.
      if (int_element) io.components = std::max(io.components, 1u);
      if (!IsFloat(pointee) && !front_facing && !int_element) {
        return RefuseAtUse(id, "an input or output that is not a float vector");
      }
      interface_[id] = io;
      return true;
    }
    case spv::StorageClassUniform:
      return ConstantBlock(id, pointer.element);
    case spv::StorageClassUniformConstant:
      // sampler2D, or a Texture2D whose register names the fetch constant, with its SamplerState.
      if (pointee.op == spv::OpTypeSampledImage || pointee.op == spv::OpTypeImage) {
        // The binding is the fetch constant's number, and a texture without one gets fetch
        // constant 0.
        samplers_[id] = bindings_.count(id) ? bindings_[id] : 0;
        const Type& image = pointee.op == spv::OpTypeSampledImage ? types_[pointee.element] : pointee;
        // Both sets hold fetch constant numbers, not variable ids. A 2D texture is in neither.
        if (image.image_dim == spv::Dim3D) volume_fetch_constants_.insert(samplers_[id]);
        if (image.image_dim == spv::DimCube) cube_fetch_constants_.insert(samplers_[id]);
        return true;
      }
      if (pointee.op == spv::OpTypeSampler) {
        // No fetch constant is taken for it: when image and sampler are joined, OpSampledImage
        // passes on the image's alone.
        sampler_states_.insert(id);
        return true;
      }
      return RefuseAtUse(id, "a resource of a kind not supported yet");
    case spv::StorageClassFunction: {
      // What the optimiser leaves of a local variable: an array indexed by a value.
      const Type& element = types_[pointee.element];
      // Temporaries cannot be given yet, so only the length and width are noted. Select first
      // works out first_temp_, then calls PlaceLocalArrays.
      if (pointee.op != spv::OpTypeArray || !IsFloat(element)) {
        return RefuseAtUse(id, "a local variable the optimiser could not remove");
      }
      local_arrays_[id] = {0, pointee.length, element.components};
      return true;
    }
    default:
      return RefuseAtUse(id, "a variable of a storage class not supported yet");
  }
}

// The loose constants: every member one float register or a run of them (at its HLSL offset).
bool BackEnd::ConstantBlock(uint32_t id, uint32_t block_type) {
  const Type& block = types_[block_type];
  if (block.op != spv::OpTypeStruct) return Refuse(kShaderErrorProgram, "a constant block that is not a structure");
  for (uint32_t m = 0; m < block.members.size(); ++m) {
    if (BlockMember(block_type, m)) continue;
    // A constant of a kind not supported yet is refused where the body reads it, at its place.
    if (error_->number != kShaderErrorProgram) return false;
    // Only program errors get this far; a limit error, such as a register past 255, has ended the
    // compile above. The error is filed under the member's index and then cleared, as one left in
    // error_ would stand for the whole compile.
    refused_members_[m] = *error_;
    error_.reset();
  }
  uniform_block_ = id;
  return true;
}

// Gives one member its registers: matrices and arrays go to their own methods, ints to b or i
// registers, and floats are placed here. A bool constant arrives as an int, since SPIR-V allows no
// bool type in a uniform block.
bool BackEnd::BlockMember(uint32_t block_type, uint32_t m) {
  const Type& member = types_[types_[block_type].members[m]];
  // The offset is put right before any check, so the limits below and the table see the register
  // the program really uses.
  const uint32_t offset = StageOffset(member_names_[{block_type, m}], offsets_[{block_type, m}]);
  if (member.op == spv::OpTypeMatrix) return MatrixConstant(block_type, m, member, offset);
  if (member.op == spv::OpTypeArray) return ArrayConstant(block_type, m, types_[block_type].members[m], offset);
  const bool ints = member.op == spv::OpTypeInt || (member.op == spv::OpTypeVector && types_[member.element].op == spv::OpTypeInt);
  // An int at a float register reads those floats as whole numbers, as ints made of floats are.
  const std::string& name = member_names_[{block_type, m}];
  const bool at_float_register = std::any_of(register_bindings_.begin(), register_bindings_.end(),
                                             [&](const HlslRegisterBinding& b) { return b.name == name && b.kind == 'c'; });
  if (ints && !at_float_register) return BoolOrIntConstant(name, m);
  if (!ints && !IsFloat(member)) return Refuse(kShaderErrorProgram, "only float and vector constants are supported yet");
  // A value has to fit in what is left of its register. A float2 at byte 8 ends at 16 and passes;
  // a float3 there would end at 20 and is refused.
  if (offset % 16 + member.components * 4 > 16) return Refuse(kShaderErrorProgram, "a constant across two registers");
  if (offset / 16 >= kGpuShaderMaxConstants) return Refuse(kShaderErrorLimit, "a constant past register 255");
  // The byte offset is kept, not the register, because a member may start part way in: offset 24
  // is register 1 from z on.
  uniform_members_[m] = offset;
  ShaderConstantTableEntry entry;
  entry.name = name;
  entry.register_index = offset / 16;
  table_.push_back(entry);
  // LiteralRegister puts literals after the highest register in this set, so each named constant
  // has to be in it before selection starts. Members that share a register add it once but have a
  // table entry each.
  used_constant_registers_.insert(offset / 16);
  return true;
}

// A member's offset in the stage's float registers: a constant that shares a register with one
// before it is placed past them in the front end's text, and goes back to its own here.
uint32_t BackEnd::StageOffset(const std::string& name, uint32_t offset) const {
  constexpr uint32_t kRegisterBytes = 16;
  const uint32_t r = offset / kRegisterBytes;
  for (const HlslRegisterBinding& b : register_bindings_) {
    // `r >= b.placed` comes first because the subtraction is unsigned and would wrap. For a
    // constant of 2 registers bound to c5 and placed at 40, offset 660 is register 41, byte 4: it
    // becomes (5 + 41 - 40) * 16 + 4 = 100, which is c6.y.
    if (b.kind == 'c' && b.name == name && b.placed != HlslRegisterBinding::kNone && r >= b.placed && r - b.placed < b.count) {
      return (b.number + r - b.placed) * kRegisterBytes + offset % kRegisterBytes;
    }
  }
  return offset;
}

// A bool or int constant at the b or i register the text binds it to.
bool BackEnd::BoolOrIntConstant(const std::string& name, uint32_t m) {
  // The search goes by name alone. BlockMember has already ruled out a binding of kind 'c' for
  // this name.
  auto binding = std::find_if(register_bindings_.begin(), register_bindings_.end(),
                              [&](const HlslRegisterBinding& b) { return b.name == name; });
  if (binding == register_bindings_.end()) {
    return Refuse(kShaderErrorProgram, "a bool or int constant without a b or i register: " + name);
  }
  if (binding->number == HlslRegisterBinding::kNone) return true;  // of the other stage: refused where it is read
  const bool is_bool = binding->kind == 'b';
  const uint32_t per_stage = is_bool ? kBoolConstantsPerStage : kLoopConstantsPerStage;
  if (binding->number >= per_stage) {
    return Refuse(kShaderErrorLimit, is_bool ? "a bool constant past register 127" : "an int constant past register 15");
  }
  (is_bool ? bool_members_ : int_members_)[m] = binding->number + (type_ == kGpuShaderTypePixel ? per_stage : 0);
  ShaderConstantTableEntry entry;
  entry.name = name;
  entry.register_set = is_bool ? ShaderRegisterSet::kBool : ShaderRegisterSet::kInt4;
  // The table gives the number within the stage, while the member map holds the GPU's own, where
  // the pixel shader's registers follow the vertex shader's. A pixel shader's b3 is 3 here and 128
  // + 3 = 131 there; its i2 is 2 and 18.
  entry.register_index = binding->number;
  table_.push_back(entry);
  return true;
}

// An array of float scalars or vectors takes one register per element from a register boundary
// on; the table counts its registers.
bool BackEnd::ArrayConstant(uint32_t block_type, uint32_t m, uint32_t array_type, uint32_t offset) {
  constexpr uint32_t kRegisterBytes = 16;
  const Type& array = types_[array_type];
  const Type& element = types_[array.element];
  // Matrices have to leave before the next test, as IsFloat is false for them.
  if (element.op == spv::OpTypeMatrix) return MatrixArrayConstant(block_type, m, array_type, offset);
  if (!IsFloat(element)) return Refuse(kShaderErrorProgram, "an array of constants that are not floats or float vectors");
  // HLSL gives even a float array's elements a register each, so a stride of 4 is refused:
  // indexing steps by whole registers.
  if (offset % kRegisterBytes != 0 || array_strides_[array_type] != kRegisterBytes) {
    return Refuse(kShaderErrorProgram, "an array not packed one register to an element");
  }
  if (array.length > kGpuShaderMaxConstants - offset / kRegisterBytes) return Refuse(kShaderErrorLimit, "a constant past register 255");
  array_members_[m] = {offset / kRegisterBytes, array.length, element.components};
  ShaderConstantTableEntry entry;
  entry.name = member_names_[{block_type, m}];
  entry.register_index = offset / kRegisterBytes;
  entry.register_count = array.length;
  table_.push_back(entry);
  // The whole run is claimed, not just its first register, or a literal could land on a later
  // element.
  for (uint32_t r = 0; r < array.length; ++r) used_constant_registers_.insert(offset / kRegisterBytes + r);
  return true;
}

// An array of matrices: each element its rows or columns, one register each, the elements one
// after another.
bool BackEnd::MatrixArrayConstant(uint32_t block_type, uint32_t m, uint32_t array_type, uint32_t offset) {
  constexpr uint32_t kRegisterBytes = 16;
  const Type& array = types_[array_type];
  const Type& element = types_[array.element];
  // Describes element 0 only; the others follow in steps of Registers(). Ten row-major matrices of
  // 3 rows from c20 on have a stride of 48 bytes and fill c20 to c49. The layout is looked up on
  // the block's member, where SPIR-V puts it even for an array.
  Matrix first{offset / kRegisterBytes, types_[element.element].components, element.components,
               row_major_members_.count({block_type, m}) != 0, std::nullopt};
  const uint32_t registers = first.Registers();
  if (offset % kRegisterBytes != 0 || matrix_strides_[{block_type, m}] != kRegisterBytes ||
      array_strides_[array_type] != registers * kRegisterBytes) {
    return Refuse(kShaderErrorProgram, "an array of matrices not packed one register to a row or column");
  }
  if (array.length > (kGpuShaderMaxConstants - first.first_register) / registers) {
    return Refuse(kShaderErrorLimit, "a constant past register 255");
  }
  matrix_arrays_[m] = {first, array.length};
  ShaderConstantTableEntry entry;
  entry.name = member_names_[{block_type, m}];
  entry.register_index = first.first_register;
  entry.register_count = array.length * registers;
  table_.push_back(entry);
  for (uint32_t r = 0; r < entry.register_count; ++r) used_constant_registers_.insert(first.first_register + r);
  return true;
}

// A matrix takes one register per row (SPIR-V's row-major decoration) or per column, from a
// register boundary on; the table counts its registers.
bool BackEnd::MatrixConstant(uint32_t block_type, uint32_t m, const Type& member, uint32_t offset) {
  constexpr uint32_t kRegisterBytes = 16;
  const bool row_major = row_major_members_.count({block_type, m}) != 0;
  const uint32_t rows = types_[member.element].components, columns = member.components;
  // With 3 rows and 4 columns, the row-major form takes 3 registers of four floats, the other 4
  // registers of three.
  const uint32_t registers = row_major ? rows : columns;
  if (offset % kRegisterBytes != 0 || matrix_strides_[{block_type, m}] != kRegisterBytes) {
    return Refuse(kShaderErrorProgram, "a matrix not packed one register to a row or column");
  }
  // The sum is one past the last register, so it may equal the limit: 4 registers from c252 on
  // fit, from c253 on they do not.
  if (offset / kRegisterBytes + registers > kGpuShaderMaxConstants) return Refuse(kShaderErrorLimit, "a constant past register 255");
  matrix_members_[m] = {offset / kRegisterBytes, rows, columns, row_major};
  ShaderConstantTableEntry entry;
  entry.name = member_names_[{block_type, m}];
  entry.register_index = offset / kRegisterBytes;
  entry.register_count = registers;
  table_.push_back(entry);
  for (uint32_t r = 0; r < registers; ++r) used_constant_registers_.insert(offset / kRegisterBytes + r);
  return true;
}

}  // namespace orvix::console::back_end
