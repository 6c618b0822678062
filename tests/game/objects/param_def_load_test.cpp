// Parameter definitions written by the writer tool and loaded from the data archive through the
// kind-19633 loader that the engine's set-up step registers: their layout and breakpoints, stored
// breakpoints, refused definitions, a group count past the limit, ports of types without a
// binding type, the handlers' dispatch, the release at the last reference, and the object
// parameter lists' definition ids read from the load stream.
#include "game/objects/param_def.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/static_globals.h"
#include "game/characters/engine_setup.h"
#include "game/physics/entry_handle_table.h"
#include "game/characters/object_services.h"
#include "game/core/resource_registry.h"
#include "game/objects/locked_vector.h"
#include "game/objects/param_entry.h"
#include "tests/game/objects/fuzz/param_def_input.h"
#include "tests/support/child_run.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"
#include "tools/param_defs/param_def_writer.h"

namespace tarn::objects {

std::vector<uint32_t>& HandledPorts() {
  static std::vector<uint32_t> ports;
  return ports;
}

void TestPortHandler(uint32_t port) { HandledPorts().push_back(port); }
TARN_GUEST_FUNCTION(TestPortHandler);

namespace {

using tools::ParamDefDesc;

class ParamDefLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    app::StartupLocksStaticInit();
    ObjectLockStaticInit();
    ParamLocksStaticInit();
  }
  void TearDown() override {
    *g_binding_type_table = {};
    *g_group_type_table = {};
    DataArchiveTest::TearDown();
  }
  // Opens the archive and runs the set-up step that registers the loader and makes the table.
  void OpenDefs(tools::DataArchiveWriter& w) {
    ASSERT_TRUE(Open(w));
    characters::ObjectServicesStartup();
    ASSERT_NE(*physics::g_entry_handle_table, 0u);
    // The definitions here use types of no payload and no routines.
    *g_binding_type_table = {};
    *g_group_type_table = {};
  }
  void Add(tools::DataArchiveWriter& w, uint32_t id, const ParamDefDesc& d) {
    const tools::MaterialStream s = tools::WriteParamDef(d);
    w.Add(id, kParamDefKind, s.words, s.bytes);
  }
  uint32_t Load(uint32_t id, uint32_t flags = 0) {
    const uint32_t slot = NewSlot();
    if (core::RegistryAcquireById(registry(), id, flags, 0, slot) != 1) return 0;
    core::RegistryRunPending(registry());
    return Slot(slot);
  }
  core::ShortArray& List() {
    return At<physics::EntryHandleTable>(*physics::g_entry_handle_table).definitions;
  }
  ParamDef& Def(uint32_t def) { return At<ParamDef>(def); }
};

ParamDefDesc Sample() {
  ParamDefDesc d;
  d.duration = 2.5f;
  d.groups.push_back({0, {{0, 3, 0x11223344, {{0, 0.2f, 0.6f}, {4, 0.4f, 0.4f, 0x81, 0x0F0F}}}}});
  d.groups.push_back({(9u << 16) | 1u, {{1, 0, 0, {{2, 0.1f, 0.9f}}}}});
  return d;
}

TEST_F(ParamDefLoadTest, AWrittenDefinitionLoadsWithItsLayoutAndBreakpoints) {
  tools::DataArchiveWriter w;
  const ParamDefDesc d = Sample();
  Add(w, 0x100, d);
  OpenDefs(w);
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry(), kParamDefKind), TARN_GUEST_ADDRESS(ParamDefLoad));

  const uint32_t def = Load(0x100);
  ASSERT_NE(def, 0u);
  const ParamDef& p = Def(def);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(float(p.duration), 2.5f);
  EXPECT_EQ(p.list_index, 0);
  ASSERT_EQ(List().count, 1);
  EXPECT_EQ(At<be<uint32_t>>(List().data), def);
  EXPECT_EQ(p.groups.count, 2);
  EXPECT_EQ(At<ParamGroup>(At<be<uint32_t>>(p.groups.data + 4)).reference, (9u << 16) | 1u);
  EXPECT_EQ(p.elements.count, 2);
  ASSERT_EQ(p.ports.count, 3);
  const ParamElement& first = At<ParamElement>(At<ParamListPair>(p.elements.data).record);
  EXPECT_EQ(first.byte1, 3);
  EXPECT_EQ(first.word4, 0x11223344u);
  const BindingHeader& second = At<BindingHeader>(At<ParamListPair>(p.ports.data + 8).record);
  EXPECT_EQ(second.type, 4);
  EXPECT_EQ(second.flags, 0x81);
  EXPECT_EQ(second.event_mask, 0x0F0F);
  EXPECT_EQ(At<BindingHeader>(At<ParamListPair>(p.ports.data).record).event_mask, kAllBindingEvents);

  const std::vector<tools::ParamBreakpointDesc> want = tools::ParamDefBuiltBreakpoints(d);
  ASSERT_EQ(p.breakpoints.count, want.size());
  EXPECT_EQ(want.size(), 5u) << "the port of equal bounds gives one";
  for (uint32_t i = 0; i < want.size(); ++i) {
    const ParamBreakpoint& b = At<ParamBreakpoint>(p.breakpoints.data + 8 * i);
    EXPECT_EQ(float(b.key), want[i].key) << i;
    EXPECT_EQ(b.port, want[i].port) << i;
  }
}

// A stored group reference is the owner or an id: an address would have the entry read and write
// wherever the file points, so it loads as the owner.
TEST_F(ParamDefLoadTest, AStoredAddressAsAGroupReferenceLoadsAsTheOwner) {
  tools::DataArchiveWriter w;
  ParamDefDesc d = Sample();
  d.groups[0].reference = 0x7FFFFFF0u;
  d.groups[1].reference = 0x82000000u;
  Add(w, 0x100, d);
  OpenDefs(w);
  orvix::test::LogCapture log;
  const uint32_t def = Load(0x100);
  ASSERT_NE(def, 0u);
  ASSERT_EQ(Def(def).groups.count, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(At<ParamGroup>(At<be<uint32_t>>(Def(def).groups.data + 4 * i)).reference, 0u) << "group " << i;
  }
  EXPECT_EQ(log.Count("neither 0 nor an id"), 2u);
}

TEST_F(ParamDefLoadTest, StoredBreakpointsReplaceTheBuiltOnesWhenTheyCanBeUsed) {
  tools::DataArchiveWriter w;
  ParamDefDesc stored = Sample();
  stored.breakpoints = {{0.2f, 0, 0}, {0.2f, 2, 1}, {0.9f, 2, 1}};
  ParamDefDesc descending = Sample();
  descending.breakpoints = {{0.6f, 0, 0}, {0.2f, 0, 0}};
  ParamDefDesc past_the_ports = Sample();
  past_the_ports.breakpoints = {{0.2f, 0, 0}, {0.6f, 3, 0}};
  ParamDefDesc not_a_number = Sample();
  not_a_number.breakpoints = {{0.2f, 0, 0}, {std::numeric_limits<float>::quiet_NaN(), 1, 0}};
  ParamDefDesc truncated = Sample();
  truncated.breakpoint_count = 40;
  truncated.breakpoints = {{0.2f, 0, 0}};
  ParamDefDesc short_groups = Sample();
  short_groups.group_count = 3;
  Add(w, 0x100, stored);
  Add(w, 0x101, descending);
  Add(w, 0x102, past_the_ports);
  Add(w, 0x103, not_a_number);
  Add(w, 0x104, truncated);
  Add(w, 0x105, short_groups);
  OpenDefs(w);

  const uint32_t def = Load(0x100);
  ASSERT_NE(def, 0u);
  EXPECT_EQ(Def(def).breakpoints.count, 3);
  EXPECT_EQ(float(At<ParamBreakpoint>(Def(def).breakpoints.data + 16).key), 0.9f);
  for (const uint32_t id : {0x101u, 0x102u, 0x103u, 0x104u, 0x105u}) {
    SCOPED_TRACE(id);
    orvix::test::LogCapture log;
    EXPECT_EQ(Load(id), 0u);
    EXPECT_EQ(log.Count("no definition"), 1u);
    EXPECT_EQ(List().count, 1) << "a refused definition leaves the list";
  }
}

// A group list that cannot be read in step (a type past its table, a count past the block) ends
// the stream and refuses the definition; what it read is released.
TEST_F(ParamDefLoadTest, ARefusedGroupListRefusesTheDefinition) {
  tools::DataArchiveWriter w;
  ParamDefDesc port_type = Sample();
  port_type.groups[1].elements[0].ports[0].type = kBindingTypeCount;
  ParamDefDesc element_type = Sample();
  element_type.groups[0].elements[0].type = kGroupTypeCount;
  ParamDefDesc no_list = Sample();
  no_list.groups.resize(1);
  no_list.group_count = 2;  // the second group's reference word and count byte are missing
  Add(w, 0x100, port_type);
  Add(w, 0x101, element_type);
  Add(w, 0x102, no_list);
  OpenDefs(w);
  for (const uint32_t id : {0x100u, 0x101u, 0x102u}) {
    SCOPED_TRACE(id);
    orvix::test::LogCapture log;
    EXPECT_EQ(Load(id), 0u);
    EXPECT_EQ(log.Count("no definition"), 1u);
    EXPECT_EQ(List().count, 0);
  }
}

TEST_F(ParamDefLoadTest, GroupsPastTheLimitAreReadAndDropped) {
  tools::DataArchiveWriter w;
  ParamDefDesc many;
  for (int i = 0; i < 255; ++i) many.groups.push_back({uint32_t(i) << 16 | 1u, {}});
  many.groups.front().elements.push_back({0, 0, 0, {{0, 0.25f, 0.5f}}});
  many.groups.back().elements.push_back({0, 0, 0, {{0, 0.5f, 0.75f}, {0, 0.5f, 0.75f}}});
  many.breakpoints = {{0.5f, 0, 0}};  // read after the dropped group: the stream kept in step
  Add(w, 0x100, many);
  OpenDefs(w);
  const uint32_t def = Load(0x100);
  ASSERT_NE(def, 0u);
  EXPECT_EQ(Def(def).groups.count, kParamDefGroupLimit);
  EXPECT_EQ(Def(def).ports.count, 1) << "the last group's ports went with it";
  ASSERT_EQ(Def(def).breakpoints.count, 1);
  EXPECT_EQ(float(At<ParamBreakpoint>(Def(def).breakpoints.data).key), 0.5f);
  EXPECT_EQ(Def(def).instance_size, 48u + 12u * kParamDefGroupLimit + 16u + 16u);
}

TEST_F(ParamDefLoadTest, TheDispatchCallsEachPortsHandlerAndSkipsTypesWithoutOne) {
  tools::DataArchiveWriter w;
  Add(w, 0x100, Sample());  // port types 0, 4, 2
  OpenDefs(w);
  const uint32_t def = Load(0x100);
  ASSERT_NE(def, 0u);
  g_binding_type_table->types[0].apply = TARN_GUEST_ADDRESS(TestPortHandler);
  HandledPorts().clear();
  BindingListDispatch(def);
  const uint32_t first_port = At<ParamListPair>(Def(def).ports.data).record;
  EXPECT_EQ(HandledPorts(), std::vector<uint32_t>{first_port}) << "types 4 and 2 have no handler";
}

TEST_F(ParamDefLoadTest, TheLastReleaseForgetsTheRegistryEntryAndTheListPlace) {
  tools::DataArchiveWriter w;
  Add(w, 0x100, Sample());
  Add(w, 0x101, ParamDefDesc{});
  OpenDefs(w);
  const uint32_t a = Load(0x100, core::RequestState::kAddReference);
  const uint32_t b = Load(0x101, core::RequestState::kAddReference);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(Def(a).count, 1);
  RefCounted16ReleaseC(a);
  EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), 0x100))).object, 0u);
  ASSERT_EQ(List().count, 1);
  EXPECT_EQ(At<be<uint32_t>>(List().data), b);
  EXPECT_EQ(Def(b).list_index, 0);
}

TEST_F(ParamDefLoadTest, AParameterListAcquiresItsDefinitionsByTheIdsOfTheLoadStream) {
  tools::DataArchiveWriter w;
  Add(w, 0x100, Sample());
  Add(w, 0x101, ParamDefDesc{});
  OpenDefs(w);
  const uint32_t list = LockedVectorCreate();
  const uint32_t ids[] = {0x100, 0xFFFFFFFF, 0x101};
  const uint8_t count[] = {3};
  ASSERT_NE(test::DirectoryBlockPut(directory(), ids, count), 0u);
  LockedVectorLoadRefs(list);
  core::RegistryRunPending(registry());
  const LockedVector& v = At<LockedVector>(list);
  ASSERT_EQ(v.defs.count, 3);
  const uint32_t a = At<be<uint32_t>>(v.defs.data), b = At<be<uint32_t>>(v.defs.data + 8);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(At<be<uint32_t>>(v.defs.data + 4), 0u) << "no id, no definition";
  ASSERT_NE(b, 0u);
  EXPECT_EQ(Def(a).count, 1);
  EXPECT_EQ(Def(b).count, 1);

  // A count of 0 reads no id and keeps the list.
  const uint8_t none[] = {0};
  ASSERT_NE(test::DirectoryBlockPut(directory(), ids, none), 0u);
  const uint32_t id_cursor = directory().word_table;
  LockedVectorLoadRefs(list);
  EXPECT_EQ(directory().word_table, id_cursor);
  EXPECT_EQ(v.defs.count, 3);
  ObjectRecord44Release(list);
  EXPECT_EQ(List().count, 0) << "both definitions had their last reference in the list";
}

// An id of a record of another kind gives the list no definition (logged, the record not built for
// it): before, the list held the record and its release read the record as a definition.
TEST_F(ParamDefLoadTest, AParameterListIdOfAnotherKindGivesNoDefinition) {
  test::ExpectCleanInChild([&] {
    tools::DataArchiveWriter w;
    Add(w, 0x100, Sample());
    w.Add(0x102, test::kBlobType, {}, std::vector<uint8_t>{1, 2, 3, 4});
    OpenDefs(w);
    RegisterHandlers();
    const uint32_t list = LockedVectorCreate();
    const uint32_t ids[] = {0x102, 0x100};
    const uint8_t count[] = {2};
    ASSERT_NE(test::DirectoryBlockPut(directory(), ids, count), 0u);
    orvix::test::LogCapture log;
    LockedVectorLoadRefs(list);
    core::RegistryRunPending(registry());
    const LockedVector& v = At<LockedVector>(list);
    ASSERT_EQ(v.defs.count, 2);
    EXPECT_EQ(At<be<uint32_t>>(v.defs.data), 0u) << "a blob is no definition";
    EXPECT_NE(At<be<uint32_t>>(v.defs.data + 4), 0u);
    EXPECT_EQ(log.Count("not acquired"), 1u);
    EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), 0x102))).object, 0u);
    ObjectRecord44Release(list);
    EXPECT_EQ(List().count, 0) << "the definition had its last reference in the list";
  });
}

TEST(ParamDefSeedsTest, EverySeedAndEveryCutOfItLoadsOrIsRefusedAndIsReleased) {
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("param_def_fuzz", 160, 7, test::ParamDefInputRun), 5u);
}

}  // namespace
}  // namespace tarn::objects
