// The natives on the current object's component entries, called as the script VM calls them.
#include "game/natives/component_entry_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using script::ComponentEntry;
using script::ComponentSet;

// The current object with a set of 14 entries, none in use.
class ComponentEntryTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The set's address is kept in the object's extension, so both type bits are needed, and the
    // extension must exist before the set can be attached.
    objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kComponentSet | Bits::kExtension);
    ASSERT_NE(uint32_t(Object(current_).ext), 0u);
    set_ = script::ComponentSetCreate(14);
    ASSERT_NE(set_, 0u);
    Extension(current_).component_set = set_;
    // The fields are component, state, initial state, the flag byte, the wait word and one more.
    // These values stand for an entry that is idle and waits for nothing.
    for (uint32_t i = 0; i < 14; ++i) Entry(i) = {0, 0, 0, 0xF0, script::kEntryNotWaiting, 0};
  }
  ComponentSet& Set() { return At<ComponentSet>(set_); }
  ComponentEntry& Entry(uint32_t i) { return At<ComponentEntry>(set_ + script::ComponentSetBytes(i)); }
  script::ScriptVm& Vm() { return At<script::ScriptVm>(vm_); }
  void Masks(uint16_t in_use, uint16_t enabled) {
    Set().entry_mask = in_use;
    Set().active_mask = enabled;
  }
  // The VM runs entry n of the current set, and its execution loop watches it.
  void Running(uint8_t n) {
    // The first two fields say which entry is being run, the next two which entry the loop
    // watches. They are set alike here, and some tests change one of them to separate the two
    // roles.
    Vm().self_set = set_;
    Vm().thread_index = n;
    Vm().run_set = set_;
    Vm().run_thread = n;
    Vm().abort_flag = 0;
  }

  uint32_t set_ = 0;
};

TEST(EntryBitTest, IsZeroForShiftsOf32AndMore) {
  struct Case {
    // The shift count works modulo 64 and the result keeps 32 bits. So 32 to 63 give 0, 64 is back
    // at bit 0 and gives 1, and 255 acts as 63 and gives 0.
    uint32_t n;
    uint32_t bit;
  } cases[] = {{0, 1}, {15, 0x8000}, {31, 0x80000000}, {32, 0}, {63, 0}, {64, 1}, {255, 0}};
  for (const Case& c : cases) EXPECT_EQ(EntryBit(c.n), c.bit) << c.n;
}

TEST_F(ComponentEntryTest, AnEntryIsEnabledOrDisabledOnlyWhileInUse) {
  // The second row shows that an entry not in use keeps an enabled bit it already has, even when
  // switched off. 0x100 has a low byte of 0 and so means off. In the last two rows the mask claims
  // the entry, but the count of 14 rules it out.
  struct Case {
    const char* name;
    uint16_t in_use;
    uint16_t enabled;
    uint32_t n;
    uint32_t on;
    uint16_t after;
  } cases[] = {
      {"not in use, on", 0x0001, 0x0000, 3, 1, 0x0000},
      {"not in use, off", 0x0001, 0x0008, 3, 0, 0x0008},
      {"in use, on", 0x0008, 0x0000, 3, 1, 0x0008},
      {"in use, off", 0x0008, 0x0009, 3, 0, 0x0001},
      {"only the low byte of on counts", 0x0008, 0x0008, 3, 0x100, 0x0000},
      {"past the entry count", 0xFFFF, 0x0000, 14, 1, 0x0000},
      {"index 255", 0xFFFF, 0x0000, 255, 1, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Masks(c.in_use, c.enabled);
    Call(TARN_GUEST_ADDRESS(NativeEntrySetEnabled), {c.n, c.on});
    EXPECT_EQ(Set().active_mask, c.after);
    // Enabling and disabling must leave the in-use mask alone, or a disabled entry could be given
    // away by the next add.
    EXPECT_EQ(Set().entry_mask, c.in_use);
  }
}

TEST_F(ComponentEntryTest, DisablingTheEntryBeingRunStopsIt) {
  // The flag goes up when the entry switched off is the one being run in the running set and also
  // the one the loop watches. Rows three to five each break one of these conditions.
  struct Case {
    const char* name;
    uint32_t n;
    uint32_t on;
    bool other_running_set;
    bool other_watched_entry;
    uint8_t stop;
  } cases[] = {
      {"the running entry", 5, 0, false, false, 1},
      {"enabling it", 5, 1, false, false, 0},
      {"another entry", 6, 0, false, false, 0},
      {"another set runs", 5, 0, true, false, 0},
      {"the loop watches another entry", 5, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x0060 marks entries 5 and 6 as in use and enabled, so switching off either one is a real
    // change.
    Masks(0x0060, 0x0060);
    Running(5);
    // Any address other than the set's own will do here, as it serves to make the comparison fail.
    if (c.other_running_set) Vm().self_set = set_ + 8;
    if (c.other_watched_entry) Vm().run_thread = 4;
    Call(TARN_GUEST_ADDRESS(NativeEntrySetEnabled), {c.n, c.on});
    EXPECT_EQ(Vm().abort_flag, c.stop);
  }
}

TEST_F(ComponentEntryTest, TheCurrentEntryAndAllEntriesChangeTheirEnabledBits) {
  // 0x0005 marks entries 0 and 2, so the running entry 1 is not in use. It is enabled all the
  // same, giving 0x0007, unlike with NativeEntrySetEnabled.
  Masks(0x0005, 0x0005);
  Running(1);
  Call(TARN_GUEST_ADDRESS(NativeCurrentEntrySetEnabled), {1u});
  EXPECT_EQ(Set().active_mask, 0x0007) << "the in-use mask is not consulted";
  Call(TARN_GUEST_ADDRESS(NativeCurrentEntrySetEnabled), {0u});
  EXPECT_EQ(Set().active_mask, 0x0005);
  EXPECT_EQ(Vm().abort_flag, 1) << "the watched entry was disabled";

  Vm().abort_flag = 0;
  // The enabled bits changed belong to the current object's set, but whether the loop is stopped
  // depends on this field naming the watched set. The two halves are checked apart.
  Vm().target_set = 0x1234;
  Call(TARN_GUEST_ADDRESS(NativeEntrySetAllEnabled), {0u});
  EXPECT_EQ(Set().active_mask, 0);
  EXPECT_EQ(Vm().abort_flag, 0) << "+48 names another set than the watched one";
  Call(TARN_GUEST_ADDRESS(NativeEntrySetAllEnabled), {1u});
  EXPECT_EQ(Set().active_mask, 0x0005) << "the in-use mask, copied";
  Vm().target_set = set_;
  Call(TARN_GUEST_ADDRESS(NativeEntrySetAllEnabled), {0u});
  EXPECT_EQ(Vm().abort_flag, 1);
}

TEST_F(ComponentEntryTest, EntriesAfterOrBesideTheCurrentOneChange) {
  struct Case {
    const char* name;
    uint32_t routine;
    uint8_t current;
    uint32_t on;
    uint16_t before;
    uint16_t after;
  } cases[] = {
      {"after entry 2, on", TARN_GUEST_ADDRESS(NativeEntrySetEnabledAfterCurrent), 2, 1, 0x0000, 0x3FF8 & 0x2AAA},
      {"after entry 2, off", TARN_GUEST_ADDRESS(NativeEntrySetEnabledAfterCurrent), 2, 0, 0x3FFF, 0x3FFF & ~(0x3FF8 & 0x2AAA)},
      {"after the last entry", TARN_GUEST_ADDRESS(NativeEntrySetEnabledAfterCurrent), 13, 1, 0x0000, 0x0000},
      {"all but entry 3, on", TARN_GUEST_ADDRESS(NativeEntrySetEnabledExceptCurrent), 3, 1, 0x0000, 0x2AA2},
      {"all but entry 3, off", TARN_GUEST_ADDRESS(NativeEntrySetEnabledExceptCurrent), 3, 0, 0x3FFF, 0x3FFF & ~0x2AA2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Masks(0xAAAA, c.before);  // odd entries in use, and 15 which lies past the count
    Running(c.current);
    Call(c.routine, {c.on});
    EXPECT_EQ(Set().active_mask, c.after);
    // The current entry is outside the range that changes in each row, so even the rows that
    // switch entries off must not stop the loop.
    EXPECT_EQ(Vm().abort_flag, 0);
  }
}

TEST_F(ComponentEntryTest, CountsTakeOnlyTheSetsEntries) {
  Masks(0x3FFF, 0x1234);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCountInUse), {}), 14u);
  // 0x1234 has 1, 1, 2 and 1 bits set in its four digits, which makes 5, all below bit 14.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCountEnabled), {}), 5u);
  Masks(0xFFFF, 0xC000);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCountInUse), {}), 14u) << "bits 14 and 15 lie past the count";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCountEnabled), {}), 0u);
  // With a count of 0 the masks still hold bits, so the zero answers below come from the count.
  Set().entry_count = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryCountInUse), {}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryIsInUse), {3u}), 0u) << "no entry 3 in a set of none";
  Set().entry_count = 14;
  // The masks name different entries on purpose: 3 is in use but not enabled, 4 is enabled but not
  // in use, so a native that reads the wrong mask answers wrongly.
  Masks(0x0008, 0x0010);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryIsInUse), {3u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryIsInUse), {4u}), 0u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryIsEnabled), {4u}), 1u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryIsEnabled), {0x104u}), 1u) << "a byte argument";
}

TEST_F(ComponentEntryTest, ANewStateDropsTheWaitAndStopsTheWatchedEntry) {
  // If the entry was waiting, its high four flag bits are all set: 0x03 becomes 0xF3 and 0x05
  // becomes 0xF5. If it was not, the flags stay. Stopping depends on the watched entry alone and
  // not on the wait.
  struct Case {
    const char* name;
    uint16_t wait;
    uint8_t flags;
    bool watched;
    uint8_t flags_after;
    uint8_t stop;
  } cases[] = {
      {"a waiting entry", 7, 0x03, false, 0xF3, 0},
      {"not waiting: flags kept", script::kEntryNotWaiting, 0x03, false, 0x03, 0},
      {"the watched entry, not waiting", script::kEntryNotWaiting, 0x03, true, 0x03, 1},
      {"the watched entry, waiting", 7, 0x05, true, 0xF5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running(c.watched ? 4 : 9);
    Entry(4) = {2, 1, 6, c.flags, c.wait, 0x1111};
    // 0x1A9 is cut to one byte, so the state becomes 0xA9. The initial state stays 6, which is
    // what a later reset returns to.
    Call(TARN_GUEST_ADDRESS(NativeEntrySetState), {4u, 0x1A9u});
    EXPECT_EQ(Entry(4).state, 0xA9);
    EXPECT_EQ(Entry(4).entry_word, script::kEntryNotWaiting);
    EXPECT_EQ(Entry(4).slot_byte, c.flags_after);
    EXPECT_EQ(Entry(4).initial_state, 6);
    EXPECT_EQ(Vm().abort_flag, c.stop);
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryGetState), {4u}), 0xA9u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryGetInitialState), {4u}), 6u);
}

TEST_F(ComponentEntryTest, CapacityClassesArePowersOfTwo) {
  // The count is rounded up to a power of two and its exponent is stored: 5 becomes 3 and reads
  // back as 8. 129 needs exponent 8, but 256 does not fit a byte and reads as 0. A count of 0 is
  // stored like 1, and 0x102 counts as 2.
  struct Case {
    uint32_t count;
    uint8_t stored;
    uint32_t read;
  } cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {3, 2, 4}, {4, 2, 4}, {5, 3, 8}, {8, 3, 8},
               {9, 4, 16}, {128, 7, 128}, {129, 8, 0}, {255, 8, 0}, {0x102, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The low four bits start full so that each store has to clear them, and the A above them
    // shows that the upper bits survive.
    Entry(2).slot_byte = 0xAF;
    Call(TARN_GUEST_ADDRESS(NativeEntrySetCapacityClass), {2u, c.count});
    EXPECT_EQ(Entry(2).slot_byte, 0xA0 | c.stored) << "the markers stay";
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryGetCapacityClass), {2u}), c.read);
  }
  // Exponent 15 stands for 32768, whose low byte is 0, so the largest stored class reads as 0 too.
  Entry(2).slot_byte = 0x0F;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeEntryGetCapacityClass), {2u}), 0u);
}

TEST_F(ComponentEntryTest, TheLevelTakesZeroToSeven) {
  // A valid 7 comes first so that the refused 8 and 255 have something to leave unchanged. 0x103
  // is cut to 3 before the range is checked, so it is accepted.
  Call(TARN_GUEST_ADDRESS(NativeComponentSetSetLevel), {7u});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeComponentSetGetLevel), {}), 7u);
  Call(TARN_GUEST_ADDRESS(NativeComponentSetSetLevel), {8u});
  Call(TARN_GUEST_ADDRESS(NativeComponentSetSetLevel), {255u});
  EXPECT_EQ(Set().group, 7);
  Call(TARN_GUEST_ADDRESS(NativeComponentSetSetLevel), {0x103u});
  EXPECT_EQ(Set().group, 3);
}

TEST_F(ComponentEntryTest, VmFieldsAreReadAsTheyStand) {
  Running(11);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCurrentEntryIndex), {}), 11u);
  // 0x7F sets every bit except the top one, so the pair of values shows that the answer comes from
  // bit 7 alone.
  Vm().hook_flags = 0x7F;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeScriptContextFlag), {}), 0u);
  Vm().hook_flags = 0x80;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeScriptContextFlag), {}), 1u);
  Set().component_count = 3;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeComponentCount), {}), 3u);
}

TEST_F(ComponentEntryTest, AResetPutsEveryEntryBackToItsInitialState) {
  // Each entry gets its own index as initial state and 9 as its present state, so a reset that
  // copied from the wrong entry would be noticed.
  for (uint32_t i = 0; i < 14; ++i) Entry(i) = {0, 9, uint8_t(i), 0x01, 3, 0};
  // The value byte and the count of posted values belong together: a reset that cleared one of
  // them would leave the set disagreeing with itself.
  Set().entry_bytes[2] = 5;
  Set().post_count = 1;
  Call(TARN_GUEST_ADDRESS(NativeComponentSetResetCurrent), {1u, 0u});
  for (uint32_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Entry(i).state, i);
    EXPECT_EQ(Entry(i).slot_byte, 0xF0);
    EXPECT_EQ(Entry(i).entry_word, script::kEntryNotWaiting);
  }
  EXPECT_EQ(Set().entry_bytes[2], script::kNoPostedState);
  EXPECT_EQ(Set().post_count, 0);
  // One entry is disturbed again so that the second form of the call has something to put back.
  Entry(3).state = 1;
  Call(TARN_GUEST_ADDRESS(NativeComponentSetResetCurrent), {0u, 1u});
  EXPECT_EQ(Entry(3).state, 3) << "the full reset runs the header reset too";
}

// Hostile arguments: an entry past the count, an object without a set, no current object.
TEST_F(ComponentEntryTest, WithoutTheEntryReadersGiveZeroAndWritersChangeNothing) {
  // The masks claim all 16 entries, and the level and component count are not 0. A reader that
  // still reached this set could therefore give an answer other than 0.
  Masks(0xFFFF, 0xFFFF);
  Set().group = 4;
  Set().component_count = 2;
  // An ordinary object without a set. set_ stays in memory and readable while this object, or
  // none, is the current one.
  const uint32_t other = NewObject(Bits::kPlaced);
  struct Case {
    const char* name;
    uint32_t current;
    uint32_t n;
  } cases[] = {{"entry 14", current_, 14}, {"entry 255", current_, 255}, {"no set", other, 3}, {"no object", 0, 3}};
  const uint32_t readers[] = {TARN_GUEST_ADDRESS(NativeEntryIsEnabled), TARN_GUEST_ADDRESS(NativeEntryIsInUse),
                              TARN_GUEST_ADDRESS(NativeEntryGetState), TARN_GUEST_ADDRESS(NativeEntryGetInitialState),
                              TARN_GUEST_ADDRESS(NativeEntryGetCapacityClass)};
  const uint32_t writers[] = {TARN_GUEST_ADDRESS(NativeEntrySetEnabled), TARN_GUEST_ADDRESS(NativeEntrySetState),
                              TARN_GUEST_ADDRESS(NativeEntrySetCapacityClass)};
  // The snapshot covers the header and all 14 entries byte by byte, so a stray write anywhere in
  // the set is found, whichever field it hits.
  const std::vector<uint8_t> before(&At<uint8_t>(set_), &At<uint8_t>(set_) + script::ComponentSetBytes(14));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrent(c.current);
    for (uint32_t r : readers) EXPECT_EQ(Call(r, {c.n}), 0u) << std::hex << r;
    for (uint32_t w : writers) Call(w, {c.n, 0u});
    // These natives take no entry number, so they can fail only for want of a set. In the first
    // two rows the current object has one, and calling them there would rightly change it.
    if (c.n < 14) {
      for (uint32_t r : {TARN_GUEST_ADDRESS(NativeEntryCountInUse), TARN_GUEST_ADDRESS(NativeEntryCountEnabled),
                         TARN_GUEST_ADDRESS(NativeComponentSetGetLevel), TARN_GUEST_ADDRESS(NativeComponentCount)}) {
        EXPECT_EQ(Call(r, {}), 0u) << std::hex << r;
      }
      for (uint32_t w : {TARN_GUEST_ADDRESS(NativeCurrentEntrySetEnabled), TARN_GUEST_ADDRESS(NativeEntrySetAllEnabled),
                         TARN_GUEST_ADDRESS(NativeEntrySetEnabledAfterCurrent),
                         TARN_GUEST_ADDRESS(NativeEntrySetEnabledExceptCurrent),
                         TARN_GUEST_ADDRESS(NativeComponentSetSetLevel)}) {
        // Switching off would clear enabled bits in the full mask and level 0 would replace the 4,
        // so a write that reached the old set would show in the comparison.
        Call(w, {0u});
      }
      Call(TARN_GUEST_ADDRESS(NativeComponentSetResetCurrent), {1u, 0u});
    }
    const std::vector<uint8_t> after(&At<uint8_t>(set_), &At<uint8_t>(set_) + script::ComponentSetBytes(14));
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace tarn::natives
