// The back end's values and registers: temporaries given and given back, literal constants,
// and copies of values where an instruction cannot read them as they are.
#include <algorithm>
#include <cstring>

#include "microcode_back_end.h"

namespace orvix::console::back_end {

std::optional<uint32_t> BackEnd::AllocateRegister() {
  for (uint32_t r = first_temp_; r < kGpuShaderMaxRegisters; ++r) {
    if (!register_users_[r]) {
      register_count_ = std::max(register_count_, r + 1);
      return r;
    }
  }
  Refuse(kShaderErrorLimit, "more than 64 registers live at once");
  return std::nullopt;
}

// A new temporary holding a value of n components, owned by id.
std::optional<Location> BackEnd::Define(uint32_t id, uint32_t components) {
  const std::optional<uint32_t> r = AllocateRegister();
  if (!r) return std::nullopt;
  Location l{true, *r, {0, 1, 2, 3}, components};
  Bind(id, l);
  return l;
}

void BackEnd::Bind(uint32_t id, const Location& l) {
  values_[id] = l;
  if (l.temp) ++register_users_[l.index];
}

void BackEnd::Release(uint32_t id) {
  if (auto owned = owned_.find(id); owned != owned_.end()) {
    const std::vector<uint32_t> ids = std::move(owned->second);
    owned_.erase(owned);
    for (const uint32_t o : ids) Release(o);
  }
  auto it = values_.find(id);
  if (it == values_.end() || !it->second.temp || released_.count(id)) return;
  released_.insert(id);
  --register_users_[it->second.index];
}

std::optional<Location> BackEnd::Value(uint32_t id) {
  if (auto it = values_.find(id); it != values_.end()) return it->second;
  if (auto it = literals_.find(id); it != literals_.end()) return LiteralRegister(it->second);
  if (auto b = bool_conditions_.find(id); b != bool_conditions_.end()) return BoolConstantValue(id, b->second);
  if (bool_loads_.count(id)) {
    Refuse(kShaderErrorProgram, "a bool constant's word used other than compared with 0 not supported yet");
    return std::nullopt;
  }
  // An undefined value may be anything; read whole, it is 0.0.
  if (auto u = undefined_.find(id); u != undefined_.end() && u->second != 0) {
    return LiteralRegister(std::vector<float>(u->second, 0.0f));
  }
  Refuse(kShaderErrorProgram, "a value the back end does not know");
  return std::nullopt;
}

// A bool constant as a value, 1.0 or 0.0 as compares give them: 0.0 written, then 1.0 under an
// exec that tests the constant. Neither waits for a predicate the block runs under: the register
// is a new one, read only where the value is.
std::optional<Location> BackEnd::BoolConstantValue(uint32_t id, const CfCondition& condition) {
  const std::optional<Location> zero = LiteralRegister({0.0f}), one = LiteralRegister({1.0f});
  if (!zero || !one) return std::nullopt;
  const std::optional<Location> d = Define(id, 1);
  if (!d) return std::nullopt;
  std::string sz, so;
  const gt::AluSource z = zero->Source(sz), o = one->Source(so);
  const std::optional<CfCondition> block_condition = run_condition_;
  CloseExecRun();
  run_condition_.reset();
  Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, 1), {z, z}));
  CloseExecRun();
  run_condition_ = condition;
  Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, 1), {o, o}));
  CloseExecRun();
  run_condition_ = block_condition;
  return d;
}

// Literal constants go to float registers after the program's named constants.
std::optional<Location> BackEnd::LiteralRegister(const std::vector<float>& values) {
  std::array<float, 4> v{};
  for (size_t i = 0; i < values.size() && i < 4; ++i) v[i] = values[i];
  for (const gt::CompiledShaderConstant& c : literal_constants_) {
    if (std::memcmp(c.value, v.data(), sizeof(c.value)) == 0) {
      return Location{false, c.register_index, {0, 1, 2, 3}, uint32_t(values.size())};
    }
  }
  uint32_t r = used_constant_registers_.empty() ? 0 : *used_constant_registers_.rbegin() + 1;
  if (r >= kGpuShaderMaxConstants) {
    Refuse(kShaderErrorLimit, "no float register left for a literal constant");
    return std::nullopt;
  }
  used_constant_registers_.insert(r);
  literal_constants_.push_back({r, {v[0], v[1], v[2], v[3]}});
  return Location{false, r, {0, 1, 2, 3}, uint32_t(values.size())};
}

// A value of its own that the instruction being selected gives back at its end.
std::optional<Location> BackEnd::Scratch(uint32_t components) {
  const uint32_t id = ScratchId();
  const std::optional<Location> l = Define(id, components);
  if (l) pending_release_.push_back(id);
  return l;
}

// A register source broadcast: component c of l in all four.
Location BackEnd::Broadcast(const Location& l, uint32_t n) {
  Location b = l;
  b.swizzle.fill(l.swizzle[0]);
  b.components = n;
  return b;
}

// A value in a temporary, as fetches read their sources: copied there when it is a constant.
std::optional<Location> BackEnd::InTemporary(const Location& value) {
  if (value.temp) return value;
  const uint32_t copy = ScratchId();
  const std::optional<Location> d = Define(copy, value.components);
  if (!d) return std::nullopt;
  std::string s;
  const gt::AluSource source = value.Source(s);
  Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << value.components) - 1), {source, source}));
  pending_release_.push_back(copy);
  return d;
}

// An ALU instruction reads at most two float constants (it has two constant address fields): a
// third source that is one is read from a copy in a temporary.
bool BackEnd::WithinConstantReads(const Location& a, const Location& b, std::optional<Location>& c) {
  if (a.temp || b.temp || c->temp) return true;
  return (c = InTemporary(*c)).has_value();
}

// A negated source: a register's own negate flag is per source, so the value is copied negated.
std::optional<Location> BackEnd::Negated(const Location& a) {
  std::string sa;
  gt::AluSource source = a.Source(sa);
  source.negate = true;
  const uint32_t id = ScratchId();
  const std::optional<Location> d = Define(id, a.components);
  if (!d) return std::nullopt;
  Emit(gt::VectorAlu(AluVectorOpcode::kMax, gt::RegDest(d->index, (1u << a.components) - 1), {source, source}));
  pending_release_.push_back(id);
  return d;
}

}  // namespace orvix::console::back_end
