// The group natives through the VM's native-call path over a fixture world: walks in both
// directions with and without the ring flag, ids, pairs, the nearest member and group end, the
// flag bytes and the placement record; forged group words and missing points give the neutral
// result.
#include "game/natives/group_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/objects/counted_record40.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::CountedRecord40;
using objects::CountedRecord40Entry;
using orvix::be;

// Drives the group natives against groups built by hand in guest memory, so each test decides
// which members, flags and pairs exist. The fixture gives the world an empty group list and a
// distance limit at this address; NewMember makes positioned objects, NewGroup joins them into a
// record, and Append puts its address in the world's list. Natives that take no group word work on
// the current object, so JoinAsCurrent must run before them. The placement tests add a script
// stack, because that native pushes its result there instead of returning it.
inline constexpr uint32_t kLimitAddress = 0x8209ADB8;

class GroupNativesTest : public test::WorldNativeTest {
 protected:
  // The base set-up has to come first, since the world and the guest allocations below depend on
  // it. The limit is compared with squared distances, so 1.0e6 lets members up to almost 1000
  // units away count.
  void SetUp() override {
    WorldNativeTest::SetUp();
    At<be<float>>(kLimitAddress) = 1.0e6f;
    list_data_ = NewZeroed(4 * kListCapacity);
    World().area_list.data = list_data_;
    World().area_list.capacity = kListCapacity;
  }

  // The position goes into the object's transform, the same place the distance searches and the
  // placement record take it from.
  uint32_t NewMember(math::Vec3f at) {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
    math::Store(At<math::Vec3>(Object(object).transform), at);
    return object;
  }
  // A group of the given members (ids 100 + index, no pairs) in the world's group list.
  uint32_t NewGroup(const std::vector<uint32_t>& members, uint8_t flags, bool listed = true) {
    // The record holds an array of entry addresses, not the entries themselves. The array gets one
    // word more than there are members, so an empty group still has an allocated array: three
    // members give 16 bytes, capacity 4 and count 3.
    const uint32_t g = objects::CountedRecord40Create();
    EXPECT_NE(g, 0u);
    CountedRecord40& r = At<CountedRecord40>(g);
    r.flags = flags;
    const uint32_t array = NewZeroed(4 * uint32_t(members.size() + 1));
    for (size_t i = 0; i < members.size(); ++i) {
      const uint32_t entry = NewZeroed(sizeof(CountedRecord40Entry));
      // A zeroed entry would name pair 0, so the no-pair value has to be written for members that
      // belong to none.
      At<CountedRecord40Entry>(entry).entry_word = kNoPair;
      At<CountedRecord40Entry>(entry).current_state = uint16_t(100 + i);
      At<CountedRecord40Entry>(entry).object = members[i];
      At<be<uint32_t>>(array + 4 * uint32_t(i)) = entry;
    }
    r.edges.data = array;
    r.edges.capacity = uint16_t(members.size() + 1);
    r.edges.count = uint16_t(members.size());
    // An unlisted group is a complete record that the world does not know, which the tests use to
    // tell a valid address from a valid group.
    if (listed) Append(g);
    return g;
  }
  // Takes any word, not just a group address, so tests can list forged values. It does not check
  // the capacity: a test may list at most kListCapacity words.
  void Append(uint32_t word) {
    const uint32_t n = World().area_list.count;
    At<be<uint32_t>>(list_data_ + 4 * n) = word;
    World().area_list.count = n + 1;
  }
  // Makes the object the current one, as member index of its group.
  void JoinAsCurrent(uint32_t object, uint32_t group) {
    // Links the object to the group but adds no entry, so the object must already be among the
    // members passed to NewGroup for its index to be found. Calling it again for another object
    // moves the role of current object on.
    Extension(object).counted_record = group;
    Object(object).kind = objects::GameObjectKind::kCountedEntry;
    SetCurrent(object);
  }
  // Follows the address in slot i and returns a reference into guest memory, so assigning through
  // it changes the group itself. The index must be below the group's member count.
  CountedRecord40Entry& Entry(uint32_t group, uint32_t i) {
    return At<CountedRecord40Entry>(At<be<uint32_t>>(At<CountedRecord40>(group).edges.data + 4 * i));
  }
  uint32_t Next(uint32_t g, uint32_t o) { return Call(TARN_GUEST_ADDRESS(NativeGetNextMember), {g, o}); }
  uint32_t Previous(uint32_t g, uint32_t o) { return Call(TARN_GUEST_ADDRESS(NativeGetPreviousMember), {g, o}); }

  static constexpr uint32_t kListCapacity = 16;
  uint32_t list_data_ = 0;
};

TEST_F(GroupNativesTest, WalksFollowTheMemberOrderAndWrapOnlyInARing) {
  const uint32_t a = NewMember({0, 0, 0}), b = NewMember({1, 0, 0}), c = NewMember({2, 0, 0});
  const uint32_t outsider = NewMember({3, 0, 0});
  const uint32_t line = NewGroup({a, b, c}, 0);
  // Both groups share the same three objects and differ in flag 0x01 alone, so any difference in
  // the walks comes from that flag.
  const uint32_t ring = NewGroup({a, b, c}, 0x01);
  struct Case {
    uint32_t group, from, next, previous;
    const char* name;
  } cases[] = {
      {line, 0, a, c, "no current object starts at an end"},
      {line, a, b, 0, "first of a line"},
      {line, b, c, a, "middle"},
      {line, c, 0, b, "last of a line"},
      {ring, c, a, b, "last of a ring wraps to the first"},
      {ring, a, b, c, "first of a ring wraps back to the last"},
      {line, outsider, 0, 0, "an object that is not a member"},
  };
  // Each row checks both directions from the same object. With 0 as the start, next gives the
  // first member a and previous gives the last member c.
  for (const Case& k : cases) {
    EXPECT_EQ(Next(k.group, k.from), k.next) << k.name;
    EXPECT_EQ(Previous(k.group, k.from), k.previous) << k.name;
  }
}

TEST_F(GroupNativesTest, OneMemberRingsReturnTheMemberAndEmptyGroupsNothing) {
  const uint32_t a = NewMember({0, 0, 0});
  EXPECT_EQ(Next(NewGroup({a}, 0x01), a), a);
  EXPECT_EQ(Next(NewGroup({a}, 0), a), 0u);
  // The ring flag is set on purpose: wrapping round a group with no members must still end in 0.
  const uint32_t empty = NewGroup({}, 0x01);
  EXPECT_EQ(Next(empty, 0), 0u);
  EXPECT_EQ(Previous(empty, 0), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetMemberCount), {empty}), 0u);
}

TEST_F(GroupNativesTest, GroupWordsThatNameNoLiveGroupGiveTheNeutralResult) {
  const uint32_t a = NewMember({0, 0, 0});
  const uint32_t unlisted = NewGroup({a}, 0x01, false);
  const uint32_t tagged = NewGroup({a}, 0x01, false);
  // The list now holds the address with its low bit set, while the tests pass the plain address,
  // so only an exact match may count as listed.
  Append(tagged | 1);
  // The words cover zero, two real records the list does not name, two arbitrary addresses, and
  // the list's own array, which is readable memory but no group.
  for (const uint32_t g : {0u, unlisted, tagged, 0x10u, 0xFFFFFFF0u, list_data_}) {
    EXPECT_EQ(Next(g, 0), 0u) << std::hex << g;
    EXPECT_EQ(Previous(g, a), 0u) << std::hex << g;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetMemberCount), {g}), 0u) << std::hex << g;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestGroupFlags), {g, 0xFFu}), 0u) << std::hex << g;
    Call(TARN_GUEST_ADDRESS(NativeSetGroupFlags), {g, 0xFFu, 0u});
  }
  // The loop asked for all eight bits to be set, so a byte still at 0 shows that the setter left
  // the unlisted record alone.
  EXPECT_EQ(At<CountedRecord40>(unlisted).current_byte, 0u);
  // The current object's own group counts even when the world does not list it.
  JoinAsCurrent(a, unlisted);
  EXPECT_EQ(Next(unlisted, a), a);
}

TEST_F(GroupNativesTest, SetGroupFlagsClearsAfterSettingAndTestsReadTheirOwnByte) {
  const uint32_t g = NewGroup({NewMember({0, 0, 0})}, 0x08);
  // Setting 0x03 gives 0x03, then clearing 0x01 leaves 0x02. The reverse order would end at 0x03.
  Call(TARN_GUEST_ADDRESS(NativeSetGroupFlags), {g, 0x03u, 0x01u});
  EXPECT_EQ(At<CountedRecord40>(g).current_byte, 0x02u);
  EXPECT_EQ(At<CountedRecord40>(g).flags, 0x08u) << "the group flags are not the second byte";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestGroupFlags), {g, 0x08u}), 1u);
  // Bit 0x02 is set in current_byte but not in flags, so 0 shows which byte the test native reads.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestGroupFlags), {g, 0x02u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTestGroupFlags), {g, 0x108u}), 1u) << "the mask is a byte";
}

TEST_F(GroupNativesTest, MembershipIdsAndPairsOfTheCurrentObject) {
  const uint32_t a = NewMember({0, 0, 0}), b = NewMember({1, 0, 0}), c = NewMember({2, 0, 0});
  const uint32_t g = NewGroup({a, b, c}, 0);
  // One pair {a, c} at index 0.
  const uint32_t pair = NewZeroed(sizeof(areas::LinkRecord));
  At<areas::LinkRecord>(pair).end_a = a;
  At<areas::LinkRecord>(pair).end_b = c;
  const uint32_t pairs = NewZeroed(4);
  At<be<uint32_t>>(pairs) = pair;
  At<CountedRecord40>(g).links = {pairs, 1, 1};
  // An entry's word is an index into the group's pair list. Members a and c both name pair 0 and
  // find their side by comparing themselves with end_a and end_b; b's index 7 lies outside the
  // one-entry list and counts as no pair.
  Entry(g, 0).entry_word = 0;
  Entry(g, 2).entry_word = 0;
  Entry(g, 1).entry_word = 7;  // past the pair list

  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsInGroup), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentGroup), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetNextMemberId), {}), 0u);
  struct Case {
    uint32_t object, first, second, partner, next_id;
  } cases[] = {{a, 1, 0, c, 101}, {b, 0, 0, 0, 102}, {c, 0, 1, a, 0}};
  for (const Case& k : cases) {
    JoinAsCurrent(k.object, g);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsInGroup), {}), 1u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetCurrentGroup), {}), g);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsFirstOfPair), {}), k.first) << k.object;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeIsSecondOfPair), {}), k.second) << k.object;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetPairPartner), {}), k.partner) << k.object;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetNextMemberId), {}), k.next_id) << k.object;
  }
  // The loop leaves c, the last member, as the current object. Turning the line into a ring
  // therefore changes its next id from 0 to 100, the id of a.
  At<CountedRecord40>(g).flags = 0x01;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetNextMemberId), {}), 100u) << "a ring's last is followed by its first";
}

TEST_F(GroupNativesTest, NearestMemberIsStrictlyCloserAndTiesKeepTheFirstMet) {
  const uint32_t a = NewMember({2, 0, 0}), b = NewMember({-2, 0, 0}), c = NewMember({0, 5, 0});
  const uint32_t first = NewGroup({c, a}, 0);
  const uint32_t second = NewGroup({b}, 0);
  const uint32_t origin = NewVec({0, 0, 0});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {first, origin}), a);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {second, origin}), b);
  // A group word of 0 searches every listed group. It meets c at squared distance 25, then a at 4,
  // then b at 4, which is not strictly less and so does not replace a.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {0u, origin}), a) << "group order, then member order";
  // From x = -1.5 the squared distances are 0.25 to b and 12.25 to a, so a later group wins when
  // it is really closer.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {0u, NewVec({-1.5f, 0, 0})}), b);
  At<be<float>>(kLimitAddress) = 4.0f;  // a squared distance of exactly 4 no longer counts
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {0u, origin}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {0u, 0u}), 0u) << "no point";
  // Twelve bytes from this address would run past the end of the 32-bit address space.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestMember), {0u, 0xFFFFFFF8u}), 0u) << "unreadable point";
}

TEST_F(GroupNativesTest, NearestGroupEndSearchesOnlyMarkedGroupsAndTheirEnds) {
  const uint32_t near_middle = NewMember({0.5f, 0, 0});
  const uint32_t end_far = NewMember({3, 0, 0}), end_near = NewMember({0, 2, 0});
  const uint32_t unmarked = NewGroup({NewMember({0.1f, 0, 0})}, 0);
  // The middle member is closest at 0.5 but is not an end, and the unmarked group's member at 0.1
  // lacks flag 0x08. That leaves ends at 3 and 2 here against 2.5 in the other group, so this
  // group wins.
  const uint32_t ends = NewGroup({end_far, near_middle, end_near}, 0x08);
  const uint32_t other = NewGroup({NewMember({0, 0, 2.5f})}, 0x08);
  (void)unmarked;
  (void)other;
  const uint32_t origin = NewVec({0, 0, 0});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestGroupEnd), {origin, 10.0f}), ends);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestGroupEnd), {origin, 2.0f}), 0u) << "2 is not closer than 2";
  // From this point the other group's member is 0.5 away, while the ends of the first group are
  // more than 3 away.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestGroupEnd), {NewVec({0, 0, 3}), 10.0f}), other);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeFindNearestGroupEnd), {0u, 10.0f}), 0u);
}

class GroupPlacementTest : public GroupNativesTest {
 protected:
  static constexpr uint32_t kStackWords = 64;
  void SetUp() override {
    GroupNativesTest::SetUp();
    stack_ = NewZeroed(4 * kStackWords);
    script::ScriptVm& v = At<script::ScriptVm>(vm_);
    // The stack covers 256 bytes and stack_end is the first address after it. An empty stack has
    // its top equal to its base.
    v.stack_base = stack_;
    v.stack_end = stack_ + 4 * kStackWords;
    v.stack_top = stack_;
  }
  // The native returns the number of bytes pushed, 24, and moves the top by as much. The record is
  // copied out before the top is put back, so repeated calls in one test all land at the base.
  GroupPlacement Pushed() {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetGroupPlacement), {}), 24u);
    EXPECT_EQ(At<script::ScriptVm>(vm_).stack_top, stack_ + 24);
    GroupPlacement r = At<GroupPlacement>(stack_);
    At<script::ScriptVm>(vm_).stack_top = stack_;
    return r;
  }
  uint32_t stack_ = 0;
};

TEST_F(GroupPlacementTest, ThePlacementNamesTheGroupOrItsOwnerAndTheObjectsPlace) {
  const uint32_t a = NewMember({1, 2, 3}), b = NewMember({4, 5, 6});
  const uint32_t g = NewGroup({a, b}, areas::LinkTableBits::kOwnArea);
  JoinAsCurrent(b, g);
  GroupPlacement r = Pushed();
  EXPECT_EQ(r.link, g);
  EXPECT_EQ(r.owner_index, 0u);
  EXPECT_EQ(r.member_index, 1u);
  EXPECT_EQ(float(r.position[0]), 4.0f);
  EXPECT_EQ(float(r.position[2]), 6.0f);

  // Standing for the enclosing record: the index of the group in that record's area list.
  const uint32_t area = NewZeroed(sizeof(areas::TableRecord));
  const uint32_t enclosing = objects::CountedRecord40Create();
  At<CountedRecord40>(enclosing).flags = areas::LinkTableBits::kOwnArea;
  At<CountedRecord40>(enclosing).area_link = area;
  const uint32_t groups = NewZeroed(12);
  // Offset 8 is the third word of a three-entry list whose other entries are zero, which makes the
  // expected owner index 2.
  At<be<uint32_t>>(groups + 8) = g;
  At<areas::TableRecord>(area).link_tables = {groups, 3, 3};
  At<CountedRecord40>(g).flags = areas::LinkTableBits::kSharedArea;
  // The link now leads in two steps: from this group to the enclosing one, and from there to the
  // area whose list is searched for this group.
  At<CountedRecord40>(g).area_link = enclosing;
  r = Pushed();
  EXPECT_EQ(r.link, enclosing);
  EXPECT_EQ(r.owner_index, 2u);
  At<be<uint32_t>>(groups + 8) = 0;
  EXPECT_EQ(Pushed().owner_index, 0u) << "a group its owner does not list";

  At<CountedRecord40>(g).flags = 0;
  r = Pushed();
  EXPECT_EQ(r.link, 0u) << "neither flag: zero link and index";
  EXPECT_EQ(r.owner_index, 0u);
}

TEST_F(GroupPlacementTest, AnObjectOutsideEveryGroupPlacesWithNoMemberIndex) {
  // The fixture's current object was never joined to a group, yet its position is still reported.
  math::Store(At<math::Vec3>(Object(current_).transform), {7, 8, 9});
  const GroupPlacement r = Pushed();
  EXPECT_EQ(r.member_index, kNoMemberIndex);
  EXPECT_EQ(r.link, 0u);
  EXPECT_EQ(float(r.position[1]), 8.0f);
}

TEST_F(GroupPlacementTest, AFullStackTakesNoRecord) {
  // Five free words are 20 bytes, four short of the 24-byte record.
  At<script::ScriptVm>(vm_).stack_top = stack_ + 4 * (kStackWords - 5);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeGetGroupPlacement), {}), 0u);
}

}  // namespace
}  // namespace tarn::natives
