// The state flag and reference list natives, called as the script VM calls them.
#include "game/natives/ref_list_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/objects/object_components.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using Bits = objects::ObjectTypeBits;
using objects::ObjectStateBits;

// The tests build a chain of guest records, from the current object's owner field to a slot, its
// held list, the element array and the entries, then call the natives and read the slot or the
// answer. Counting and finding by key need the kOwnerLink type bit, while selecting and reading
// the selected index do not. HoldList must run before Slot is used, because it sets the address
// Slot resolves.
class RefListTest : public test::NativeTest {
 protected:
  // The current object's slot holding a list of entries whose key bytes are keys.
  std::vector<uint32_t> HoldList(const std::vector<uint8_t>& keys, bool typed = true) {
    std::vector<uint32_t> entries;
    // The extra word keeps the array from having size 0 when there are no keys.
    const uint32_t elements = NewZeroed(uint32_t(4 * keys.size() + 4));
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint32_t e = NewZeroed(sizeof(RefListEntryHead));
      At<RefListEntryHead>(e).key = keys[i];
      At<orvix::be<uint32_t>>(elements + 4 * uint32_t(i)) = e;
      entries.push_back(e);
    }
    list_ = NewZeroed(sizeof(objects::OwnerElementList));
    At<objects::OwnerElementList>(list_).count = uint16_t(keys.size());
    At<objects::OwnerElementList>(list_).elements = elements;
    slot_ = NewZeroed(sizeof(objects::RefSlot));
    At<objects::RefSlot>(slot_).held = list_;
    Object(current_).owner = slot_;
    // Passing false leaves the type as it is; it does not clear a bit set earlier.
    if (typed) Object(current_).type = Object(current_).type | Bits::kOwnerLink;
    return entries;
  }
  objects::RefSlot& Slot() { return At<objects::RefSlot>(slot_); }

  // Guest addresses of the newest list and slot. Another HoldList replaces both, and references
  // taken from Slot before it still point at the old slot.
  uint32_t list_ = 0;
  uint32_t slot_ = 0;
};

TEST_F(RefListTest, StateBit9GoesThroughTheSetter) {
  struct Case {
    const char* name;
    uint32_t routine;
    uint16_t before;
    uint16_t after;
  } cases[] = {
      {"set", TARN_GUEST_ADDRESS(NativeObjectSetStateBit9), ObjectStateBits::kHidden, ObjectStateBits::kHidden | 0x0200},
      {"set again", TARN_GUEST_ADDRESS(NativeObjectSetStateBit9), 0x0200, 0x0200},
      {"clear", TARN_GUEST_ADDRESS(NativeObjectClearStateBit9), 0x0204, 0x0004},
      // The setter's own rule, applied to the whole word it receives: dormant clears keep-active.
      {"the setter's adjustments", TARN_GUEST_ADDRESS(NativeObjectSetStateBit9),
       ObjectStateBits::kDormant | ObjectStateBits::kKeepActive, ObjectStateBits::kDormant | 0x0200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight to the field, past the setter, so that dormant and keep-active can both be
    // set before the call.
    Object(current_).state = c.before;
    Call(c.routine, {});
    EXPECT_EQ(Object(current_).state, c.after);
  }
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeConstant255), {}), 255u);
}

TEST_F(RefListTest, TheListIsCountedOnlyWithTheTypeBit) {
  HoldList({1, 2, 3}, false);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListCount), {}), 0u);
  // Key 2 is in the list, but without the type bit the answer is 255, which stands for not found.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {2u}), 255u);
  Object(current_).type = Object(current_).type | Bits::kOwnerLink;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListCount), {}), 3u);
  // Only the low byte of 0x103 counts, so key 3 is searched and found at index 2.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {0x103u}), 2u) << "a byte argument";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {9u}), 255u);
}

TEST_F(RefListTest, ASelectedEntryIsFoundAgainByItsIndex) {
  const std::vector<uint32_t> entries = HoldList({5, 6, 7, 8}, false);  // selection ignores the type bit
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Call(TARN_GUEST_ADDRESS(NativeRefListSelect), {k});
    EXPECT_EQ(uint32_t(Slot().selected), entries[k]);
    // The slot stores an entry's address, not its index, so the index has to be found again by
    // matching that address in the list.
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefSlotIndex), {}), k);
  }
  Call(TARN_GUEST_ADDRESS(NativeRefListSelect), {4u});
  // Read as signed this would be -1 and pass a plain upper bound check; it must be refused like 4,
  // leaving the last selection in place.
  Call(TARN_GUEST_ADDRESS(NativeRefListSelect), {0xFFFFFFFFu});
  EXPECT_EQ(uint32_t(Slot().selected), entries[3]) << "an index at or past the count selects nothing";
  Slot().selected = 0x1234;
  // A selection that is not in the list gives -1, unlike a missing slot or list, which gives 0.
  EXPECT_EQ(int32_t(Call(TARN_GUEST_ADDRESS(NativeRefSlotIndex), {})), -1);
}

TEST_F(RefListTest, LongListsAreSearchedWithinTheByteIndex) {
  // The filler key differs from both searched keys, so each has exactly one possible match. Index
  // 254 is the last that a byte can return without colliding with the 255 for not found.
  std::vector<uint8_t> keys(300, 1);
  keys[254] = 7;
  keys[260] = 9;
  HoldList(keys);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {7u}), 254u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {9u}), 255u) << "entry 260 is not given as 4";
}

// No slot, a slot without a list, a list without entries, null entries and no current object.
TEST_F(RefListTest, MissingRecordsGiveZeroAndChangeNothing) {
  // With the type bit on, the zeros below come from the missing records and not from the type
  // test.
  Object(current_).type = Object(current_).type | Bits::kOwnerLink;
  const auto all_zero = [&](const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListCount), {}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefSlotIndex), {}), 0u);
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {0u}), 255u);
    Call(TARN_GUEST_ADDRESS(NativeRefListSelect), {0u});
  };
  all_zero("no slot");
  HoldList({1});
  Slot().held = 0;
  all_zero("a slot holding nothing");
  EXPECT_EQ(uint32_t(Slot().selected), 0u);
  // Both keys are 0, so once the first entry is nulled the search for 0 has to reach index 1.
  HoldList({0, 0});
  At<orvix::be<uint32_t>>(At<objects::OwnerElementList>(list_).elements) = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {0u}), 1u) << "a null entry is passed over";
  // The count field still says 2, so a native that trusted it alone would answer 2 here.
  At<objects::OwnerElementList>(list_).elements = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListCount), {}), 0u) << "a list without its entries";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeRefListFindByte), {0u}), 255u);
  SetCurrent(0);
  all_zero("no current object");
  // There is no object to check afterwards; the call only has to return.
  Call(TARN_GUEST_ADDRESS(NativeObjectSetStateBit9), {});
}

}  // namespace
}  // namespace tarn::natives
