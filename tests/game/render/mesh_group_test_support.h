// The mesh group tests' fixture: a builder with its grid over given world bounds, a group list,
// and groupable objects drawing mesh sets whose engine objects are real material sets.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/material_set.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_builder.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/mesh_group_objects.h"

namespace tarn::scene::test {

class MeshGroupTest : public render::test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    list_ = Zeroed(sizeof(MeshGroupList));
  }

  // A builder and grid over the box from (min_x, min_y) to (max_x, max_y).
  void NewBuilder(float min_x, float min_y, float max_x, float max_y) {
    builder_ = Zeroed(sizeof(MeshGroupBuilder));
    const uint32_t grid = Zeroed(sizeof(MeshGroupGrid));
    const uint32_t bounds = Zeroed(sizeof(math::Aabb));
    At<math::Aabb>(bounds) = math::Aabb{{min_x, min_y, 0.0f}, {max_x, max_y, 1.0f}};
    MeshGroupGridInit(grid, bounds);
    core::HeapFreeLocked(bounds);
    At<MeshGroupBuilder>(builder_).grid = grid;
  }
  MeshGroupBuilder& B() { return At<MeshGroupBuilder>(builder_); }
  MeshGroupGrid& G() { return At<MeshGroupGrid>(B().grid); }
  MeshGroupList& L() { return At<MeshGroupList>(list_); }
  MeshGroup& Group(uint32_t group) { return At<MeshGroup>(group); }
  uint32_t GroupAt(uint32_t i) { return At<orvix::be<uint32_t>>(L().groups.data + 4 * i); }
  uint32_t MemberAt(uint32_t group, uint32_t i) { return At<orvix::be<uint32_t>>(Group(group).members.data + 4 * i); }
  std::vector<uint32_t> Members(uint32_t group) {
    std::vector<uint32_t> members;
    for (uint32_t i = 0; i < Group(group).members.count; ++i) members.push_back(MemberAt(group, i));
    return members;
  }
  render::RenderObject& RenderOf(uint32_t object) {
    return At<render::RenderObject>(At<objects::GameObject>(object).render);
  }
  uint32_t NewEngineObject() { return render::MaterialSetCreate(0); }
  // A mesh set of n fresh engine objects (one reference each, held by the part).
  uint32_t NewSet(uint32_t resource_flags = 0, uint16_t vertices = 24, uint32_t n = 1) {
    std::vector<uint32_t> elements;
    for (uint32_t k = 0; k < n; ++k) {
      elements.push_back(NewEngineObject());
      At<render::MaterialSet>(elements.back()).count = 1;
    }
    return tarn::test::NewGroupableMeshSet(resource_flags, vertices, elements);
  }
  uint32_t NewObject(uint32_t set, float x, float y, float size = 2.0f) {
    const uint32_t object = tarn::test::NewGroupableObject(set, x, y, x + size, y + size);
    objects_.push_back(object);
    return object;
  }
  uint32_t KeyCount() { return uint32_t(int32_t(B().keys.count)); }
  uint32_t CandidateCount() { return uint32_t(int32_t(B().candidates.count)); }
  uint32_t ExcludedCount() { return uint32_t(int32_t(B().excluded.count)); }

  // Frees the builder, every group of the list, the list's arrays and the objects made.
  void FreeAll() {
    if (builder_ != 0) {
      MeshGroupBuilderFree(builder_);
      core::HeapFreeLocked(builder_);
      builder_ = 0;
    }
    MeshGroupListDestroy(list_);
    for (const uint32_t object : objects_) tarn::test::FreeGroupableObject(object);
    objects_.clear();
  }

  uint32_t builder_ = 0;
  uint32_t list_ = 0;
  std::vector<uint32_t> objects_;
};

}  // namespace tarn::scene::test
