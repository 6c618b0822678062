// The script runtime's objects: what creation leaves in the roots, the reset by level, the root
// walk and the release, on the script runtime's own records.
#include "game/app/script_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/app/native_build_list.h"
#include "game/core/resource_registry.h"
#include "game/script/channel_table.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_queries.h"
#include "game/script/event_queue.h"
#include "game/script/field_table.h"
#include "game/script/handle_index_table.h"
#include "game/script/message_board.h"
#include "game/script/native_call.h"
#include "game/script/script_array.h"
#include "game/script/script_globals.h"
#include "game/script/script_vm.h"
#include "game/script/state_layers.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/errors.h"
#include "orvix/console/virtual_memory.h"
#include "orvix/console/title_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::app {
namespace {

using orvix::be;

class ScriptRuntimeTest : public test::CollectorTest {
 protected:
  static constexpr uint32_t kSingletonPage = script::kGameSingleton.address() & ~0xFFFFu;
  static constexpr uint32_t kRegistry = 0x50000000;
  static constexpr uint32_t kRegistryBytes = (sizeof(core::ResourceRegistry) + 0xFFFF) & ~0xFFFFu;

  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    CommitOrFail(kSingletonPage, 0x10000);
    CommitOrFail(kRegistry, kRegistryBytes);
    *core::g_resource_registry = kRegistry;
    script::InitGlobalHandlerTable();
  }
  void TearDown() override {
    script::g_class_table->count = 0;
    CollectorTest::TearDown();
  }

  script::ScriptVm& Vm() { return At<script::ScriptVm>(*script::kGameSingleton); }
  core::ResourceHandlerEntry* Bucket(uint16_t kind) {
    return At<core::ResourceRegistry>(kRegistry).load_handlers.entries[core::ResourceHandlerBucket(kind)];
  }
  // An array whose keep level is level.
  uint32_t ArrayOfLevel(uint8_t level) {
    const uint32_t handle = script::ScriptArrayCreate(4, 4, 0, 0);
    EXPECT_NE(handle, 0u);
    script::ArrayRecord(script::HandleToEntry(handle)).keep_level = level;
    return handle;
  }
  // A class whose class data has four words with defaults 0x10 + k, of reset classes 0 to 3.
  uint32_t ClassWithFourLevels() {
    const uint32_t d = core::NewLocked(sizeof(script::ComponentDescriptor));
    orvix::console::GuestMemset(d, 0, sizeof(script::ComponentDescriptor));
    const uint32_t data = core::NewLocked(16);
    const uint32_t table = core::NewLocked(script::FieldTableBytes(4));
    orvix::console::GuestMemset(table, 0, script::FieldTableBytes(4));
    At<script::FieldTable>(table).field_count = 4;
    for (uint32_t k = 0; k < 4; ++k) {
      script::FieldDef& f = At<script::FieldDef>(script::FieldDefAt(table, k));
      f.size = 4;
      f.offset = 4 * k;
      f.flags = uint16_t((k << script::FieldFlags::kLevelShift) | script::FieldFlags::kHasDefault);
      f.value = 0x10 + k;
    }
    auto& c = At<script::ComponentDescriptor>(d);
    c.class_data = data;
    c.class_field_table = table;
    c.class_data_size = 16;
    script::ClassTable& classes = *script::g_class_table;
    classes.classes[classes.count] = d;
    classes.count = classes.count + 1;
    return data;
  }
  void Scribble(uint32_t data) {
    for (uint32_t k = 0; k < 4; ++k) At<be<uint32_t>>(data + 4 * k) = 0xDEAD;
  }
};

TEST_F(ScriptRuntimeTest, CreationFillsTheNineRootsWithObjectsInTheirFirstState) {
  ScriptRuntimeCreate();
  for (const uint32_t root : {uint32_t(*script::kGameSingleton), uint32_t(*script::g_event_queue),
                              uint32_t(*script::g_channel_table), uint32_t(*script::g_string_cell_pool),
                              uint32_t(*script::g_message_board), uint32_t(*script::g_script_globals),
                              uint32_t(*script::g_handle_index_table), uint32_t(*script::g_component_query_table),
                              uint32_t(*script::g_state_layer_pool)}) {
    EXPECT_GE(root, core::kGcPlainNumberLimit);
  }
  const auto& handles = At<script::HandleIndexTable>(*script::g_handle_index_table);
  EXPECT_EQ(handles.count, 0u);
  EXPECT_EQ(uint32_t(handles.free_head), 0xFFFFFFFFu);
  EXPECT_EQ(At<script::ComponentQueryTable>(*script::g_component_query_table).clone_mark, 99);
  const script::ScriptVm& v = Vm();
  EXPECT_EQ(v.stack_end, v.stack_base + script::kOperandStackBytes);
  EXPECT_EQ(v.stack_top, v.stack_base);
  EXPECT_EQ(v.pc, 0u);
  EXPECT_EQ(v.post_counts[0] + v.post_counts[1] + v.post_list, 0);
  EXPECT_EQ(v.hook_flags & script::kHookObjectFlag, 0);
  EXPECT_EQ(v.wait_routines[0], 0u);
  for (uint32_t w = 6; w < script::kWaitRoutineCount; ++w) EXPECT_EQ(v.wait_routines[w], 0u) << w;
  // The script load steps, in their kinds' buckets.
  EXPECT_EQ(core::ResourceLoadHandlerFind(kRegistry, script::ScriptResourceKind::kClass),
            TARN_GUEST_ADDRESS(DescriptorLoad));
  EXPECT_EQ(core::ResourceLoadHandlerFind(kRegistry, script::ScriptResourceKind::kValueLists),
            TARN_GUEST_ADDRESS(ValueListsLoad));
}

TEST_F(ScriptRuntimeTest, TheNativeTableHoldsTheListedTrivialRoutinesAndZeroElsewhere) {
  ScriptRuntimeCreate();
  const script::ScriptVm& v = Vm();
  for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(v.natives[id], 0u) << id;
  for (const uint32_t id : {54u, 67u, 79u, 87u, 99u, 109u, 2765u, 2795u}) EXPECT_EQ(v.natives[id], 0u) << id;
  for (uint32_t id = 0; id < script::kNativeCount; ++id) {
    if (!NativeIdListed(id)) {
      EXPECT_EQ(v.natives[id], 0u) << id;
    }
  }
  EXPECT_EQ(v.natives[2799], TARN_GUEST_ADDRESS(GuestReturnOne));
  EXPECT_EQ(v.natives[kNativeConsoleLanguageId], TARN_GUEST_ADDRESS(GetConsoleLanguageCached));
  EXPECT_EQ(v.natives[kNativeRequestHandOverId], TARN_GUEST_ADDRESS(NativeRequestHandOver));
  EXPECT_EQ(v.natives[kNativeSystemMessageThreadStartId], TARN_GUEST_ADDRESS(SystemMessageThreadStart));
  for (uint32_t id = 1000; id <= 1036; ++id) {
    const uint32_t expected = id % 2 == 1    ? TARN_GUEST_ADDRESS(GuestEmptyFunction)
                              : id <= 1020 ? TARN_GUEST_ADDRESS(GuestReturnZero)
                                           : TARN_GUEST_ADDRESS(GuestReturnFloatConst);
    EXPECT_EQ(v.natives[id], expected) << id;
  }
  uint32_t listed = 0;
  for (uint32_t id = 0; id < script::kNativeCount; ++id) listed += NativeIdListed(id) ? 1 : 0;
  EXPECT_EQ(listed, kBuildListIdCount);
  EXPECT_FALSE(NativeIdListed(script::kNativeCount));
  EXPECT_FALSE(NativeIdListed(8191));
}

TEST_F(ScriptRuntimeTest, CallsOfNativesPastTheTableOrWithoutARoutineStopTheRunCleanly) {
  ScriptRuntimeCreate();
  const uint32_t vm = *script::kGameSingleton;
  struct Case {
    uint32_t native_ref;
    const char* logged;
  };
  for (const Case& c : {Case{2800, "lies past the table"}, Case{8191, "lies past the table"},
                        Case{40, "no native has id 40"}}) {
    SCOPED_TRACE(c.native_ref);
    const auto fields =
        script::NativeCallFields::Make(c.native_ref, script::kNoArgumentCode, script::NativeResultKind::kInt, true);
    const uint32_t node = core::NewLocked(4);
    At<script::ScriptNode>(node) = {fields.operand, uint8_t(script::VmSlot::kCallNative), fields.flags};
    Vm().stop_flag = 0;
    Vm().stack_top = uint32_t(Vm().stack_base);
    orvix::test::LogCapture log;
    EXPECT_EQ(script::VmDispatch(vm, node), node + 4);
    EXPECT_EQ(Vm().stop_flag, 1);
    EXPECT_EQ(Vm().stack_top, Vm().stack_base + 4) << "a zero result word";
    bool logged = false;
    for (const std::string& line : log.lines()) logged |= line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(logged);
  }
}

TEST_F(ScriptRuntimeTest, LoadStepsFillTheLastFreePlaceOfABucketAndSkipAFullOne) {
  for (uint32_t i = 0; i < 7; ++i) Bucket(script::ScriptResourceKind::kClass)[i] = {0x1000 + i, 0x7777, 0};
  for (uint32_t i = 0; i < 8; ++i) Bucket(script::ScriptResourceKind::kValueLists)[i] = {0x2000 + i, 0x7777, 0};
  orvix::test::LogCapture log;
  ScriptRuntimeCreate();
  EXPECT_EQ(Bucket(script::ScriptResourceKind::kClass)[7].function, TARN_GUEST_ADDRESS(DescriptorLoad));
  EXPECT_EQ(Bucket(script::ScriptResourceKind::kClass)[7].type, script::ScriptResourceKind::kClass);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Bucket(script::ScriptResourceKind::kValueLists)[i].function, 0x2000 + i);
  EXPECT_EQ(core::ResourceLoadHandlerFind(kRegistry, script::ScriptResourceKind::kFieldTableB),
            TARN_GUEST_ADDRESS(FieldTableLoad));
  EXPECT_EQ(core::ResourceLoadHandlerFind(kRegistry, script::ScriptResourceKind::kCodeRecordB),
            TARN_GUEST_ADDRESS(LinkedRecordLoad));
  bool full = false;
  for (const std::string& line : log.lines()) {
    full |= line.find("no room for a handler of type 0x0536") != std::string::npos;
  }
  EXPECT_TRUE(full);
}

TEST_F(ScriptRuntimeTest, ResetByLevelResetsFieldsAndArraysWhoseClassPlusLevelIsAtMostThree) {
  ScriptRuntimeCreate();
  const uint32_t data = ClassWithFourLevels();
  // A class without field table is passed over.
  const uint32_t bare = core::NewLocked(sizeof(script::ComponentDescriptor));
  orvix::console::GuestMemset(bare, 0, sizeof(script::ComponentDescriptor));
  script::g_class_table->classes[script::g_class_table->count] = bare;
  script::g_class_table->count = script::g_class_table->count + 1;
  const uint32_t table = *script::g_handle_index_table;

  struct Case {
    uint8_t level;
    uint32_t fields_reset;  // the first n of the four
    uint32_t arrays_left;   // of four, levels 0 to 3
  };
  for (const Case& c : {Case{0, 4, 0}, Case{3, 1, 3}, Case{4, 0, 4}, Case{200, 0, 4}}) {
    SCOPED_TRACE(int(c.level));
    for (uint8_t level = 0; level < 4; ++level) ArrayOfLevel(level);
    Scribble(data);
    // Transient contents that every level clears.
    auto& board = At<script::MessageBoard>(*script::g_message_board);
    board.message_count = 5;
    board.pool_top = 7;
    board.pool_bits[0] = 0xFF;
    Vm().natives[9] = 0x1234;
    At<be<uint32_t>>(*script::g_script_globals) = 0xABCD;

    ScriptRuntimeReset(c.level);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(At<be<uint32_t>>(data + 4 * k), k < c.fields_reset ? 0x10 + k : 0xDEADu) << k;
    }
    uint32_t left = 0;
    const auto& t = At<script::HandleIndexTable>(table);
    for (int32_t i = 0; i < t.count; ++i) left += script::HandleEntry(t.entries[i]).free() ? 0 : 1;
    EXPECT_EQ(left, c.arrays_left);
    EXPECT_EQ(board.message_count, 0u);
    EXPECT_EQ(board.pool_top, 0u);
    EXPECT_EQ(board.pool_bits[0], 0u);
    EXPECT_EQ(board.current_message_index, -1);
    EXPECT_EQ(Vm().natives[9], 0x1234u) << "the native table is not reset";
    EXPECT_EQ(At<be<uint32_t>>(*script::g_script_globals), 0xABCDu) << "nor the script globals";
    EXPECT_EQ(At<script::ComponentQueryTable>(*script::g_component_query_table).clone_mark, 99);
    script::ScriptArraysReset(table, 0);
  }
}

TEST_F(ScriptRuntimeTest, TheRootWalkSkipsRootsOfZeroAndMovesTheOthers) {
  const uint32_t gap = core::NewLocked(4096);
  ScriptRuntimeCreate();
  const uint32_t vm = *script::kGameSingleton;
  const uint32_t board = *script::g_message_board;
  const uint32_t queue = *script::g_event_queue;
  *script::g_channel_table = 0;
  *script::g_state_layer_pool = 0;
  core::HeapFreeLocked(gap);

  SetRoots([] { ScriptRuntimeRelocate(); });
  core::GcCollect();
  EXPECT_EQ(*script::g_channel_table, 0u);
  EXPECT_EQ(*script::g_state_layer_pool, 0u);
  EXPECT_LT(uint32_t(*script::kGameSingleton), vm);
  EXPECT_LT(uint32_t(*script::g_event_queue), queue);
  EXPECT_LT(uint32_t(*script::g_message_board), board);
  const script::ScriptVm& v = Vm();
  EXPECT_EQ(v.stack_end, v.stack_base + script::kOperandStackBytes);
  EXPECT_EQ(v.stack_top, v.stack_base);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

TEST_F(ScriptRuntimeTest, AnObjectWithoutHeapLeavesItsRootZeroAndTheOthersAreMade) {
  // A heap that cannot grow, with one run of 160 KB free: too little for the channel table and,
  // after the smaller objects, for the state layer pool.
  std::vector<uint32_t> fillers;
  for (int i = 0; i < 64; ++i) fillers.push_back(core::NewLocked(0x4000));
  orvix::console::GuestErrno();
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  while (core::NewLocked(0x4000) != 0) {
  }
  while (core::NewLocked(0x100) != 0) {
  }
  for (size_t i = 20; i < 30; ++i) core::HeapFreeLocked(fillers[i]);

  orvix::test::LogCapture log;
  ScriptRuntimeCreate();
  EXPECT_EQ(*script::g_channel_table, 0u);
  EXPECT_EQ(*script::g_state_layer_pool, 0u);
  for (const uint32_t root : {uint32_t(*script::kGameSingleton), uint32_t(*script::g_event_queue),
                              uint32_t(*script::g_string_cell_pool), uint32_t(*script::g_message_board),
                              uint32_t(*script::g_script_globals), uint32_t(*script::g_handle_index_table),
                              uint32_t(*script::g_component_query_table)}) {
    EXPECT_NE(root, 0u);
  }
  bool channels = false, layers = false;
  for (const std::string& line : log.lines()) {
    channels |= line.find("no heap for the channel table") != std::string::npos;
    layers |= line.find("no 120004 bytes for the state layer pool") != std::string::npos;
  }
  EXPECT_TRUE(channels);
  EXPECT_TRUE(layers);
  // Reset, walk and release pass over the missing ones.
  ScriptRuntimeReset(0);
  SetRoots([] { ScriptRuntimeRelocate(); });
  core::GcCollect();
  ScriptRuntimeRelease();
  EXPECT_TRUE(test::CheckHeapInvariants());
  UnblockFreeSpace();
}

TEST_F(ScriptRuntimeTest, ReleaseFreesEveryObjectAndClearsTheRoots) {
  const uint32_t probe = core::NewLocked(16);  // the heap's first free block before creation
  core::HeapFreeLocked(probe);
  ScriptRuntimeCreate();
  ArrayOfLevel(3);
  *script::g_component_query_table = 0;  // a root of 0 is passed over
  ScriptRuntimeRelease();
  for (const uint32_t root : {uint32_t(*script::kGameSingleton), uint32_t(*script::g_event_queue),
                              uint32_t(*script::g_channel_table), uint32_t(*script::g_string_cell_pool),
                              uint32_t(*script::g_message_board), uint32_t(*script::g_script_globals),
                              uint32_t(*script::g_handle_index_table), uint32_t(*script::g_state_layer_pool)}) {
    EXPECT_EQ(root, 0u);
  }
  EXPECT_TRUE(test::CheckHeapInvariants());
  // Everything went back: the first block handed out is where it was before.
  const uint32_t again = core::NewLocked(16);
  EXPECT_EQ(again, probe);
  core::HeapFreeLocked(again);
}

}  // namespace
}  // namespace tarn::app
