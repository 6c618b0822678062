// Component sets: adding, finding by class, removing, cloning, resetting, destroying, the entries'
// scratch slots and posted states.
#include <gtest/gtest.h>

#include <vector>

#include "game/script/component_set.h"
#include "tests/support/heap_walker.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using orvix::be;
using script::FieldFlags;
using script::kNoComponent;

// Sets, classes, blocks and lists are passed about as 32-bit addresses, and Set, Entry, Class and
// At turn an address into a record. An index into a set's arrays is good only until a removal
// shifts them.
class ComponentSetsTest : public ScriptObjectsTest {
 protected:
  // EXPECT is used because a function that returns a value cannot hold an ASSERT. A failed
  // creation is recorded and 0 goes back to the test, which runs on with it.
  uint32_t NewSet(uint8_t entries = script::kStreamEntryCount) {
    const uint32_t set = script::ComponentSetCreate(entries);
    EXPECT_NE(set, 0u);
    return set;
  }
  // Entry k present, bound to component c.
  void AddEntry(uint32_t set, uint32_t k, uint8_t component, uint8_t state = 0) {
    // The initial and the current state both begin as the given state, so a test of the reset has
    // to change the current one before it can see it restored.
    Entry(set, k) = {component, state, state, script::EntrySlotByte::kNoSlot, script::kEntryNotWaiting, 0};
    // Bit k of the 16-bit mask marks entry k as present, so k must stay below 16. Entries 0 and 5
    // together give 0x0021.
    Set(set).entry_mask = uint16_t(Set(set).entry_mask | (1u << k));
  }
  // Looks the address up anew on each call. After a removal the same index names the block of the
  // component that moved into that place.
  uint32_t Block(uint32_t set, uint32_t i) { return Set(set).data_blocks[i]; }
};

TEST_F(ComponentSetsTest, CreateStartsEmptyWithItsOwnSerial) {
  const uint32_t a = NewSet();
  const uint32_t b = NewSet();
  const script::ComponentSet& s = Set(a);
  EXPECT_EQ(s.entry_count, script::kStreamEntryCount);
  EXPECT_EQ(s.component_count, 0);
  EXPECT_EQ(s.event_chain, script::kNoChannelLink);
  EXPECT_EQ(s.pool_record, 0u);
  for (const uint8_t b : s.entry_bytes) EXPECT_EQ(b, script::kNoPostedState);
  // The difference is cut to eight bits, so a serial that wraps from 255 to 0 between the two sets
  // still counts as one step.
  EXPECT_EQ(uint8_t(Set(b).serial - s.serial), 1);
}

TEST_F(ComponentSetsTest, FindOrAddTakesOneReferencePerClassAndRefusesANinth) {
  const uint32_t set = NewSet();
  std::vector<uint32_t> classes;
  // One class more than a set can hold. The sizes run 8, 16, 24 and so on, so that even the
  // smallest block has the eight bytes read below.
  for (uint32_t i = 0; i < script::kMaxComponents + 1; ++i) classes.push_back(NewClass(8 * (i + 1)));
  for (uint32_t i = 0; i < script::kMaxComponents; ++i) {
    EXPECT_EQ(script::ComponentSetFindOrAdd(set, classes[i], 0), i);
    // A class already in the set gives back its old index and takes no further reference, which is
    // why the count below is 1 after two calls.
    EXPECT_EQ(script::ComponentSetFindOrAdd(set, classes[i], 0), i) << "the same class again";
    EXPECT_EQ(Class(classes[i]).ref_count, 1);
    EXPECT_EQ(At<be<uint64_t>>(Block(set, i)), 0u) << "a zero-filled block of the class's size";
  }
  // The refusal must leave nothing behind: the component count stays at its limit and the refused
  // class has gained no reference.
  EXPECT_EQ(script::ComponentSetFindOrAdd(set, classes.back(), 0), kNoComponent);
  EXPECT_EQ(Set(set).component_count, script::kMaxComponents);
  EXPECT_EQ(Class(classes.back()).ref_count, 0);
}

TEST_F(ComponentSetsTest, FindOrAddWithInitialiseWritesTheDefaults) {
  // A field is given as size, offset, flags and default. The first has the flag for a default, the
  // second has not and so must stay zero.
  const uint32_t table = NewFieldTable({{4, 0, FieldFlags::kHasDefault, 0x12345678}, {4, 4, 0}});
  const uint32_t cls = NewClass(8, table);
  const uint32_t set = NewSet();
  // The last argument asks for the defaults. The tests that pass 0 get a block of zeros even where
  // the class has a field table.
  ASSERT_EQ(script::ComponentSetFindOrAdd(set, cls, 1), 0);
  EXPECT_EQ(At<be<uint32_t>>(Block(set, 0)), 0x12345678u);
  EXPECT_EQ(At<be<uint32_t>>(Block(set, 0) + 4), 0u);
}

TEST_F(ComponentSetsTest, ByteListIndexOfFollowsBaseClasses) {
  const uint32_t root = NewClass(4);
  const uint32_t derived = NewClass(8, 0, root);
  const uint32_t other = NewClass(4);
  const uint32_t unrelated = NewClass(4);
  const uint32_t set = NewSet();
  // The components end up as 0 other, 1 derived, 2 root. The search for root must stop at 1, a
  // derived class, though the exact class stands at 2: position decides, not closeness of match.
  script::ComponentSetFindOrAdd(set, other, 0);
  script::ComponentSetFindOrAdd(set, derived, 0);
  script::ComponentSetFindOrAdd(set, root, 0);
  EXPECT_EQ(script::ByteListIndexOf(set, root), 1) << "the first component deriving from it";
  EXPECT_EQ(script::ByteListIndexOf(set, derived), 1);
  EXPECT_EQ(script::ByteListIndexOf(set, other), 0);
  EXPECT_EQ(script::ByteListIndexOf(set, unrelated), kNoComponent);
}

TEST_F(ComponentSetsTest, RemoveAtShiftsComponentsAndDropsTheListArrayIdWithTheLastList) {
  const uint32_t table = NewFieldTable({{4, 0, 0}});
  const uint32_t c0 = NewClass(4, table), c1 = NewClass(4, table), c2 = NewClass(4, table);
  const uint32_t set = NewSet();
  for (const uint32_t c : {c0, c1, c2}) script::ComponentSetFindOrAdd(set, c, 0);
  const uint32_t b1 = Block(set, 1), b2 = Block(set, 2);
  // Components 0 and 2 get lists and component 1 gets none. After the removal of 0 the empty place
  // must therefore move down with component 1, and l2 must land at index 1.
  const uint32_t l0 = NewValueList({{0, 0, 1}});
  const uint32_t l2 = NewValueList({{0, 0, 2}});
  Set(set).value_lists[0] = l0;
  Set(set).value_lists[2] = l2;
  // The list array is registered under the address of the array within the set, not under that of
  // a list. It is one registration for all the set's lists.
  const uint32_t lists = set + uint32_t(offsetof(script::ComponentSet, value_lists));
  Register(lists, script::ScriptResourceKind::kValueLists);

  script::ComponentSetRemoveAt(set, 0);
  const script::ComponentSet& s = Set(set);
  EXPECT_EQ(s.component_count, 2);
  EXPECT_EQ(s.descriptors[0], c1);
  EXPECT_EQ(s.descriptors[1], c2);
  EXPECT_EQ(Block(set, 0), b1);
  EXPECT_EQ(Block(set, 1), b2);
  EXPECT_EQ(s.value_lists[0], 0u);
  EXPECT_EQ(s.value_lists[1], l2);
  // The place freed at the end is zeroed in all three parallel arrays, so no address in it is left
  // that a second component also holds.
  EXPECT_EQ(s.descriptors[2], 0u);
  EXPECT_EQ(s.data_blocks[2], 0u);
  EXPECT_EQ(s.value_lists[2], 0u);
  EXPECT_TRUE(Registered(lists)) << "a list is left";
  EXPECT_FALSE(Registered(c0)) << "its only reference went: the class was released";

  // Index 1 is now the component that was added third. Its list was the last one left, so the
  // registration of the array goes with it.
  script::ComponentSetRemoveAt(set, 1);
  EXPECT_FALSE(Registered(lists));
}

TEST_F(ComponentSetsTest, CloneCopiesClassesDataEntriesAndMasksWithListsOfItsOwn) {
  const uint32_t table = NewFieldTable({{4, 0, 0}});
  const uint32_t c0 = NewClass(8, table), c1 = NewClass(4);
  const uint32_t set = NewSet();
  script::ComponentSetFindOrAdd(set, c0, 0);
  script::ComponentSetFindOrAdd(set, c1, 0);
  At<be<uint64_t>>(Block(set, 0)) = 0x0102030405060708ull;
  At<be<uint32_t>>(Block(set, 1)) = 0xCAFEF00D;
  Set(set).value_lists[0] = NewValueList({{0, 0, 7}});
  // The entries name their components crosswise, entry 0 the second and entry 5 the first, so a
  // clone that reordered its components or entries would show.
  AddEntry(set, 0, 1, 3);
  AddEntry(set, 5, 0, 4);
  Set(set).active_mask = 0x0001;
  Set(set).group = 2;
  // From here to the post count the source gets values that belong to it alone. The clone must
  // start them afresh: no pool record, no channel link, no posted state and a count of 0.
  Set(set).pool_record = 0x1234;
  Set(set).event_chain = 9;
  Set(set).entry_bytes[0] = 6;
  Set(set).post_count = 1;

  const uint32_t clone = script::ComponentSetClone(set);
  ASSERT_NE(clone, 0u);
  const script::ComponentSet& c = Set(clone);
  EXPECT_EQ(c.component_count, 2);
  EXPECT_EQ(c.descriptors[0], c0);
  EXPECT_EQ(c.descriptors[1], c1);
  // Each of the two sets holds a reference of its own, so destroying one of them leaves the class
  // to the other.
  EXPECT_EQ(Class(c0).ref_count, 2);
  EXPECT_NE(Block(clone, 0), Block(set, 0));
  EXPECT_EQ(At<be<uint64_t>>(Block(clone, 0)), 0x0102030405060708ull);
  EXPECT_EQ(At<be<uint32_t>>(Block(clone, 1)), 0xCAFEF00Du);
  EXPECT_EQ(c.entry_mask, 0x0021);
  EXPECT_EQ(c.active_mask, 0x0001);
  EXPECT_EQ(c.group, 2);
  EXPECT_EQ(Entry(clone, 5).component, 0);
  EXPECT_EQ(Entry(clone, 5).initial_state, 4);
  EXPECT_NE(c.serial, Set(set).serial);
  EXPECT_EQ(c.pool_record, 0u);
  EXPECT_EQ(c.event_chain, script::kNoChannelLink);
  EXPECT_EQ(c.entry_bytes[0], script::kNoPostedState);
  EXPECT_EQ(c.post_count, 0);
  ASSERT_NE(c.value_lists[0], Set(set).value_lists[0]);
  // Writing 99 through the clone and still reading 7 in the source proves that the entries were
  // copied, and not just the array that points to them.
  At<script::ValueListEntry>(script::ValueEntryAt(c.value_lists[0], 0)).value = 99;
  EXPECT_EQ(At<script::ValueListEntry>(script::ValueEntryAt(Set(set).value_lists[0], 0)).value, 7u);
}

// A creation stream may name one class twice: the clone keeps both components in their places,
// so that entries keep their components and neither list is lost.
TEST_F(ComponentSetsTest, CloneOfASetHoldingAClassTwiceKeepsBothComponents) {
  const uint32_t table = NewFieldTable({{4, 0, 0}});
  const uint32_t cls = NewClass(4, table);
  const uint32_t set = NewSet();
  // The set is filled by hand because ComponentSetFindOrAdd returns the existing index for a class
  // it already holds and so cannot make this state. The reference that it would take is therefore
  // added here for each component.
  for (uint32_t i = 0; i < 2; ++i) {
    Set(set).descriptors[i] = cls;
    Class(cls).ref_count = uint16_t(Class(cls).ref_count + 1);
    Set(set).data_blocks[i] = NewWords({0x10 + i});
    Set(set).value_lists[i] = NewValueList({{0, 0, 0x20 + i}});
  }
  Set(set).component_count = 2;
  AddEntry(set, 0, 1);
  // Measured once the source set is complete, so the comparison at the end covers what the clone
  // took and nothing else.
  const uint32_t before = UsedBytes();

  const uint32_t clone = script::ComponentSetClone(set);
  ASSERT_NE(clone, 0u);
  const script::ComponentSet& c = Set(clone);
  ASSERT_EQ(c.component_count, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(c.descriptors[i], cls) << i;
    ASSERT_NE(c.data_blocks[i], 0u) << i;
    EXPECT_EQ(At<be<uint32_t>>(c.data_blocks[i]), 0x10 + i) << i;
    ASSERT_NE(c.value_lists[i], 0u) << i;
    EXPECT_EQ(At<script::ValueListEntry>(script::ValueEntryAt(c.value_lists[i], 0)).value, 0x20 + i) << i;
  }
  // Two references come from the source's components and two from the clone's. Destroying the
  // clone must give back both of its own and lead to 2 again.
  EXPECT_EQ(Class(cls).ref_count, 4) << "one reference per component";
  script::ComponentSetDestroy(clone);
  EXPECT_EQ(UsedBytes(), before) << "the clone gave back all it had";
  EXPECT_EQ(Class(cls).ref_count, 2);
}

TEST_F(ComponentSetsTest, ResetRestoresFieldsByKeepLevelAndRestartsEntries) {
  // Field 0 has level 3 and field 1 level 1, each with its own default. The last four bytes of the
  // 12-byte block belong to no field, which shows whether the block as a whole was cleared.
  const uint32_t table = NewFieldTable({
      {4, 0, uint16_t(Level(3) | FieldFlags::kHasDefault), 0x33333333},
      {4, 4, uint16_t(Level(1) | FieldFlags::kHasDefault), 0x11111111},
  });
  const uint32_t cls = NewClass(12, table);
  const uint32_t set = NewSet();
  script::ComponentSetFindOrAdd(set, cls, 1);
  // The list gives field 1 the value 0xBEEF. It has to win over the default 0x11111111, so the
  // list must be applied after the defaults.
  Set(set).value_lists[0] = NewValueList({{1, 0, 0x0000BEEF}});
  AddEntry(set, 2, 0, 5);
  // The entry is moved away from its start on four counts: another state, a slot byte, a waiting
  // word and the set's reset word. The reset has to undo each of them.
  Entry(set, 2).state = 9;
  Entry(set, 2).slot_byte = 0x13;
  Entry(set, 2).entry_word = 4;
  Set(set).reset_word = 3;
  const uint32_t block = Block(set, 0);
  struct Case {
    uint8_t keep;
    uint32_t words[3];
  } cases[] = {
      {1, {0xAAAAAAAA, 0x0000BEEF, 0xCCCCCCCC}},  // level 3 keeps its value, the rest is not cleared
      {0, {0x33333333, 0x0000BEEF, 0}},
  };
  for (const Case& c : cases) {
    // All three words are filled again for each case, so that a value restored by the first reset
    // cannot pass for a result of the second.
    At<be<uint32_t>>(block) = 0xAAAAAAAA;
    At<be<uint32_t>>(block + 4) = 0xBBBBBBBB;
    At<be<uint32_t>>(block + 8) = 0xCCCCCCCC;
    // With keep 1 the level 3 word keeps 0xAAAAAAAA and the unnamed word keeps 0xCCCCCCCC. With
    // keep 0 the first goes back to 0x33333333 and the unnamed one to 0. Field 1 takes the list's
    // value both times.
    script::ComponentSetReset(set, c.keep);
    for (uint32_t w = 0; w < 3; ++w) EXPECT_EQ(At<be<uint32_t>>(block + 4 * w), c.words[w]) << int(c.keep) << w;
    EXPECT_EQ(Entry(set, 2).state, 5);
    EXPECT_EQ(Entry(set, 2).slot_byte, script::EntrySlotByte::kNoSlot);
    EXPECT_EQ(Entry(set, 2).entry_word, script::kEntryNotWaiting);
    EXPECT_EQ(Set(set).reset_word, 0);
  }
}

TEST_F(ComponentSetsTest, EntriesBorrowAtMostThreeScratchSlots) {
  const uint32_t set = NewSet();
  for (uint32_t k = 0; k < 4; ++k) AddEntry(set, k, 0);
  Entry(set, 0).slot_byte = 0x03;  // a tick period of 8 in the low nibble
  const uint32_t first = script::EntrySlotGet(set, 0);
  // The slots lie inside the set, eight bytes apart, so a returned address is valid only as long
  // as the set stays where it is.
  EXPECT_EQ(first, set + uint32_t(offsetof(script::ComponentSet, entry_slots)));
  EXPECT_EQ(Entry(set, 0).slot_byte, 0x03) << "slot 0, period kept";
  EXPECT_EQ(script::EntrySlotGet(set, 0), first) << "the slot it holds";
  EXPECT_EQ(script::EntrySlotGet(set, 1), first + 8);
  EXPECT_EQ(script::EntrySlotGet(set, 2), first + 16);
  EXPECT_EQ(script::EntrySlotGet(set, 3), 0u) << "all three are lent";
  // Resetting the header takes back all the lent slots at once. Entry 3, refused a moment ago,
  // then gets the first one.
  script::ComponentSetResetHeader(set);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Entry(set, k).slot_byte, script::EntrySlotByte::kNoSlot);
  EXPECT_EQ(script::EntrySlotGet(set, 3), first);
}

TEST_F(ComponentSetsTest, PostedStatesGoToTheFirstEntryOfTheClass) {
  const uint32_t root = NewClass(4);
  const uint32_t derived = NewClass(4, 0, root);
  const uint32_t other = NewClass(4);
  const uint32_t set = NewSet();
  script::ComponentSetFindOrAdd(set, other, 0);
  script::ComponentSetFindOrAdd(set, derived, 0);
  // Entry 0 is bound to other, entries 3 and 4 both to derived. A post meant for derived has two
  // candidates and must settle on the lower one.
  AddEntry(set, 0, 0);
  AddEntry(set, 3, 1);
  AddEntry(set, 4, 1);
  // The arguments are the set, the posted state and the entry that tells the class. Entry 4 names
  // component 1, and the first entry bound to that is 3.
  EXPECT_EQ(script::EntryPostByte(set, 7, 4), 1);
  EXPECT_EQ(Set(set).entry_bytes[3], 7) << "the first entry bound to the entry's class";
  EXPECT_EQ(Set(set).entry_bytes[4], script::kNoPostedState);
  // With kTargetClassEntry the class comes from the VM's target descriptor and not from an entry.
  Vm().target_descriptor = root;
  EXPECT_EQ(script::EntryPostByte(set, 8, script::kTargetClassEntry), 1) << "a base class finds the derived component";
  EXPECT_EQ(Set(set).entry_bytes[3], 8);
  Vm().target_descriptor = NewClass(4);
  EXPECT_EQ(script::EntryPostByte(set, 9, script::kTargetClassEntry), 0);
  // The count goes up by one for each accepted post. The 8 replaced the 7 in the same byte and
  // still counted, while the refused 9 did not.
  EXPECT_EQ(Set(set).post_count, 2);
}

TEST_F(ComponentSetsTest, DestroyFreesTheSetItsBlocksAndListsAndReleasesItsClasses) {
  const uint32_t counted = NewCounted(script::ObjectKind::kParamDef, 1);
  // Only the set under test will hold this class, so it is released with the set although it was
  // made before the measure. This is why its descriptor's size is added in the final sum.
  const uint32_t shared = NewClass(4);
  const uint32_t held = NewClass(4);
  script::ComponentSetFindOrAdd(NewSet(), held, 0);  // another set keeps it
  const uint32_t before = UsedBytes();
  const uint32_t table = NewFieldTable({{4, 0, FieldFlags::kReference}, {8, 4, 0}});
  const uint32_t cls = NewClass(12, table);
  const uint32_t set = NewSet();
  script::ComponentSetFindOrAdd(set, cls, 0);
  script::ComponentSetFindOrAdd(set, shared, 0);
  script::ComponentSetFindOrAdd(set, held, 0);
  // The count goes to 2, the second reference standing for the list entry below. The set's
  // destruction has to bring it back to exactly 1.
  script::KindAddRef(counted);
  // Field 1 is eight bytes wide, so its entry holds the address of a two-word block and not the
  // value itself. That block must be freed along with the list.
  Set(set).value_lists[0] = NewValueList({{0, FieldFlags::kReference, counted}, {1, 0, NewWords({1, 2})}});
  const uint32_t lists = set + uint32_t(offsetof(script::ComponentSet, value_lists));
  Register(lists, script::ScriptResourceKind::kValueLists);

  script::ComponentSetDestroy(set);
  EXPECT_EQ(Count(counted), 1) << "the list's reference went";
  EXPECT_FALSE(Registered(lists));
  EXPECT_FALSE(Registered(cls));
  EXPECT_EQ(Class(held).ref_count, 1);
  // The first class was made after the measure, the shared one before; both are freed now, and
  // everything the set held with them.
  EXPECT_EQ(UsedBytes() + uint32_t(core::HeapBlockSizeFor(sizeof(script::ComponentDescriptor))), before);
  EXPECT_TRUE(CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::test
