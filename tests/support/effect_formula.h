// A reference for the effect kinds' arithmetic, independent of the spawner: each field is written
// as its formula text and evaluated with the console's rounding. A sum or difference with a bare
// product beside it is one fused operation; a parenthesised product is rounded first. With fusing
// off every step rounds, which shows whether the chosen constants tell the two apart.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarn::test {

class FormulaNode {
 public:
  enum class Op { kLeaf, kMul, kAdd, kSub };
  Op op = Op::kLeaf;
  bool parenthesised = false;
  std::string name;
  std::unique_ptr<FormulaNode> a, b;

  bool BareProduct() const { return op == Op::kMul && !parenthesised; }
};

// Names: R0…R9, SX, SY, SZ, K_XXXXXXXX, G_XXXXXXXX; operators + - * and parentheses.
class FormulaParser {
 public:
  static std::unique_ptr<FormulaNode> Parse(std::string_view text) {
    FormulaParser p(text);
    auto node = p.Sum();
    p.Skip();
    if (p.at_ != text.size()) throw std::runtime_error("formula: trailing text in " + std::string(text));
    return node;
  }

 private:
  explicit FormulaParser(std::string_view text) : text_(text) {}
  void Skip() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  bool Take(char c) {
    Skip();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  static std::unique_ptr<FormulaNode> Join(FormulaNode::Op op, std::unique_ptr<FormulaNode> a,
                                           std::unique_ptr<FormulaNode> b) {
    auto n = std::make_unique<FormulaNode>();
    n->op = op;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
  }
  std::unique_ptr<FormulaNode> Sum() {
    auto left = Product();
    for (;;) {
      if (Take('+')) left = Join(FormulaNode::Op::kAdd, std::move(left), Product());
      else if (Take('-')) left = Join(FormulaNode::Op::kSub, std::move(left), Product());
      else return left;
    }
  }
  std::unique_ptr<FormulaNode> Product() {
    auto left = Factor();
    while (Take('*')) left = Join(FormulaNode::Op::kMul, std::move(left), Factor());
    return left;
  }
  std::unique_ptr<FormulaNode> Factor() {
    if (Take('(')) {
      auto inner = Sum();
      if (!Take(')')) throw std::runtime_error("formula: missing ) in " + std::string(text_));
      inner->parenthesised = true;
      return inner;
    }
    Skip();
    const size_t from = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) ++at_;
    if (from == at_) throw std::runtime_error("formula: expected a name in " + std::string(text_));
    auto leaf = std::make_unique<FormulaNode>();
    leaf->name = std::string(text_.substr(from, at_ - from));
    return leaf;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// True when some sum or difference of the formula has a bare product beside it.
inline bool FormulaFuses(const FormulaNode& n) {
  if (n.op == FormulaNode::Op::kLeaf) return false;
  if (n.op != FormulaNode::Op::kMul && (n.a->BareProduct() || n.b->BareProduct())) return true;
  return FormulaFuses(*n.a) || FormulaFuses(*n.b);
}

struct FormulaEvaluator {
  std::function<float(const std::string&)> value;  // a name's value
  bool fuse = true;

  float operator()(const FormulaNode& n) const {
    switch (n.op) {
      case FormulaNode::Op::kLeaf:
        return value(n.name);
      case FormulaNode::Op::kMul:
        return (*this)(*n.a) * (*this)(*n.b);
      case FormulaNode::Op::kAdd:
      case FormulaNode::Op::kSub:
        break;
    }
    const bool add = n.op == FormulaNode::Op::kAdd;
    if (fuse && n.b->BareProduct()) {
      const float p = (*this)(*n.b->a), q = (*this)(*n.b->b), s = (*this)(*n.a);
      return add ? std::fma(p, q, s) : -std::fma(p, q, -s);
    }
    if (fuse && n.a->BareProduct()) {
      const float p = (*this)(*n.a->a), q = (*this)(*n.a->b), s = (*this)(*n.b);
      return std::fma(p, q, add ? s : -s);
    }
    const float x = (*this)(*n.a), y = (*this)(*n.b);
    return add ? x + y : x - y;
  }
  // The end a*R fused into the difference with the start.
  float FusedDifference(const FormulaNode& product, float start) const {
    if (!fuse) return (*this)(product) - start;
    return std::fma((*this)(*product.a), (*this)(*product.b), -start);
  }
};

}  // namespace tarn::test
