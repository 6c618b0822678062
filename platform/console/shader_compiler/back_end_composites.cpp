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

// One register of a matrix, its first n components.
Location BackEnd::MatrixRegister(const Matrix& matrix, uint32_t r, uint32_t n) {
  return Location{false, matrix.first_register + r, {0, 1, 2, 3}, n};
}

// M * v and v * M in SPIR-V's terms: a dot product per result component where a register holds
// what the product dots against, else a sum of the registers scaled by v's components.
bool BackEnd::MatrixProduct(const SpirvInstruction& in, uint32_t n) {
  const bool vector_first = in.op == spv::OpVectorTimesMatrix;
  auto matrix = matrices_.find(in[vector_first ? 3 : 2]);
  const std::optional<Location> v = Value(in[vector_first ? 2 : 3]);
  if (matrix == matrices_.end()) return Refuse(kShaderErrorProgram, "a product with a matrix that is not a constant");
  if (!v) return false;
  const Matrix& m = matrix->second;
  // Row-major registers dot against v in M * v; column-major ones in v * M.
  const bool dots = m.row_major != vector_first;
  const uint32_t width = v->components;
  if (dots && width < 3) return Refuse(kShaderErrorProgram, "a product with rows of two components is not supported yet");
  // A matrix at an index known when drawing reads its registers relative to a0.
  if (m.address && !SetMatrixAddress(m)) return false;
  const auto matrix_register = [&](uint32_t r, uint32_t components, std::string& storage) {
    const gt::AluSource source = MatrixRegister(m, r, components).Source(storage);
    return m.address ? source.Rel() : source;
  };
  const auto emit = [&](ucode::AluInstruction alu) { Emit(m.address ? gt::ConstantsRelativeToA0(alu) : alu); };
  const std::optional<Location> d = Define(in[1], n);
  if (!d) return false;
  std::string sv;
  const gt::AluSource source_v = v->Source(sv);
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
    Location component = *v;
    component.swizzle.fill(v->swizzle[k]);
    const gt::AluSource by = component.Source(sb);
    if (k == 0) {
      emit(gt::VectorAlu(AluVectorOpcode::kMul, gt::RegDest(d->index, mask), {scaled, by}));
    } else {
      const gt::AluSource sum = Location{true, d->index, {0, 1, 2, 3}, n}.Source(sa);
      emit(gt::VectorAlu(AluVectorOpcode::kMad, gt::RegDest(d->index, mask), {scaled, by, sum}));
    }
  }
  return true;
}

// A column of a constant matrix (a register of one kept a register to a column, else a component
// of each of its registers), or one of its components.
bool BackEnd::MatrixExtract(const SpirvInstruction& in, const Matrix& m) {
  if (m.address || in.count < 4 || in.count > 5 || in[3] >= m.columns || (in.count == 5 && in[4] >= m.rows)) {
    return Refuse(kShaderErrorProgram, "a part of a matrix not supported yet");
  }
  const uint32_t column = in[3];
  if (in.count == 4) matrix_columns_[in[1]] = {in[2], column};
  if (in.count == 5) {
    const uint32_t row = in[4];
    Location l = MatrixRegister(m, m.row_major ? row : column, 4);
    l.swizzle.fill(uint8_t(m.row_major ? column : row));
    l.components = 1;
    Bind(in[1], l);
    return true;
  }
  if (!m.row_major) {
    Bind(in[1], MatrixRegister(m, column, m.rows));
    return true;
  }
  std::vector<GatherPart> parts;
  for (uint32_t r = 0; r < m.rows; ++r) parts.push_back(std::pair{MatrixRegister(m, r, m.columns), column});
  return Gather(in[1], parts);
}

// A matrix of a constant matrix's first columns, each cut to its first components (a cast to a
// smaller matrix): the same registers, fewer of them or fewer of their components.
bool BackEnd::MatrixOfColumns(const SpirvInstruction& in) {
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
    if (column == matrix_columns_.end() || column->second.second != j - 2 || (of && *of != column->second.first)) {
      return Refuse(kShaderErrorProgram, "a matrix of other values than a constant matrix's first columns");
    }
    of = column->second.first;
    const uint32_t rows = cut != 0 ? cut : matrices_[*of].rows;
    if (j > 2 && rows != length) return Refuse(kShaderErrorProgram, "a matrix of columns of two lengths");
    length = rows;
  }
  if (!of) return Refuse(kShaderErrorProgram, "a matrix without columns");
  Matrix m = matrices_[*of];
  m.rows = length;
  m.columns = in.count - 2;
  matrices_[in[1]] = m;
  return true;
}

// The registers of a constant matrix read the other way round.
bool BackEnd::Transpose(const SpirvInstruction& in) {
  auto m = matrices_.find(in[2]);
  if (m == matrices_.end() || m->second.address) return Refuse(kShaderErrorProgram, "a transpose of a matrix that is not a constant");
  Matrix t = m->second;
  std::swap(t.rows, t.columns);
  t.row_major = !t.row_major;
  matrices_[in[1]] = t;
  return true;
}

}  // namespace orvix::console::back_end
