// A mark manager on the game heap behind the global pointer, with its three vertex buffers, and
// small builders of classes, batches, owners, marks and quads.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "game/core/heap.h"
#include "game/core/shape_manager.h"
#include "game/render/device_lock.h"
#include "game/render/render_object.h"
#include "game/scene/record_vector.h"
#include "game/scene/short_array_ensure.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render::test {

// Gives mark tests a ready ShapeManager and short ways to fill and inspect it. SetUp creates the
// manager and publishes it through the global pointer, and TearDown undoes both. Tests usually add
// a class and an owner first, then a mark that joins them, then quads on that mark. Marks and
// quads are handled as indices into the manager's arrays, linked through next, and a negative
// index ends a list.
inline constexpr uint16_t kFullOpacity = 255 * 255;

class MarkTest : public tarn::test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    DeviceLockStaticInit();
    manager_ = core::NewLockedZeroed(sizeof(core::ShapeManager));
    ASSERT_NE(manager_, 0u);
    core::ShapeManagerInit(manager_);
    *core::g_shape_manager_instance = manager_;
  }
  // Runs even when an assertion in SetUp failed, hence the test for a zero manager. The heap goes
  // last because releasing the manager still needs its memory.
  void TearDown() override {
    *core::g_shape_manager_instance = 0;
    if (manager_ != 0) core::ShapeManagerRelease(manager_);
    GameHeapTest::TearDown();
  }

  core::ShapeManager& Mgr() { return At<core::ShapeManager>(manager_); }
  // The address is worked out from the array's current start on each call. The index is not
  // range-checked, so an end-of-list value must not be passed in.
  core::ShapeNode& Node(int32_t i) { return At<core::ShapeNode>(Mgr().nodes.data + uint32_t(i) * sizeof(core::ShapeNode)); }
  core::ShapeBlock& Quad(int32_t i) { return At<core::ShapeBlock>(Mgr().blocks.data + uint32_t(i) * sizeof(core::ShapeBlock)); }
  core::ShapeDrawEntry& Class(uint32_t i) {
    return At<core::ShapeDrawEntry>(Mgr().entries.data + i * sizeof(core::ShapeDrawEntry));
  }
  uint32_t ClassAddress(uint32_t i) { return Mgr().entries.data + i * uint32_t(sizeof(core::ShapeDrawEntry)); }

  // A class counted by batch class `batch` (its own index for a batch of its own).
  uint32_t AddClass(uint32_t batch, float life = 10.0f, float fade_start = 1.0f) {
    // The count before the push is the new class's index: with two classes present, the new one is
    // 2.
    const uint32_t index = Mgr().entries.count;
    const uint32_t at = scene::RecordVectorPush60(manager_ + uint32_t(offsetof(core::ShapeManager, entries)));
    EXPECT_NE(at, 0u);
    orvix::console::GuestMemset(at, 0, sizeof(core::ShapeDrawEntry));
    core::ShapeDrawEntry& c = At<core::ShapeDrawEntry>(at);
    c.head = batch;
    c.p[core::MarkClassParameter::kInitialLife] = life;
    c.p[core::MarkClassParameter::kFadeStart] = fade_start;
    // fade_start must not be zero; a value of 4 gives a scale of 0.25.
    c.fade_scale = 1.0f / fade_start;
    return index;
  }
  void AddBatch(uint32_t batch_class) {
    const uint32_t at = scene::ShortArrayPush64(manager_ + uint32_t(offsetof(core::ShapeManager, groups)));
    ASSERT_NE(at, 0u);
    orvix::console::GuestMemset(at, 0, sizeof(core::ShapeDrawGroup));
    At<core::ShapeDrawGroup>(at).head = batch_class;
  }
  uint32_t Owner(uint8_t visibility = 255, uint16_t opacity = kFullOpacity) {
    const uint32_t o = core::NewLockedZeroed(sizeof(RenderObject));
    EXPECT_NE(o, 0u);
    RenderObject& r = At<RenderObject>(o);
    // Zeroed memory is not enough here, because 0 is a valid node index and would put node 0 in
    // this owner's chain.
    r.shape_chain = kNoShapeChain;
    r.visible_mark = visibility;
    r.weight_product = opacity;
    return o;
  }
  int32_t Head(uint32_t owner) { return At<RenderObject>(owner).shape_chain; }
  int32_t Mark(uint32_t owner, uint32_t cls) { return core::ShapeNodeCreate(manager_, owner, cls, 1, 0); }
  // A quad of kind at the front of the node's list, its vertices numbered by their x.
  int32_t AddQuad(int32_t node, uint32_t kind = core::MarkQuadKind::kQuad, uint32_t colour = 0x00FF0000) {
    const uint32_t at = core::ShapeBlockCreate(manager_, node, kind);
    EXPECT_NE(at, 0u);
    core::ShapeBlock& q = At<core::ShapeBlock>(at);
    for (uint32_t i = 0; i < 4; ++i) {
      core::MarkVertex& v = q.vertices[i];
      v.position = {float(i), 0.0f, 0.0f};
      v.colour = colour;
      v.u = float(i) * 0.25f;
      v.v = 1.0f;
      v.tangent = 0;
      v.bitangent = 0;
    }
    // Creation returns an address, so the index is read back from the head of the node's list,
    // where the new quad now stands.
    return Node(node).blocks;
  }
  std::vector<int32_t> FreeNodes() {
    std::vector<int32_t> out;
    // The size limit ends the walk if the list loops. With 4 nodes it stops at 5 entries, one more
    // than a sound list can hold, so the damage shows in the result.
    for (int32_t n = Mgr().free_nodes; n >= 0 && out.size() <= Mgr().nodes.count; n = Node(n).next) out.push_back(n);
    return out;
  }
  std::vector<int32_t> FreeQuads() {
    std::vector<int32_t> out;
    for (int32_t q = Mgr().free_blocks; q >= 0 && out.size() <= Mgr().blocks.count; q = Quad(q).next) out.push_back(q);
    return out;
  }
  std::vector<int32_t> Chain(uint32_t owner) {
    std::vector<int32_t> out;
    for (int32_t n = Head(owner); n >= 0 && out.size() <= Mgr().nodes.count; n = Node(n).next) out.push_back(n);
    return out;
  }

  // Guest address of the manager; zero until SetUp has allocated it.
  uint32_t manager_ = 0;
};

}  // namespace tarn::render::test
