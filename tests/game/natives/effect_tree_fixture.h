// A current object with a fixture effect tree: root, its slots 2 and 0, and slots 2 and 0 below
// slot 2, each binding and instance following a source that its parent's source names.
#pragma once

#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_spawn.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/handle_index_table.h"
#include "tests/support/native_fixture.h"

namespace tarn::test {

using objects::ObjectTypeBits;
using render::BatchInstance;

class EffectTreeTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    render::EffectTitleConstantsStaticInit();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(*script::g_handle_index_table, 0u);
    Object(current_).type = Object(current_).type | ObjectTypeBits::kEffectTree;
    // root -> slot 2 -> slot 2, and root slot 0.
    root_ = NewNode();
    child_ = NewNode(root_, 2);
    grandchild_ = NewNode(child_, 2);
    first_ = NewNode(root_, 0);
    NewNode(child_, 0);
    Extension(current_).batch_binding = root_;
  }
  void TearDown() override {
    *script::g_handle_index_table = 0;
    NativeTest::TearDown();
  }
  // A node whose binding and instance already follow its source, which its parent's source names
  // in slot k: the sync on the way finds nothing to change.
  uint32_t NewNode(uint32_t parent = 0, uint32_t k = 0) {
    const uint32_t binding = NewZeroed(sizeof(scene::BatchBinding));
    const uint32_t source = NewZeroed(sizeof(render::BatchSource));
    At<scene::BatchBinding>(binding).source = source;
    At<scene::BatchBinding>(binding).instance = NewZeroed(sizeof(BatchInstance));
    Inst(binding).source = source;
    if (parent != 0) {
      Inst(parent).child_bindings[k] = binding;
      At<render::BatchSource>(Inst(parent).source).child_emitters[k].source = source;
    }
    return binding;
  }
  BatchInstance& Inst(uint32_t binding) { return At<BatchInstance>(At<scene::BatchBinding>(binding).instance); }
  uint32_t root_ = 0, child_ = 0, grandchild_ = 0, first_ = 0;
};

}  // namespace tarn::test
