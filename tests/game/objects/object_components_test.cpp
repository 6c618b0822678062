// The component services of a game object: the parts object installed and rebuilt, the reference
// slot, the linked-object array and the area-side record of the extension.
#include "game/objects/object_components.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/areas/area_agent.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "game/render/effects/parts_object.h"
#include "game/render/resources/font_load.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::objects {
namespace {

using Bits = ObjectTypeBits;

// The fixture routes the step order log into a vector of its own for the length of one test, so a
// test can assert that a service took no logged step. Its other helpers build records straight in
// the test's memory and measure heap use.
class ObjectComponentsTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    // Installing a log returns the one it replaces. That pointer must be kept, because the log now
    // writes into a member that dies with the fixture.
    previous_log_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The earlier log goes back before the base teardown, so nothing done there is written into
    // this fixture's vector.
    core::StepOrderLogInstall(previous_log_);
    GameObjectTest::TearDown();
  }

  // The summary goes to a fixed stack address instead of a heap block, so taking a measurement
  // does not change the number measured. Tests compare two readings: equal values mean that
  // whatever was allocated in between was also freed.
  uint32_t UsedBytes() {
    const uint32_t summary = kStackLimit + kStackSize - 0x100;  // scratch at the stack's far end
    core::HeapSummary(summary);
    return At<core::HeapSummaryRecord>(summary).used_bytes;
  }
  uint32_t Count(uint32_t record) { return At<be<uint16_t>>(record); }
  // The count is the first halfword of the record. Callers start it at 1 or more, so that giving
  // back a slot's reference never brings it to zero.
  uint32_t CountedRecord(uint16_t count) {
    const uint32_t record = NewZeroed(16);
    At<be<uint16_t>>(record) = count;
    return record;
  }
  render::PartsObject& Parts(uint32_t parts) { return At<render::PartsObject>(parts); }
  // A template: a holder at count 1 of a parts object of count parts with the given settings.
  uint32_t NewTemplate(uint8_t count, uint16_t settings) {
    const uint32_t holder = NewZeroed(sizeof(render::PartsObjectHolder));
    // This one reference belongs to the test. A parts object that takes the template raises it to
    // 2 and brings it back to 1 on release, so the holder stays readable afterwards.
    At<render::PartsObjectHolder>(holder).ref_count = 1;
    const uint32_t parts = render::PartsObjectCreate(count);
    Parts(parts).settings = settings;
    At<render::PartsObjectHolder>(holder).object = parts;
    return holder;
  }
  // An object with an extension, the type bits set directly.
  uint32_t NewExtended(uint32_t type) {
    const uint32_t object = NewObject(Bits::kPlaced);
    Extension(object);
    // The bits are added to those already present, so kPlaced survives. Passing 0 gives an object
    // with an extension but no parts object and no area query.
    Object(object).type = Object(object).type | Bits::kExtension | type;
    return object;
  }
  size_t CallsOf(std::string_view routine) {
    size_t n = 0;
    for (const auto& call : calls_) n += call.step == routine;
    return n;
  }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_log_ = nullptr;
};

TEST_F(ObjectComponentsTest, RefSlotHoldsOneCountOfItsRecord) {
  const uint32_t slot = NewZeroed(sizeof(RefSlot));
  const uint32_t first = CountedRecord(1), second = CountedRecord(3);
  RefSlotAssign(slot, first);
  EXPECT_EQ(At<RefSlot>(slot).held, first);
  EXPECT_EQ(Count(first), 2u);
  // Assigning the record already held must leave its count at 2, neither taking a second reference
  // nor dropping the first.
  RefSlotAssign(slot, first);
  EXPECT_EQ(Count(first), 2u) << "the record held already";
  EXPECT_TRUE(calls_.empty());
  // A swap moves one reference: the first record falls from 2 to 1 and the second rises from 3 to
  // 4.
  RefSlotAssign(slot, second);
  EXPECT_EQ(Count(first), 1u);
  EXPECT_EQ(Count(second), 4u);
  RefSlotAssign(slot, 0);
  EXPECT_EQ(At<RefSlot>(slot).held, 0u);
  EXPECT_EQ(Count(second), 3u);
  RefSlotAssign(slot, 0);
  EXPECT_EQ(Count(second), 3u) << "an empty slot releases nothing";
  EXPECT_EQ(Count(first), 1u);
}

// The transform the parts object follows, by the object's form.
TEST_F(ObjectComponentsTest, InstallingGivesAnExtensionAndTheTransformByForm) {
  // Each case pairs an object's type bits with two expectations: whether the parts object points
  // at the object's transform, and whether it is flagged as using a full matrix.
  struct Case {
    uint32_t type;
    bool follows;
    bool matrix;
  } cases[] = {
      {0, false, false},
      {Bits::kPlaced, true, false},
      {Bits::kPlaced | Bits::kFullTransform, true, true},
  };
  for (const Case& c : cases) {
    const uint32_t object = NewObject(c.type);
    // A position form without the placed bit still has a record that the parts must not follow.
    if (c.type == 0) Object(object).transform = NewZeroed(12);
    const uint32_t parts = render::PartsObjectCreate(2);
    ObjectSetPartsObject(object, parts);
    const GameObject& o = Object(object);
    // None of the cases sets these two bits, so finding both shows that the install added them
    // along with the extension.
    EXPECT_EQ(o.type & (Bits::kExtension | Bits::kPartsObject), Bits::kExtension | Bits::kPartsObject) << c.type;
    ASSERT_NE(o.ext, 0u);
    const ObjectExtension& e = At<ObjectExtension>(o.ext);
    EXPECT_EQ(e.parts, parts);
    EXPECT_EQ(e.component_set | e.sound_emitter | e.object_array | e.area_side | e.contacts, 0u)
        << "a new extension is zeroed";
    EXPECT_EQ(uint32_t(Parts(parts).owner_transform), c.follows ? uint32_t(o.transform) : 0u) << c.type;
    // The masked flag is compared with 1 itself, so this relies on kFullMatrix being the lowest
    // bit.
    EXPECT_EQ(Parts(parts).flags & render::PartsObjectFlagBits::kFullMatrix, c.matrix ? 1 : 0) << c.type;
  }
}

TEST_F(ObjectComponentsTest, InstallingReplacesTheOldPartsObjectButNeverFreesTheNewOne) {
  const uint32_t object = NewObject(Bits::kPlaced);
  ObjectSetPartsObject(object, render::PartsObjectCreate(1));
  const uint32_t ext = Object(object).ext;
  const uint32_t holder = NewTemplate(1, 1);
  const uint32_t old = render::PartsObjectCreate(1);
  render::PartsObjectSetTemplate(old, holder);
  // Installing this one replaces the first parts object. The template now has two references, the
  // test's and the one held by the old parts object.
  ObjectSetPartsObject(object, old);
  EXPECT_EQ(Object(object).ext, ext) << "the extension is kept";
  const uint32_t before = UsedBytes();
  // Treating this as an ordinary replacement would free the very object being installed and drop
  // the template count to 1.
  ObjectSetPartsObject(object, old);
  EXPECT_EQ(UsedBytes(), before) << "installing the object it has frees nothing";
  EXPECT_EQ(At<render::PartsObjectHolder>(holder).ref_count, 2);
  const uint32_t fresh = render::PartsObjectCreate(3);
  // Measured after the new object is allocated, so its own bytes cannot hide the drop that comes
  // from freeing the old one.
  const uint32_t with_fresh = UsedBytes();
  ObjectSetPartsObject(object, fresh);
  EXPECT_EQ(At<ObjectExtension>(ext).parts, fresh);
  EXPECT_EQ(At<render::PartsObjectHolder>(holder).ref_count, 1) << "the old one gave its template back";
  EXPECT_LT(UsedBytes(), with_fresh) << "the old one was freed";
}

TEST_F(ObjectComponentsTest, RebuildMakesAFreshPartsObjectFromTheTemplate) {
  const uint32_t object = NewObject(Bits::kPlaced | Bits::kFullTransform);
  const uint32_t holder = NewTemplate(3, 0x0005);
  const uint32_t current = render::PartsObjectCreate(1);  // fewer parts than the template
  render::PartsObjectSetTemplate(current, holder);
  ObjectSetPartsObject(object, current);
  ASSERT_EQ(At<render::PartsObjectHolder>(holder).ref_count, 2);

  ObjectPartsRebuild(object);
  // The pointer is read again from the extension, because the rebuild puts a different parts
  // object there than the one in current.
  const uint32_t rebuilt = At<ObjectExtension>(Object(object).ext).parts;
  ASSERT_NE(rebuilt, 0u);
  const render::PartsObject& p = Parts(rebuilt);
  EXPECT_EQ(p.part_count, 3) << "as many parts as the template";
  EXPECT_EQ(p.holder, holder);
  EXPECT_EQ(p.settings, 0x0005) << "the template's settings";
  EXPECT_EQ(p.owner_transform, Object(object).transform);
  EXPECT_EQ(p.flags & render::PartsObjectFlagBits::kFullMatrix, 1);
  // The new object takes a reference and the old one returns its own, so the total is again 2: one
  // for the test and one for the installed parts object.
  EXPECT_EQ(At<render::PartsObjectHolder>(holder).ref_count, 2) << "the old one's reference went with it";
}

TEST_F(ObjectComponentsTest, RebuildLeavesAnObjectWithoutAPartsObjectAlone) {
  const uint32_t object = NewExtended(0);
  const uint32_t before = UsedBytes();
  ObjectPartsRebuild(object);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(Object(object).type & Bits::kPartsObject, 0u);
  EXPECT_EQ(At<ObjectExtension>(Object(object).ext).parts, 0u);
}

// The type word's switch empties the array before it frees it: the storage must go all the same.
TEST_F(ObjectComponentsTest, PointerArrayFreeFreesTheStorageWhateverItsCount) {
  // A count of 0 beside a live allocation is the telling case: a free that looked at the count
  // first would leak the storage.
  for (const uint16_t count : {0, 3}) {
    const uint32_t object = NewExtended(0);
    ObjectExtension& e = Extension(object);
    const uint32_t before = UsedBytes();
    // Room for 8 entries of 4 bytes, matching the capacity below. The entries are never filled in,
    // so even with a count of 3 the free must not follow them.
    e.object_array = core::NewLocked(32);
    e.object_capacity = 8;
    e.object_count = count;
    ObjectPtrArrayFree(object);
    EXPECT_EQ(UsedBytes(), before) << count;
    EXPECT_EQ(e.object_array | e.object_capacity | e.object_count, 0u) << count;
  }
}

TEST_F(ObjectComponentsTest, TheAgentIsMadeOnceAndFreedWithWhatItOwns) {
  const uint32_t object = NewExtended(Bits::kAreaQuery);
  // Taken once the extension exists, so returning to this figure later means the agent and what it
  // allocated are gone while the extension stays.
  const uint32_t before = UsedBytes();
  ObjectAreaRecordSet(object, 1);
  const uint32_t record = Extension(object).area_side;
  ASSERT_NE(record, 0u);
  // A second request finds the record in place and must keep it, since replacing the pointer would
  // lose the first agent.
  ObjectAreaRecordSet(object, 1);
  EXPECT_EQ(Extension(object).area_side, record) << "one record";
  EXPECT_EQ(At<areas::AreaAgent>(record).parameter_half, areas::kAgentAnyAreaKind) << "an initialised agent";
  ObjectAreaRecordSet(object, 0);
  EXPECT_EQ(Extension(object).area_side, 0u);
  EXPECT_EQ(UsedBytes(), before);
  // The pointer was cleared by the first release, so repeating it must not free the same record
  // twice.
  ObjectAreaRecordSet(object, 0);
  EXPECT_EQ(UsedBytes(), before) << "nothing left to release";
}

// Services that need the extension leave an object without one as it is.
TEST_F(ObjectComponentsTest, ServicesWithoutAnExtensionDoNothing) {
  const uint32_t object = NewObject(Bits::kPlaced);
  const uint32_t before = UsedBytes();
  ObjectPtrArrayFree(object);
  // Unlike installing a parts object, asking for an area record does not create the missing
  // extension.
  ObjectAreaRecordSet(object, 1);
  ObjectAreaRecordSet(object, 0);
  ObjectPartsRebuild(object);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_EQ(Object(object).ext, 0u);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace tarn::objects
