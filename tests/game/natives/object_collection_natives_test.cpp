// The object collection natives through the VM's native call: arrays of the world's areas by their
// area flags, of an area record's members by their agents' group and mask, and of the current
// agent's path steps; each array released with its handle, and -1 or an empty array where there
// is nothing to list.
#include "game/natives/object_collection_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/path_points.h"
#include "game/natives/agent_group_natives.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "tests/game/natives/area_native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
using script::kScriptHandleNone;
// Places areas, members and path steps in guest memory, calls the collection natives and reads the
// resulting script arrays back through their handles. The handle index table is global: SetUp
// creates it after the base fixture, and an array stays reachable through it until
// ScriptArrayDestroy is called. Words turns a handle into a plain vector, so comparisons cover
// order as well as content. FillHandles uses the table up to force the failure path.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class ObjectCollectionNativesTest : public test::AreaNativeTest {
 protected:
  void SetUp() override {
    AreaNativeTest::SetUp();
    *script::g_handle_index_table = script::HandleIndexTableCreate();
    ASSERT_NE(*script::g_handle_index_table, 0u);
  }
  void TearDown() override {
    *script::g_handle_index_table = 0;
    AreaNativeTest::TearDown();
  }

  // The words of the array a handle names.
  std::vector<uint32_t> Words(uint32_t handle) {
    const uint32_t array = script::HandleToEntry(handle);
    // An expectation and not an assertion, because a function that returns a value cannot use
    // ASSERT; the early return below stands in for it.
    EXPECT_NE(array, 0u) << std::hex << handle;
    std::vector<uint32_t> words;
    if (array == 0) return words;
    // The elements are read as single words, which is right only for arrays of this element size.
    EXPECT_EQ(uint32_t(script::ArrayRecord(array).element_size), uint32_t(kCollectedObjectBytes));
    for (int32_t i = 0; i < script::ArrayRecord(array).count; ++i) words.push_back(script::ArrayGet(array, i));
    return words;
  }
  uint32_t Agent(uint32_t object) { return objects::AreaSideRecord(object); }
  // An object with an agent whose first group word is word.
  uint32_t Member(uint32_t word) {
    // kAreaQuery is what gives the object an agent record; the plain object in the members test
    // leaves it out and has none.
    const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
    At<areas::AreaAgent>(Agent(object)).parameter_word = word;
    return object;
  }
  // Fills the handle table; the handles to give back.
  std::vector<uint32_t> FillHandles() {
    // Creates small arrays until the failure handle comes back. The caller has to destroy them all
    // to make the table usable again.
    std::vector<uint32_t> taken;
    for (uint32_t h; (h = script::ScriptArrayCreate(4, 1, 0, 0)) != kScriptHandleNone;) taken.push_back(h);
    return taken;
  }
};

TEST_F(ObjectCollectionNativesTest, WorldAreasAreCollectedByTheirFlagsInListOrder) {
  const uint32_t a = NewArea({.polygons = {test::kAreaSquare4}, .link_mask = 0x0001});
  const uint32_t b = NewArea({.polygons = {test::kAreaSquare4}, .link_mask = 0x0002});
  const uint32_t c = NewArea({.polygons = {test::kAreaSquare4}, .link_mask = 0x0103});
  const uint32_t unlinked = NewArea({.polygons = {test::kAreaSquare4}, .link_mask = 0x0001});
  // Its flags match like those of a, but with link_flags at 0 it must stay out of each result,
  // even where the masks are all zero.
  At<areas::AreaObject>(unlinked).link_flags = 0;
  // The arguments are three pairs of mask and value, and an area is taken if its flags under any
  // one mask equal that value. In the last case b fits the first pair (2 & 3 = 2) and a the second
  // (1 & 3 = 1), while c gives 3 and fits neither. The result is still a, b: list order wins over
  // pair order. A pair of 0 and 0 takes everything.
  struct Case {
    std::vector<uint32_t> args, want;
  } cases[] = {
      {{0x0001, 0x0001, 0xFFFF, 0x1234, 0xFFFF, 0x1234}, {a, c}},
      {{0xFFFF, 0x1234, 0xFFFF, 0x1234, 0x0F00, 0x0100}, {c}},
      {{0, 0, 0, 0, 0, 0}, {a, b, c}},
      {{0x0003, 0x0002, 0x0003, 0x0001, 0xFFFF, 0x1234}, {a, b}},
  };
  for (const Case& k : cases) {
    std::vector<test::NativeArg> args(k.args.begin(), k.args.end());
    const uint32_t handle = Call(ADDR(NativeCollectWorldObjects), args);
    ASSERT_NE(handle, kScriptHandleNone);
    EXPECT_EQ(Words(handle), k.want);
    EXPECT_EQ(script::ScriptArrayDestroy(*script::g_handle_index_table, handle), 1u) << "released with its handle";
    // Once destroyed, the handle no longer resolves to an array.
    EXPECT_EQ(script::HandleToEntry(handle), 0u);
  }
  EXPECT_EQ(Call(ADDR(NativeCollectWorldObjects), {0xFFFFu, 0x1234u, 0xFFFFu, 0x1234u, 0xFFFFu, 0x1234u}),
            kScriptHandleNone)
      << "none matched";
}

TEST_F(ObjectCollectionNativesTest, AFullHandleTableAnswersTheFailureHandle) {
  // With an area there to collect, the failure below can only come from the full table.
  NewArea({.polygons = {test::kAreaSquare4}, .link_mask = 0x0001});
  const std::vector<uint32_t> taken = FillHandles();
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(Call(ADDR(NativeCollectWorldObjects), {0u, 0u, 0u, 0u, 0u, 0u}), kScriptHandleNone);
  // Object 0 would normally get an empty array, so this failure too is due to the table.
  EXPECT_EQ(Call(ADDR(NativeListLinkMembers), {0u, 255u, 0xFFFFFFu}), kScriptHandleNone);
  for (uint32_t h : taken) script::ScriptArrayDestroy(*script::g_handle_index_table, h);
}

TEST_F(ObjectCollectionNativesTest, LinkMembersPassByTheirAgentsGroupAndMask) {
  const uint32_t area = NewArea({.polygons = {test::kAreaSquare4}});
  const uint32_t g1a = Member((1u << kAgentGroupShift) | 0x000001);
  // The top bit is set on top of group 1, and the member must still count as group 1.
  const uint32_t g1b = Member(0x80000000u | (1u << kAgentGroupShift) | 0x800002);
  const uint32_t g2 = Member((2u << kAgentGroupShift) | 0x000003);
  const uint32_t plain = NewObject(ObjectTypeBits::kPlaced);
  areas::TableRecord& r = RecordOf(area);
  // An object without an agent and a null entry sit between the others; both have to be skipped
  // without ending the walk.
  const std::vector<uint32_t> members = {g1a, plain, 0u, g1b, g2};
  r.objects = NewZeroed(4 * uint32_t(members.size()));
  for (uint32_t i = 0; i < members.size(); ++i) At<orvix::be<uint32_t>>(r.objects + 4 * i) = members[i];
  r.object_capacity = uint16_t(members.size());
  r.object_count = uint16_t(members.size());
  // Group 255 takes any group, and a member also needs at least one bit in common with the mask:
  // g2 holds 3, so mask 1 finds it. A mask of 0 therefore finds nobody. Only the low 24 bits of
  // the mask count, so 0xFF000000 matches none. The group is read by its low byte: 0x101 means
  // group 1, where mask 1 finds g1a but not g1b, whose bits are 0x800002.
  struct Case {
    uint32_t group, mask;
    std::vector<uint32_t> want;
  } cases[] = {
      {255, 0xFFFFFF, {g1a, g1b, g2}}, {1, 0xFFFFFF, {g1a, g1b}}, {2, 0x000001, {g2}},
      {1, 0x800000, {g1b}},            {255, 0, {}},              {7, 0xFFFFFF, {}},
      {1, 0xFF000000, {}},             {0x101, 0x000001, {g1a}},
  };
  for (const Case& c : cases) {
    const uint32_t handle = Call(ADDR(NativeListLinkMembers), {area, c.group, c.mask});
    ASSERT_NE(handle, kScriptHandleNone);
    EXPECT_EQ(Words(handle), c.want) << c.group << " " << std::hex << c.mask;
  }
  // An object without an area record, a null and an address near the top of memory all count as
  // having no members, which is not a failure.
  for (uint32_t object : {NewObject(ObjectTypeBits::kPlaced), 0u, 0xFFFFFFF0u}) {
    const uint32_t handle = Call(ADDR(NativeListLinkMembers), {object, 255u, 0xFFFFFFu});
    ASSERT_NE(handle, kScriptHandleNone) << "no link: an empty array";
    EXPECT_TRUE(Words(handle).empty());
  }
}

TEST_F(ObjectCollectionNativesTest, AgentEntriesAreItsPathStepsInOrder) {
  EXPECT_EQ(Call(ADDR(NativeListAgentEntries), {}), kScriptHandleNone) << "no agent";
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
  SetCurrent(object);
  // An agent without steps gives the failure handle, unlike NativeListLinkMembers, which returns
  // an empty array when it finds nothing.
  EXPECT_EQ(Call(ADDR(NativeListAgentEntries), {}), kScriptHandleNone) << "no steps";
  areas::AreaAgent& a = At<areas::AreaAgent>(Agent(object));
  a.steps.data = NewZeroed(3 * sizeof(areas::PathStep));
  a.steps.capacity = 3;
  a.steps.count = 3;
  for (uint32_t i = 0; i < 3; ++i) {
    areas::PathStep& s = At<areas::PathStep>(a.steps.data + i * uint32_t(sizeof(areas::PathStep)));
    // The kind comes before the position in a step and is not copied; if it were, the first float
    // of the entry would be wrong.
    s.kind = 9;
    s.position = {float(i), 1, 2};
    s.object = 0x100 + i;
    s.tag = uint16_t(0x70 + i);
  }
  const uint32_t handle = Call(ADDR(NativeListAgentEntries), {});
  ASSERT_NE(handle, kScriptHandleNone);
  const uint32_t array = script::HandleToEntry(handle);
  ASSERT_NE(array, 0u);
  ASSERT_EQ(int32_t(script::ArrayRecord(array).count), 3);
  ASSERT_EQ(uint32_t(script::ArrayRecord(array).element_size), uint32_t(kListedEntryBytes));
  for (uint32_t i = 0; i < 3; ++i) {
    // For entries of this size ArrayGet gives the address of the entry, while in Words it gives
    // the stored word itself.
    const uint32_t e = script::ArrayGet(array, int32_t(i));
    EXPECT_EQ(math::Load(At<math::Vec3>(e)), (math::Vec3f{float(i), 1, 2})) << "from the step's second word";
    // An entry holds the position at 0, the object at 16 and the tag at 24. The last one reads (2,
    // 1, 2), 0x102 and 0x72.
    EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(e + 16)), 0x100 + i);
    EXPECT_EQ(uint32_t(At<orvix::be<uint16_t>>(e + 24)), 0x70 + i);
  }
  // Only three steps were allocated, so the native has to stop at the smaller of count and
  // capacity, which gives 3 and not 200.
  a.steps.count = 200;  // past the capacity
  const uint32_t bounded = Call(ADDR(NativeListAgentEntries), {});
  EXPECT_EQ(int32_t(script::ArrayRecord(script::HandleToEntry(bounded)).count), 3);
}

}  // namespace
}  // namespace tarn::natives
