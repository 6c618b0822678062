// The natives that add, find, run and post to the current object's component entries, called as
// the script VM calls them.
#include "game/natives/component_entry_create_natives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "bridge/guest_function.h"
#include "game/math/bit_set.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/native_call.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"
#include "tests/support/native_fixture.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using script::ComponentEntry;
using script::ComponentSet;

class ComponentEntryCreateTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // NativeEntryCanAdd answers 0 for an object without this state bit, so the fixture's object
    // gets it up front.
    Object(current_).state = objects::ObjectStateBits::kCreated;
    d_ = Descriptor();
  }
  // A loaded class: in the class table at its serial, as the class loader enters it.
  uint32_t Descriptor(uint32_t base = 0) {
    const uint32_t d = NewZeroed(sizeof(script::ComponentDescriptor));
    At<script::ComponentDescriptor>(d).base = base;
    script::ClassTable& t = *script::g_class_table;
    // The serial is the class's own index in the table, so it is taken before the count goes up. A
    // class is recognised by finding its address at that index, and a mismatch would make every
    // add refuse it.
    At<script::ComponentDescriptor>(d).serial = uint16_t(uint32_t(t.count));
    t.classes[t.count] = d;
    t.count = t.count + 1;
    return d;
  }
  uint32_t SetOf(uint32_t object) { return objects::GameObjectComponentSet(object); }
  ComponentSet& Set() { return At<ComponentSet>(SetOf(current_)); }
  // ComponentSetBytes(i) is the size of a set with i entries, which is also where entry i begins.
  // The set is looked up anew each time because growing can move it, so a reference taken before
  // an add may be stale.
  ComponentEntry& Entry(uint32_t i) { return At<ComponentEntry>(SetOf(current_) + script::ComponentSetBytes(i)); }
  uint32_t Add(uint32_t d, uint32_t preferred) { return Call(TARN_GUEST_ADDRESS(NativeEntryAdd), {d, preferred}); }
  // The current object's set made by a first add, with exactly the entries of in_use in use.
  void InUse(uint16_t in_use) {
    // The add creates the set and makes d_ component 0. The masks are then overwritten, so d_
    // stays a component even when no entry is marked in use, and entries marked in use need not
    // have been set up.
    Add(d_, 0);
    Set().entry_mask = in_use;
    Set().active_mask = in_use;
  }
  script::ScriptVm& Vm() { return At<script::ScriptVm>(vm_); }

  uint32_t d_ = 0;
};

TEST_F(ComponentEntryCreateTest, TheFirstAddMakesAFourteenEntrySetAndTakesThePreferredEntry) {
  struct Case {
    uint32_t preferred;
    // A free preferred entry is taken as it is. 14, 200 and 254 lie past the last entry, so the
    // search falls back to 13. 255 states no preference and gets the lowest free entry, 0.
    uint32_t index;
  } cases[] = {{0, 0}, {5, 5}, {13, 13}, {14, 13}, {200, 13}, {254, 13}, {255, 0}};
  // Each row needs a new object, since only an object without a set shows what the first add
  // creates.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    current_ = NewObject(Bits::kPlaced);
    Object(current_).state = objects::ObjectStateBits::kCreated;
    SetCurrent(current_);
    EXPECT_EQ(Add(d_, c.preferred), c.index);
    ASSERT_TRUE(Object(current_).type & Bits::kComponentSet);
    ASSERT_NE(SetOf(current_), 0u);
    EXPECT_EQ(Set().entry_count, 14);
    EXPECT_EQ(Set().component_count, 1);
    EXPECT_EQ(uint32_t(Set().descriptors[0]), d_);
    EXPECT_EQ(Set().entry_mask, 1u << c.index);
    EXPECT_EQ(Set().active_mask, 1u << c.index);
    const ComponentEntry& e = Entry(c.index);
    EXPECT_EQ(e.component, 0);
    // The two states are joined with OR, so one comparison checks that both are 0.
    EXPECT_EQ(e.state | e.initial_state, 0);
    EXPECT_EQ(e.entry_word, script::kEntryNotWaiting);
    EXPECT_EQ(e.slot_byte, 0xF0);
  }
}

TEST_F(ComponentEntryCreateTest, TheSearchGoesUpwardFirstThenDownward) {
  struct Case {
    const char* name;
    uint16_t in_use;
    uint32_t preferred;
    uint32_t index;
  } cases[] = {
      {"0 to 4 in use", 0x001F, 3, 5},
      {"3 to 13 in use", 0x3FF8, 3, 2},
      {"200 starts at the count", 0x0000, 200, 13},
      {"only 0 free, from 255", 0x3FFE, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current_ = NewObject(Bits::kPlaced);
    SetCurrent(current_);
    InUse(c.in_use);
    // InUse already made d_ component 0, so a descriptor the set has not seen becomes component 1.
    const uint32_t d = Descriptor();
    EXPECT_EQ(Add(d, c.preferred), c.index);
    EXPECT_EQ(Set().entry_mask, c.in_use | (1u << c.index));
    EXPECT_EQ(Entry(c.index).component, 1) << "a second component for the second descriptor";
  }
}

TEST_F(ComponentEntryCreateTest, AFullSetGrowsByOneEntry) {
  InUse(0x3FFF);
  Set().entry_bytes[13] = 0x44;
  // The answer 0 does not mean that an add would fail: the next call adds the same descriptor to
  // the same full set by growing it.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCanAdd), {d_}), 0u);
  // The preferred entry 3 and all others are taken, so the set grows and the new entry 14 is used,
  // setting bit 14: 0x3FFF becomes 0x7FFF.
  EXPECT_EQ(Add(d_, 3), 14u);
  EXPECT_EQ(Set().entry_count, 15);
  EXPECT_EQ(Set().entry_mask, 0x7FFF);
  EXPECT_EQ(Set().entry_bytes[13], 0x44) << "the set moved whole";
  EXPECT_EQ(Entry(14).slot_byte, 0xF0);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCanAdd), {d_}), 1u) << "the rule counts sets of 14 entries only";
}

// Masks that claim an entry past the count: the chosen entry is in use already, so the entries
// from it up and the mask bits from it up move one place first.
TEST_F(ComponentEntryCreateTest, AnEntryClaimedByTheMasksIsMovedUp) {
  // Bit 14 is set although the set has 14 entries, numbered 0 to 13. Growing makes entry 14 real,
  // and its mask bit then already counts as taken.
  InUse(0x7FFF);
  Set().active_mask = 0x4001;
  EXPECT_EQ(Add(d_, 0), 14u);
  EXPECT_EQ(Set().entry_count, 15);
  // Bit 14 moves to 15 and the new entry sets 14 again. The in-use mask goes from 0x7FFF to
  // 0xFFFF, and the active mask from 0x4001 through 0x8001 to 0xC001.
  EXPECT_EQ(Set().entry_mask, 0xFFFF);
  EXPECT_EQ(Set().active_mask, 0xC001);
}

TEST_F(ComponentEntryCreateTest, WithoutHeapRoomNothingIsAdded) {
  InUse(0x3FFF);
  // The address is kept to show later that a failed growth left the old set in place.
  const uint32_t set = SetOf(current_);
  // This object is created while there is still room, so the later failure concerns its set alone.
  const uint32_t fresh = NewObject(Bits::kPlaced);
  Object(fresh).state = objects::ObjectStateBits::kCreated;
  ExhaustHeap();
  EXPECT_EQ(Add(d_, 0), uint32_t(kNoEntry)) << "the full set cannot grow";
  SetCurrent(fresh);
  EXPECT_EQ(Add(d_, 0), uint32_t(kNoEntry)) << "no set can be made";
  ReleaseHeap();
  // A failed first add must not leave half a set on the object, or the retry below would not start
  // from nothing.
  EXPECT_EQ(SetOf(fresh), 0u);
  EXPECT_EQ(Add(d_, 0), 0u) << "with room again the object gets its set";
  EXPECT_NE(SetOf(fresh), 0u);
  SetCurrent(current_);
  EXPECT_EQ(SetOf(current_), set);
  EXPECT_EQ(Set().entry_count, 14);
  EXPECT_EQ(Set().entry_mask, 0x3FFF);
}

TEST_F(ComponentEntryCreateTest, ANinthComponentAddsNoEntry) {
  InUse(0x0001);
  // Together with d_ from InUse this makes eight components in entries 0 to 7. Six of the 14
  // entries stay free, so what stops the ninth is the number of components.
  for (int k = 0; k < 7; ++k) Add(Descriptor(), 255);
  ASSERT_EQ(Set().component_count, 8);
  const uint16_t mask = Set().entry_mask;
  const uint32_t ninth = Descriptor();
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCanAdd), {ninth}), 0u);
  EXPECT_EQ(Add(ninth, 255), uint32_t(kNoEntry));
  EXPECT_EQ(Set().entry_mask, mask);
  EXPECT_EQ(Set().component_count, 8);
  // d_ already has a component, so a further entry for it needs no new one and the limit of eight
  // does not apply.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCanAdd), {d_}), 1u) << "a descriptor among the eight";
}

TEST_F(ComponentEntryCreateTest, CanAddFollowsItsRulesInOrder) {
  const uint32_t base = Descriptor();
  const uint32_t derived = Descriptor(base);
  // The rows follow the order of the rules, and each one passes the rules before it. An unrelated
  // descriptor in the set does not matter, but asking for a base while a class derived from it is
  // present is refused.
  struct Case {
    const char* name;
    uint16_t state;
    bool is_self;
    bool has_set;
    uint32_t present;
    uint32_t asked;
    uint32_t result;
  } cases[] = {
      {"state bit 0x0004 clear", 0, false, false, 0, base, 0},
      {"the object may take no entries", objects::ObjectStateBits::kCreated, true, false, 0, base, 0},
      {"no set yet", objects::ObjectStateBits::kCreated, false, false, 0, base, 1},
      {"the descriptor is present", objects::ObjectStateBits::kCreated, false, true, base, base, 1},
      {"an unrelated one is present", objects::ObjectStateBits::kCreated, false, true, derived, d_, 1},
      {"only a derived one is present", objects::ObjectStateBits::kCreated, false, true, derived, base, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current_ = NewObject(Bits::kPlaced);
    SetCurrent(current_);
    // The component is added before the row's state and self object are written, so those affect
    // the question and not the preparation.
    if (c.has_set) Add(c.present, 0);
    Object(current_).state = c.state;
    Vm().self_object = c.is_self ? current_ : 0;
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCanAdd), {c.asked}), c.result);
  }
}

TEST_F(ComponentEntryCreateTest, FindNextLooksAfterTheStart) {
  const uint32_t other = Descriptor();
  const uint32_t derived = Descriptor(d_);
  // This leaves an existing set with no entry in use, so each add below gets exactly the entry it
  // prefers.
  InUse(0);
  Add(d_, 2);
  Add(other, 5);
  Add(d_, 9);
  Add(d_, 13);
  // Entry 11 lies between two entries of d_ and its class derives from d_. The search from 9 must
  // still answer 13, because it compares the descriptor itself and not its bases.
  Add(derived, 11);
  struct Case {
    uint32_t descriptor;
    uint32_t start;
    // The start entry itself is skipped: from 2 the answer is 9. Starting at 255 begins at entry
    // 0, and 0x1FF counts as 255 because one byte is used. 255 as a result means that nothing was
    // found.
    uint32_t result;
  } cases[] = {{d_, 255, 2}, {d_, 2, 9}, {d_, 9, 13}, {d_, 13, 255}, {other, 0, 5},
               {d_, 0x1FF, 2}, {Descriptor(), 0, 255}, {derived, 0, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.result);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryFindNext), {c.descriptor, c.start}), c.result);
  }
  SetCurrent(NewObject(Bits::kPlaced));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryFindNext), {d_, 255u}), 255u) << "no set";
}

TEST_F(ComponentEntryCreateTest, APostedValueGoesToTheFirstEntryOfTheCurrentComponent) {
  InUse(0);
  Add(d_, 4);
  Add(d_, 7);
  // Entry 7 runs, but the value goes to entry 4, the first entry with the same component. Entry
  // 7's own byte keeps the no-value marker.
  Vm().thread_index = 7;
  // 0x133 is cut to its low byte, 0x33.
  Call(TARN_GUEST_ADDRESS(NativeEntryPost), {0x133u});
  EXPECT_EQ(Set().entry_bytes[4], 0x33);
  EXPECT_EQ(Set().entry_bytes[7], script::kNoPostedState);
  EXPECT_EQ(Set().post_count, 1);
}

TEST_F(ComponentEntryCreateTest, EntriesPastTheValueBytesTakeNoPostedValue) {
  InUse(0x3FFF);
  // A descriptor of its own makes entry 14 the first entry of its component, so a post from entry
  // 15 is aimed at 14, past the 14 value bytes.
  const uint32_t late = Descriptor();
  EXPECT_EQ(Add(late, 0), 14u);
  EXPECT_EQ(Add(late, 0), 15u);
  Vm().thread_index = 15;
  Call(TARN_GUEST_ADDRESS(NativeEntryPost), {0x55u});
  // A write at index 14 would land on the posted count and leave 0x55 there.
  EXPECT_EQ(Set().post_count, 0) << "entry 14's value byte would be the posted count";
  EXPECT_EQ(Entry(14).component, 1);
  EXPECT_EQ(Entry(15).component, 1) << "nor is entry 15's byte written";
  EXPECT_EQ(Entry(14).slot_byte, 0xF0);
}

// The set would keep the descriptor and release it as a class: a readable record that is no
// loaded class (one left out of the class table, or a loaded class's bytes copied elsewhere) is
// refused, and the object gets no set for it.
TEST_F(ComponentEntryCreateTest, ARecordThatIsNoLoadedClassIsRefused) {
  const uint32_t loose = NewZeroed(sizeof(script::ComponentDescriptor));
  const uint32_t copy = NewZeroed(sizeof(script::ComponentDescriptor));
  // The copy has d_'s serial too, so looking up that serial finds a class, but at another address.
  // Comparing the serial alone would accept it.
  At<script::ComponentDescriptor>(copy) = At<script::ComponentDescriptor>(d_);
  for (uint32_t d : {loose, copy}) EXPECT_EQ(Add(d, 0), uint32_t(kNoEntry));
  EXPECT_EQ(SetOf(current_), 0u);
  EXPECT_NE(Add(d_, 0), uint32_t(kNoEntry));
}

TEST_F(ComponentEntryCreateTest, WithoutACurrentObjectNothingIsAdded) {
  SetCurrent(0);
  EXPECT_EQ(Add(d_, 0), uint32_t(kNoEntry));
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCanAdd), {d_}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryFindNext), {d_, 255u}), 255u);
  // Neither of these calls has an answer to check. The test is that they return without a current
  // object.
  Call(TARN_GUEST_ADDRESS(NativeEntryPost), {1u});
  Call(TARN_GUEST_ADDRESS(NativeEntryRunNow), {0u, 0u});
}

// An entry whose state runs itself again through NativeEntryRunNow.
class EntryRunNowTest : public ComponentEntryCreateTest {
 protected:
  static constexpr uint32_t kCountNative = 2790;
  static constexpr uint32_t kRunNowNative = 2791;
  // The counter routine is a lambda without captures, so it can reach the count only if that is
  // static. Being static it outlives a test, which is why SetUp clears it.
  static inline std::atomic<uint32_t> g_runs{0};

  void SetUp() override {
    ComponentEntryCreateTest::SetUp();
    script::InitGlobalHandlerTable();
    // vm_ now names a newly created VM, so the current object has to be set again and the native
    // table filled in this one.
    vm_ = script::ScriptVmCreate();
    ASSERT_NE(vm_, 0u);
    *script::kGameSingleton = vm_;
    SetCurrent(current_);
    g_runs = 0;
    const uint32_t counter = kRootsRoutine - 4;
    function_table().RegisterFunction(counter, [](PPCContext&, uint8_t*) { g_runs.fetch_add(1); });
    Vm().natives[kCountNative] = counter;
    Vm().natives[kRunNowNative] = TARN_GUEST_ADDRESS(NativeEntryRunNow);
  }

  // A class whose state 0 counts, then runs entry 0 of its object in state 0 at once.
  uint32_t SelfRunningClass() {
    tools::ScriptAssembler a;
    a.FunctionHead(0);
    a.NativeCall(kCountNative, script::kNoArgumentCode, script::NativeResultKind::kInt, false);
    a.NativeCall(kRunNowNative, 120, script::NativeResultKind::kInt, false);  // two integers
    // The arguments follow the call that takes them. Both constants are 0, meaning entry 0 and
    // state 0, so the script starts itself again.
    a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kUInt16));
    a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kUInt16));
    a.Node(script::VmSlot::kGotoState, 0x0100);
    std::string error;
    const auto code = a.Finish(&error);
    EXPECT_TRUE(code) << error;
    const uint32_t function = NewZeroed(uint32_t(code->size()));
    for (size_t i = 0; i < code->size(); ++i) At<uint8_t>(function + uint32_t(i)) = (*code)[i];
    const uint32_t slots = NewZeroed(4);
    // The slot table holds one function address, big-endian as guest memory needs it, and state 0
    // is its index.
    At<orvix::be<uint32_t>>(slots) = function;
    script::ComponentDescriptor& c = At<script::ComponentDescriptor>(d_);
    c.slots_a = slots;
    c.slot_count_a = 1;
    math::BitSetInit(d_ + uint32_t(offsetof(script::ComponentDescriptor, slot_bits_a)), 1);
    return d_;
  }
};

TEST_F(EntryRunNowTest, AnEntryRunningItselfStopsAtTheNestingBound) {
  EXPECT_EQ(Add(SelfRunningClass(), 0), 0u);
  // These values are recognisable and belong to no real run, so the checks at the end show that
  // every nested run put back what it had replaced.
  Vm().self_object = 0x1234;
  Vm().thread_index = 6;
  const uint32_t top = Vm().stack_top;
  Call(TARN_GUEST_ADDRESS(NativeEntryRunNow), {0u, 0u});
  // The run started by the test counts towards the bound as well, so the total equals the depth
  // and not the depth plus one.
  EXPECT_EQ(g_runs, script::kScriptCallDepth) << "each nested run runs once, up to the bound, not 1,000 deep";
  EXPECT_EQ(script::g_script_call_stack->depth, 0u);
  EXPECT_EQ(uint32_t(Vm().self_object), 0x1234u) << "the context is back";
  EXPECT_EQ(Vm().thread_index, 6);
  EXPECT_EQ(uint32_t(Vm().stack_top), top);
  EXPECT_EQ(Entry(0).state, 0);
}

}  // namespace
}  // namespace tarn::natives
