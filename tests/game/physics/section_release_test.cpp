// Releases of view slot records: the section release of the view and the listed objects (ids
// dropped from the global object id list first, empty slots skipped, lists kept), and the record
// release that frees the lists after it.
#include "game/physics/section_release.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/grow_vector.h"
#include "game/app/world_record.h"
#include "game/characters/anim_playback.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/physics/object_id_list.h"
#include "game/physics/view_slot_record.h"
#include "game/render/view_record.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/game_object_fixture.h"

namespace tarn::physics {
namespace {

using Bits = objects::ObjectTypeBits;

// Fills the lists of one view slot record with objects of known reference counts and watches what
// the two releases take away. A push adds no reference of its own, so the counts given at creation
// are the ones the releases lower. WorldSectionReleaseObjects drops the view and the references
// but keeps the lists, while ViewSlotRecordRelease also frees the lists. The global object id list
// is shared state, so it is reset before each test and between cases.
class SectionReleaseTest : public test::GameObjectTest {
 protected:
  void SetUp() override {
    GameObjectTest::SetUp();
    sound::SoundLockStaticInit();
    objects::ObjectLockStaticInit();
    // The reset also zeroes the growth factor, so it is set again before anything is pushed.
    IdList& ids = *g_object_id_list;
    ids = IdList{};
    ids.growth = 2.0f;
    record_ = NewZeroed(sizeof(ViewSlotRecord));
    ViewSlotRecordInit(record_);
  }
  ViewSlotRecord& Record() { return At<ViewSlotRecord>(record_); }
  // Lists lie 32 bytes apart inside the record, so list 2 starts 64 bytes after list 0.
  uint32_t ListAddress(uint32_t k) { return record_ + uint32_t(offsetof(ViewSlotRecord, lists)) + 32 * k; }
  // An object held by count references.
  uint32_t Held(uint32_t type, uint16_t count) {
    // Tests ask for at least one reference more than the releases should take, so the object
    // survives and its count can still be read.
    const uint32_t object = NewObject(type);
    Object(object).count = count;
    return object;
  }
  void Push(uint32_t k, uint32_t word) {
    // List 0 takes pairs of words and the others single words, so the push has to match the list.
    // A failed assertion here leaves only this helper, not the calling test.
    ASSERT_TRUE(k == 0 ? app::GrowVectorPushPair(ListAddress(k), word, 0) : app::GrowVectorPush(ListAddress(k), word));
  }
  // The ids taken out of the object id list (each leaves a free mark).
  static size_t IdRemovals() { return g_object_id_list->tagged; }

  uint32_t record_ = 0;
};

TEST_F(SectionReleaseTest, AnEmptyRecordWithoutAViewIsLeftAsItWas) {
  // A non-zero byte in an otherwise unused spot lets the byte comparison notice a release that
  // clears the record wholesale.
  Record().unknown132[5] = 0x5A;
  std::vector<uint8_t> before(memory().At<uint8_t>(record_), memory().At<uint8_t>(record_) + sizeof(ViewSlotRecord));
  WorldSectionReleaseObjects(record_);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), memory().At<uint8_t>(record_)));
}

TEST_F(SectionReleaseTest, EveryLiveEntryIsReleasedOnceAndTheListsAreKept) {
  Record().view = render::ViewCreate();
  ASSERT_NE(Record().view, 0u);
  std::vector<uint32_t> objects;
  for (uint32_t k = 0; k < kViewSlotListCount; ++k) {
    // The same address is pushed twice, plain and tagged. If the tagged entry were released too,
    // the count would fall from 2 to 0 instead of 1.
    objects.push_back(Held(Bits::kPlaced, 2));
    Push(k, objects.back());
    Push(k, objects.back() | app::kWorldListTag);  // an empty slot
  }
  WorldSectionReleaseObjects(record_);
  EXPECT_EQ(Record().view, 0u);
  for (uint32_t k = 0; k < kViewSlotListCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Object(objects[k]).count, 1) << "the tagged entry was not released";
    EXPECT_EQ(Record().lists[k].count, 2u) << "the owner frees or reuses the list";
    EXPECT_NE(Record().lists[k].data, 0u);
  }
  EXPECT_EQ(IdRemovals(), 0u) << "objects without an id record leave the id list alone";
}

TEST_F(SectionReleaseTest, AListedObjectsIdLeavesTheIdListAndItsFieldStays) {
  struct Case {
    const char* what;
    uint32_t id;
    size_t removals;
  };
  for (const Case c : {Case{"an id", 77, 1}, Case{"no id", 0, 0}}) {
    SCOPED_TRACE(c.what);
    // The section release keeps its lists, so the previous case's object is still listed with one
    // reference left; this release takes it. On the first pass there is nothing to do.
    ViewSlotRecordRelease(record_);  // the last case's object goes
    ASSERT_TRUE(app::GrowVectorPush(g_object_id_list.address(), 76));
    // Two ids are listed but the object carries only 77, so the expected removal count is 1, not
    // 2.
    ASSERT_TRUE(app::GrowVectorPush(g_object_id_list.address(), 77));
    const uint32_t object = Held(Bits::kAnimation, 2);
    ASSERT_NE(Object(object).anim, 0u);
    characters::AnimRecord& a = At<characters::AnimRecord>(Object(object).anim);
    a.id = c.id;
    Push(2, object);
    WorldSectionReleaseObjects(record_);
    EXPECT_EQ(IdRemovals(), c.removals);
    // Reading the record after the release is valid because the object still has one reference.
    EXPECT_EQ(a.id, c.id);
    EXPECT_EQ(Object(object).count, 1);
    // Without this reset the second case would still see the first one's removal mark.
    g_object_id_list->count = 0;
    g_object_id_list->tagged = 0;
  }
}

TEST_F(SectionReleaseTest, ReleaseFreesTheListsAndLeavesThemEmptyForReuse) {
  // Lists never grown: nothing to free, the view still goes.
  Record().view = render::ViewCreate();
  ViewSlotRecordRelease(record_);
  EXPECT_EQ(Record().view, 0u);
  // Three references and two live entries, in lists 0 and 3, leave a count of 1.
  const uint32_t object = Held(Bits::kPlaced, 3);
  Push(0, object);
  Push(3, object);
  Push(3, 0x1001);  // removed
  ViewSlotRecordRelease(record_);
  EXPECT_EQ(Object(object).count, 1);
  for (const app::WorldListRecord& list : Record().lists) {
    EXPECT_EQ(list.data, 0u);
    EXPECT_EQ(list.capacity, 0u);
    EXPECT_EQ(list.count, 0u);
  }
  // The lists are already empty, so the count has to stay at 1; another release would destroy the
  // object.
  ViewSlotRecordRelease(record_);
  EXPECT_EQ(Object(object).count, 1) << "a second release has nothing left to release";
  Push(1, object);
  EXPECT_EQ(Record().lists[1].count, 1u) << "a released list grows again without an init";
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::physics
