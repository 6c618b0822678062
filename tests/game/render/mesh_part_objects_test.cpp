// Mesh parts and their object arrays: extension to every slot the sub-meshes name, counted copies
// between parts, the empty resize, and the reader's fallback object for ids that are not found.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/resource_registry.h"
#include "game/render/material_set.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/mesh_set.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::scene {
namespace {

using tools::MaterialStream;

// Objects, parts and resources are handled as uint32_t addresses and read through At<>. The
// helpers set reference counts by hand, so each test starts from known numbers and can check exact
// counts afterwards.
class MeshPartObjectsTest : public render::test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    *core::g_resource_registry = 0;  // every id is then not found
    *g_fallback_mesh_object = 0;
  }
  // The fallback test ends with the global still holding its object, so it is cleared here before
  // the next test can see that address.
  void TearDown() override {
    *g_fallback_mesh_object = 0;
    MaterialTest::TearDown();
  }
  MeshPart& P(uint32_t part) { return At<MeshPart>(part); }
  // Slots are 4-byte big-endian words, so slot k lies at elements + 4 * k. Nothing here checks k,
  // which is why the tests assert element_count first.
  uint32_t Object(uint32_t part, uint32_t k) { return At<orvix::be<uint32_t>>(P(part).elements + 4 * k); }
  uint32_t NewObject(uint16_t count = 1) {
    const uint32_t o = render::MaterialSetCreate(0);
    At<render::MaterialSet>(o).count = count;
    return o;
  }
  // Neither the objects' counts nor the resource's are raised here. The count of 1 from NewObject
  // already stands for the slot, and the caller passes NewResource a count that covers its parts.
  uint32_t NewPart(uint32_t resource, std::vector<uint32_t> objects) {
    const uint32_t part = Zeroed(sizeof(MeshPart));
    P(part).resource = resource;
    RefObjectArraySetSize(part, uint8_t(objects.size()));
    for (uint32_t k = 0; k < objects.size(); ++k) At<orvix::be<uint32_t>>(P(part).elements + 4 * k) = objects[k];
    return part;
  }
  // Builds one sub-mesh per entry, and the entry is the object slot that the sub-mesh names.
  uint32_t NewResource(std::vector<uint8_t> slots, uint16_t count = 1) {
    const uint32_t r = AllocZeroedBlock(uint8_t(slots.size()));
    for (uint32_t i = 0; i < slots.size(); ++i) At<SubMesh>(SubMeshAddress(r, i)).object_slot = slots[i];
    At<MeshResource>(r).ref_count = count;
    return r;
  }
};

TEST_F(MeshPartObjectsTest, ExtendingCoversEverySlotWithTheFirstObject) {
  struct Case {
    const char* name;
    std::vector<uint8_t> slots;
    uint32_t objects;  // held before: that many fresh objects
    // The expected return value: true when no slot had to be added.
    bool unchanged;
    // Highest named slot plus one, leaving out 255: slots 0, 1 and 3 give 4, while 255 and 1 give
    // 2.
    uint32_t count;
    // Starts at 1 and gains one per slot filled. With two objects and a new size of 4, slots 2 and
    // 3 both take the first object, giving 3, although no sub-mesh names slot 2. Without objects
    // the value is not checked.
    uint16_t first_count;  // the first object's count after
  } cases[] = {
      {"slots 0, 1 and 3 with two objects", {0, 1, 3}, 2, false, 4, 3},
      {"every slot held", {1, 0}, 2, true, 2, 1},
      {"no object yet", {2}, 0, false, 3, 0},
      {"slot 255 names none", {255, 1}, 1, false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> objects;
    for (uint32_t k = 0; k < c.objects; ++k) objects.push_back(NewObject());
    const uint32_t part = NewPart(NewResource(c.slots), objects);
    orvix::test::LogCapture log;
    EXPECT_EQ(MeshPartExtendObjects(part), c.unchanged);
    ASSERT_EQ(P(part).element_count, c.count);
    const uint32_t first = c.objects != 0 ? objects[0] : 0u;
    for (uint32_t k = c.objects; k < c.count; ++k) EXPECT_EQ(Object(part, k), first) << "slot " << k;
    if (first != 0) {
      EXPECT_EQ(At<render::MaterialSet>(first).count, c.first_count);
    }
    // Counted before the second call below, so the message belongs to the first call alone. The
    // test looks only at slots[0], so a row using 255 must list it first.
    EXPECT_EQ(log.Count("names object slot 255"), c.slots[0] == 255 ? 1u : 0u);
    EXPECT_TRUE(MeshPartExtendObjects(part)) << "a second call finds every slot";
  }
  EXPECT_TRUE(MeshPartExtendObjects(NewPart(0, {}))) << "no resource";
}

TEST_F(MeshPartObjectsTest, AssignBetweenPartsOfOneResourceKeepsItsCount) {
  // The count of 2 stands for the two parts built below. Assigning drops one reference and adds
  // one, so it must end at 2 again.
  const uint32_t resource = NewResource({0}, 2);
  At<MeshResource>(resource).extra_word = 0x55;
  At<MeshResource>(resource).flags = 0x4;
  const uint32_t a = NewObject(), b = NewObject(), c = NewObject(), d = NewObject();
  const uint32_t source = NewPart(resource, {a});
  const uint32_t destination = NewPart(resource, {b, c, d});
  MeshPartAssign(destination, source);
  EXPECT_EQ(At<MeshResource>(resource).ref_count, 2u) << "kept alive and counted once";
  ASSERT_EQ(P(destination).element_count, 1u) << "exactly the source's objects";
  EXPECT_EQ(Object(destination, 0), a);
  // One reference from the source's slot and one from the destination's new slot.
  EXPECT_EQ(At<render::MaterialSet>(a).count, 2u);
  // The test writes 0x55 and 0x4 to the resource only, never to either part, so the assignment has
  // to bring them into the destination's cached fields.
  EXPECT_EQ(uint32_t(P(destination).cached_data), 0x55u);
  EXPECT_EQ(uint32_t(P(destination).cached_flags), 0x4u);
}

TEST_F(MeshPartObjectsTest, EmptyingAPartWithoutObjectsLeavesItsArray) {
  const uint32_t part = Zeroed(sizeof(MeshPart));
  // The part's element_count is zero while its array pointer is not, so a resize from 0 to 0 must
  // return without replacing or clearing the pointer.
  const uint32_t array = Zeroed(8);
  P(part).elements = array;
  RefObjectArraySetSize(part, 0);
  EXPECT_EQ(uint32_t(P(part).elements), array);
}

TEST_F(MeshPartObjectsTest, ObjectsThatAreNotFoundTakeTheFallback) {
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback);
    const uint32_t f = fallback ? NewObject() : 0u;
    *g_fallback_mesh_object = f;
    MaterialStream s;
    // Three ids, one for the resource and two for the objects. The bytes that follow are the
    // object count, 2, and the part flags, 5.
    s.words = {0x1000, 0x2000, 0x2001};
    s.U8(2).U8(5);
    SetStream(s);
    const uint32_t part = Zeroed(sizeof(MeshPart));
    EXPECT_EQ(MeshPartRead(part, 0, 0), 0u) << "the resource is not found";
    EXPECT_EQ(uint32_t(P(part).resource), 0u);
    EXPECT_EQ(P(part).part_flags, 5u);
    // Ids that are not found still take up their slots: the array has two entries even when the
    // fallback is 0 and both hold 0.
    ASSERT_EQ(P(part).element_count, 2u);
    EXPECT_EQ(Object(part, 0), f);
    EXPECT_EQ(Object(part, 1), f);
    if (fallback) {
      // The object's own 1 plus two slots gives 3.
      EXPECT_EQ(At<render::MaterialSet>(f).count, 3u) << "one reference per slot";
    }
  }
}

}  // namespace
}  // namespace tarn::scene
