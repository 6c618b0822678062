// The object scan natives through the VM's native-call path over a fixture world's placed-object
// list: the cursor's start, step and end, objects whose component set lists the target descriptor,
// removed entries and objects without a set passed over, and cursors past the list.
#include "game/natives/object_scan_natives.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/heap.h"
#include "game/script/component_set.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;

class ObjectScanNativesTest : public test::WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    descriptor_ = NewZeroed(64);
    At<script::ScriptVm>(vm_).target_descriptor = descriptor_;
  }
  // An object whose set lists the descriptor when listed is set.
  uint32_t NewScanned(bool listed) {
    const uint32_t object = NewObject(ObjectTypeBits::kPlaced);
    const uint32_t set = script::ComponentSetCreate(4);
    EXPECT_NE(set, 0u);
    // Both descriptors are zeroed 64-byte blocks, so a listed set differs from an unlisted one by
    // the descriptor's address alone.
    script::ComponentSetFindOrAdd(set, listed ? descriptor_ : NewZeroed(64), 0);
    Extension(object).component_set = set;
    // The set's address and this type bit go together; an object from NewObject alone has neither
    // and serves as one without a set.
    Object(object).type = Object(object).type | ObjectTypeBits::kComponentSet;
    return object;
  }
  // Writes the list straight into the world record. The spare entry gives even an empty list a
  // nonzero data address: six objects take 56 bytes, capacity 7 and count 6, and none take 8
  // bytes, capacity 1 and count 0.
  void SetList(const std::vector<uint32_t>& objects) {
    const uint32_t data = NewZeroed(8 * uint32_t(objects.size() + 1));
    for (size_t i = 0; i < objects.size(); ++i) At<app::WorldListPair>(data + 8 * uint32_t(i)).object = objects[i];
    World().placed_list.data = data;
    World().placed_list.capacity = uint32_t(objects.size() + 1);
    World().placed_list.count = uint32_t(objects.size());
  }
  uint32_t Next(uint32_t c) { return Call(TARN_GUEST_ADDRESS(NativeNextScanObject), {c}); }
  uint32_t Get(uint32_t c) { return Call(TARN_GUEST_ADDRESS(NativeGetScanObject), {c}); }
  uint32_t End(uint32_t c) { return Call(TARN_GUEST_ADDRESS(NativeEndObjectScan), {c}); }

  uint32_t descriptor_ = 0;
};

TEST_F(ObjectScanNativesTest, AScanVisitsTheListedObjectsInOrderAndEndsPastTheList) {
  const uint32_t a = NewScanned(true), other = NewScanned(false), b = NewScanned(true);
  const uint32_t plain = NewObject(ObjectTypeBits::kPlaced);
  const uint32_t removed = NewScanned(true);
  // Indices 0 to 5. Bit 0 of an entry tags it as removed; that object's set does list the
  // descriptor, so the tag alone keeps the scan from it. Index 4 is a zero entry.
  SetList({a, other, plain, removed | 1, 0, b});
  uint32_t c = Call(TARN_GUEST_ADDRESS(NativeBeginObjectScan), {});
  EXPECT_EQ(c, kScanStartAt);
  EXPECT_EQ(Get(c), 0u) << "a fresh cursor names no object";
  c = Next(c);
  EXPECT_EQ(c, 0u) << "index 0 is examined first";
  EXPECT_EQ(Get(c), a);
  // A plain cursor goes on at its index plus one. From 0 the scan passes index 1 (other
  // descriptor), 2 (no set), 3 (tagged) and 4 (zero), and stops at 5.
  c = Next(c);
  EXPECT_EQ(c, 5u);
  EXPECT_EQ(Get(c), b);
  c = Next(c);
  // 5 + 1 is 6, which equals the count, so nothing is left to examine. A finished cursor is then a
  // fixed point of both Next and End.
  EXPECT_EQ(c, 6u | kScanFinished) << "the start index, finished";
  EXPECT_EQ(Next(c), c);
  EXPECT_EQ(End(c), c);
  EXPECT_EQ(Get(c), 0u);
  EXPECT_EQ(Get(3), 0u) << "a removed entry";
  // Get checks the entry but not the component set, so the object the scan passed over is still
  // returned when its index is given directly.
  EXPECT_EQ(Get(1), other) << "any live entry by index";
  EXPECT_EQ(Get(6), 0u) << "past the list";
  EXPECT_EQ(Next(kScanStartAt | 5u), 5u) << "from a given start, inclusive";
}

TEST_F(ObjectScanNativesTest, EndFinishesAnyCursorAndAnEmptyListEndsAtOnce) {
  // End keeps the index at which Next would go on. A plain cursor 5 would go on at 6; with bit 30
  // set, 0x40000003 starts at 3 itself, and that bit gives way to the finished one.
  EXPECT_EQ(End(5), 0x80000006u);
  EXPECT_EQ(End(0x40000003u), 0x80000003u);
  EXPECT_EQ(Next(kScanStartAt), kScanFinished) << "no list";
  SetList({});
  EXPECT_EQ(Next(kScanStartAt), kScanFinished);
  // The addition carries into bit 30, 0x3FFFFFFF + 1 = 0x40000000, and the result must still read
  // as finished.
  EXPECT_EQ(Next(0x3FFFFFFFu), 0x40000000u | kScanFinished) << "cursor + 1, finished";
  *app::kCurrentWorld = 0;
  EXPECT_EQ(Get(0), 0u);
}


// A word list of the world (a per-kind or per-layer list) holding words.
void SetWords(app::WorldListRecord& l, const std::vector<uint32_t>& words) {
  // Entries here are 4-byte words, not the 8-byte pairs of the placed-object list. This free
  // function has no fixture to allocate from, so it goes to the heap directly, again with one
  // spare entry.
  l.data = core::NewLocked(4 * uint32_t(words.size() + 1));
  for (size_t i = 0; i < words.size(); ++i) core::GuestRef<orvix::be<uint32_t>>(l.data + 4 * uint32_t(i)) = words[i];
  l.capacity = uint32_t(words.size() + 1);
  l.count = uint32_t(words.size());
}

TEST_F(ObjectScanNativesTest, TheAlternateSetStartsOnceAndTakesEachCallersObject) {
  const uint32_t character = NewObject(ObjectTypeBits::kPlaced), gone = NewObject(ObjectTypeBits::kPlaced);
  // The object behind the tagged entry gets a record too, so an unchanged word in it shows that
  // the entry was skipped, not that there was nothing to write.
  for (uint32_t c : {character, gone}) Object(c).anim = NewZeroed(sizeof(characters::AnimRecord));
  SetWords(World().kind_lists[app::kKindListCharacters], {character, gone | 1u});
  SetWords(World().kind_lists[0], {0x1000u, 0x2000u});
  World().registration_list.count = 7;  // stale entries of an earlier set
  World().registration_list.growth = 2.0f;
  Call(TARN_GUEST_ADDRESS(NativeBeginAlternateObjectSet), {});
  EXPECT_EQ(World().registration_mode, 1);
  // source_pair_list holds the guest address of a list inside the world record: the registration
  // list here, the active list once the alternate set has ended.
  EXPECT_EQ(uint32_t(World().source_pair_list), world_ + uint32_t(offsetof(app::WorldRecord, registration_list)));
  EXPECT_EQ(uint32_t(World().registration_list.count), 1u) << "emptied, then the current object";
  EXPECT_EQ(uint32_t(World().kind_lists[0].count), 0u);
  EXPECT_NE(uint32_t(World().kind_lists[0].data), 0u) << "the storage stays";
  const auto& a = At<characters::AnimRecord>(Object(character).anim);
  EXPECT_EQ(uint16_t(a.orientation_tail), 0xFFFF);
  EXPECT_EQ(uint16_t(a.word86), 0xFFFF);
  EXPECT_EQ(uint16_t(At<characters::AnimRecord>(Object(gone).anim).word86), 0) << "a removed entry";
  EXPECT_TRUE(Object(current_).flags8 & objects::ObjectFlagBits::kListed);

  // A second call only adds its object.
  World().kind_lists[0].count = 2;
  // The first call left 0 in the count and 0xFFFF here. Values of 2 and 3 that survive the second
  // call show that the clearing is not repeated.
  At<characters::AnimRecord>(Object(character).anim).word86 = 3;
  const uint32_t other = NewObject(ObjectTypeBits::kPlaced);
  SetCurrent(other);
  Call(TARN_GUEST_ADDRESS(NativeBeginAlternateObjectSet), {});
  EXPECT_EQ(uint32_t(World().registration_list.count), 2u);
  EXPECT_EQ(uint32_t(World().kind_lists[0].count), 2u);
  EXPECT_EQ(uint16_t(At<characters::AnimRecord>(Object(character).anim).word86), 3);

  // Leaving: back to the main set, the marks cleared; a second end changes nothing.
  Call(TARN_GUEST_ADDRESS(NativeEndAlternateObjectSet), {});
  EXPECT_EQ(World().registration_mode, 0);
  EXPECT_EQ(uint32_t(World().source_pair_list), world_ + uint32_t(offsetof(app::WorldRecord, active_list)));
  EXPECT_FALSE(Object(other).flags8 & objects::ObjectFlagBits::kListed);
  EXPECT_FALSE(Object(current_).flags8 & objects::ObjectFlagBits::kListed);
  // This is not the address of a world list; a second end that ran its steps again would replace
  // it with the active list's.
  World().source_pair_list = 0x1234;
  Call(TARN_GUEST_ADDRESS(NativeEndAlternateObjectSet), {});
  EXPECT_EQ(uint32_t(World().source_pair_list), 0x1234u);
  *app::kCurrentWorld = 0;
  // With no current world these calls have nothing to work on; coming back from them is the whole
  // check.
  Call(TARN_GUEST_ADDRESS(NativeBeginAlternateObjectSet), {});
  Call(TARN_GUEST_ADDRESS(NativeEndAlternateObjectSet), {});
  Call(TARN_GUEST_ADDRESS(NativeRemoveLayerObjects), {3u, 0u});
  Call(TARN_GUEST_ADDRESS(NativeRefreshWorldObjects), {});
}

TEST_F(ObjectScanNativesTest, LayerRemovalReleasesPlacedObjectsBelowTheLimitAndTagsTheirEntries) {
  // layer << 4 | class, state flags, released by (limit 2, any), by (2, only marked), by (3, any)
  struct Case {
    uint8_t byte51;
    uint16_t state;
    bool at2, at2_marked, at3;
  };
  // An object goes when its layer, the high four bits of byte51, is below the limit: 0x10 is layer
  // 1 and goes at 2, 0x20 is layer 2 and goes at 3. Under only-marked the state must also hold
  // kListReset, and class 0xE stays even then.
  const std::vector<Case> cases = {
      {0x10, 0, true, false, true},                                    // layer 1
      {0x10, objects::ObjectStateBits::kDormant, false, false, false},  // dormant survives
      {0x10, objects::ObjectStateBits::kKeepActive, false, false, false},
      {0x1E, objects::ObjectStateBits::kListReset, false, false, false},  // class 0xE: kept
      {0x20, 0, false, false, true},                                      // layer 2
      {0x00, objects::ObjectStateBits::kListReset, true, true, true},
      {0xF0, 0, false, false, false},
  };
  // Pass 0 is limit 2 for marked and unmarked objects, 1 is limit 2 for marked ones, 2 is limit 3,
  // and 3 is limit 0, below which no layer lies.
  for (int pass = 0; pass < 4; ++pass) {
    const uint32_t limit = pass == 2 ? 3u : (pass == 3 ? 0u : 2u);
    const uint8_t marked = pass == 1 ? 1 : 0;
    std::vector<uint32_t> objects;
    for (const Case& c : cases) {
      const uint32_t o = NewObject(ObjectTypeBits::kPlaced);
      Object(o).byte51 = c.byte51;
      Object(o).state = c.state;
      Object(o).count = 2;  // the release leaves one reference
      objects.push_back(o);
    }
    // SetList writes data, capacity and count but not the tag counters, so the record is cleared
    // to keep one pass's tags out of the next.
    World().placed_list = app::WorldListRecord{};
    SetList(objects);
    World().placed_list.sweep_write = 1;
    Call(TARN_GUEST_ADDRESS(NativeRemoveLayerObjects), {limit, marked});
    uint32_t tagged = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const bool released = pass == 3 ? false : (pass == 0 ? cases[i].at2 : pass == 1 ? cases[i].at2_marked : cases[i].at3);
      const uint32_t word = At<app::WorldListPair>(World().placed_list.data + 8 * uint32_t(i)).object;
      // A released object keeps its place in the list and its entry just gains bit 0, so the
      // indices of the others do not move.
      EXPECT_EQ(word, objects[i] | (released ? 1u : 0u)) << "pass " << pass << " case " << i;
      EXPECT_EQ(uint16_t(Object(objects[i]).count), released ? 1 : 2) << "pass " << pass << " case " << i;
      tagged += released ? 1 : 0;
    }
    // Passes 0 to 3 tag 2, 1, 3 and 0 entries: cases 0 and 5, case 5, cases 0, 4 and 5, then none.
    EXPECT_EQ(uint32_t(World().placed_list.tagged_count), tagged);
    EXPECT_EQ(uint32_t(World().placed_list.tagged_below_write), (pass == 0 || pass == 2) ? 1u : 0u) << "only entry 0 lies below the cursor, released in passes 0 and 2";
  }
}

TEST_F(ObjectScanNativesTest, LayerRemovalMarksThePerLayerObjectsAndStopsAtTheThreeLists) {
  std::vector<uint32_t> objects;
  for (uint32_t k = 0; k < app::kWorldBandCount; ++k) {
    const uint32_t o = NewObject(ObjectTypeBits::kPlaced), kept = NewObject(ObjectTypeBits::kPlaced);
    Object(kept).byte51 = 0x0E;
    Object(o).activity_index = 0xFFFF;
    Object(o).view_index = 0xFFFF;
    SetWords(World().activity_bands[k], {o, kept, 0});
    // Objects to be marked land on even indices and kept ones on odd, which the i % 2 check below
    // relies on.
    objects.push_back(o);
    objects.push_back(kept);
  }
  // A limit past the three lists walks those three and reads nothing beyond them.
  World().activity_floats[0] = 1.0f;
  Call(TARN_GUEST_ADDRESS(NativeRemoveLayerObjects), {200u, 0u});
  const uint8_t dying = objects::ObjectFlagBits::kMarked | objects::ObjectFlagBits::kMarkedToo;
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(Object(objects[i]).flags8 & dying, i % 2 == 0 ? dying : 0) << i;
  }
  EXPECT_EQ(float(World().activity_floats[0]), 1.0f);

  // Limit 1 walks list 0 only; only_marked keeps objects without kListReset.
  for (uint32_t o : objects) Object(o).flags8 = 0;
  Object(objects[0]).state = objects::ObjectStateBits::kListReset;
  Call(TARN_GUEST_ADDRESS(NativeRemoveLayerObjects), {1u, 1u});
  EXPECT_EQ(Object(objects[0]).flags8 & dying, dying);
  EXPECT_EQ(Object(objects[2]).flags8 & dying, 0);
}

}  // namespace
}  // namespace tarn::natives
