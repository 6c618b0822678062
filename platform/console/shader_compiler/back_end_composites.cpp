// The back end's composites: shuffles, constructs and gathers of components, and matrix products.
#include <algorithm>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

bool BackEnd::Shuffle(const SpirvInstruction& in) {
  std::optional<std::vector<GatherPart>> from = Parts(in[2]);
  const std::optional<std::vector<GatherPart>> b = Parts(in[3]);
  if (!from || !b) return false;
  from->insert(from->end(), b->begin(), b->end());
  const uint32_t n = in.count - 4;
  if (n == 0 || n > 4) return Refuse(kShaderErrorProgram, "a shuffle not supported yet");
  std::vector<GatherPart> parts;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = in[4 + i];
    if (c == kUndefinedShuffleComponent) parts.push_back(std::nullopt);
    else if (c < from->size()) parts.push_back((*from)[c]);
    else return Refuse(kShaderErrorProgram, "a shuffle component out of range");
  }
  return Gather(in[1], parts);
}

bool BackEnd::Construct(const SpirvInstruction& in) {
  if (types_[in[0]].op == spv::OpTypeMatrix) return MatrixOfColumns(in);
  if (types_[in[0]].op == spv::OpTypeArray && in.count >= 2) {
    array_composites_[in[1]].assign(in.operands + 2, in.operands + in.count);
    return true;
  }
  std::vector<GatherPart> parts;
  for (uint32_t i = 2; i < in.count; ++i) {
    const std::optional<std::vector<GatherPart>> a = Parts(in[i]);
    if (!a) return false;
    parts.insert(parts.end(), a->begin(), a->end());
  }
  if (parts.empty() || parts.size() > 4) return Refuse(kShaderErrorProgram, "a composite not supported yet");
  return Gather(in[1], parts);
}

// A value's components to gather from; none defined when the module leaves it undefined.
std::optional<std::vector<GatherPart>> BackEnd::Parts(uint32_t id) {
  if (auto u = undefined_.find(id); u != undefined_.end()) {
    if (u->second == 0) {
      Refuse(kShaderErrorProgram, "an undefined value that is not a number");
      return std::nullopt;
    }
    return std::vector<GatherPart>(u->second);
  }
  const std::optional<Location> a = Value(id);
  if (!a) return std::nullopt;
  std::vector<GatherPart> parts;
  for (uint32_t c = 0; c < a->components; ++c) parts.push_back(std::pair{*a, c});
  return parts;
}

// A value from components of others: free when they are of one register, else one move per run
// of components that share a register. An undefined component reads what the first defined one
// reads (in its move), so that it costs nothing and no component is left unwritten.
bool BackEnd::Gather(uint32_t id, const std::vector<GatherPart>& parts) {
  const auto defined = std::find_if(parts.begin(), parts.end(), [](const GatherPart& p) { return p.has_value(); });
  if (defined == parts.end()) {
    const std::optional<Location> zero = LiteralRegister(std::vector<float>(parts.size(), 0.0f));
    if (!zero) return false;
    Bind(id, *zero);
    return true;
  }
  const Location& first = (*defined)->first;
  bool one_register = true;
  for (const GatherPart& p : parts) {
    one_register = one_register && (!p || (p->first.temp == first.temp && p->first.index == first.index));
  }
  if (one_register) {
    Location l = first;
    const uint8_t any = first.swizzle[(*defined)->second];
    for (uint32_t i = 0; i < parts.size(); ++i) l.swizzle[i] = parts[i] ? parts[i]->first.swizzle[parts[i]->second] : any;
    for (uint32_t i = uint32_t(parts.size()); i < 4; ++i) l.swizzle[i] = l.swizzle[parts.size() - 1];
    l.components = uint32_t(parts.size());
    Bind(id, l);
    return true;
  }
  const std::optional<Location> d = Define(id, uint32_t(parts.size()));
  if (!d) return false;
  std::vector<bool> done(parts.size());
  const size_t first_defined = size_t(defined - parts.begin());
  for (uint32_t i = 0; i < parts.size(); ++i) {
    if (done[i] || !parts[i]) continue;
    Location source = parts[i]->first;
    const uint8_t any = source.swizzle[parts[i]->second];
    uint32_t mask = 0;
    for (uint32_t j = 0; j < parts.size(); ++j) {
      if (done[j]) continue;
      if (parts[j]) {
        const Location& l = parts[j]->first;
        if (l.temp != source.temp || l.index != source.index) continue;
        source.swizzle[j] = l.swizzle[parts[j]->second];
      } else if (i == first_defined) {
        source.swizzle[j] = any;
      } else {
        continue;
      }
      mask |= 1u << j;
      done[j] = true;
    }
    source.components = 4;
    std::string s;
    const gt::AluSource src = source.Source(s);
    Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, mask), {src, src}));
  }
  return true;
}

// One register of a matrix, its first n components: a constant register, or the value that
// holds it.
std::optional<Location> BackEnd::MatrixRegister(const Matrix& matrix, uint32_t r, uint32_t n) {
  if (matrix.values.empty()) return Location{false, matrix.first_register + r, {0, 1, 2, 3}, n};
  std::optional<Location> l = Value(matrix.values[r]);
  if (l) l->components = n;
  return l;
}

// The matrix as a matrix of values, for what reads its registers other than a product does: a
// constant one's registers as they are, one at an index known when drawing copied into
// temporaries (a0 set once). The values are owner's, given back with it.
std::optional<Matrix> BackEnd::Materialised(const Matrix& m, uint32_t owner) {
  if (!m.values.empty()) return m;
  if (m.address && !SetMatrixAddress(m)) return std::nullopt;
  Matrix values = m;
  values.address.reset();
  for (uint32_t r = 0; r < m.Registers(); ++r) {
    const uint32_t id = ScratchId();
    const Location reg{false, m.first_register + r, {0, 1, 2, 3}, 4};
    if (m.address) {
      const std::optional<Location> d = Define(id, 4);
      if (!d) return std::nullopt;
      std::string s;
      const gt::AluSource source = reg.Source(s).Rel();
      Emit(gt::ConstantsRelativeToA0(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, 0xF), {source, source})));
    } else {
      Bind(id, reg);
    }
    owned_[owner].push_back(id);
    values.values.push_back(id);
  }
  return values;
}

// A matrix times a scalar: each register scaled, in registers the result owns.
bool BackEnd::MatrixTimesScalar(const SpirvInstruction& in) {
  auto of = matrices_.find(in[2]);
  if (of == matrices_.end()) return Refuse(kShaderErrorProgram, "a product with a matrix of a kind not supported yet");
  const std::optional<Matrix> m = Materialised(of->second, in[1]);
  const std::optional<Location> scalar = Value(in[3]);
  if (!m || !scalar) return false;
  Matrix scaled = *m;
  scaled.values.clear();
  const uint32_t n = m->row_major ? m->columns : m->rows;
  for (uint32_t r = 0; r < m->Registers(); ++r) {
    const std::optional<Location> reg = MatrixRegister(*m, r, n);
    const uint32_t id = ScratchId();
    if (!reg || !Binary(AluVectorOpcode::kMul, id, n, *reg, Broadcast(*scalar, n))) return false;
    owned_[in[1]].push_back(id);
    scaled.values.push_back(id);
  }
  matrices_[in[1]] = scaled;
  return true;
}

// Component c of a matrix's register r.
std::optional<Location> BackEnd::MatrixComponent(const Matrix& matrix, uint32_t r, uint32_t c) {
  std::optional<Location> l = MatrixRegister(matrix, r, 4);
  if (!l) return std::nullopt;
  l->swizzle.fill(l->swizzle[c]);
  l->components = 1;
  return l;
}

// M * v and v * M in SPIR-V's terms.
bool BackEnd::MatrixProduct(const SpirvInstruction& in, uint32_t n) {
  const bool vector_first = in.op == spv::OpVectorTimesMatrix;
  auto matrix = matrices_.find(in[vector_first ? 3 : 2]);
  const std::optional<Location> v = Value(in[vector_first ? 2 : 3]);
  if (matrix == matrices_.end()) return Refuse(kShaderErrorProgram, "a product with a matrix of a kind not supported yet");
  if (!v) return false;
  return MatrixVectorProduct(in[1], matrix->second, *v, vector_first, n);
}

// L * R in SPIR-V's terms: each column of the result L times that column of R, the result a matrix
// of those values, which it owns.
bool BackEnd::MatrixTimesMatrix(const SpirvInstruction& in) {
  auto left = matrices_.find(in[2]), right = matrices_.find(in[3]);
  if (left == matrices_.end() || right == matrices_.end()) {
    return Refuse(kShaderErrorProgram, "a product with a matrix of a kind not supported yet");
  }
  const Matrix l = left->second;
  // R's registers are copied first where it is at an index known when drawing: L's products may
  // set a0 themselves.
  const std::optional<Matrix> r = Materialised(right->second, in[1]);
  if (!r) return false;
  Matrix product;
  product.rows = l.rows;
  product.columns = r->columns;
  for (uint32_t j = 0; j < r->columns; ++j) {
    const std::optional<Location> column = MatrixColumn(*r, j, in[1]);
    const uint32_t id = ScratchId();
    if (!column || !MatrixVectorProduct(id, l, *column, false, l.rows)) return false;
    owned_[in[1]].push_back(id);
    product.values.push_back(id);
  }
  matrices_[in[1]] = product;
  return true;
}

// Column j of a matrix of values or registers: its register when kept by columns, else component
// j of each row gathered into a register `owner` owns.
std::optional<Location> BackEnd::MatrixColumn(const Matrix& m, uint32_t j, uint32_t owner) {
  if (!m.row_major) return MatrixRegister(m, j, m.rows);
  std::vector<GatherPart> parts;
  for (uint32_t row = 0; row < m.rows; ++row) {
    const std::optional<Location> l = MatrixRegister(m, row, m.columns);
    if (!l) return std::nullopt;
    parts.push_back(std::pair{*l, j});
  }
  const uint32_t id = ScratchId();
  if (!Gather(id, parts)) return std::nullopt;
  owned_[owner].push_back(id);
  return Value(id);
}

// M * v (or v * M) into id, n components: a dot product per result component where a register
// holds what the product dots against, else a sum of the registers scaled by v's components.
bool BackEnd::MatrixVectorProduct(uint32_t id, const Matrix& m, const Location& v, bool vector_first, uint32_t n) {
  // Row-major registers dot against v in M * v; column-major ones in v * M.
  const bool dots = m.row_major != vector_first;
  const uint32_t width = v.components;
  if (dots && width < 3) return Refuse(kShaderErrorProgram, "a product with rows of two components is not supported yet");
  std::vector<Location> registers;
  for (uint32_t r = 0; r < m.Registers(); ++r) {
    const std::optional<Location> l = MatrixRegister(m, r, 4);
    if (!l) return false;
    registers.push_back(*l);
  }
  // A matrix at an index known when drawing reads its registers relative to a0.
  if (m.address && !SetMatrixAddress(m)) return false;
  const auto matrix_register = [&](uint32_t r, uint32_t components, std::string& storage) {
    Location l = registers[r];
    l.components = components;
    const gt::AluSource source = l.Source(storage);
    return m.address ? source.Rel() : source;
  };
  const auto emit = [&](ucode::AluInstruction alu) { Emit(m.address ? gt::ConstantsRelativeToA0(alu) : alu); };
  const std::optional<Location> d = Define(id, n);
  if (!d) return false;
  std::string sv;
  const gt::AluSource source_v = v.Source(sv);
  if (dots) {
    for (uint32_t k = 0; k < n; ++k) {
      std::string sr;
      const gt::AluSource row = matrix_register(k, width, sr);
      emit(gt::VectorAlu(width == 4 ? AluVectorOpcode::kDp4 : AluVectorOpcode::kDp3, gt::RegDest(d->index, 1u << k),
                         {row, source_v}));
    }
    return true;
  }
  const uint32_t mask = (1u << n) - 1;
  for (uint32_t k = 0; k < width; ++k) {
    std::string sr, sb, sa;
    const gt::AluSource scaled = matrix_register(k, n, sr);
    Location component = v;
    component.swizzle.fill(v.swizzle[k]);
    const gt::AluSource by = component.Source(sb);
    if (k == 0) {
      emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(d->index, mask), {scaled, by}));
    } else {
      // The running sum is a temporary: a mad of a matrix's constant register and v's reads two.
      const gt::AluSource sum = Location{true, d->index, {0, 1, 2, 3}, n}.Source(sa);
      emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, mask), {scaled, by, sum}));
    }
  }
  return true;
}

// A column of a matrix (a register of one kept a register to a column, else a component of each
// of its registers), or one of its components.
bool BackEnd::MatrixExtract(const SpirvInstruction& in, const Matrix& m) {
  if (in.count < 4 || in.count > 5 || in[3] >= m.columns || (in.count == 5 && in[4] >= m.rows)) {
    return Refuse(kShaderErrorProgram, "a part of a matrix not supported yet");
  }
  const uint32_t column = in[3];
  if (in.count == 4) matrix_columns_[in[1]] = {in[2], column};
  // A matrix at an index known when drawing is read from copies of its registers; its first
  // columns made a smaller matrix (a cast) read the registers themselves.
  if (m.address) {
    const std::optional<Matrix> copied = Materialised(m, in[1]);
    return copied && MatrixExtract(in, *copied);
  }
  if (in.count == 5) {
    const uint32_t row = in[4];
    const std::optional<Location> l = MatrixComponent(m, m.row_major ? row : column, m.row_major ? column : row);
    if (!l) return false;
    Bind(in[1], *l);
    return true;
  }
  if (!m.row_major) {
    const std::optional<Location> l = MatrixRegister(m, column, m.rows);
    if (!l) return false;
    Bind(in[1], *l);
    return true;
  }
  std::vector<GatherPart> parts;
  for (uint32_t r = 0; r < m.rows; ++r) {
    const std::optional<Location> l = MatrixRegister(m, r, m.columns);
    if (!l) return false;
    parts.push_back(std::pair{*l, column});
  }
  return Gather(in[1], parts);
}

// A matrix of columns: of a constant matrix's first columns, each cut to its first components (a
// cast to a smaller matrix), the same registers, fewer of them or fewer of their components; of
// any other values, a matrix whose registers are those values.
bool BackEnd::MatrixOfColumns(const SpirvInstruction& in) {
  if (const std::optional<Matrix> cut = FirstColumns(in)) {
    matrices_[in[1]] = *cut;
    return true;
  }
  Matrix m;
  m.rows = types_[types_[in[0]].element].components;
  m.columns = in.count - 2;
  m.values.assign(in.operands + 2, in.operands + in.count);
  matrices_[in[1]] = m;
  return true;
}

// The constant matrix a construct takes the first columns of, cut to their first components.
std::optional<Matrix> BackEnd::FirstColumns(const SpirvInstruction& in) {
  std::optional<uint32_t> of;
  uint32_t length = 0;
  for (uint32_t j = 2; j < in.count; ++j) {
    uint32_t id = in[j], cut = 0;
    // A shuffle of a column with itself onto its first components.
    if (!matrix_columns_.count(id)) {
      const auto shuffle = std::find_if(body_.begin(), body_.end(), [&](const SpirvInstruction& s) {
        return s.op == spv::OpVectorShuffle && s.count >= 5 && s[1] == id && s[2] == s[3];
      });
      if (shuffle != body_.end()) {
        bool prefix = true;
        for (uint32_t c = 4; c < shuffle->count; ++c) prefix = prefix && (*shuffle)[c] == c - 4;
        if (prefix) {
          id = (*shuffle)[2];
          cut = shuffle->count - 4;
        }
      }
    }
    auto column = matrix_columns_.find(id);
    if (column == matrix_columns_.end() || column->second.second != j - 2 || (of && *of != column->second.first) ||
        !matrices_[column->second.first].values.empty()) {
      return std::nullopt;
    }
    of = column->second.first;
    const uint32_t rows = cut != 0 ? cut : matrices_[*of].rows;
    if (j > 2 && rows != length) return std::nullopt;
    length = rows;
  }
  if (!of) return std::nullopt;
  Matrix m = matrices_[*of];
  m.rows = length;
  m.columns = in.count - 2;
  return m;
}

// A matrix with one column, or one component of a column, set: of a matrix kept by columns the
// column the object, or a column gathered with the component in the result's own register; of one
// kept by rows, each row it crosses gathered with its component into a register the result owns.
bool BackEnd::MatrixInsert(const SpirvInstruction& in, const Matrix& of) {
  if (in.count < 5 || in.count > 6 || in[4] >= of.columns || (in.count == 6 && in[5] >= of.rows)) {
    return Refuse(kShaderErrorProgram, "a part of a matrix set is not supported yet");
  }
  const std::optional<Matrix> values = Materialised(of, in[1]);
  const std::optional<std::vector<GatherPart>> object = Parts(in[2]);
  if (!values || !object) return false;
  Matrix m = *values;
  const uint32_t column = in[4];
  if (!m.row_major) {
    if (in.count == 5) {
      m.values[column] = in[2];
    } else {
      std::optional<std::vector<GatherPart>> parts = Parts(m.values[column]);
      if (!parts || object->size() != 1 || in[5] >= parts->size()) return false;
      (*parts)[in[5]] = object->front();
      if (!Gather(in[1], *parts)) return false;
      m.values[column] = in[1];
    }
    matrices_[in[1]] = m;
    return true;
  }
  for (uint32_t row = 0; row < m.rows; ++row) {
    if (in.count == 6 && row != in[5]) continue;
    std::optional<std::vector<GatherPart>> parts = Parts(m.values[row]);
    const uint32_t part = in.count == 6 ? 0 : row;
    if (!parts || column >= parts->size() || part >= object->size()) return false;
    (*parts)[column] = (*object)[part];
    const uint32_t id = ScratchId();
    if (!Gather(id, *parts)) return false;
    owned_[in[1]].push_back(id);
    m.values[row] = id;
  }
  matrices_[in[1]] = m;
  return true;
}

// The registers of a constant matrix read the other way round.
bool BackEnd::Transpose(const SpirvInstruction& in) {
  auto m = matrices_.find(in[2]);
  if (m == matrices_.end()) return Refuse(kShaderErrorProgram, "a transpose of a matrix of a kind not supported yet");
  std::optional<Matrix> of = m->second.address ? Materialised(m->second, in[1]) : m->second;
  if (!of) return false;
  Matrix t = *of;
  std::swap(t.rows, t.columns);
  t.row_major = !t.row_major;
  matrices_[in[1]] = t;
  return true;
}

}  // namespace orvix::console::back_end
