// The back end's access chains and loads: elements of constants (at literal indexes, relative to
// aL or a0), matrices, and arrays of temporaries.
#include <algorithm>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

// An element of an array of constants at an index the module states (an index only known when
// drawing is relative addressing, not taken yet), or one component of it.
bool BackEnd::ArrayAccess(const SpirvInstruction& in, const ConstantArray& array) {
  if (in.count < 5 || in.count > 6) return Refuse(kShaderErrorProgram, "an access of a kind not supported yet");
  auto index = integers_.find(in[4]);
  if (index == integers_.end()) return RelativeAccess(in, array);
  if (index->second >= array.length) return Refuse(kShaderErrorProgram, "an index past an array of constants");
  Location l{false, array.first_register + index->second, {0, 1, 2, 3}, array.components};
  if (in.count == 6) {
    auto component = integers_.find(in[5]);
    if (component == integers_.end() || component->second >= array.components) {
      return Refuse(kShaderErrorProgram, "a component of an array's element not supported yet");
    }
    l.swizzle.fill(uint8_t(component->second));
    l.components = 1;
  }
  constant_pointers_[in[1]] = l;
  return true;
}

// An index only known when drawing: the innermost loop's counter from 0 by 1 is aL (the game's
// loop constants start it at 0 and step it by 1, as the counter runs), a float made an int is a0.
bool BackEnd::RelativeAccess(const SpirvInstruction& in, const ConstantArray& array) {
  RelativeElement element{array, std::nullopt, std::nullopt};
  const auto [index, offset] = IndexBase(in[4]);
  const std::optional<uint32_t> first = MovedRegister(array.first_register, offset, kGpuShaderMaxConstants);
  if (!first) return false;
  element.array.first_register = *first;
  if (address_indexes_.count(index)) {
    element.address = index;
  } else if (const ActiveLoop* loop = CounterLoop(index); !loop) {
    return Refuse(kShaderErrorProgram, "an array of constants indexed by integer arithmetic not supported yet");
  } else if (loop != InnermostLoop() || loop->down_from) {
    return Refuse(kShaderErrorProgram, "an array of constants indexed by a counter other than the innermost loop's "
                                       "from 0 (aL is that loop's)");
  }
  if (in.count == 6) {
    auto component = integers_.find(in[5]);
    if (component == integers_.end() || component->second >= array.components) {
      return Refuse(kShaderErrorProgram, "a component of an array's element not supported yet");
    }
    element.component = component->second;
  }
  relative_pointers_[in[1]] = element;
  return true;
}

// An int made of a float: its whole part (toward 0, as the conversion is), which a0 takes where
// a scalar one indexes; ints of vectors are whole numbers per component.
bool BackEnd::AddressIndex(const SpirvInstruction& in) {
  const std::optional<Location> value = Value(in[2]);
  if (!value) return false;
  const uint32_t n = types_[in[0]].op == spv::OpTypeInt ? 1 : types_[in[0]].components;
  if (!Unary(AluVectorOpcode::kTrunc, in[1], n, *value)) return false;
  if (n == 1) address_indexes_.insert(in[1]);
  int_values_.insert(in[1]);
  return true;
}

// Whether the instruction gives an int or a vector of ints.
bool BackEnd::IntResult(const SpirvInstruction& in) const {
  auto type = types_.find(in[0]);
  if (type == types_.end()) return false;
  if (type->second.op == spv::OpTypeInt) return true;
  auto element = types_.find(type->second.element);
  return type->second.op == spv::OpTypeVector && element != types_.end() && element->second.op == spv::OpTypeInt;
}

// Parts of ints made of floats are ints made of floats.
bool BackEnd::KeepsIntValues(const SpirvInstruction& in) {
  if (IntResult(in)) IntValue(in);
  return true;
}

// The result is an int held as a float, a whole number in its register: a scalar one indexes as a
// float made an int does (a0 its floor, exact on a whole number).
void BackEnd::IntValue(const SpirvInstruction& in) {
  int_values_.insert(in[1]);
  if (auto type = types_.find(in[0]); type != types_.end() && type->second.op == spv::OpTypeInt) {
    address_indexes_.insert(in[1]);
  }
}

// An int operand of arithmetic on ints held as floats: one of them, or a literal.
std::optional<Location> BackEnd::IntegerOperand(uint32_t id, uint32_t n) {
  if (auto literal = integers_.find(id); literal != integers_.end()) {
    const std::optional<Location> l = LiteralRegister({float(int32_t(literal->second))});
    if (!l) return std::nullopt;
    return Broadcast(*l, n);
  }
  if (auto literals = int_vectors_.find(id); literals != int_vectors_.end()) {
    std::vector<float> values;
    for (const int32_t v : literals->second) values.push_back(float(v));
    return LiteralRegister(values);
  }
  if (!int_values_.count(id)) {
    Refuse(kShaderErrorProgram, "integer arithmetic on other than ints made of floats and literals is not supported yet");
    return std::nullopt;
  }
  return Value(id);
}

// Adds, subtracts, products and negations of whole numbers held as floats stay whole (exactly,
// while they stay within the float's 24 bits); quotients below.
bool BackEnd::IntegerArithmetic(const SpirvInstruction& in, uint32_t n) {
  n = std::max(n, 1u);  // an int scalar's type counts no components
  std::optional<Location> a = IntegerOperand(in[2], n);
  if (!a) return false;
  if (in.op == spv::OpSNegate) {
    const std::optional<Location> negated = Negated(*a);
    if (!negated) return false;
    Bind(in[1], *negated);
    IntValue(in);
    return true;
  }
  std::optional<Location> b = IntegerOperand(in[3], n);
  if (!b) return false;
  if (in.op == spv::OpISub) b = Negated(*b);
  if (!b || !Binary(in.op == spv::OpIMul ? AluVectorOpcode::kMul : AluVectorOpcode::kAdd, in[1], n, *a, *b)) return false;
  IntValue(in);
  return true;
}

// Quotients of whole numbers held as floats, cut toward 0, and the remainders they leave (with the
// sign of the dividend, as C's). The reciprocal may fall an ulp short of 1/b, which would cut a
// whole quotient one below: the product is raised by a part in 2^20 first, less than a fractional
// quotient's distance to the next whole one while the dividend is below 2^20.
bool BackEnd::IntegerQuotient(const SpirvInstruction& in, uint32_t n) {
  n = std::max(n, 1u);
  const std::optional<Location> a = IntegerOperand(in[2], n), b = IntegerOperand(in[3], n);
  const std::optional<Location> raise = LiteralRegister({1.0f + 0x1p-20f});
  if (!a || !b || !raise) return false;
  const bool remainder = in.op != spv::OpSDiv;
  const uint32_t reciprocal = ScratchId(), raised = ScratchId(), product = ScratchId();
  const uint32_t quotient = remainder ? ScratchId() : in[1];
  if (!PerComponent(AluScalarOpcode::kRcp, reciprocal, n, *b) ||
      !Binary(AluVectorOpcode::kMul, raised, n, values_[reciprocal], Broadcast(*raise, n)) ||
      !Binary(AluVectorOpcode::kMul, product, n, *a, values_[raised]) ||
      !Unary(AluVectorOpcode::kTrunc, quotient, n, values_[product])) {
    return false;
  }
  for (const uint32_t scratch : {reciprocal, raised, product}) pending_release_.push_back(scratch);
  IntValue(in);
  if (!remainder) return true;
  pending_release_.push_back(quotient);
  std::optional<Location> dividend = *a;
  if (!WithinConstantReads(values_[quotient], *b, dividend)) return false;
  std::string s[3];
  const std::optional<Location> d = Define(in[1], n);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, (1u << n) - 1),
                     {values_[quotient].Source(s[0]).Neg(), b->Source(s[1]), dividend->Source(s[2])}));
  return true;
}

// Compares of whole numbers held as floats are the floats' compares.
bool BackEnd::IntCompare(const SpirvInstruction& in) const {
  return int_values_.count(in[2]) || int_values_.count(in[3]);
}

bool BackEnd::IntegerCompare(const SpirvInstruction& in, uint32_t n) {
  const uint32_t width = std::max(n, 1u);
  const std::optional<Location> a = IntegerOperand(in[2], width), b = IntegerOperand(in[3], width);
  return a && b && Compared(in.op, in[1], width, *a, *b);
}

// The element read into a register of its own, after a0 is set when the index is a float's.
bool BackEnd::RelativeLoad(uint32_t id, const RelativeElement& element) {
  if (element.address) {
    const Location& whole = values_[*element.address];
    const std::optional<Location> scratch = Scratch(1);
    if (!scratch) return false;
    const std::string x(1, "xyzw"[whole.swizzle[0]]);
    Emit(gt::ScalarAlu(AluScalarOpcode::kMaxAsf, gt::RegDest(scratch->index, 1), {true, whole.index, x}));
  }
  const uint32_t n = element.component ? 1 : element.array.components;
  std::string swizzle = "xyzw";
  if (element.component) swizzle.assign(4, "xyzw"[*element.component]);
  const gt::AluSource source = gt::AluSource{false, element.array.first_register, swizzle}.Rel();
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  ucode::AluInstruction copy = gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << n) - 1), {source, source});
  Emit(element.address ? gt::ConstantsRelativeToA0(copy) : copy);
  return true;
}

// An element of an array of matrices: at a literal index its registers, at a float made an int
// (plus or less a literal) relative to a0; aL steps one register, not an element's.
bool BackEnd::MatrixArrayAccess(const SpirvInstruction& in, const MatrixArray& array) {
  if (in.count != 5 && in.count != 6) {
    return Refuse(kShaderErrorProgram, "a component of an element of an array of matrices not supported yet");
  }
  Matrix element = array.first;
  const uint32_t registers = element.Registers();
  if (auto index = integers_.find(in[4]); index != integers_.end()) {
    if (index->second >= array.length) return Refuse(kShaderErrorProgram, "an index past an array of constants");
    element.first_register += index->second * registers;
  } else {
    const auto [moved, offset] = IndexBase(in[4]);
    if (!address_indexes_.count(moved)) {
      return Refuse(kShaderErrorProgram, "an array of matrices indexed by other than a float made an int (aL steps one "
                                         "register, not an element's)");
    }
    const std::optional<uint32_t> first = MovedRegister(element.first_register, offset * registers, kGpuShaderMaxConstants);
    if (!first) return false;
    element.first_register = *first;
    element.address = moved;
  }
  if (in.count == 6) return MatrixColumnAccess(in[1], element, in[5]);
  matrix_pointers_[in[1]] = element;
  return true;
}

// A SPIR-V column of a matrix (an HLSL row: m[i]), read where it is loaded.
bool BackEnd::MatrixColumnAccess(uint32_t pointer, const Matrix& matrix, uint32_t index_id) {
  auto index = integers_.find(index_id);
  if (index == integers_.end() || index->second >= matrix.columns) {
    return Refuse(kShaderErrorProgram, "a row of a matrix at an index known when drawing not supported yet");
  }
  matrix_column_pointers_[pointer] = {matrix, index->second};
  return true;
}

// The column loaded: of a matrix at an index known when drawing, from copies of its registers.
bool BackEnd::LoadMatrixColumn(const SpirvInstruction& in, const Matrix& matrix, uint32_t column) {
  const uint32_t matrix_id = ScratchId();
  if (matrix.address) {
    if (!LoadRelativeMatrix(matrix_id, matrix)) return false;
    pending_release_.push_back(matrix_id);
  } else {
    matrices_[matrix_id] = matrix;
  }
  const uint32_t operands[] = {in[0], in[1], matrix_id, column};
  return MatrixExtract({spv::OpCompositeExtract, operands, 4}, matrices_[matrix_id]);
}

// A matrix loaded at a float made an int: the index's whole part times the registers of an
// element, in a register the loaded matrix owns (its products set a0 from it).
bool BackEnd::LoadRelativeMatrix(uint32_t id, Matrix matrix) {
  const Location whole = Broadcast(values_[*matrix.address], 1);
  const std::optional<Location> registers = Literal(float(matrix.Registers()), 1);
  const std::optional<Location> d = registers ? Define(id, 1) : std::nullopt;
  if (!d) return false;
  std::string sw, sr;
  Emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(d->index, 1), {whole.Source(sw), registers->Source(sr)}));
  matrix.address = id;
  matrices_[id] = matrix;
  return true;
}

// a0 from a relative matrix's register.
bool BackEnd::SetMatrixAddress(const Matrix& matrix) {
  const Location& scaled = values_[*matrix.address];
  const std::optional<Location> scratch = Scratch(1);
  if (!scratch) return false;
  const std::string x(1, "xyzw"[scaled.swizzle[0]]);
  Emit(gt::ScalarAlu(AluScalarOpcode::kMaxAsf, gt::RegDest(scratch->index, 1), {true, scaled.index, x}));
  return true;
}

// Arrays of temporaries: a run of registers for the whole program, an element at an index
// the module states its register, at the innermost loop's counter from 0 r[first+aL] (registers
// are relative to aL only). Loads copy the element, so a later store cannot change them.
bool BackEnd::PlaceLocalArrays() {
  for (auto& [id, array] : local_arrays_) {
    for (uint32_t k = 0; k < array.length; ++k) {
      const std::optional<uint32_t> r = AllocateRegister();
      if (!r) return false;
      if (k == 0) array.first_register = *r;
      if (*r != array.first_register + k) return Refuse(kShaderErrorLimit, "no run of registers left for an array");
      ++register_users_[*r];
    }
  }
  return true;
}

bool BackEnd::LocalAccess(const SpirvInstruction& in, const ConstantArray& array) {
  if (in.count < 4 || in.count > 5) return Refuse(kShaderErrorProgram, "an access of a kind not supported yet");
  LocalElement element{array.first_register, array.components, false, std::nullopt};
  const auto [moved, offset] = IndexBase(in[3]);
  if (auto index = integers_.find(in[3]); index != integers_.end()) {
    if (index->second >= array.length) return Refuse(kShaderErrorProgram, "an index past an array of temporaries");
    element.first_register += index->second;
  } else if (const ActiveLoop* loop = CounterLoop(moved); loop && loop == InnermostLoop() && !loop->down_from) {
    const std::optional<uint32_t> first = MovedRegister(array.first_register, offset, kGpuShaderMaxRegisters);
    if (!first) return false;
    element.first_register = *first;
    element.relative = true;
  } else {
    return Refuse(kShaderErrorProgram, "an array of temporaries indexed by a value other than the innermost loop's "
                                       "counter from 0 (registers are relative to aL only)");
  }
  if (in.count == 5) {
    auto component = integers_.find(in[4]);
    if (component == integers_.end() || component->second >= array.components) {
      return Refuse(kShaderErrorProgram, "a component of an array's element not supported yet");
    }
    element.component = component->second;
  }
  local_pointers_[in[1]] = element;
  return true;
}

bool BackEnd::LocalLoad(uint32_t id, const LocalElement& element) {
  const uint32_t n = element.component ? 1 : element.components;
  std::string swizzle = "xyzw";
  if (element.component) swizzle.assign(4, "xyzw"[*element.component]);
  gt::AluSource source{true, element.first_register, swizzle};
  if (element.relative) source = source.Rel();
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << n) - 1), {source, source}));
  return true;
}

// A store of an element or component, or of the whole array from its composite.
bool BackEnd::LocalStore(const SpirvInstruction& in) {
  std::vector<std::pair<LocalElement, uint32_t>> writes;  // where, and the value
  if (auto array = local_arrays_.find(in[0]); array != local_arrays_.end()) {
    auto composite = array_composites_.find(in[1]);
    if (composite == array_composites_.end() || composite->second.size() != array->second.length) {
      return Refuse(kShaderErrorProgram, "a store of a whole array not supported yet");
    }
    for (uint32_t k = 0; k < array->second.length; ++k) {
      writes.push_back({{array->second.first_register + k, array->second.components, false, std::nullopt}, composite->second[k]});
    }
  } else {
    writes.push_back({local_pointers_[in[0]], in[1]});
  }
  for (const auto& [element, value_id] : writes) {
    std::optional<Location> value = Value(value_id);
    if (!value) return false;
    const uint32_t mask = element.component ? 1u << *element.component : (1u << element.components) - 1;
    if (element.component) value = Broadcast(*value, 4);
    std::string sv;
    const gt::AluSource source = value->Source(sv);
    gt::AluDest dest = gt::RegDest(element.first_register, mask);
    dest.relative = element.relative;
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, dest, {source, source}));
  }
  return true;
}

bool BackEnd::AccessChain(const SpirvInstruction& in) {
  if (auto local = local_arrays_.find(in[2]); local != local_arrays_.end()) return LocalAccess(in, local->second);
  if (in[2] == uniform_block_ && uniform_block_ != 0 && in.count >= 4) {
    auto member = integers_.find(in[3]);
    if (auto array = member == integers_.end() ? array_members_.end() : array_members_.find(member->second);
        array != array_members_.end()) {
      return ArrayAccess(in, array->second);
    }
    if (auto matrices = member == integers_.end() ? matrix_arrays_.end() : matrix_arrays_.find(member->second);
        matrices != matrix_arrays_.end()) {
      return MatrixArrayAccess(in, matrices->second);
    }
  }
  // One component of a constant matrix: a component of one of its registers.
  if (auto matrix = in[2] == uniform_block_ && in.count == 6 && integers_.count(in[3]) ? matrix_members_.find(integers_[in[3]])
                                                                                       : matrix_members_.end();
      matrix != matrix_members_.end() && integers_.count(in[4]) && integers_.count(in[5])) {
    const Matrix& m = matrix->second;
    const uint32_t column = integers_[in[4]], row = integers_[in[5]];
    if (column >= m.columns || row >= m.rows) return Refuse(kShaderErrorProgram, "an access past a matrix");
    Location l{false, m.first_register + (m.row_major ? row : column), {0, 1, 2, 3}, 1};
    l.swizzle.fill(uint8_t(m.row_major ? column : row));
    constant_pointers_[in[1]] = l;
    return true;
  }
  const bool component = in.count == 5;
  if (in[2] != uniform_block_ || uniform_block_ == 0 || (in.count != 4 && !component) || !integers_.count(in[3]) ||
      (component && !integers_.count(in[4]))) {
    return Refuse(kShaderErrorProgram, "an access of a kind not supported yet");
  }
  const uint32_t member = integers_[in[3]];
  if (auto b = bool_members_.find(member); b != bool_members_.end() && !component) {
    bool_pointers_[in[1]] = b->second;
    return true;
  }
  if (auto i = int_members_.find(member); i != int_members_.end()) {
    // The count of a loop over the loop constant: its x.
    const bool x = !component ? types_[types_[in[0]].element].op == spv::OpTypeInt : integers_[in[4]] == 0;
    if (!x) return Refuse(kShaderErrorProgram, "int constants other than a loop's count are not supported yet");
    int_pointers_[in[1]] = i->second;
    return true;
  }
  if (auto matrix = matrix_members_.find(member); matrix != matrix_members_.end()) {
    return MatrixAccess(in, matrix->second, component);
  }
  auto it = uniform_members_.find(member);
  if (it == uniform_members_.end()) return Refuse(kShaderErrorProgram, "an access past the constants");
  const uint32_t first = it->second % 16 / 4 + (component ? integers_[in[4]] : 0);
  const Type& element = types_[types_[in[0]].element];
  const uint32_t components = element.op == spv::OpTypeInt ? 1 : element.components;  // an int scalar counts none
  if (components == 0 || first + components > 4) return Refuse(kShaderErrorProgram, "an access past a constant");
  Location l{false, it->second / 16, {0, 1, 2, 3}, components};
  for (uint32_t i = 0; i < 4; ++i) l.swizzle[i] = uint8_t(std::min(3u, first + i));
  constant_pointers_[in[1]] = l;
  return true;
}

// The whole matrix, or one SPIR-V column of one kept a register to a column.
bool BackEnd::MatrixAccess(const SpirvInstruction& in, const Matrix& matrix, bool column) {
  if (!column) {
    matrix_pointers_[in[1]] = matrix;
    return true;
  }
  const uint32_t index = integers_[in[4]];
  if (!matrix.row_major && index < matrix.columns) {
    constant_pointers_[in[1]] = Location{false, matrix.first_register + index, {0, 1, 2, 3}, matrix.rows};
    return true;
  }
  return MatrixColumnAccess(in[1], matrix, in[4]);
}

bool BackEnd::Load(const SpirvInstruction& in) {
  const uint32_t pointer = in[2];
  if (auto m = matrix_pointers_.find(pointer); m != matrix_pointers_.end()) {
    if (m->second.address) return LoadRelativeMatrix(in[1], m->second);
    matrices_[in[1]] = m->second;
    return true;
  }
  if (auto c = matrix_column_pointers_.find(pointer); c != matrix_column_pointers_.end()) {
    return LoadMatrixColumn(in, c->second.first, c->second.second);
  }
  if (auto c = constant_pointers_.find(pointer); c != constant_pointers_.end()) {
    Bind(in[1], c->second);
    return KeepsIntValues(in);
  }
  if (auto r = relative_pointers_.find(pointer); r != relative_pointers_.end()) return RelativeLoad(in[1], r->second);
  if (auto l = local_pointers_.find(pointer); l != local_pointers_.end()) return LocalLoad(in[1], l->second);
  if (local_arrays_.count(pointer)) return Refuse(kShaderErrorProgram, "a load of a whole array not supported yet");
  if (auto s = samplers_.find(pointer); s != samplers_.end()) {
    sampler_values_[in[1]] = s->second;
    return true;
  }
  if (auto b = bool_pointers_.find(pointer); b != bool_pointers_.end()) {
    bool_loads_[in[1]] = b->second;
    return true;
  }
  if (auto i = int_pointers_.find(pointer); i != int_pointers_.end()) {
    int_loads_[in[1]] = i->second;
    return true;
  }
  if (sampler_states_.count(pointer)) return true;
  auto io = interface_.find(pointer);
  if (io == interface_.end() || io->second.storage != spv::StorageClassInput) {
    return Refuse(kShaderErrorProgram, "a load of a kind not supported yet");
  }
  if (type_ == kGpuShaderTypePixel && PixelParameter(io->second)) return ParameterInput(in[1], io->second);
  if (io->second.builtin) return Refuse(kShaderErrorProgram, "system-value inputs other than VPOS and VFACE are not supported yet");
  if (type_ != kGpuShaderTypeVertex) return PixelInput(in[1], io->second);
  return VertexInput(in[1], io->second) && KeepsIntValues(in);
}

}  // namespace orvix::console::back_end
