// Game objects for the tests of the object services, the transform accessors and the natives: the
// game heap with the collector harness (CollectorTest), objects whose parts the object services
// build from a type word, and the extension, bounds and child records that the tests hang on them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_services.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

class GameObjectTest : public CollectorTest {
 protected:
  // A zeroed heap block of size bytes.
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  // A GameObject of the given type word, its transform built by the object services: a record the
  // object services made (so a live object), zeroed.
  uint32_t NewObject(uint32_t type) {
    const uint32_t object = objects::AllocObjectRecord();
    EXPECT_NE(object, 0u);
    orvix::console::GuestMemset(object, 0, sizeof(objects::GameObject));
    objects::GameObjectApplyTypeWord(object, type);
    return object;
  }
  objects::GameObject& Object(uint32_t object) { return At<objects::GameObject>(object); }

  // A new object whose only reference (+56) is a block that nothing else reaches: the block stays
  // and moves in a collection only when the object itself is marked.
  uint32_t NewProbedObject() {
    const uint32_t object = NewObject(0);
    const uint32_t probe = NewZeroed(16);
    At<orvix::be<uint32_t>>(probe) = kProbeWord;
    Object(object).ref56 = probe;
    probes_.push_back(probe);
    return object;
  }
  // Whether the last collection marked the (moved) probed object: its probe followed its block.
  bool Marked(uint32_t object) {
    const uint32_t probe = Object(object).ref56;
    return std::find(probes_.begin(), probes_.end(), probe) == probes_.end() && probe >= core::kGcPlainNumberLimit &&
           At<orvix::be<uint32_t>>(probe) == kProbeWord;
  }

  // Whether the type word makes an object's extension for the bits that live in it: until it
  // does, the tests of what a copy's extension holds are skipped.
  bool TypeWordMakesExtensions() {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kComponentSet);
    const bool made = Object(object).ext != 0;
    objects::GameObjectApplyTypeWord(object, 0);
    core::HeapFreeLocked(object);
    return made;
  }

  objects::ObjectExtension& Extension(uint32_t object) {
    objects::GameObject& o = Object(object);
    if (o.ext == 0) o.ext = NewZeroed(sizeof(objects::ObjectExtension));
    return At<objects::ObjectExtension>(o.ext);
  }

  // The object's child list, holding children in order.
  void SetChildren(uint32_t object, std::initializer_list<uint32_t> children) {
    const uint32_t list = NewZeroed(uint32_t(sizeof(objects::ObjectChildTable) + 4 * children.size()));
    At<objects::ObjectChildTable>(list).count = uint16_t(children.size());
    uint32_t i = 0;
    for (uint32_t child : children) At<orvix::be<uint32_t>>(objects::ObjectChildAddress(list, i++)) = child;
    Extension(object).child_table = list;
  }

  // A bounds record of the given size.
  objects::ObjectBounds& SetBounds(uint32_t object, uint32_t size = sizeof(objects::ObjectBounds)) {
    objects::GameObject& o = Object(object);
    o.bounds = NewZeroed(size);
    return At<objects::ObjectBounds>(o.bounds);
  }

  math::Vec3f Position(uint32_t object) {
    const objects::GameObject& o = Object(object);
    const uint32_t record = o.transform;
    const bool full = (o.type & objects::ObjectTypeBits::kFullTransform) != 0;
    const uint32_t at = full ? record + uint32_t(offsetof(math::Matrix44, m[3][0])) : record;
    return math::Load(At<math::Vec3>(at));
  }
  math::Matrix44& Matrix(uint32_t object) { return At<math::Matrix44>(Object(object).transform); }

 private:
  static constexpr uint32_t kProbeWord = 0xC0FFEE;
  std::vector<uint32_t> probes_;
};

}  // namespace tarn::test
