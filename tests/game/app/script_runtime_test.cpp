// The script runtime's objects: what creation leaves in the roots, the reset by level, the root
// walk and the release, on the script runtime's own records.
#include "game/app/script_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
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

// Fixture for the script runtime on a guest heap. SetUp prepares the page of the game singleton's
// root, a resource registry and the global handler table, but does not create the runtime. Each
// test calls ScriptRuntimeCreate itself, so it can shape the heap or the registry beforehand.
class ScriptRuntimeTest : public test::CollectorTest {
 protected:
  // Clearing the low 16 bits gives the start of the 64 KB block that holds the root, so the
  // 0x10000 bytes committed in SetUp cover it.
  static constexpr uint32_t kSingletonPage = script::kGameSingleton.address() & ~0xFFFFu;
  static constexpr uint32_t kRegistry = 0x50000000;
  // Rounded up to whole 64 KB blocks: a size of 0x12345 would become 0x20000, while an exact
  // 0x10000 stays as it is.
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
    // A test may have added classes whose descriptors lie in its own heap. Setting the count to 0
    // drops them before the base fixture is torn down, so no later test walks them.
    script::g_class_table->count = 0;
    CollectorTest::TearDown();
  }

  // Reads the root on each call, so a fresh call finds the VM even after a collection has moved
  // it. A reference obtained before the collection would still point to the old place.
  script::ScriptVm& Vm() { return At<script::ScriptVm>(*script::kGameSingleton); }
  // Gives the first entry of the bucket that the kind maps to. Callers index from it directly,
  // with places 0 to 7.
  core::ResourceHandlerEntry* Bucket(uint16_t kind) {
    return At<core::ResourceRegistry>(kRegistry).load_handlers.entries[core::ResourceHandlerBucket(kind)];
  }
  // An array whose keep level is level.
  uint32_t ArrayOfLevel(uint8_t level) {
    const uint32_t handle = script::ScriptArrayCreate(4, 4, 0, 0);
    EXPECT_NE(handle, 0u);
    // The level goes straight into the array's record, reached through the entry the handle stands
    // for, because the creation call above is the same for every level.
    script::ArrayRecord(script::HandleToEntry(handle)).keep_level = level;
    return handle;
  }
  // A class whose class data has four words with defaults 0x10 + k, of reset classes 0 to 3.
  uint32_t ClassWithFourLevels() {
    const uint32_t d = core::NewLocked(sizeof(script::ComponentDescriptor));
    // The block is cleared first, so every descriptor field not set below reads as zero.
    orvix::console::GuestMemset(d, 0, sizeof(script::ComponentDescriptor));
    const uint32_t data = core::NewLocked(16);
    const uint32_t table = core::NewLocked(script::FieldTableBytes(4));
    orvix::console::GuestMemset(table, 0, script::FieldTableBytes(4));
    At<script::FieldTable>(table).field_count = 4;
    for (uint32_t k = 0; k < 4; ++k) {
      // Word k gets offset 4k, reset class k and default 0x10 + k. For k = 2 that is offset 8,
      // class 2 in the level bits of the flags, and default 0x12.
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
    // Appends at the current count and only then raises it: with a count of 2 the descriptor goes
    // to place 2 and the count becomes 3.
    classes.classes[classes.count] = d;
    classes.count = classes.count + 1;
    return data;
  }
  // Overwrites the four words with a value that is none of the defaults 0x10 to 0x13, so a word
  // that was reset can be told from one left alone.
  void Scribble(uint32_t data) {
    for (uint32_t k = 0; k < 4; ++k) At<be<uint32_t>>(data + 4 * k) = 0xDEAD;
  }
};

TEST_F(ScriptRuntimeTest, CreationFillsTheNineRootsWithObjectsInTheirFirstState) {
  ScriptRuntimeCreate();
  // Comparing with the collector's plain number limit asks more of a root than being non-zero: a
  // small number left there by mistake would fail too.
  for (const uint32_t root : {uint32_t(*script::kGameSingleton), uint32_t(*script::g_event_queue),
                              uint32_t(*script::g_channel_table), uint32_t(*script::g_string_cell_pool),
                              uint32_t(*script::g_message_board), uint32_t(*script::g_script_globals),
                              uint32_t(*script::g_handle_index_table), uint32_t(*script::g_component_query_table),
                              uint32_t(*script::g_state_layer_pool)}) {
    EXPECT_GE(root, core::kGcPlainNumberLimit);
  }
  const auto& handles = At<script::HandleIndexTable>(*script::g_handle_index_table);
  // An empty table: no entries counted, and a free list head of all ones, since there is no entry
  // it could lead to.
  EXPECT_EQ(handles.count, 0u);
  EXPECT_EQ(uint32_t(handles.free_head), 0xFFFFFFFFu);
  EXPECT_EQ(At<script::ComponentQueryTable>(*script::g_component_query_table).clone_mark, 99);
  const script::ScriptVm& v = Vm();
  EXPECT_EQ(v.stack_end, v.stack_base + script::kOperandStackBytes);
  // The operand stack is empty when its top equals its base. The end lies the full stack size
  // above the base.
  EXPECT_EQ(v.stack_top, v.stack_base);
  EXPECT_EQ(v.pc, 0u);
  EXPECT_EQ(v.post_counts[0] + v.post_counts[1] + v.post_list, 0);
  // Only the object bit has to be clear; the other hook flags are not checked here.
  EXPECT_EQ(v.hook_flags & script::kHookObjectFlag, 0);
  EXPECT_EQ(v.wait_routines[0], 0u);
  // Entries 0 and 6 onwards must be zero. Entries 1 to 5 are left out of the check, so nothing is
  // asserted about them.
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
  // Single ids that must be empty even though they lie among higher and lower ids that have
  // routines. The loop below then applies the general rule: an id neither listed nor in the port's
  // block holds 0.
  for (const uint32_t id : {54u, 67u, 79u, 87u, 99u, 109u, 2765u, 2795u}) EXPECT_EQ(v.natives[id], 0u) << id;
  for (uint32_t id = 0; id < script::kNativeCount; ++id) {
    if (!NativeIdListed(id) && !NativeIdOfPort(id)) {
      EXPECT_EQ(v.natives[id], 0u) << id;
    }
  }
  // The port's block holds its natives from its first id on, and nothing past them.
  EXPECT_NE(v.natives[kPortIdBlock.first], 0u);
  EXPECT_NE(v.natives[kPortIdBlock.first + kPortNativeCount - 1], 0u);
  EXPECT_EQ(v.natives[kPortIdBlock.first + kPortNativeCount], 0u);
  // The port's first id is not a listed one, so its native is found through NativeIdOfPort and not
  // through the build list's ids.
  EXPECT_FALSE(NativeIdListed(kPortIdBlock.first));
  EXPECT_EQ(v.natives[2799], TARN_GUEST_ADDRESS(GuestReturnOne));
  EXPECT_EQ(v.natives[kNativeConsoleLanguageId], TARN_GUEST_ADDRESS(GetConsoleLanguageCached));
  EXPECT_EQ(v.natives[kNativeRequestHandOverId], TARN_GUEST_ADDRESS(NativeRequestHandOver));
  EXPECT_EQ(v.natives[kNativeSystemMessageThreadStartId], TARN_GUEST_ADDRESS(SystemMessageThreadStart));
  // These 37 ids follow a pattern: odd ids do nothing, even ids up to 1020 return zero, and even
  // ids from 1022 return the float constant. So 1001 is empty, 1020 returns zero and 1022 the
  // float.
  for (uint32_t id = 1000; id <= 1036; ++id) {
    const uint32_t expected = id % 2 == 1    ? TARN_GUEST_ADDRESS(GuestEmptyFunction)
                              : id <= 1020 ? TARN_GUEST_ADDRESS(GuestReturnZero)
                                           : TARN_GUEST_ADDRESS(GuestReturnFloatConst);
    EXPECT_EQ(v.natives[id], expected) << id;
  }
  // Counts the ids the predicate accepts and holds the result against the constant, so the two
  // cannot drift apart unnoticed.
  uint32_t listed = 0;
  for (uint32_t id = 0; id < script::kNativeCount; ++id) listed += NativeIdListed(id) ? 1 : 0;
  EXPECT_EQ(listed, kBuildListIdCount);
  // The predicate must also answer for ids beyond the table, and the answer there is no.
  EXPECT_FALSE(NativeIdListed(script::kNativeCount));
  EXPECT_FALSE(NativeIdListed(8191));
}

// The natives the program registers: every TARN_GUEST_FUNCTION of a Native routine in the
// natives' sources.
std::set<std::string> RegisteredNatives() {
  // Collects names by searching the source text, not the running program. Only the .cpp files
  // directly in game/natives are read, and the set keeps a name once however often it appears.
  std::set<std::string> names;
  // The first group is the optional _POSITIONAL suffix, so the routine's name is the second group,
  // whichever form of the macro is used.
  const std::regex registration(R"(TARN_GUEST_FUNCTION(_POSITIONAL)?\((Native[A-Za-z0-9_]+))");
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TARN_SOURCE_DIR) / "game/natives")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(text.begin(), text.end(), registration), end; it != end; ++it) names.insert((*it)[2]);
  }
  return names;
}

// Walks the whole id range once and records names, routines and ids in three maps, then checks
// these against the expected sharing and against the natives found in the sources. A change to the
// build list usually needs the counts and groups here changed with it.
TEST_F(ScriptRuntimeTest, TheBuildListGivesEveryListedIdARegisteredRoutineAndEveryNativeOneId) {
  ScriptRuntimeCreate();
  const script::ScriptVm& v = Vm();
  std::set<uint32_t> registered;
  // The mapping array ends with an entry whose guest address is 0; the loop relies on that instead
  // of a length.
  for (size_t n = 0; PPCFuncMappings[n].guest != 0; ++n) registered.insert(PPCFuncMappings[n].guest);

  std::map<std::string_view, uint32_t> routine_of;
  std::map<uint32_t, std::string_view> name_of;
  std::map<std::string_view, std::vector<uint16_t>> ids_of;
  for (uint32_t id = 0; id < script::kNativeCount; ++id) {
    const NativeBuildRecord* record = NativeBuildRecordOf(id);
    // A record exists exactly when the id is listed or belongs to the port. This is an assertion
    // that stops the test, because the maps built below depend on it.
    ASSERT_EQ(record != nullptr, NativeIdListed(id) || NativeIdOfPort(id)) << id;
    if (record == nullptr) {
      EXPECT_EQ(v.natives[id], 0u) << "no id outside the blocks is filled: " << id;
      continue;
    }
    SCOPED_TRACE(std::string(record->routine_name) + " at " + std::to_string(id));
    const uint32_t routine = NativeRoutineAt(record->id);
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(v.natives[id], routine);
    EXPECT_TRUE(registered.count(routine)) << "a registered guest function";
    EXPECT_TRUE(record->shape.signature().valid());
    // emplace keeps an entry that is already there, so the first id of a name compares with itself
    // and later ones with the first. GuestReturnOne, for example, must give the same address at
    // 947 and at 2799. The next line checks the other direction, one name for each routine.
    EXPECT_EQ(routine_of.emplace(record->routine_name, routine).first->second, routine) << "one name, one routine";
    EXPECT_EQ(name_of.emplace(routine, record->routine_name).first->second, record->routine_name);
    // The ids come in ascending order, so these lists can be compared with the groups below
    // without sorting.
    ids_of[record->routine_name].push_back(uint16_t(id));
  }
  EXPECT_EQ(NativeBuildList().size(), kBuildListIdCount + kPortNativeCount);
  EXPECT_EQ(routine_of.size(), 1534u + kPortNativeCount) << "distinct routines: the listed ids' and the port's";

  // The shared trivial routines, the groups and the named natives, as the table's design has them.
  EXPECT_EQ(ids_of["GuestEmptyFunction"].size(), 148u);
  EXPECT_EQ(ids_of["GuestReturnZero"].size(), 42u);
  EXPECT_EQ(ids_of["GuestReturnOne"].size(), 4u);
  EXPECT_EQ(ids_of["GuestReturnMinusOne"].size(), 3u);
  EXPECT_EQ(ids_of["GuestReturnFloatConst"].size(), 16u);
  // Each group lists the ids that share one routine, in ascending order. The outer set makes the
  // order of the groups themselves irrelevant.
  const std::set<std::vector<uint16_t>> groups = {
      {13, 14, 24, 33, 39, 2344}, {20, 22, 38, 1045}, {28, 29},       {150, 210},   {248, 1901},       {364, 365},
      {394, 596},                 {425, 427},         {426, 436},     {435, 437},   {490, 492},        {791, 792},
      {900, 903, 904},            {909, 912, 913},    {1086, 1087, 1106}, {1456, 1483}, {1457, 1484},  {1522, 1527},
      {1525, 1526},               {1532, 1537},       {1535, 1536},   {1840, 1841}, {1847, 2339},      {1874, 1876},
      {1875, 1881},               {1880, 1882},       {2012, 2014},   {2016, 2018},
  };
  std::set<std::vector<uint16_t>> shared;
  for (const auto& [name, ids] : ids_of) {
    // The shared Guest routines were counted above, and a name with one id shares nothing. What
    // remains must match the groups exactly, so both a missing group and an unexpected one fail.
    if (name.starts_with("Guest") || ids.size() == 1) continue;
    shared.insert(ids);
  }
  EXPECT_EQ(shared, groups);
  EXPECT_EQ(ids_of["NativeRequestHandOver"], std::vector<uint16_t>{kNativeRequestHandOverId});
  EXPECT_EQ(ids_of["GetConsoleLanguageCached"], std::vector<uint16_t>{kNativeConsoleLanguageId});
  EXPECT_EQ(ids_of["SystemMessageThreadStart"], std::vector<uint16_t>{kNativeSystemMessageThreadStartId});

  // Every native of the program has its id, but for the natives that do nothing, which the
  // empty-function ids serve.
  const std::set<std::string> natives = RegisteredNatives();
  const std::set<std::string> served_by_empty_function = {"NativeNoOp", "NativeNoOpA", "NativeNoOpB", "NativeNoOpC",
                                                          "NativeSignalEmpty"};
  for (const std::string& native : natives) {
    const bool bound = ids_of.count(native) != 0;
    // With two truth values, not equal means exactly one holds: a native either has an id or is on
    // the list of those served by the empty function. Having both fails, as does having neither.
    EXPECT_NE(bound, served_by_empty_function.count(native) != 0) << native;
  }
  for (const auto& [name, ids] : ids_of) {
    // The reverse direction: a Native name in the build list must also be found in the sources.
    if (name.starts_with("Native")) {
      EXPECT_TRUE(natives.count(std::string(name))) << name << " is a registered native";
    }
    for (const uint16_t id : ids) {
      if (NativeIdOfPort(id)) {
        EXPECT_EQ(ids.size(), 1u) << name << ": a port id is one native's own";
      }
    }
  }
  // The routine a script names is the one at the id the name stands for.
  const NativeBuildRecord* sin = FindNativeByName("NativeFloatSin");
  ASSERT_NE(sin, nullptr);
  // Looking up by name and then by id must lead to the same record object, not merely to an equal
  // one.
  EXPECT_EQ(NativeBuildRecordOf(sin->id), sin);
  EXPECT_EQ(sin->shape.code, 125u) << "one float argument";
  EXPECT_EQ(sin->shape.kind, script::NativeResultKind::kFloat);
  EXPECT_EQ(FindNativeByName("GuestReturnOne")->id, 947u) << "the lowest of its ids";
  const NativeBuildRecord* key_word = FindNativeByName("NativeKeyWord0");
  ASSERT_NE(key_word, nullptr);
  EXPECT_TRUE(NativeIdOfPort(key_word->id)) << "a native built after the listed ids ran out";
}

TEST_F(ScriptRuntimeTest, CallsOfNativesPastTheTableOrWithoutARoutineAreRefusedAndCounted) {
  ScriptRuntimeCreate();
  const uint32_t vm = *script::kGameSingleton;
  // 2800 and 8191 lie past the table, while 54 and 9 are inside it but hold no routine. Both sorts
  // must be refused in the same way.
  for (const uint32_t native_ref : {2800u, 8191u, 54u, 9u}) {
    SCOPED_TRACE(native_ref);
    const auto fields =
        script::NativeCallFields::Make(native_ref, script::kNoArgumentCode, script::NativeResultKind::kInt, true);
    const uint32_t node = core::NewLocked(4);
    At<script::ScriptNode>(node) = {fields.operand, uint8_t(script::VmSlot::kCallNative), fields.flags};
    // The previous round's refusal left the stop flag set, so it is cleared and the stack emptied
    // before each call.
    Vm().stop_flag = 0;
    Vm().stack_top = uint32_t(Vm().stack_base);
    // The count is not reset between rounds or tests, so it is read beforehand and only the
    // increase is checked.
    const uint32_t refused = script::RefusedNativeCallCount();
    orvix::test::LogCapture log;
    // Even a refused call returns the address after the 4-byte node; it is the stop flag that
    // reports the refusal.
    EXPECT_EQ(script::VmDispatch(vm, node), node + 4);
    EXPECT_EQ(Vm().stop_flag, 1);
    EXPECT_EQ(Vm().stack_top, Vm().stack_base) << "nothing is pushed";
    EXPECT_EQ(script::RefusedNativeCallCount(), refused + 1);
    bool logged = false;
    for (const std::string& line : log.lines()) logged |= line.find("the call is refused") != std::string::npos;
    // A log line is expected only if no call had been refused before this one, whether in an
    // earlier round or in another test of the same process.
    EXPECT_EQ(logged, refused == 0) << "only the first refusal is logged";
  }
}

TEST_F(ScriptRuntimeTest, LoadStepsFillTheLastFreePlaceOfABucketAndSkipAFullOne) {
  // Seven entries leave only place 7 free for the class kind, and eight leave none for the value
  // lists. They are written before creation, since creation is what registers the load steps.
  for (uint32_t i = 0; i < 7; ++i) Bucket(script::ScriptResourceKind::kClass)[i] = {0x1000 + i, 0x7777, 0};
  for (uint32_t i = 0; i < 8; ++i) Bucket(script::ScriptResourceKind::kValueLists)[i] = {0x2000 + i, 0x7777, 0};
  orvix::test::LogCapture log;
  ScriptRuntimeCreate();
  EXPECT_EQ(Bucket(script::ScriptResourceKind::kClass)[7].function, TARN_GUEST_ADDRESS(DescriptorLoad));
  EXPECT_EQ(Bucket(script::ScriptResourceKind::kClass)[7].type, script::ScriptResourceKind::kClass);
  // The full bucket must keep its eight entries as they were; none may give way to the new
  // handler.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(Bucket(script::ScriptResourceKind::kValueLists)[i].function, 0x2000 + i);
  // One full bucket costs only its own kind the load step: other kinds are still registered.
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
  // Clearing the descriptor leaves its field table address at 0, which is what makes this a class
  // without one.
  orvix::console::GuestMemset(bare, 0, sizeof(script::ComponentDescriptor));
  script::g_class_table->classes[script::g_class_table->count] = bare;
  script::g_class_table->count = script::g_class_table->count + 1;
  const uint32_t table = *script::g_handle_index_table;

  struct Case {
    uint8_t level;
    uint32_t fields_reset;  // the first n of the four
    uint32_t arrays_left;   // of four, levels 0 to 3
  };
  // An item is reset when its class or keep level plus the reset level is at most 3. Level 3
  // therefore resets only class 0 and leaves three arrays, and level 4 resets nothing. Level 200
  // would be negative as a signed byte and pass the comparison, so it checks that the level is
  // taken as unsigned.
  for (const Case& c : {Case{0, 4, 0}, Case{3, 1, 3}, Case{4, 0, 4}, Case{200, 0, 4}}) {
    SCOPED_TRACE(int(c.level));
    // Each round makes its own four arrays, because the end of the previous round freed all that
    // were left.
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
    // The entries up to the count can include freed ones, so each is tested and only those in use
    // are counted.
    for (int32_t i = 0; i < t.count; ++i) left += script::HandleEntry(t.entries[i]).free() ? 0 : 1;
    EXPECT_EQ(left, c.arrays_left);
    EXPECT_EQ(board.message_count, 0u);
    EXPECT_EQ(board.pool_top, 0u);
    EXPECT_EQ(board.pool_bits[0], 0u);
    EXPECT_EQ(board.current_message_index, -1);
    EXPECT_EQ(Vm().natives[9], 0x1234u) << "the native table is not reset";
    EXPECT_EQ(At<be<uint32_t>>(*script::g_script_globals), 0xABCDu) << "nor the script globals";
    EXPECT_EQ(At<script::ComponentQueryTable>(*script::g_component_query_table).clone_mark, 99);
    // Levels 3, 4 and 200 leave arrays behind. A reset at level 0 frees keep levels 0 to 3, so the
    // next case starts without them.
    script::ScriptArraysReset(table, 0);
  }
}

TEST_F(ScriptRuntimeTest, TheRootWalkSkipsRootsOfZeroAndMovesTheOthers) {
  // Taken before creation and freed after it, this block leaves a hole below the runtime's
  // objects, which gives the collection room to move them down.
  const uint32_t gap = core::NewLocked(4096);
  ScriptRuntimeCreate();
  const uint32_t vm = *script::kGameSingleton;
  const uint32_t board = *script::g_message_board;
  const uint32_t queue = *script::g_event_queue;
  *script::g_channel_table = 0;
  *script::g_state_layer_pool = 0;
  core::HeapFreeLocked(gap);

  // The runtime's walk is set as the collector's root callback, so the collection itself runs it.
  SetRoots([] { ScriptRuntimeRelocate(); });
  core::GcCollect();
  EXPECT_EQ(*script::g_channel_table, 0u);
  EXPECT_EQ(*script::g_state_layer_pool, 0u);
  // A lower address shows that the object moved and that its root was updated to follow it.
  EXPECT_LT(uint32_t(*script::kGameSingleton), vm);
  EXPECT_LT(uint32_t(*script::g_event_queue), queue);
  EXPECT_LT(uint32_t(*script::g_message_board), board);
  const script::ScriptVm& v = Vm();
  // Base, end and top must all have been adjusted together: if the walk missed one of them, these
  // comparisons would no longer hold.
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
  // Takes up the free address space so that the heap cannot grow. It stays blocked until
  // UnblockFreeSpace at the end of the test.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Large blocks are taken until none is left, then small ones to use up the remains. After that
  // the only sizeable free space is what the next step gives back.
  while (core::NewLocked(0x4000) != 0) {
  }
  while (core::NewLocked(0x100) != 0) {
  }
  // Ten neighbouring fillers of 0x4000 bytes make 163840 bytes. The state layer pool's 120004
  // would fit in that alone, but no longer once the smaller objects have taken their share.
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
  // The channel table and layer pool roots are 0 here because creation failed, and the walk must
  // cope with that as it does with roots cleared by hand.
  core::GcCollect();
  ScriptRuntimeRelease();
  EXPECT_TRUE(test::CheckHeapInvariants());
  UnblockFreeSpace();
}

TEST_F(ScriptRuntimeTest, ReleaseFreesEveryObjectAndClearsTheRoots) {
  const uint32_t probe = core::NewLocked(16);  // the heap's first free block before creation
  core::HeapFreeLocked(probe);
  ScriptRuntimeCreate();
  // A live array with the highest keep level used here, so the release has more to deal with than
  // the empty tables of a fresh runtime.
  ArrayOfLevel(3);
  *script::g_component_query_table = 0;  // a root of 0 is passed over
  ScriptRuntimeRelease();
  // The component query table is absent from this list because the test itself set its root to 0
  // before the release.
  for (const uint32_t root : {uint32_t(*script::kGameSingleton), uint32_t(*script::g_event_queue),
                              uint32_t(*script::g_channel_table), uint32_t(*script::g_string_cell_pool),
                              uint32_t(*script::g_message_board), uint32_t(*script::g_script_globals),
                              uint32_t(*script::g_handle_index_table), uint32_t(*script::g_state_layer_pool)}) {
    EXPECT_EQ(root, 0u);
  }
  EXPECT_TRUE(test::CheckHeapInvariants());
  // Everything went back: the first block handed out is where it was before.
  const uint32_t again = core::NewLocked(16);
  // Relies on the heap handing out the same first free block for the same size. If an object were
  // still lying there, the address would differ.
  EXPECT_EQ(again, probe);
  core::HeapFreeLocked(again);
}

}  // namespace
}  // namespace tarn::app
