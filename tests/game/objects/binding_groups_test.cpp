// Binding groups written by the level-record tool and read at the data cursor: the header fields
// and defaults, the bindings and their payloads, the type routines each step runs, the sizes
// counted, the release, the refusal of types outside the tables or marked unbuildable (the stream
// fails instead of reading their bytes as the next values), the window events of a holder's step,
// and the object-reference binding's load and release.
#include "game/objects/creation/binding_groups.h"
#include "game/objects/creation/binding_types.h"
#include "game/objects/creation/game_object_load.h"
#include "game/objects/creation/sound_descriptors.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/object_directory.h"
#include "game/app/static_globals.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/game/objects/fuzz/binding_groups_input.h"
#include "tests/support/directory_block.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/level_records/binding_group_writer.h"

namespace tarn::objects {

// One logged call. Init, load, release and apply take the record alone, so word and holder stay 0
// for them; the window routines fill in both.
struct BindingRoutineCall {
  std::string routine;
  uint32_t record;
  uint32_t word = 0;
  uint32_t holder = 0;
};
// The log is shared by the test routines and outlives a test. SetUp clears it, and tests clear it
// again between steps so that they compare the calls of one step.
std::vector<BindingRoutineCall>& BindingRoutineCalls() {
  static std::vector<BindingRoutineCall> calls;
  return calls;
}

void TestBindingInit(uint32_t record) { BindingRoutineCalls().push_back({"init", record}); }
TARN_GUEST_FUNCTION(TestBindingInit);
void TestBindingRelease(uint32_t record) { BindingRoutineCalls().push_back({"release", record}); }
TARN_GUEST_FUNCTION(TestBindingRelease);
// Reads a u32 payload into +16, as a payload reader of a four-byte type does.
void TestBindingLoad(uint32_t record) {
  core::LoadStream s = core::LoadStream::Open();
  // One u32 goes right behind the header. Its four bytes must agree with kPayload, the payload
  // size that FillTables enters for the types using this routine.
  core::GuestRef<be<uint32_t>>(record + kBindingHeaderBytes) = s.U32();
  s.Commit();
  BindingRoutineCalls().push_back({"load", record});
}
TARN_GUEST_FUNCTION(TestBindingLoad);
void TestBindingApply(uint32_t record) { BindingRoutineCalls().push_back({"apply", record}); }
TARN_GUEST_FUNCTION(TestBindingApply);
// The four window routines log their three arguments in the order received, so a test can check
// the binding, the holder's word and the holder, besides which routine ran.
void TestWindowEnter(uint32_t b, uint32_t w, uint32_t h) { BindingRoutineCalls().push_back({"enter", b, w, h}); }
TARN_GUEST_FUNCTION(TestWindowEnter);
void TestWindowInside(uint32_t b, uint32_t w, uint32_t h) { BindingRoutineCalls().push_back({"inside", b, w, h}); }
TARN_GUEST_FUNCTION(TestWindowInside);
void TestWindowLeave(uint32_t b, uint32_t w, uint32_t h) { BindingRoutineCalls().push_back({"leave", b, w, h}); }
TARN_GUEST_FUNCTION(TestWindowLeave);
void TestWindowPass(uint32_t b, uint32_t w, uint32_t h) { BindingRoutineCalls().push_back({"pass", b, w, h}); }
TARN_GUEST_FUNCTION(TestWindowPass);

namespace {

using tools::LevelBindingDesc;
using tools::BindingGroupDesc;
using tools::MaterialStream;

constexpr uint32_t kPayload = 4;
// The last index of the binding table; kUnbuildableGroup is the last of the group table. Both are
// unbuildable in the tables made by FillTables, while start-up's tables build these same types.
constexpr uint8_t kUnbuildableBinding = 4;
constexpr uint8_t kUnbuildableGroup = 2;
constexpr uint32_t kObjectId = 0x300;
constexpr uint16_t kObjectKind = kGameObjectLoadKind;  // what an object reference binds
constexpr uint32_t kOtherId = 0x301;                   // a record of another kind, built alike
constexpr uint16_t kOtherKind = 0x0B0F;
constexpr uint32_t kDefId = 0x302;                     // what a reference word binds
constexpr uint32_t kLevelSetId = 0x303;                // what a sound request binds

// A payload of four bytes, which is what TestBindingLoad reads for one record.
MaterialStream Word(uint32_t w) {
  MaterialStream s;
  s.U32(w);
  return s;
}

}  // namespace

// A zeroed block of 64 bytes for a one-byte entry: what the object-reference binding binds.
uint32_t TestRefObjectLoad(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The fetch writes the length to a guest address, so the variable sits in a guest stack frame.
    // The frame ends with this block, as the length is not used later.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    // A block that cannot be fetched gives 0, meaning no object was built.
    if (core::RegistryBlockFetch(dir, element, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  // Consumes the single byte that Put stores for each of its records.
  s.U8();
  s.Commit();
  // The block stands in for whichever kind was asked for. It must be large enough for the fields
  // that tests write to it, such as the ports of a ParamDef in GiveBindings.
  return core::NewLockedZeroed(64);
}

TARN_GUEST_FUNCTION(TestRefObjectLoad);

namespace {


// Put prepares the whole scene: an archive with four records, loaders for their kinds, the test
// type tables and the stream as the open block. Tests call it before they read, and those wanting
// other tables fill them afterwards.
class BindingGroupsTest : public test::DataArchiveTest {
 protected:
  // The lock initialisers run here for each test, after the base's own set-up, so the locks exist
  // before a test body uses objects or parameters.
  void SetUp() override {
    DataArchiveTest::SetUp();
    app::StartupLocksStaticInit();
    ObjectLockStaticInit();
    ParamLocksStaticInit();
    BindingRoutineCalls().clear();
  }
  // Both type tables are shared between tests, so they are zeroed to keep the test routines'
  // addresses from reaching the next one.
  void TearDown() override {
    *g_binding_type_table = {};
    *g_group_type_table = {};
    DataArchiveTest::TearDown();
  }

  // Every type reads a four-byte payload through the test routines, but for the last of each
  // table, which cannot be built; bindings count 8 << type bytes, groups 100 << type.
  void FillTables() {
    for (uint32_t t = 0; t < kBindingTypeCount; ++t) {
      BindingTypeEntry& e = g_binding_type_table->types[t];
      e.payload_size = t == kUnbuildableBinding ? kUnbuildablePayload : kPayload;
      // Sizes differ by type so that a sum shows which records were counted: bindings give 8, 16,
      // 32, 64 and 128, groups 100, 200 and 400.
      e.state_size = 8u << t;
      e.init = TARN_GUEST_ADDRESS(TestBindingInit);
      e.release = TARN_GUEST_ADDRESS(TestBindingRelease);
      e.load = TARN_GUEST_ADDRESS(TestBindingLoad);
      e.enter = TARN_GUEST_ADDRESS(TestWindowEnter);
      e.inside = TARN_GUEST_ADDRESS(TestWindowInside);
      e.leave = TARN_GUEST_ADDRESS(TestWindowLeave);
      e.pass = TARN_GUEST_ADDRESS(TestWindowPass);
    }
    for (uint32_t t = 0; t < kGroupTypeCount; ++t) {
      GroupTypeEntry& e = g_group_type_table->types[t];
      e.payload_size = t == kUnbuildableGroup ? kUnbuildablePayload : kPayload;
      e.state_size = 100u << t;
      e.init = TARN_GUEST_ADDRESS(TestBindingInit);
      e.release = TARN_GUEST_ADDRESS(TestBindingRelease);
      e.load = TARN_GUEST_ADDRESS(TestBindingLoad);
    }
  }

  // Opens an archive holding one object, then s as the directory's open block.
  void Put(const MaterialStream& s) {
    // The four records have the same one-byte content and differ in id and kind, so when a
    // reference to one of them binds and another does not, the kind is the cause.
    tools::DataArchiveWriter w;
    w.Add(kObjectId, kObjectKind, {}, std::vector<uint8_t>{0});
    w.Add(kOtherId, kOtherKind, {}, std::vector<uint8_t>{0});
    w.Add(kDefId, kParamDefKind, {}, std::vector<uint8_t>{0});
    w.Add(kLevelSetId, kSoundLevelSetKind, {}, std::vector<uint8_t>{0});
    // A failed ASSERT leaves Put but not the test that called it, so the test then goes on without
    // its stream or tables.
    ASSERT_TRUE(Open(w));
    const uint32_t loads = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    for (const uint16_t kind : {kObjectKind, kOtherKind, kParamDefKind, kSoundLevelSetKind}) {
      ASSERT_TRUE(core::ResourceHandlerRegister(loads, kind, TARN_GUEST_ADDRESS(TestRefObjectLoad)));
    }
    // Overwrites the entries of both tables, so a test that wants start-up's tables has to call
    // BindingTypeTablesFill after Put.
    FillTables();
    ASSERT_NE(test::DirectoryBlockPut(directory(), s.words, s.bytes), 0u);
  }
  uint32_t UsedBytes() {
    // The summary record is allocated before the heap is measured and freed after, so it is part
    // of each reading and cancels out when two readings are compared.
    const uint32_t record = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(record);
    const uint32_t used = At<core::HeapSummaryRecord>(record).used_bytes;
    core::HeapFreeLocked(record);
    return used;
  }
  // True when the cursor stands at the end of the block. A refused stream is also moved there, so
  // on its own this does not show that reading succeeded; the tests check the list's address as
  // well.
  bool AllRead() { return directory().block_cursor == directory().payload_start + directory().block_remainder; }
  uint32_t BytesRead() { return directory().block_cursor - directory().payload_start; }

  BindingGroup& G(uint32_t group) { return At<BindingGroup>(group); }
  BindingHeader& B(uint32_t binding) { return At<BindingHeader>(binding); }
  uint32_t W(uint32_t address) { return At<be<uint32_t>>(address); }
  // Goes through the group's array on each call, so it cannot be used once the release has cleared
  // that array.
  uint32_t BindingAt(uint32_t group, uint32_t i) { return W(G(group).bindings.data + 4 * i); }
  uint32_t GroupAt(uint32_t list, uint32_t i) { return W(At<BindingGroupList>(list).groups.data + 4 * i); }
  // The routine names in call order, which lets a test compare a whole sequence at once.
  std::vector<std::string> Routines() {
    std::vector<std::string> out;
    for (const BindingRoutineCall& c : BindingRoutineCalls()) out.push_back(c.routine);
    return out;
  }
};

TEST_F(BindingGroupsTest, AGroupReadsItsHeaderBindingsAndPayloadInOrder) {
  // Each header field gets a value of its own, so two fields read in the wrong order would show.
  BindingGroupDesc g;
  g.type = 1;
  g.flags = 0x11;
  g.byte2 = 0x22;
  g.value4 = 0x3344;
  g.value6 = 0x5566;
  g.bindings.push_back({.type = 0, .flags = 1, .event_mask = 0x0F0F, .window_start = 0.25f, .window_end = 0.75f,
                        .payload = Word(0xA0A0A0A0)});
  // No flags, mask or window are given here, so the tool's defaults are written; the mask read
  // back below is 0xFFFF.
  g.bindings.push_back({.type = 3, .payload = Word(0xB1B1B1B1)});
  g.payload = Word(0xC2C2C2C2);
  const MaterialStream s = tools::WriteBindingGroupList({g});
  Put(s);
  const uint32_t list = BindingGroupListRead();
  ASSERT_NE(list, 0u);
  EXPECT_TRUE(AllRead());
  ASSERT_EQ(At<BindingGroupList>(list).groups.count, 1);
  const uint32_t group = GroupAt(list, 0);
  EXPECT_EQ(G(group).type, 1);
  EXPECT_EQ(G(group).flags, 0x11);
  EXPECT_EQ(G(group).byte2, 0x22);
  EXPECT_EQ(G(group).value4, 0x3344);
  EXPECT_EQ(G(group).value6, 0x5566);
  // Groups and bindings have headers of the same size, so the payload of either starts at
  // kBindingHeaderBytes.
  EXPECT_EQ(W(group + kBindingHeaderBytes), 0xC2C2C2C2u) << "the group's payload follows its bindings";
  ASSERT_EQ(G(group).bindings.count, 2);
  EXPECT_EQ(G(group).bindings.capacity, 2);
  const uint32_t b0 = BindingAt(group, 0), b1 = BindingAt(group, 1);
  EXPECT_EQ(B(b0).type, 0);
  EXPECT_EQ(B(b0).flags, 1);
  EXPECT_EQ(B(b0).event_mask, 0x0F0F);
  EXPECT_EQ(float(B(b0).window_start), 0.25f);
  EXPECT_EQ(float(B(b0).window_end), 0.75f);
  EXPECT_EQ(W(b0 + kBindingHeaderBytes), 0xA0A0A0A0u);
  EXPECT_EQ(B(b1).type, 3);
  EXPECT_EQ(B(b1).event_mask, 0xFFFF);
  EXPECT_EQ(W(b1 + kBindingHeaderBytes), 0xB1B1B1B1u);
  EXPECT_EQ(Routines(), (std::vector<std::string>{"init", "init", "load", "init", "load", "load"}))
      << "group init, then each binding's init and load, then the group's load";
  // The group's state size plus that of each binding: 200 for group type 1, 8 for binding type 0
  // and 64 for type 3, in sum 272.
  EXPECT_EQ(BindingGroupMemSize(group), (100u << 1) + (8u << 0) + (8u << 3));

  // The log still holds the inits and loads of the read, so it is emptied to leave the releases
  // alone.
  BindingRoutineCalls().clear();
  BindingGroupRelease(group);
  EXPECT_EQ(Routines(), (std::vector<std::string>{"release", "release", "release"}));
  EXPECT_EQ(BindingRoutineCalls().back().record, group) << "the group's own release comes last";
  // The group is still read after its release, which must leave its array fields at zero and no
  // pointer to the released bindings.
  EXPECT_EQ(G(group).bindings.data, 0u);
  EXPECT_EQ(G(group).bindings.count, 0);
  EXPECT_EQ(G(group).bindings.capacity, 0);
}

TEST_F(BindingGroupsTest, AGroupWithoutBindingsKeepsNoArray) {
  BindingGroupDesc g;
  g.type = 0;
  g.payload = Word(7);
  // The same group is written twice and the second one is examined: it reads correctly if the
  // first consumed exactly its own bytes.
  Put(tools::WriteBindingGroupList({g, g}));
  const uint32_t list = BindingGroupListRead();
  ASSERT_NE(list, 0u);
  EXPECT_TRUE(AllRead());
  ASSERT_EQ(At<BindingGroupList>(list).groups.count, 2);
  const uint32_t group = GroupAt(list, 1);
  EXPECT_EQ(G(group).bindings.data, 0u);
  EXPECT_EQ(G(group).bindings.capacity, 0);
  EXPECT_EQ(G(group).bindings.count, 0);
  EXPECT_EQ(BindingGroupMemSize(group), 100u) << "the group type's size alone";
  BindingRoutineCalls().clear();
  BindingGroupRelease(group);
  EXPECT_EQ(Routines(), std::vector<std::string>{"release"}) << "only the group type's release";
  // Measured after the single release, so the drop that follows belongs to BindingGroupListFree. A
  // fall is asked for, not an exact number of bytes.
  const uint32_t list_bytes = UsedBytes();
  BindingGroupListFree(list);
  EXPECT_LT(UsedBytes(), list_bytes);
}

// A type outside its table or marked unbuildable would leave its bytes at the cursor for the
// next reads: the list is refused, the stream ends, and what was built is released.
TEST_F(BindingGroupsTest, TypesThatCannotBeBuiltRefuseTheListAndEndTheStream) {
  // In the binding cases the group and its first binding, of type 1, are already built when the
  // second binding is refused, which makes two releases. In the group cases the refusal comes at
  // the group itself, so there is nothing to release.
  struct Case {
    const char* name;
    uint8_t group_type;
    uint8_t binding_type;
    uint32_t releases;  // of the records built before the refusal
  };
  const Case cases[] = {
      {"binding type past the table", 0, 5, 2},
      {"binding type 0xFF", 1, 0xFF, 2},
      {"unbuildable binding type", 0, kUnbuildableBinding, 2},
      {"group type past the table", 3, 0, 0},
      {"unbuildable group type", kUnbuildableGroup, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BindingRoutineCalls().clear();
    BindingGroupDesc g;
    g.type = c.group_type;
    g.bindings.push_back({.type = 1, .payload = Word(1)});
    g.bindings.push_back({.type = c.binding_type, .payload = Word(2)});
    g.payload = Word(3);
    // A valid group follows the refused one. Were reading to go on after the refusal, there would
    // be bytes here to be taken for the wrong fields.
    BindingGroupDesc after;
    after.payload = Word(4);
    Put(tools::WriteBindingGroupList({g, after}));
    // Taken after Put, so the archive and the open block are in both readings and the comparison
    // covers the list alone.
    const uint32_t before = UsedBytes();
    EXPECT_EQ(BindingGroupListRead(), 0u);
    EXPECT_EQ(UsedBytes(), before) << "the list and what it held are freed";
    EXPECT_TRUE(AllRead()) << "the stream has ended";
    uint32_t releases = 0;
    // Inits and loads are in the log too, so the release entries are counted by name.
    for (const BindingRoutineCall& call : BindingRoutineCalls()) releases += call.routine == "release";
    EXPECT_EQ(releases, c.releases) << "the first binding and its group are released";
  }
}

TEST_F(BindingGroupsTest, AShortHeaderRefusesItsRecord) {
  MaterialStream s;
  // The leading 1 is the list's count. It promises a group whose header then breaks off, so the
  // read must refuse the group and with it the list.
  s.U8(1).U8(0).U8(0).U16(0);  // a group cut inside its header
  Put(s);
  EXPECT_EQ(BindingGroupListRead(), 0u);
  EXPECT_TRUE(AllRead());
}

// A list's count byte missing is a list refused, not an empty one.
TEST_F(BindingGroupsTest, AListWithoutItsCountIsRefused) {
  MaterialStream s;
  // Ids travel in words and values in bytes. This stream has one word and no byte, so the read of
  // the count finds nothing.
  s.words.push_back(kObjectId);  // a block of no bytes
  Put(s);
  EXPECT_EQ(BindingGroupListRead(), 0u);
}

// Holder: the parameter slot of a step from p to c; window [0.25, 0.75].
TEST_F(BindingGroupsTest, TheWindowEventOfAStepRunsWhenItsDirectionEnablesIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The bit number is 4 * direction + event. Directions are 0 for a rise, 1 for a fall, 2 for a
  // jump and 3 for neither; events are 0 for enter, 1 for inside, 2 for leave and 3 for pass.
  // Standing inside is therefore 4 * 3 + 1 = 13.
  struct Case {
    const char* name;
    float p, c;
    uint8_t jump;
    float s, e;
    uint32_t bit;          // of the event mask that the step's event needs
    const char* routine;   // nullptr: nothing runs even with every bit set
  };
  // Comparisons with NaN are false, so the unordered step neither rises nor falls, which gives
  // direction 3. Its old value is not within the window and 0.5 is, hence enter, bit 12. With the
  // bounds swapped to 0.75 and 0.25 no value can be inside, yet a step from 0 to 1 goes from below
  // the start to above the end and counts as a pass.
  const Case cases[] = {
      {"rise into the window: enter", 0.0f, 0.5f, 0, 0.25f, 0.75f, 0, "enter"},
      {"rise inside: inside", 0.3f, 0.5f, 0, 0.25f, 0.75f, 1, "inside"},
      {"rise out of it: leave", 0.5f, 1.0f, 0, 0.25f, 0.75f, 2, "leave"},
      {"rise over it: a pass, not enter and leave", 0.0f, 1.0f, 0, 0.25f, 0.75f, 3, "pass"},
      {"fall into it", 1.0f, 0.5f, 0, 0.25f, 0.75f, 4, "enter"},
      {"fall over it", 1.0f, 0.0f, 0, 0.25f, 0.75f, 7, "pass"},
      {"a jump uses direction 2 whatever p and c", 0.0f, 0.5f, 1, 0.25f, 0.75f, 8, "enter"},
      {"a jump inside it", 0.5f, 0.5f, 1, 0.25f, 0.75f, 9, "inside"},
      {"standing inside: direction 3", 0.5f, 0.5f, 0, 0.25f, 0.75f, 13, "inside"},
      {"unordered values: direction 3, outside on no side", nan, 0.5f, 0, 0.25f, 0.75f, 12, "enter"},
      {"ending on the start enters: inclusive bounds", 0.0f, 0.25f, 0, 0.25f, 0.75f, 0, "enter"},
      {"ending on the end is inside", 0.5f, 0.75f, 0, 0.25f, 0.75f, 1, "inside"},
      {"below to below: nothing", 0.0f, 0.1f, 0, 0.25f, 0.75f, 0, nullptr},
      {"start above end has no inside: a pass", 0.0f, 1.0f, 0, 0.75f, 0.25f, 3, "pass"},
      {"start above end, between them: both below the start", 0.5f, 0.6f, 0, 0.75f, 0.25f, 0, nullptr},
  };
  // No block is read in this test. Put is called for the type tables it fills, where the window
  // routines are found.
  Put(MaterialStream{});
  const uint32_t binding = core::NewLockedZeroed(kBindingHeaderBytes);
  const uint32_t holder = core::NewLockedZeroed(sizeof(ParamSlot));
  ASSERT_NE(binding, 0u);
  ASSERT_NE(holder, 0u);
  B(binding).type = 2;
  At<ParamSlot>(holder).item_area = 0xABCD;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    B(binding).window_start = c.s;
    B(binding).window_end = c.e;
    At<ParamSlot>(holder).old_value = c.p;
    At<ParamSlot>(holder).new_value = c.c;
    At<ParamSlot>(holder).mode = c.jump;
    // The mask is tried in three forms: all bits, the event's bit alone, and all but that bit. For
    // bit 13 these are 0xFFFF, 0x2000 and 0xDFFF. The second shows that the bit is enough, the
    // third that it is needed.
    for (const uint16_t mask : {uint16_t(0xFFFF), uint16_t(1u << c.bit), uint16_t(~(1u << c.bit))}) {
      BindingRoutineCalls().clear();
      B(binding).event_mask = mask;
      BindingWindowEvaluate(binding, holder);
      // A case without a routine expects silence under each of the three masks, so there its bit
      // number plays no part.
      const bool runs = c.routine != nullptr && (mask & (1u << c.bit)) != 0;
      ASSERT_EQ(BindingRoutineCalls().size(), runs ? 1u : 0u) << "mask " << std::hex << mask;
      if (!runs) continue;
      const BindingRoutineCall& call = BindingRoutineCalls()[0];
      EXPECT_EQ(call.routine, c.routine);
      EXPECT_EQ(call.record, binding);
      EXPECT_EQ(call.word, 0xABCDu) << "the holder's word";
      EXPECT_EQ(call.holder, holder);
    }
  }
  B(binding).type = kBindingTypeCount;
  B(binding).event_mask = 0xFFFF;
  BindingRoutineCalls().clear();
  BindingWindowEvaluate(binding, holder);
  EXPECT_TRUE(BindingRoutineCalls().empty()) << "a type past the table has no routines";
}

TEST_F(BindingGroupsTest, TheObjectReferenceReadsTwoValuesOnlyWhenItsFlagSaysSo) {
  constexpr uint32_t kUnknownId = 0x9999;  // binds nothing, so no other block is opened
  // The same steps run with the flag clear and set. The payload carries the two values when the
  // flag says so, as the load decides by the flag how much to read.
  for (const uint8_t flag : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(flag));
    MaterialStream payload = tools::ObjectRefPayload(
        kUnknownId, flag != 0 ? std::optional(std::pair<uint32_t, uint32_t>{0x11111111, 0x22222222}) : std::nullopt);
    payload.U32(0x5A5A5A5A);  // the next value, which must stay unread
    Put(payload);
    const uint32_t binding = core::NewLockedZeroed(sizeof(ObjectRefBinding));
    ObjectRefBindingInit(binding);
    ObjectRefBinding& r = At<ObjectRefBinding>(binding);
    EXPECT_EQ(r.header.flags, 1);
    EXPECT_EQ(r.first, kNoRefValue);
    // Set by hand, as no list reader runs here to take the flags from a stream. It must follow the
    // init, which has just set them to 1.
    r.header.flags = flag;
    // Ids are read from the word table and not from the bytes. One id therefore moves word_table
    // by 4 and leaves BytesRead at 8 for the two values, or at 0 without them.
    const uint32_t words = directory().word_table;
    ObjectRefBindingLoad(binding);
    EXPECT_EQ(BytesRead(), flag != 0 ? 8u : 0u);
    EXPECT_EQ(directory().word_table, words + 4) << "one id";
    // The load sets the flags to 1 in both rounds, so afterwards they no longer tell whether the
    // values were in the stream.
    EXPECT_EQ(r.header.flags, 1);
    EXPECT_EQ(r.first, flag != 0 ? 0x11111111u : kNoRefValue);
    // When not read, second stays 0 from the zeroed block, while first keeps the kNoRefValue that
    // the init gave it.
    EXPECT_EQ(r.second, flag != 0 ? 0x22222222u : 0u);
    EXPECT_EQ(r.object, 0u);
    ObjectRefBindingRelease(binding);  // nothing bound: nothing to release
    EXPECT_EQ(r.object, 0u);
  }
}

TEST_F(BindingGroupsTest, TheObjectReferenceIsBoundByItsId) {
  Put(tools::ObjectRefPayload(kObjectId, {}));
  const uint32_t binding = core::NewLockedZeroed(sizeof(ObjectRefBinding));
  ObjectRefBindingInit(binding);
  // The payload was written without the two values. The init leaves the flags at 1, which would
  // make the load read eight bytes that are not there.
  At<ObjectRefBinding>(binding).header.flags = 0;
  ObjectRefBindingLoad(binding);
  // The registry's pending work is run before the binding is examined, because the object need not
  // be bound by the time the load returns.
  core::RegistryRunPending(registry());
  // The result is an index into the directory, negative when the id is not found, so it is checked
  // before it is used to reach the entry.
  const int32_t e = core::DirectoryFindId(dir(), kObjectId);
  ASSERT_GE(e, 0);
  EXPECT_NE(At<ObjectRefBinding>(binding).object, 0u);
  EXPECT_EQ(At<ObjectRefBinding>(binding).object, uint32_t(entry(uint32_t(e)).object));
}

// A record of another kind is no game object: the reference stays unbound (logged), where before the
// record was released, removed from the world and marked as one.
TEST_F(BindingGroupsTest, AnObjectReferenceToARecordOfAnotherKindBindsNothing) {
  // This record has the same content and the same registered loader as the one bound in the test
  // above. Its kind is the one difference that can make the reference fail.
  Put(tools::ObjectRefPayload(kOtherId, {}));
  const uint32_t binding = core::NewLockedZeroed(sizeof(ObjectRefBinding));
  ObjectRefBindingInit(binding);
  At<ObjectRefBinding>(binding).header.flags = 0;
  // Capture starts before the load and lasts through the pending work, so the one message is
  // counted whichever of the two writes it.
  orvix::test::LogCapture log;
  ObjectRefBindingLoad(binding);
  core::RegistryRunPending(registry());
  EXPECT_EQ(At<ObjectRefBinding>(binding).object, 0u);
  EXPECT_EQ(At<ObjectRefBinding>(binding).header.flags, 1) << "the binding is read all the same";
  EXPECT_EQ(log.Count("not acquired"), 1u);
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), kOtherId))).object, 0u) << "nor is the record built for it";
}

// With start-up's tables, every group and binding type of the tool's data reads its payload
// through its own routines, and the cursor ends where the data does.
TEST_F(BindingGroupsTest, StartupsTablesReadEveryTypeOfTheToolsData) {
  constexpr uint32_t kNone = 0xFFFFFFFF;
  MaterialStream curve, cue, mask_bit, request;
  // The id goes to the words and the value 5 to the bytes; the two halves are checked apart below,
  // as def and word.
  curve.words.push_back(kDefId);
  curve.U32(0x5);
  cue.U8(3).F32(0.5f).U32(1);
  // A set id of kNone binds no sound set, so the cue's sound_set is expected to be 0.
  cue.words.push_back(kNone);
  mask_bit.U8(9);
  // The three floats are stored in the order second, first, third, not in the order of their
  // names: 2.0 is read back from second and 3.0 from first.
  request.U8(0x41).U8(0x42).F32(2.0f).F32(3.0f).F32(4.0f).U32(0x77);
  request.words.push_back(kLevelSetId);
  BindingGroupDesc with_bindings;
  with_bindings.type = 0;
  with_bindings.payload = MaterialStream().U8(0x21);
  with_bindings.bindings = {{.type = 0, .flags = 1, .payload = tools::ObjectRefPayload(kObjectId, {{7, 8}})},
                            {.type = 1, .payload = curve},
                            {.type = 2, .payload = cue},
                            {.type = 3, .payload = mask_bit},
                            {.type = 4, .payload = request}};
  BindingGroupDesc byte_group;
  byte_group.type = 1;
  byte_group.payload = MaterialStream().U8(0x05);
  BindingGroupDesc set_group;  // flag byte 0: the set's id word is skipped
  set_group.type = 2;
  set_group.payload = Word(0xDEADBEEF);
  Put(tools::WriteBindingGroupList({with_bindings, byte_group, set_group}));
  // Replaces the test tables that Put has just filled, so it must come after Put and before the
  // read. Binding type 4 and group type 2, refused with the test tables, can be built from here
  // on.
  BindingTypeTablesFill();

  const uint32_t list = BindingGroupListRead();
  ASSERT_NE(list, 0u);
  EXPECT_TRUE(AllRead());
  // Run before the checks on object, def and sound_object, which are bound through the registry.
  core::RegistryRunPending(registry());
  ASSERT_EQ(At<BindingGroupList>(list).groups.count, 3);
  const uint32_t g0 = GroupAt(list, 0);
  EXPECT_EQ(At<ByteBinding>(g0).value, 0x21);
  EXPECT_EQ(At<ByteBinding>(GroupAt(list, 1)).value, 0x05);
  EXPECT_EQ(At<SoundSetBinding>(GroupAt(list, 2)).sound_set, 0u);
  ASSERT_EQ(G(g0).bindings.count, 5);

  const ObjectRefBinding& ref = At<ObjectRefBinding>(BindingAt(g0, 0));
  EXPECT_EQ(ref.first, 7u);
  EXPECT_EQ(ref.second, 8u);
  EXPECT_NE(ref.object, 0u);
  const RefWordBinding& rw = At<RefWordBinding>(BindingAt(g0, 1));
  EXPECT_NE(rw.def, 0u);
  EXPECT_EQ(rw.word, 5u);
  const SoundCueBinding& c = At<SoundCueBinding>(BindingAt(g0, 2));
  EXPECT_EQ(c.descriptor_index, 3);
  EXPECT_EQ(float(c.delay), 0.5f);
  EXPECT_EQ(c.flags, 1u);
  EXPECT_EQ(c.sound_set, 0u);
  EXPECT_EQ(At<ByteBinding>(BindingAt(g0, 3)).value, 9);
  const SoundRequestBinding& r = At<SoundRequestBinding>(BindingAt(g0, 4));
  EXPECT_EQ(r.a, 0x41);
  EXPECT_EQ(r.b, 0x42);
  EXPECT_EQ(float(r.second), 2.0f);
  EXPECT_EQ(float(r.first), 3.0f);
  EXPECT_EQ(float(r.third), 4.0f);
  EXPECT_EQ(r.word32, 0x77u);
  EXPECT_NE(r.sound_object, 0u);
  // Three words of four bytes make 12. The object reference, the byte binding and the group itself
  // add nothing.
  EXPECT_EQ(BindingGroupMemSize(g0), 3 * sizeof(uint32_t)) << "the curve, cue and request keep a state word";
}

TEST_F(BindingGroupsTest, AttachingMakesTheTargetsMaskRecordOnceAndAppendsEachBinding) {
  Put(MaterialStream{});
  const uint32_t target = core::NewLockedZeroed(sizeof(GameObject));
  // The contacts record hangs off the object's extension, so the target needs one before a binding
  // is attached.
  At<GameObject>(target).ext = core::NewLockedZeroed(sizeof(ObjectExtension));
  const uint32_t holder = core::NewLockedZeroed(sizeof(ParamSlot));
  const uint32_t a = core::NewLockedZeroed(sizeof(ObjectRefBinding));
  const uint32_t b = core::NewLockedZeroed(sizeof(ObjectRefBinding));
  MaskListAttach(a, holder);  // no target: nothing
  At<ParamSlot>(holder).user = target;
  MaskListAttach(a, holder);
  EXPECT_NE(At<GameObject>(target).type & ObjectTypeBits::kContactsEnabled, 0u) << "the bit comes with the record";
  // The address is kept to show that the second attach reuses this record and does not replace it
  // with a new one.
  const uint32_t m = At<ObjectExtension>(At<GameObject>(target).ext).contacts;
  ASSERT_NE(m, 0u);
  EXPECT_EQ(At<GameObject>(target).flags8 & 0x04, 0x04);
  MaskListAttachAlt(b, 0, holder);
  EXPECT_EQ(At<ObjectExtension>(At<GameObject>(target).ext).contacts, m) << "the same record";
  // With mode at 1, MaskListAttachIfClear adds nothing, so the count below is still 2 from the two
  // earlier attaches.
  At<ParamSlot>(holder).mode = 1;
  MaskListAttachIfClear(b, 0, holder);  // suppressed by the holder's flag
  ASSERT_EQ(LockedVectorCount(m), 2);
  EXPECT_EQ(LockedVectorItem(m, 0), a);
  EXPECT_EQ(LockedVectorItem(m, 1), b);
  At<ParamSlot>(holder).mode = 0;
  // The binding b is already in the list and is appended again, giving 3: attaching does not look
  // for duplicates.
  MaskListAttachIfClear(b, 0, holder);
  EXPECT_EQ(LockedVectorCount(m), 3);
}

// The object's binding list: one binding of type 0, whose apply routine records its run.
class PayloadResolveTest : public BindingGroupsTest {
 protected:
  // Hangs a one-entry ports array on def, whose pair names the new binding. The binding's type is
  // 0 because its block is zeroed, so setting apply for type 0 is enough to have its run logged.
  void GiveBindings(uint32_t def) {
    const uint32_t binding = core::NewLockedZeroed(kBindingHeaderBytes);
    const uint32_t pairs = core::NewLockedZeroed(sizeof(ParamListPair));
    At<ParamListPair>(pairs).record = binding;
    core::PairVector16& ports = At<ParamDef>(def).ports;
    ports.data = pairs;
    ports.capacity = 1;
    ports.count = 1;
    g_binding_type_table->types[0].apply = TARN_GUEST_ADDRESS(TestBindingApply);
  }
  uint32_t Runs() {
    // Loads through the test routines may log entries as well, so the apply entries are picked out
    // by name.
    uint32_t n = 0;
    for (const BindingRoutineCall& c : BindingRoutineCalls()) n += c.routine == "apply";
    return n;
  }
  // Resolved through the global pool on each call, so ParamSlotPoolCreate must have run first.
  core::ShortArray& Activations() { return At<ParamSlotPool>(*g_param_slot_pool).pointers; }
};

TEST_F(PayloadResolveTest, ARegisteredObjectIsActivatedOnceAndAnUnknownOneEveryTime) {
  Put(tools::ObjectRefPayload(kObjectId, {}));
  ASSERT_TRUE(ParamSlotPoolCreate());
  const uint32_t binding = core::NewLockedZeroed(sizeof(ObjectRefBinding));
  ObjectRefBindingInit(binding);
  At<ObjectRefBinding>(binding).header.flags = 0;
  ObjectRefBindingLoad(binding);
  core::RegistryRunPending(registry());
  const uint32_t registered = At<ObjectRefBinding>(binding).object;
  ASSERT_NE(registered, 0u);
  // Given after the object is bound, since its ports are written into the block that the
  // registry's loader returned.
  GiveBindings(registered);
  // The payload is a single word holding the object's address. The test reuses the block and
  // changes the word for the later calls.
  const uint32_t payload = core::NewLockedZeroed(4);
  At<be<uint32_t>>(payload) = registered;
  BindingPayloadResolve(payload);
  BindingPayloadResolve(payload);
  EXPECT_EQ(Runs(), 1u) << "the second call finds it activated";
  ASSERT_EQ(Activations().count, 1);
  // The activation list stores the object's directory index and not its address. This is why an
  // object without a directory entry cannot be listed, and why its bindings run again on the next
  // call.
  EXPECT_EQ(W(Activations().data), uint32_t(core::DirectoryFindId(dir(), kObjectId)));

  BindingRoutineCalls().clear();
  // Built straight from the heap and not through the registry, so no directory entry names it. Two
  // calls run its binding twice, and the list keeps its one earlier item.
  const uint32_t unknown = core::NewLockedZeroed(sizeof(ParamDef));
  GiveBindings(unknown);
  At<be<uint32_t>>(payload) = unknown;
  BindingPayloadResolve(payload);
  BindingPayloadResolve(payload);
  EXPECT_EQ(Runs(), 2u);
  EXPECT_EQ(Activations().count, 1) << "an object the registry does not hold is not listed";
  At<be<uint32_t>>(payload) = 0;
  BindingPayloadResolve(payload);
  EXPECT_EQ(Runs(), 2u) << "no object: nothing";
}

TEST(BindingGroupSeedsTest, EverySeedAndEveryCutOfItReadsAndIsFreed) {
  // The result is held to at least 5, so a replay that returns 0 fails here and does not pass with
  // nothing read.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("binding_groups_fuzz", 120, 5, test::BindingGroupsInputRun), 5u);
}

}  // namespace
}  // namespace tarn::objects
