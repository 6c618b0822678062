#include "game/render/materials/builtin_materials.h"

#include <array>
#include <vector>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/material_graph_records.h"
#include "game/types/class_call.h"
#include "game/types/class_factory.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_builtin_material_c{"render.builtin_material_c"};
namespace {

using core::GuestRef;

// The integer parameter words of classes 5 and 29 (the words inside each class's size).
constexpr uint32_t kSelectorClass = 5;
constexpr uint32_t kSelectorWordIndex = 3;  // class 5's
constexpr uint32_t kChannelClass = 29;
constexpr uint32_t kChannelWordIndex = 0;  // class 29's

void ParamWord(uint32_t node, uint32_t k, uint32_t value) {
  GuestRef<orvix::be<uint32_t>>(node + types::kClassFieldsOffset + 4 * k) = value;
}

// Makes the nodes of one definition in order, with the set as their owner; after the first node the
// factory cannot make, every further step does nothing and Finish gives back what was made.
class Definition {
 public:
  explicit Definition(uint32_t set, const char* name) : set_(set), name_(name) {}

  // Node #n (1-based, in creation order) of class id; #1 becomes the set's definition at once.
  uint32_t Make(uint32_t id) {
    if (failed_) return 0;
    const uint32_t node = types::CreateObjectByType(set_, id);
    if (node == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "{}: the factory made no node of class {}; no definition", name_, id);
      failed_ = true;
      return 0;
    }
    nodes_.push_back(node);
    if (nodes_.size() == 1) GuestRef<MaterialGraph>(set_).root = node;
    return node;
  }
  uint32_t N(uint32_t n) const { return n - 1 < nodes_.size() ? nodes_[n - 1] : 0; }
  void Values(uint32_t n, const std::array<float, kConstantValueCount>& v) {
    if (failed_) return;
    ConstantNode& c = GuestRef<ConstantNode>(N(n));
    for (uint32_t k = 0; k < kConstantValueCount; ++k) c.values[k] = v[k];
  }
  void Word(uint32_t n, uint32_t k, uint32_t value) {
    if (!failed_) ParamWord(N(n), k, value);
  }
  // Input index of node #to takes node #from with swizzle kind mode.
  void Link(uint32_t to, uint32_t index, uint32_t from, uint32_t mode) {
    if (!failed_) types::CallSlot(N(to), types::kSlotConnectInput, index, N(from), mode, 0u);
  }
  void Finish() {
    if (!failed_) return;
    GraphNodesDiscard(set_, nodes_);
    GuestRef<MaterialGraph>(set_).root = 0u;
  }

 private:
  uint32_t set_;
  const char* name_;
  std::vector<uint32_t> nodes_;
  bool failed_ = false;
};

}  // namespace

void FallbackMaterialDefine(uint32_t set) {
  Definition d(set, "FallbackMaterialDefine");
  for (const uint32_t id : {39u, 5u, 29u, 57u, 11u, 2u, 23u}) d.Make(id);
  d.Values(6, {kBuiltinUnit, kBuiltinZero, kBuiltinZero, kBuiltinZero, kBuiltinC1});
  d.Link(3, 0, 2, 2);
  d.Link(4, 0, 3, 1);
  d.Link(7, 0, 4, 1);
  d.Link(7, 1, 6, 1);
  d.Link(1, 2, 7, 1);
  d.Link(1, 0, 5, 1);
  d.Finish();
}

void BuiltinMaterialDefineB(uint32_t set) {
  Definition d(set, "BuiltinMaterialDefineB");
  for (const uint32_t id : {39u, 70u, 2u}) d.Make(id);
  d.Values(3, {kBuiltinZero, kBuiltinZero, kBuiltinZero, kBuiltinUnit, kBuiltinUnit});
  d.Link(1, 4, 3, 0);
  d.Link(1, 5, 2, 0);
  d.Make(kSelectorClass);
  d.Make(102);
  d.Link(5, 0, 4, 2);
  d.Link(1, 11, 5, 6);
  d.Finish();
}

void BuiltinMaterialDefineC(uint32_t set) {
  Definition d(set, "BuiltinMaterialDefineC");
  d.Make(39);
  d.Make(kSelectorClass);
  d.Word(2, kSelectorWordIndex, 0);
  d.Make(kSelectorClass);
  d.Word(3, kSelectorWordIndex, 1);
  d.Make(kChannelClass);
  d.Link(4, 0, 3, 2);
  d.Make(kChannelClass);
  d.Word(5, kChannelWordIndex, 1);
  d.Link(5, 0, 3, 3);
  d.Make(24);
  d.Make(kConstantNodeClass);
  d.Values(7, {kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinUnit});
  d.Link(6, 0, 4, 3);
  d.Link(6, 1, 5, 3);
  d.Make(52);
  d.Link(8, 0, 6, 3);
  d.Make(kConstantNodeClass);
  d.Values(9, {kBuiltinZero, kBuiltinZero, kBuiltinZero, kBuiltinZero, kBuiltinUnit});
  d.Make(kConstantNodeClass);
  d.Values(10, {kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinC2, kBuiltinUnit});
  d.Make(33);
  d.Link(11, 0, 10, 3);
  d.Link(11, 1, 8, 3);
  d.Link(11, 2, 2, 4);
  d.Link(1, 5, 11, 1);
  for (const uint32_t input : {2u, 4u, 6u}) d.Link(1, input, 9, 1);
  d.Link(1, 11, 4, 7);
  d.Finish();
}

}  // namespace tarn::render
