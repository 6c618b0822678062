// Routines of the binding types: the entry-handle slot, the reference-and-word payload (init,
// release, the collector's mark and the load by id), the byte payload, the mask bit set in the
// target's mask record, and the generic payload routines sized by the two type tables.
#include "game/objects/creation/binding_types.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bridge/guest_function.h"
#include "game/characters/object_services.h"
#include "game/core/heap_collector.h"
#include "game/core/resource_registry.h"
#include "game/objects/creation/type_word_hooks.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_services.h"
#include "tests/game/objects/param_test_support.h"
#include "tests/support/child_run.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/directory_block.h"

namespace tarn::objects {

// The list is a function-local static because the handler below is a plain function reached
// through a guest address and cannot capture a test's locals. It outlives each test, so a test
// that counts calls has to clear it first.
std::vector<uint32_t>& ForwardedPorts() {
  static std::vector<uint32_t> ports;
  return ports;
}
void ForwardedPortHandler(uint32_t port) { ForwardedPorts().push_back(port); }
TARN_GUEST_FUNCTION(ForwardedPortHandler);

namespace {

using physics::kNoEntryHandle;
using Bits = ObjectTypeBits;

class BindingTypesTest : public test::ParamTest {
 protected:
  // The type table is global, so the sizes and handlers one test writes would still be there for
  // the next. It is emptied before the base fixture is torn down.
  void TearDown() override {
    *g_binding_type_table = {};
    ParamTest::TearDown();
  }
  // Builds a zeroed header plus `payload` bytes. The byte count is chosen by the caller and may
  // exceed the size in the type's table row, which leaves room to check for writes past the end.
  uint32_t Binding(uint8_t type, uint32_t payload) {
    const uint32_t binding = Zeroed(kBindingHeaderBytes + payload);
    At<BindingHeader>(binding).type = type;
    return binding;
  }
};

TEST_F(BindingTypesTest, AHandleSlotReleaseRemovesItsEntryOnceAndAnEmptySlotRemovesNothing) {
  const uint32_t def = BuildDef({});
  RefCounted16AddRefLocked(def);
  const uint32_t slot = Zeroed(4);
  HandleSlotClear(0, slot);
  EXPECT_EQ(Word(slot), kNoEntryHandle);
  // This first entry belongs to no slot. It is there to show that a release removes only the entry
  // its own slot names.
  AddEntry(NewObject(), def);
  At<orvix::be<uint32_t>>(slot) = physics::EntryHandleTableAdd(table(), NewObject(), def);
  ASSERT_EQ(Table().pairs.count, 2);
  HandleSlotRelease(0, slot);
  EXPECT_EQ(Word(slot), kNoEntryHandle);
  EXPECT_EQ(Table().pairs.count, 1);
  // The first release left kNoEntryHandle in the slot, so this one has nothing to look up and the
  // count stays at 1.
  HandleSlotRelease(0, slot);
  EXPECT_EQ(Table().pairs.count, 1) << "the other entry stays";
}

TEST_F(BindingTypesTest, ARefWordBindingReleasesItsDefinitionAndKeepsTheField) {
  const uint32_t def = BuildDef({});
  RefCounted16AddRefLocked(def);
  // A built definition starts at count 0, so two adds give the 2 checked below. The second keeps
  // the count at 1 after the release, so the definition can still be read.
  RefCounted16AddRefLocked(def);
  const uint32_t binding = Binding(1, 8);
  // The payload is already zero from Binding(), so junk goes in first to make the clearing by the
  // init visible.
  At<RefWordBinding>(binding).def = 0x1234;
  At<RefWordBinding>(binding).word = 0x5678;
  RefWordBindingInit(binding);
  EXPECT_EQ(At<RefWordBinding>(binding).def, 0u);
  EXPECT_EQ(At<RefWordBinding>(binding).word, 0u);
  RefWordBindingRelease(binding);  // nothing bound: nothing released
  EXPECT_EQ(Def(def).count, 2);
  At<RefWordBinding>(binding).def = def;
  RefWordBindingRelease(binding);
  EXPECT_EQ(Def(def).count, 1);
  // The release drops the reference but leaves the address in place, so a non-zero field does not
  // prove that a reference is still held.
  EXPECT_EQ(At<RefWordBinding>(binding).def, def);
}

TEST_F(BindingTypesTest, ARefWordBindingMarkFollowsTheMovedDefinitionAndLeavesPlainNumbers) {
  const uint32_t moved_binding = Binding(1, 8);
  const uint32_t plain_binding = Binding(1, 8);
  // The largest value still taken as a plain number: the mark must neither follow it as an address
  // nor rewrite it.
  At<RefWordBinding>(plain_binding).def = core::kGcPlainNumberLimit - 1;
  // Allocation order matters. The gap lies between the bindings and the definition, so freeing it
  // lets the collector move the definition down, while the bindings ahead of it must keep the
  // addresses the test goes on using.
  const uint32_t gap = Zeroed(1024);
  const uint32_t def = Zeroed(sizeof(ParamDef));
  Def(def).duration = 7.5f;
  At<RefWordBinding>(moved_binding).def = def;
  {
    core::HeapLockScope lock;
    core::HeapFree(gap);
  }
  // The callback stands in for the owners of the two bindings. Marking through the binding is what
  // lets the collector write the definition's new address back into the field.
  SetRoots([&] {
    RefWordBindingMark(moved_binding);
    RefWordBindingMark(plain_binding);
  });
  core::GcCollect();
  // The old `def` is stale after the collection and serves only for comparison. The 7.5 read
  // through the new address shows that the contents moved along.
  const uint32_t moved = At<RefWordBinding>(moved_binding).def;
  EXPECT_LT(moved, def);
  EXPECT_EQ(Def(moved).duration, 7.5f);
  EXPECT_EQ(At<RefWordBinding>(plain_binding).def, core::kGcPlainNumberLimit - 1);
}

TEST_F(BindingTypesTest, TheMaskBitLandsInTheTargetsMaskRecord) {
  struct Case {
    const char* name;
    bool contacts;      // the target has its mask record already
    uint32_t mask;      // its mask word
    // Bits 0 to 31 are added to the mask, so bit 3 on 0x1 gives 0x1 | 0x8 = 0x9. For bit 32 the
    // starting mask is 0x2, because a shift count wrapped to five bits would set bit 0 and show up
    // as 0x3.
    uint8_t bit;
    uint32_t expected;  // the mask word afterwards
  };
  const Case cases[] = {
      {"a record is made and attached", false, 0, 5, 1u << 5},
      {"the record's other bits stay", true, 0x1, 3, 0x9},
      {"the highest bit", true, 0, 31, 0x80000000u},
      {"bit 32 changes nothing", true, 0x2, 32, 0x2},
      {"no bit read: the record is still made", false, 0, kNoByteValue, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t target = NewObject();
    // The mask record hangs off the object's extension, so the extension has to be asked for
    // before a record can be linked or looked up.
    GameObjectApplyTypeWord(target, Bits::kWantsExtension);
    uint32_t record = 0;
    if (c.contacts) {
      record = LockedVectorCreate();
      At<LockedVector>(record).pending = c.mask;
      LinkSetWithTypeBit(target, record);
    }
    const uint32_t group = Binding(0, 1);
    At<ByteBinding>(group).value = c.bit;
    const uint32_t holder = Zeroed(sizeof(ParamSlot));
    At<ParamSlot>(holder).binding = group;
    At<ParamSlot>(holder).user = target;
    MaskBitBindingApplyAlt(0, 0xFFFFFFFF, holder);
    // Checked fatally because the next line reads through the extension. It holds for the
    // kNoByteValue case too: the record is attached even when no bit is set.
    ASSERT_NE(At<GameObject>(target).type & Bits::kContactsEnabled, 0u);
    const uint32_t now = At<ObjectExtension>(At<GameObject>(target).ext).contacts;
    ASSERT_NE(now, 0u);
    if (c.contacts) {
      EXPECT_EQ(now, record);
    }
    EXPECT_EQ(At<LockedVector>(now).pending, c.expected);
    GameObjectApplyTypeWord(target, 0);
  }
  // A holder without a target does nothing.
  const uint32_t holder = Zeroed(sizeof(ParamSlot));
  // Both the binding and the user are zero here. There is no expectation to check; the call only
  // has to return without following either.
  MaskBitBindingApply(0, holder);
}

// The mask bit and the attach routines find or make the same record of a target, in either order.
TEST_F(BindingTypesTest, TheMaskBitAndTheAttachShareTheTargetsMaskRecord) {
  // Whichever call comes first has to make the record and the other has to find it, so both orders
  // are run.
  for (const bool bit_first : {true, false}) {
    SCOPED_TRACE(bit_first);
    const uint32_t target = NewObject();
    GameObjectApplyTypeWord(target, Bits::kWantsExtension);
    const uint32_t group = Binding(0, 1);
    At<ByteBinding>(group).value = 4;
    const uint32_t holder = Zeroed(sizeof(ParamSlot));
    At<ParamSlot>(holder).binding = group;
    At<ParamSlot>(holder).user = target;
    const uint32_t attached = Zeroed(sizeof(ObjectRefBinding));
    if (bit_first) MaskBitBindingApply(0, holder);
    MaskListAttach(attached, holder);
    if (!bit_first) MaskBitBindingApply(0, holder);
    const uint32_t record = MaskRecordOf(target);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(record, At<ObjectExtension>(At<GameObject>(target).ext).contacts) << "no second record made";
    const LockedVector& m = At<LockedVector>(record);
    // The bit goes to `pending` (1 << 4 = 0x10) and the attached binding to `values`, so neither
    // call may overwrite what the other left in the shared record.
    EXPECT_EQ(m.pending, 1u << 4);
    ASSERT_EQ(m.values.count, 1);
    EXPECT_EQ(At<be<uint32_t>>(m.values.data), attached);
    GameObjectApplyTypeWord(target, 0);
  }
}

TEST_F(BindingTypesTest, ThePayloadClearTakesTheSizeOfTheBindingsTypeAndTheByteInitMarksNone) {
  g_binding_type_table->types[3].payload_size = 6;
  const uint32_t binding = Binding(3, 8);
  // All 8 bytes are filled while the type's size is 6, so the last two must still read 0xA5 after
  // the clear.
  orvix::console::GuestMemset(binding + kBindingHeaderBytes, 0xA5, 8);
  BindingPayloadClear(binding);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(At<uint8_t>(binding + kBindingHeaderBytes + i), i < 6 ? 0 : 0xA5) << i;
  ByteBindingInit(binding);
  EXPECT_EQ(At<ByteBinding>(binding).value, kNoByteValue);
}

class BindingTypeLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    // The locks are set up before the archive is opened and the handlers and object services
    // start.
    app::StartupLocksStaticInit();
    ObjectLockStaticInit();
    ParamLocksStaticInit();
    tools::DataArchiveWriter w;
    tools::ParamDefDesc d;
    d.duration = 3.0f;
    // One group with one entry holding two items; these give the definition the two ports that the
    // forward test counts.
    d.groups.push_back({0, {{0, 0, 0, {{0, 0.25f, 0.75f}, {0, 0.5f, 1.0f}}}}});
    const tools::MaterialStream s = tools::WriteParamDef(d);
    w.Add(kDefId, kParamDefKind, s.words, s.bytes);
    // A record that exists under a valid id but is of another kind, so a load by this id fails on
    // the kind and not on a missing record.
    w.Add(kBlobId, test::kBlobType, {}, std::vector<uint8_t>{1, 2, 3, 4});
    ASSERT_TRUE(Open(w));
    RegisterHandlers();
    characters::ObjectServicesStartup();
  }
  void TearDown() override {
    *g_binding_type_table = {};
    *g_group_type_table = {};
    DataArchiveTest::TearDown();
  }
  uint32_t Binding(uint8_t type, uint32_t payload) {
    const uint32_t binding = core::NewLockedZeroed(kBindingHeaderBytes + payload);
    At<BindingHeader>(binding).type = type;
    return binding;
  }
  void Put(std::vector<uint32_t> ids, std::vector<uint8_t> bytes) {
    ASSERT_NE(test::DirectoryBlockPut(directory(), ids, bytes), 0u);
  }
  uint32_t BytesRead() { return directory().block_cursor - directory().payload_start; }
  // The unread ids lie between `word_table` and the payload, four bytes each. One id gives a
  // distance of 4 and a result of 1; once it is read the distance is 0.
  uint32_t IdsLeft() { return (directory().payload_start - directory().word_table) / 4; }
  core::ShortArray& Definitions() {
    return At<physics::EntryHandleTable>(*physics::g_entry_handle_table).definitions;
  }

  static constexpr uint32_t kDefId = 0x100;
  static constexpr uint32_t kBlobId = 0x101;
};

TEST_F(BindingTypeLoadTest, ARefWordBindingBindsItsDefinitionByIdWithAReferenceThenReadsItsWord) {
  const uint32_t binding = Binding(1, 8);
  // The word is stored low byte first, so 44 33 22 11 reads as 0x11223344. The trailing 0xEE must
  // stay unread, which the count of 4 bytes confirms.
  Put({kDefId}, {0x44, 0x33, 0x22, 0x11, 0xEE});
  RefWordBindingLoad(binding);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(IdsLeft(), 0u);
  core::RegistryRunPending(registry());  // the definition's own block is read now
  EXPECT_EQ(At<RefWordBinding>(binding).word, 0x11223344u);
  const uint32_t def = At<RefWordBinding>(binding).def;
  ASSERT_NE(def, 0u);
  EXPECT_EQ(At<ParamDef>(def).duration, 3.0f);
  EXPECT_EQ(At<ParamDef>(def).count, 1);
  ASSERT_EQ(Definitions().count, 1);
  RefWordBindingRelease(binding);
  EXPECT_EQ(Definitions().count, 0) << "the binding held the last reference";

  const uint32_t unbound = Binding(1, 8);
  // The id 0xFFFFFFFF binds no definition, but the word after it is still read, so the cursor
  // stays in step with the data.
  Put({0xFFFFFFFF}, {1, 0, 0, 0});
  RefWordBindingLoad(unbound);
  core::RegistryRunPending(registry());
  EXPECT_EQ(At<RefWordBinding>(unbound).def, 0u);
  EXPECT_EQ(At<RefWordBinding>(unbound).word, 1u);
}

// A record of another kind is no parameter definition: the binding keeps none (logged) and reads its
// word, where before the record's words were followed as the definition's ports.
TEST_F(BindingTypeLoadTest, ARefWordBindingToARecordOfAnotherKindHoldsNoDefinition) {
  // The body runs in a child, so a crash from following the wrong record's words shows up as a
  // failure of this test and does not end the whole run.
  test::ExpectCleanInChild([&] {
    const uint32_t binding = Binding(1, 8);
    Put({kBlobId}, {0x44, 0x33, 0x22, 0x11});
    orvix::test::LogCapture log;
    RefWordBindingLoad(binding);
    core::RegistryRunPending(registry());
    EXPECT_EQ(At<RefWordBinding>(binding).def, 0u);
    EXPECT_EQ(At<RefWordBinding>(binding).word, 0x11223344u);
    EXPECT_EQ(log.Count("not acquired"), 1u);
    BindingPayloadForward(binding);  // nothing to activate
    RefWordBindingRelease(binding);
  });
}

TEST_F(BindingTypeLoadTest, TheForwardActivatesThePayloadsDefinitionOnce) {
  // The handler sits in row 0 although the binding is of type 1: the calls are made for the
  // definition's ports, and those use row 0.
  g_binding_type_table->types[0].apply = TARN_GUEST_ADDRESS(ForwardedPortHandler);
  ForwardedPorts().clear();
  const uint32_t binding = Binding(1, 8);
  Put({kDefId}, {0, 0, 0, 0});
  RefWordBindingLoad(binding);
  core::RegistryRunPending(registry());
  const uint32_t def = At<RefWordBinding>(binding).def;
  ASSERT_NE(def, 0u);
  BindingPayloadForward(binding);
  // The second forward must add no calls; activating again would leave four entries in the list,
  // not two.
  BindingPayloadForward(binding);
  ASSERT_EQ(ForwardedPorts().size(), 2u) << "each port of the definition, the first time only";
  EXPECT_EQ(ForwardedPorts()[0], At<be<uint32_t>>(At<ParamDef>(def).ports.data));
  RefWordBindingRelease(binding);
}

TEST_F(BindingTypeLoadTest, ThePayloadReadsCopyTheirTypesSizeAtTheCursor) {
  g_binding_type_table->types[2].payload_size = 3;
  g_binding_type_table->types[4].payload_size = 0;
  g_binding_type_table->types[3].payload_size = 6;
  g_group_type_table->types[1].payload_size = 2;
  struct Case {
    const char* name;
    bool group;
    uint8_t type;
    // This differs from `copied` only when the block runs short: type 3 wants 6 bytes and 5 are
    // left, so the cursor goes to the end of the block but the payload stays zero.
    uint32_t read;    // bytes the cursor moves by
    uint32_t copied;  // of the payload
  };
  const Case cases[] = {
      {"a binding's three bytes", false, 2, 3, 3},
      {"size 0: nothing copied, the cursor stays", false, 4, 0, 0},
      {"a group's size from the group table", true, 1, 2, 2},
      {"a type past the group table reads nothing", true, kGroupTypeCount, 0, 0},
      {"more than the block holds: nothing copied", false, 3, 5, 0},
  };
  // No byte is zero, so a copied byte can be told from the zeroed payload.
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t binding = Binding(c.type, 8);
    // Each case gets a fresh block, so BytesRead() counts from that case's own start.
    Put({}, data);
    if (c.group) {
      BindingPayloadReadB(binding);
    } else {
      BindingPayloadRead(binding);
    }
    EXPECT_EQ(BytesRead(), c.read);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(At<uint8_t>(binding + kBindingHeaderBytes + i), i < c.copied ? data[i] : 0) << i;
    }
  }
}

}  // namespace
}  // namespace tarn::objects
