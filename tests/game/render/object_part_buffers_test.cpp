// Per-part buffers of a render object: the vertex-count check, slot replacement, the clear that
// frees the array with its last slot, and walks that stay inside the array when the mesh set
// grows after it was made.
#include "game/render/object_part_buffers.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/mesh_set.h"
#include "game/render/part_slot_array.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;

// Checks how a render object takes, replaces and gives up a buffer for each part of its mesh set.
// A buffer goes into a slot array that is made when the first one is accepted, and each filled
// slot holds one reference. The array and the part-buffer bit in flags and options come and go
// together. Tests read the buffers' reference counts to see what the object holds, and free the
// buffers themselves once it has let go.
class ObjectPartBuffersTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    set_ = MeshSetCreate(2, 1);
    ASSERT_NE(set_, 0u);
    At<MeshSet>(set_).ref_count = 1;
    for (uint32_t part = 0; part < 2; ++part) {
      resources_[part] = core::NewLockedZeroed(sizeof(scene::MeshResource));
      // Part 0 has 100 vertices and part 1 has 99, so a buffer that fits one does not fit the
      // other.
      At<scene::MeshResource>(resources_[part]).vertex_count = uint16_t(100 - part);
    }
    object_ = RenderObjectCreate();
    // Stored directly, without a new reference: the set's one reference passes to the object, and
    // TearDown does not release the set itself.
    O().mesh_set = set_;
  }
  void TearDown() override {
    RenderObjectDestroy(object_);
    core::HeapFreeLocked(object_);
    for (uint32_t r : resources_) core::HeapFreeLocked(r);
    GameHeapTest::TearDown();
  }
  // A buffer of values bytes, with one reference of its own (the test's).
  uint32_t NewBuffer(uint32_t bytes) {
    const uint32_t buffer = core::NewLockedZeroed(sizeof(PartBuffer));
    // The size the check reads, at four bytes per vertex: 400 fits 100 vertices and 396 fits 99.
    At<PartBuffer>(buffer).extra = bytes;
    At<PartBuffer>(buffer).ref_count = 1;
    return buffer;
  }
  // Points the set's part records at the resources only while a buffer is checked against them, so
  // that the set's release does not release them.
  void Set(uint32_t part, uint32_t buffer) {
    for (uint32_t i = 0; i < 2; ++i) At<MeshPart>(MeshPartAddress(set_, i)).resource = resources_[i];
    ObjectPartBufferSet(object_, part, buffer);
    for (uint32_t i = 0; i < 2; ++i) At<MeshPart>(MeshPartAddress(set_, i)).resource = 0;
  }
  uint16_t Refs(uint32_t buffer) { return At<PartBuffer>(buffer).ref_count; }
  RenderObject& O() { return At<RenderObject>(object_); }
  uint32_t set_ = 0, object_ = 0;
  uint32_t resources_[2] = {};
};

TEST_F(ObjectPartBuffersTest, ABufferMustHoldOneValuePerVertex) {
  const uint32_t buffer = NewBuffer(400);
  // Part 1 needs 99 × 4 = 396 bytes. The buffer's 400 would be enough, but the size must match
  // exactly, so it is refused and no array is made.
  Set(1, buffer);
  EXPECT_EQ(uint32_t(O().part_buffers), 0u) << "part 1 has 99 vertices";
  Set(0, buffer);
  ASSERT_NE(uint32_t(O().part_buffers), 0u);
  EXPECT_EQ(PartSlot(O().part_buffers, 0), buffer);
  EXPECT_EQ(Refs(buffer), 2);
  EXPECT_TRUE(O().flags & Flags::kPartBuffers);
  EXPECT_TRUE(O().options & Flags::kPartBuffers);
  Set(2, buffer);
  EXPECT_EQ(Refs(buffer), 2) << "no slot past the set's parts";
  // Taking the bit out of the flags is enough to release the buffers and free the array.
  ObjectListUpdate(object_, O().flags & ~Flags::kPartBuffers);
  EXPECT_EQ(uint32_t(O().part_buffers), 0u);
  EXPECT_EQ(Refs(buffer), 1);
  EXPECT_FALSE(O().options & Flags::kPartBuffers);
  core::HeapFreeLocked(buffer);
}

TEST_F(ObjectPartBuffersTest, SettingASlotAgainReleasesTheFirstBuffer) {
  const uint32_t first = NewBuffer(400), second = NewBuffer(400);
  Set(0, first);
  Set(0, second);
  EXPECT_EQ(Refs(first), 1);
  EXPECT_EQ(Refs(second), 2);
  // This empties the slot and leaves the array in place, even with no slot in use.
  // ObjectPartBufferClear is the call that also checks for the last one.
  ObjectPartBufferRelease(object_, 0);
  EXPECT_EQ(PartSlot(O().part_buffers, 0), 0u);
  EXPECT_TRUE(O().flags & Flags::kPartBuffers) << "a release alone keeps the array and the flags";
  // The block is freed whatever its count says, so no slot may still point at it when TearDown
  // destroys the object.
  core::HeapFreeLocked(first);
  core::HeapFreeLocked(second);
}

TEST_F(ObjectPartBuffersTest, TheLastClearedSlotReleasesTheArray) {
  const uint32_t a = NewBuffer(400), b = NewBuffer(396);
  Set(0, a);
  Set(1, b);
  ObjectPartBufferClear(object_, 1);
  ASSERT_NE(uint32_t(O().part_buffers), 0u) << "one slot is still in use";
  EXPECT_EQ(Refs(b), 1);
  // Slot 1 is already empty, so this clear finds no slot in use and takes the array and both bits
  // with it.
  ObjectPartBufferClear(object_, 0);
  EXPECT_EQ(uint32_t(O().part_buffers), 0u);
  EXPECT_FALSE(O().flags & Flags::kPartBuffers);
  EXPECT_FALSE(O().options & Flags::kPartBuffers);
  core::HeapFreeLocked(a);
  core::HeapFreeLocked(b);
}

TEST_F(ObjectPartBuffersTest, WalksStayInsideTheArrayWhenTheSetGrows) {
  const uint32_t buffer = NewBuffer(400);
  Set(0, buffer);
  const uint32_t slots = O().part_buffers;
  const uint32_t bigger = MeshSetCreate(200, 1);
  At<MeshSet>(bigger).ref_count = 1;
  // The object now owns the bigger set's one reference, and the test has to release set_ itself at
  // the end.
  O().mesh_set = bigger;
  // The slot array was made for two parts, so the walk's limit must come from the array and not
  // from the set's 200.
  EXPECT_LT(PartSlotWalkCount(slots, 200), 200u);
  // Part 150 is valid for the new set but lies past the array, so the clear must touch no slot and
  // leave buffer 0 in place.
  ObjectPartBufferClear(object_, 150);
  ObjectListUpdate(object_, 0);
  EXPECT_EQ(uint32_t(O().part_buffers), 0u);
  EXPECT_EQ(Refs(buffer), 1);
  MeshSetRelease(set_);
  core::HeapFreeLocked(buffer);
}

}  // namespace
}  // namespace tarn::render
